#pragma once

// The listing loop of the search window written the slow, obvious way: every pass lower-cases a copy of all the
// text still left, reads the record, reads it again, and copies the rest. Kept as the reference that the one-pass
// reader must agree with, and as the benchmark's point of comparison. Defined for replies whose records close with
// lower-case "</pessoa>" (with none left the rest is empty).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Texto.h"

namespace literal {

struct Linha
{
    std::int32_t id = 0;
    std::string matricula, nome, cargo, possuiBiometria, digitais; // Windows-1252
    bool operator==(const Linha&) const = default;
};

inline std::string Minusculas(std::string_view s)
{
    std::string copia(s);
    for (char& c : copia) {
        c = texto::MinusculaAscii(c);
    }
    return copia;
}

// The tag reader over a UTF-8 text, giving Windows-1252.
inline std::string LeTag(const std::string& texto, const std::string& nome)
{
    const std::string baixo = Minusculas(texto);
    const std::string n = Minusculas(nome);
    const std::size_t fecha = baixo.find("</" + n + ">");
    const std::size_t abre = baixo.find("<" + n + ">");
    if (fecha == std::string::npos || abre == std::string::npos) {
        return {};
    }
    const std::ptrdiff_t conta = static_cast<std::ptrdiff_t>(fecha) - static_cast<std::ptrdiff_t>(abre) -
                                 static_cast<std::ptrdiff_t>(n.size()) - 2;
    if (conta <= 0) {
        return {};
    }
    return texto::Utf8ParaCp1252(texto.substr(abre + n.size() + 2, static_cast<std::size_t>(conta)));
}

// Fills linhas from a whole reply; respostaAtual ends as the window leaves it (UTF-8).
inline void Lista(const std::string& resposta, std::vector<Linha>& linhas, std::string& respostaAtual)
{
    respostaAtual = texto::Cp1252ParaUtf8(LeTag(resposta, "dados"));
    std::string pessoa = LeTag(respostaAtual, "pessoa");
    linhas.clear();
    while (!LeTag(respostaAtual, "pessoa").empty()) {
        pessoa = texto::Cp1252ParaUtf8(LeTag(respostaAtual, "pessoa"));
        std::int32_t id = 0;
        if (texto::LeInteiro32(LeTag(pessoa, "id"), id)) {
            Linha l;
            l.id = id;
            l.matricula = LeTag(pessoa, "matricula");
            l.nome = LeTag(pessoa, "nome");
            l.cargo = LeTag(pessoa, "cargo");
            l.digitais = LeTag(pessoa, "digitais");
            l.possuiBiometria = texto::Apara(l.digitais).empty() ? "N\xE3o" : "Sim";
            linhas.push_back(std::move(l));
        }
        const std::size_t corte = respostaAtual.find("</pessoa>");
        respostaAtual = corte == std::string::npos ? std::string() : respostaAtual.substr(corte + 9);
    }
}

} // namespace literal
