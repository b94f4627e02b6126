#include "EscolhaDaBiblioteca.h"

#include <cstdlib>
#include <filesystem>

#include "CabecalhoPE.h"
#include "Plataforma.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace biometria {

namespace {

std::string Bits(int bits)
{
    return bits == 32 ? NomeDaMaquina(MaquinaX86) : NomeDaMaquina(MaquinaX64);
}

#ifdef _WIN32
template <typename Consulta> std::string PastaDoSistema(Consulta consulta)
{
    std::string pasta(MAX_PATH, '\0');
    const UINT n = consulta(pasta.data(), static_cast<UINT>(pasta.size()));
    if (n == 0 || n >= pasta.size()) {
        return {};
    }
    pasta.resize(n);
    return plataforma::ComSeparadorFinal(std::move(pasta));
}
#endif

} // namespace

std::vector<std::string> PastasDeBusca(const std::string& pastaPrograma)
{
    std::vector<std::string> pastas;
#ifdef _WIN32
    pastas.push_back(pastaPrograma);
    for (std::string p : {PastaDoSistema(GetSystemDirectoryA),
                          sizeof(void*) == 8 ? PastaDoSistema(GetSystemWow64DirectoryA) : std::string(),
                          PastaDoSistema(GetWindowsDirectoryA)}) {
        if (!p.empty()) {
            pastas.push_back(std::move(p));
        }
    }
    // The 16-bit system folder comes between the system's and Windows' own.
    if (pastas.size() >= 2) {
        const std::string windows = pastas.back();
        pastas.insert(pastas.end() - 1, windows + "System\\");
    }
    const char* path = std::getenv("PATH");
    std::string resto = path != nullptr ? path : "";
    while (!resto.empty()) {
        const std::size_t fim = resto.find(';');
        std::string pasta = resto.substr(0, fim);
        resto = fim == std::string::npos ? std::string() : resto.substr(fim + 1);
        if (pasta.size() >= 2 && pasta.front() == '"' && pasta.back() == '"') {
            pasta = pasta.substr(1, pasta.size() - 2);
        }
        // A relative entry would be taken against the current folder.
        if (!pasta.empty() && std::filesystem::path(pasta).is_absolute()) {
            pastas.push_back(plataforma::ComSeparadorFinal(std::move(pasta)));
        }
    }
#else
    (void)pastaPrograma;
#endif
    return pastas;
}

EscolhaDaBiblioteca EscolheBiblioteca(const char* arquivo, const std::vector<std::string>& pastas, int bitsDoProcesso,
                                      const std::string& hospedeiro)
{
    EscolhaDaBiblioteca escolha;
    for (const std::string& pasta : pastas) {
        const std::string caminho = pasta + arquivo;
        std::error_code e;
        if (!std::filesystem::is_regular_file(caminho, e)) {
            continue;
        }
        const CabecalhoPE c = LeCabecalhoPEDoArquivo(caminho);
        const std::string onde = plataforma::CaminhoParaUtf8(caminho);
        if (c.estado != EstadoPE::Lido) {
            escolha.onde = EscolhaDaBiblioteca::Onde::Recusada;
            escolha.erro = onde +
                           " não é uma biblioteca do Windows (o cabeçalho PE falta ou está cortado): instale de "
                           "novo a " +
                           arquivo + " de " + Bits(bitsDoProcesso) + " do pacote do fabricante do leitor.";
            return escolha;
        }
        const int bits = BitsDaMaquina(c.maquina);
        if (bits == bitsDoProcesso) {
            return escolha;
        }
        if (bits == 32 && !hospedeiro.empty()) {
            escolha.onde = EscolhaDaBiblioteca::Onde::NoHospedeiro;
            escolha.caminho = caminho;
            return escolha;
        }
        escolha.onde = EscolhaDaBiblioteca::Onde::Recusada;
        escolha.erro = onde + " é uma biblioteca " + (bits != 0 ? "de " : "para ") + NomeDaMaquina(c.maquina) +
                       ", e o Biometria é de " + Bits(bitsDoProcesso) + ": instale a " + arquivo + " de " +
                       Bits(bitsDoProcesso) + " do pacote do fabricante do leitor";
        escolha.erro += bits == 32 ? std::string(", ou reinstale o Biometria, cujo ") + ArquivoHospedeiro +
                                         " carrega as de 32 bits."
                                   : std::string(".");
        return escolha;
    }
    return escolha;
}

} // namespace biometria
