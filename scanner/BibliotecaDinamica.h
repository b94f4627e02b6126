#pragma once

#include <memory>
#include <string>

// Loading a dynamic library by file name and looking its entry points up by name: dlopen/dlsym on POSIX systems,
// LoadLibrary/GetProcAddress on Windows.
namespace biometria {

struct FechaBiblioteca
{
    void operator()(void* biblioteca) const noexcept;
};

// Owns one loaded library; the deleter unloads it.
using Biblioteca = std::unique_ptr<void, FechaBiblioteca>;

// Loads the library at `caminho`. A bare file name goes to the system's search with the current folder left out:
// on Windows the program's folder, the system's folders, then the folders on PATH; elsewhere the absolute folders
// of LD_LIBRARY_PATH, then the loader's cache and the system's folders. On failure returns an empty owner and puts
// the system's own text for the error into `erro`.
Biblioteca CarregaBiblioteca(const std::string& caminho, std::string& erro);

// The file a loaded library came from, as the system names it; empty for an empty owner.
std::string ArquivoDaBiblioteca(const Biblioteca& biblioteca);

// The address of the entry point `nome`, or nullptr when the library does not export it.
void* ProcuraSimbolo(void* biblioteca, const char* nome) noexcept;

// Typed look-up: on success `destino` holds the entry point; otherwise it is left null and false is returned.
template <typename Funcao> bool LoadSymbol(const Biblioteca& biblioteca, const char* nome, Funcao*& destino) noexcept
{
    destino = nullptr;
    if (!biblioteca) {
        return false;
    }
    // Object and function pointers share one representation on every platform we build for (POSIX requires it
    // for dlsym).
    destino = reinterpret_cast<Funcao*>(ProcuraSimbolo(biblioteca.get(), nome));
    return destino != nullptr;
}

} // namespace biometria
