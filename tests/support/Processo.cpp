/*
 * Asks the operating system for the running executable's path and changes the process environment,
 * with separate Windows and POSIX branches.
 */
#include "Processo.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <filesystem>
#endif

namespace apoio {

std::string EstePrograma()
{
#ifdef _WIN32
    char caminho[MAX_PATH];
    const DWORD n = ::GetModuleFileNameA(nullptr, caminho, MAX_PATH);
    return std::string(caminho, n);
#else
    return std::filesystem::read_symlink("/proc/self/exe").string();
#endif
}

void DefineVariavel(const char* nome, const std::string& valor)
{
#ifdef _WIN32
    ::_putenv_s(nome, valor.c_str()); // an empty value removes it there
#else
    // setenv with an empty value would leave the variable defined, so removal needs unsetenv.
    if (valor.empty()) {
        ::unsetenv(nome);
    } else {
        ::setenv(nome, valor.c_str(), 1);
    }
#endif
}

} // namespace apoio
