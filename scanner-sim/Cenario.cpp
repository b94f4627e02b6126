#include "Cenario.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "ArquivoAberto.h"

namespace simulador {

namespace {

Cenario g_cenario;
bool g_lido = false;
std::map<std::string, int> g_chamadas;

std::string Apara(const std::string& s)
{
    const auto inicio = s.find_first_not_of(" \t\r\n");
    if (inicio == std::string::npos) {
        return {};
    }
    return s.substr(inicio, s.find_last_not_of(" \t\r\n") - inicio + 1);
}

// Blank items are dropped, so "1, ,3" gives {1, 3}; an item that does not begin with a number
// counts as 0, as strtol returns.
std::vector<int> Lista(const std::string& valor)
{
    std::vector<int> r;
    std::stringstream s(valor);
    std::string item;
    while (std::getline(s, item, ',')) {
        item = Apara(item);
        if (!item.empty()) {
            r.push_back(static_cast<int>(std::strtol(item.c_str(), nullptr, 10)));
        }
    }
    return r;
}

Cenario Le(const char* arquivo)
{
    Cenario c;
    if (arquivo == nullptr || *arquivo == '\0') {
        return c;
    }
    std::ifstream f(arquivo);
    if (!f) {
        return c;
    }
    c.demo = false;
    c.atrasoCapturaMs = 0;
    std::string linha;
    while (std::getline(f, linha)) {
        linha = Apara(linha.substr(0, linha.find('#')));
        const auto igual = linha.find('=');
        if (igual == std::string::npos) {
            continue;
        }
        const std::string chave = Apara(linha.substr(0, igual));
        const std::vector<int> valores = Lista(linha.substr(igual + 1));
        if (valores.empty()) {
            continue;
        }
        if (chave == "leitores") {
            c.leitores = valores.front();
        } else if (chave.rfind("status.", 0) == 0) {
            c.status[chave.substr(7)] = valores;
        } else if (chave == "qualidade") {
            c.qualidades = valores;
        } else if (chave == "dedo") {
            c.dedos = valores;
        } else if (chave == "confere") {
            c.confere = valores.front();
        } else if (chave == "atraso_captura_ms") {
            c.atrasoCapturaMs = valores.front();
        } else if (chave == "tamanho_template") {
            c.tamanhoTemplate = valores.front();
        } else if (chave == "quebra.UFS_CaptureSingleImage") {
            c.quebras = valores;
        } else if (chave == "trava.UFS_CaptureSingleImage") {
            c.travas = valores;
        }
    }
    return c;
}

} // namespace

void Recarrega()
{
    g_cenario = Le(std::getenv("UFS_CENARIO"));
    g_chamadas.clear();
    g_lido = true;
}

const Cenario& Atual()
{
    if (!g_lido) {
        Recarrega();
    }
    return g_cenario;
}

int Elemento(const std::vector<int>& lista, int indice, int padrao)
{
    if (lista.empty()) {
        return padrao;
    }
    // With {0, 5}, index 0 gives 0, and index 1 and every later one give 5.
    return indice < static_cast<int>(lista.size()) ? lista[static_cast<std::size_t>(indice)] : lista.back();
}

int StatusDaChamada(const std::string& funcao)
{
    const Cenario& c = Atual();
    // Counted after Atual, whose first load clears the counters and would lose this call. The
    // first call gets index 0, and functions without a scripted list are counted too.
    const int n = g_chamadas[funcao]++;
    const auto it = c.status.find(funcao);
    return it == c.status.end() ? 0 : Elemento(it->second, n, 0);
}

void Registra(const std::string& linha)
{
    const char* arquivo = std::getenv("UFS_REGISTRO");
    if (arquivo == nullptr || *arquivo == '\0') {
        return;
    }
    // Opened and closed per line: both libraries append to the same file.
    if (arquivos::Fluxo f(std::fopen(arquivo, "ab")); f) {
        std::fputs((linha + "\n").c_str(), f.get());
    }
}

} // namespace simulador
