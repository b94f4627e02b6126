#pragma once
// Report rows whose texts a spreadsheet likes to read as something else, for the readers of the exported .xlsx.
#include <string>
#include <vector>

#include "PlanilhaRelatorio.h"
#include "RelatorioCadastros.h"
#include "Texto.h"

struct LinhaEstranha
{
    const char* caso;
    const char* operador; // UTF-8, as the reader gives them back
    const char* matricula;
    const char* nome;
    int qualidade;
    const char* mensagem; // non-empty: refused with this message
};

inline const std::vector<LinhaEstranha>& LinhasEstranhas()
{
    static const std::vector<LinhaEstranha> linhas = {
        {"zeros à esquerda e acentos", "ana", "004207", "José Araújo Conceição", 91, ""},
        {"18 dígitos e fração", "ana", "123456789012345678", "1/2", 80, ""},
        {"negativo entre parênteses e hora", "bruno", "(123)", "12:30", 99, ""},
        {"data e notação científica", "bruno", "3/4/2025", "1e5", 85, ""},
        {"fórmulas", "=SOMA(A1:A9)", "+5511", "-1", 90, "@cmd|' /C calc'!A0"},
        {"caracteres de controle", "\tana", "\r12",
         "a\x01"
         "b\tc\r\nd\x1F",
         88, ""},
        {"escapes do formato", "_x005f_", "_x0041_", "_X004a_ e _x12_ e _x_ e _x12345_", 90, ""},
        {"qualidade desconhecida", "", "0", "  espaços  ", 0, ""},
    };
    return linhas;
}

// The rows above on the 10th to the 12th of March 2026, finger n+1 of person n+1, the third one panic.
inline std::vector<CadastroRelatado> CadastrosEstranhos()
{
    std::vector<CadastroRelatado> r;
    const auto& linhas = LinhasEstranhas();
    for (std::size_t i = 0; i < linhas.size(); ++i) {
        CadastroRelatado c;
        c.quando = (20260310 + static_cast<std::int64_t>(i % 3)) * 1'000'000'000 + 90'807'000 + static_cast<int>(i);
        c.idPessoa = std::to_string(i + 1);
        c.operador = texto::Utf8ParaCp1252(linhas[i].operador);
        c.matricula = texto::Utf8ParaCp1252(linhas[i].matricula);
        c.nome = texto::Utf8ParaCp1252(linhas[i].nome);
        c.dedo = static_cast<int>(i) + 1;
        c.panico = i == 2;
        c.qualidade = linhas[i].qualidade;
        c.tentativas = static_cast<int>(i % 2) + 1;
        c.situacao = *linhas[i].mensagem ? SituacaoCadastro::Recusada
                     : i == 3            ? SituacaoCadastro::Pendente
                                         : SituacaoCadastro::Enviada;
        c.mensagem = texto::Utf8ParaCp1252(linhas[i].mensagem);
        r.push_back(std::move(c));
    }
    return r;
}

inline CabecalhoPlanilha CabecalhoEstranho()
{
    return {"012345678000199", texto::Utf8ParaCp1252("BALCÃO-2"), {2026, 3, 10}, {2026, 3, 12}};
}
