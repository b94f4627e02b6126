#include "BibliotecaDinamica.h"

#include <filesystem>

#include "Plataforma.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <cstdlib>
#include <dlfcn.h>
#include <link.h>
#include <string_view>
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

#ifdef _WIN32

Biblioteca CarregaBiblioteca(const std::string& caminho, std::string& erro)
{
    // The current folder comes before PATH in the system's search, and anyone who can write there could plant a
    // library under the vendor's name: the program's own folder, searched first anyway, takes its place. PATH
    // stays, since sites install the vendor's libraries in a folder on it. An empty folder would remove the current
    // one on Windows too, but Wine ignores it. This holds for the whole process and costs nothing to repeat.
    std::wstring programa(MAX_PATH, L'\0');
    DWORD n = 0;
    while ((n = GetModuleFileNameW(nullptr, programa.data(), static_cast<DWORD>(programa.size()))) >= programa.size()) {
        programa.resize(programa.size() * 2);
    }
    programa.resize(n);
    SetDllDirectoryW(std::filesystem::path(programa).parent_path().c_str());
    // A library given by its full path finds its own dependencies beside it first, then along the same search.
    const DWORD busca = std::filesystem::path(caminho).is_absolute() ? LOAD_WITH_ALTERED_SEARCH_PATH : 0;
    HMODULE h = LoadLibraryExA(caminho.c_str(), nullptr, busca);
    if (h == nullptr) {
        erro = plataforma::TextoDoErro(static_cast<int>(GetLastError()));
    }
    return Biblioteca(h);
}

std::string ArquivoDaBiblioteca(const Biblioteca& biblioteca)
{
    if (!biblioteca) {
        return {};
    }
    std::string nome(MAX_PATH, '\0');
    for (;;) {
        const DWORD n =
            GetModuleFileNameA(static_cast<HMODULE>(biblioteca.get()), nome.data(), static_cast<DWORD>(nome.size()));
        if (n < nome.size()) {
            nome.resize(n);
            return nome;
        }
        nome.resize(nome.size() * 2);
    }
}

#else

namespace {

struct Achado
{
    std::string caminho;   // the file in the first absolute folder of LD_LIBRARY_PATH that holds it
    bool relativa = false; // an empty or relative entry holds a file of that name
};

// The dynamic loader takes an empty or relative entry of LD_LIBRARY_PATH against the current folder, and one stray
// colon ("$LD_LIBRARY_PATH:/opt/leitor" with the variable unset) is enough to make one. Only the absolute folders
// are searched here, in their order.
Achado ProcuraEmLdLibraryPath(const std::string& arquivo)
{
    Achado achado;
    const char* lista = std::getenv("LD_LIBRARY_PATH");
    if (lista == nullptr) {
        return achado;
    }
    std::string_view resto(lista);
    for (;;) {
        const std::size_t fim = resto.find_first_of(":;");
        const std::string pasta(resto.substr(0, fim));
        std::error_code e;
        if (!pasta.empty() && pasta.front() == '/') {
            std::string candidato = pasta + '/' + arquivo;
            if (std::filesystem::is_regular_file(candidato, e)) {
                achado.caminho = std::move(candidato);
                return achado;
            }
        } else if (std::filesystem::exists((pasta.empty() ? std::string(".") : pasta) + '/' + arquivo, e)) {
            achado.relativa = true;
        }
        if (fim == std::string_view::npos) {
            return achado;
        }
        resto.remove_prefix(fim + 1);
    }
}

} // namespace

Biblioteca CarregaBiblioteca(const std::string& caminho, std::string& erro)
{
    std::string alvo = caminho;
    if (caminho.find('/') == std::string::npos) {
        Achado achado = ProcuraEmLdLibraryPath(caminho);
        if (!achado.caminho.empty()) {
            alvo = std::move(achado.caminho);
        } else if (achado.relativa) {
            // The loader would take that one before its cache and the system's folders.
            erro = caminho + ": encontrada só por uma pasta relativa de LD_LIBRARY_PATH (a pasta atual); não "
                             "carregada";
            return {};
        }
    }
    // RTLD_LOCAL keeps two copies of the same entry points (a library beside the executable and one elsewhere)
    // from resolving into each other.
    void* h = dlopen(alvo.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
        const char* texto = dlerror();
        erro = texto != nullptr ? texto : caminho;
    }
    return Biblioteca(h);
}

std::string ArquivoDaBiblioteca(const Biblioteca& biblioteca)
{
    link_map* mapa = nullptr;
    if (!biblioteca || dlinfo(biblioteca.get(), RTLD_DI_LINKMAP, &mapa) != 0 || mapa == nullptr) {
        return {};
    }
    return mapa->l_name;
}

#endif

void* ProcuraSimbolo(void* biblioteca, const char* nome) noexcept
{
#ifdef _WIN32
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(biblioteca), nome));
#else
    return dlsym(biblioteca, nome);
#endif
}

} // namespace biometria
