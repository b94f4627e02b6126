#include "BibliotecaDinamica.h"

#include "Plataforma.h"

#ifdef _WIN32
#include <filesystem>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace biometria {

void FechaBiblioteca::operator()(void* biblioteca) const noexcept
{
#ifdef _WIN32
    FreeLibrary(static_cast<HMODULE>(biblioteca));
#else
    dlclose(biblioteca);
#endif
}

Biblioteca CarregaBiblioteca(const std::string& caminho, std::string& erro)
{
#ifdef _WIN32
    // Searched in the program's folder and the system's folders only, never in the current folder or along PATH,
    // where anyone who can write could plant a library under the vendor's name. A library loaded by its full path
    // finds its own dependencies beside it.
    DWORD busca = LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;
    if (std::filesystem::path(caminho).is_absolute()) {
        busca |= LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR;
    }
    HMODULE h = LoadLibraryExA(caminho.c_str(), nullptr, busca);
    if (h == nullptr) {
        erro = plataforma::TextoDoErro(static_cast<int>(GetLastError()));
    }
    return Biblioteca(h);
#else
    // RTLD_LOCAL keeps two copies of the same entry points (a library beside the executable and one elsewhere)
    // from resolving into each other.
    void* h = dlopen(caminho.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
        const char* texto = dlerror();
        erro = texto != nullptr ? texto : caminho;
    }
    return Biblioteca(h);
#endif
}

void* ProcuraSimbolo(void* biblioteca, const char* nome) noexcept
{
#ifdef _WIN32
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(biblioteca), nome));
#else
    return dlsym(biblioteca, nome);
#endif
}

} // namespace biometria
