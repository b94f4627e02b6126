// The .xlsx of the report read by LibreOffice (headless, saved back as its own CSV): the texts stay texts, with
// their zeros and digits, the dates are dates in the report's format, the numbers numbers.
#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "PastaTemporaria.h"
#include "PlanilhaEstranha.h"
#include "PlanilhaRelatorio.h"

namespace {

struct Campo
{
    std::string valor;
    bool aspas = false; // LibreOffice quotes a text cell, never a number or a date
};

// LibreOffice's CSV: tab-separated, a quoted field doubles its quotes and may hold line breaks.
std::vector<std::vector<Campo>> LeCsv(const std::string& s)
{
    // Starting with one row holding one empty field keeps back() valid from the first character.
    // Empty input therefore gives one row, and a final LF leaves an extra row with a single empty
    // unquoted field.
    std::vector<std::vector<Campo>> linhas(1);
    linhas.back().emplace_back();
    for (std::size_t i = 0; i < s.size(); ++i) {
        Campo& campo = linhas.back().back();
        const char c = s[i];
        // A quote opens a quoted field only at its start; the aspas test stops an already closed
        // empty field from opening again. The inner loop consumes tabs and line breaks as content,
        // so "a""b" yields a"b in one field.
        if (c == '"' && campo.valor.empty() && !campo.aspas) {
            campo.aspas = true;
            for (++i; i < s.size(); ++i) {
                if (s[i] == '"' && i + 1 < s.size() && s[i + 1] == '"') {
                    campo.valor += '"';
                    ++i;
                } else if (s[i] == '"') {
                    // i stays on the closing quote, and the outer loop's ++i steps past it.
                    break;
                } else {
                    campo.valor += s[i];
                }
            }
        } else if (c == '\t') {
            linhas.back().emplace_back();
        } else if (c == '\n') {
            linhas.emplace_back();
            linhas.back().emplace_back();
        } else if (c != '\r') {
            campo.valor += c;
        }
    }
    return linhas;
}

TEST(PlanilhaLibreOffice, TextosDatasENumeros)
{
    PastaTemporaria pasta;
    const std::vector<CadastroRelatado> cadastros = CadastrosEstranhos();
    // These pointers refer to elements of cadastros, which must stay alive and unresized until the
    // sheet is written.
    std::vector<const CadastroRelatado*> linhas;
    for (const CadastroRelatado& c : cadastros) {
        linhas.push_back(&c);
    }
    GravaPlanilhaRelatorio(pasta.Arquivo("cadastros.xlsx"), linhas, CabecalhoEstranho());

    // HOME points into the temporary folder, so LibreOffice keeps its profile there and not in the
    // user's. In the filter options, 9 and 34 are the codes of tab and double quote, 76 is UTF-8,
    // and the last true quotes every text cell, which is what aspas relies on.
    const std::string comando =
        "HOME='" + pasta.Arquivo("perfil") +
        "' libreoffice --headless --convert-to 'csv:Text - txt - csv (StarCalc):9,34,76,1,,0,true'"
        " --outdir '" +
        pasta.Arquivo("saida") + "' '" + pasta.Arquivo("cadastros.xlsx") + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(comando.c_str()), 0);
    ASSERT_TRUE(pasta.Existe("saida/cadastros.csv"));
    const auto csv = LeCsv(pasta.Le("saida/cadastros.csv"));
    // confere indexes csv[linha] without checking the row; this bound covers indices 0 to 17, the
    // data rows starting at 10.
    ASSERT_GE(csv.size(), 18u);

    // A line break inside a cell comes back as LF alone, whatever the cell held.
    const auto semCr = [](std::string v) {
        v.erase(std::remove(v.begin(), v.end(), '\r'), v.end());
        return v;
    };
    const auto texto = [&](const std::string& v) { return Campo{semCr(v), true}; };
    const auto numero = [](const std::string& v) { return Campo{v, false}; };
    // A failed ASSERT here returns only from the lambda, so the remaining cells are still
    // compared.
    const auto confere = [&](std::size_t linha, std::size_t coluna, const Campo& esperado) {
        ASSERT_LT(coluna, csv[linha].size()) << "linha " << linha + 1;
        EXPECT_EQ(semCr(csv[linha][coluna].valor), esperado.valor)
            << "linha " << linha + 1 << ", coluna " << coluna + 1;
        EXPECT_EQ(csv[linha][coluna].aspas, esperado.aspas)
            << "linha " << linha + 1 << ", coluna " << coluna + 1 << ": " << csv[linha][coluna].valor;
    };
    confere(0, 0, texto("Relatório de cadastros"));
    // The quotes matter as much as the leading zero: a cell stored as a number would come back
    // unquoted.
    confere(1, 1, texto("012345678000199"));
    confere(2, 1, texto("BALCÃO-2"));
    confere(3, 1, texto("10/03/2026 a 12/03/2026"));
    confere(4, 1, numero("8"));
    confere(7, 0, texto("Não enviados"));
    confere(7, 1, numero("2"));
    confere(9, 2, texto("Matrícula"));

    const auto& estranhas = LinhasEstranhas();
    for (std::size_t i = 0; i < estranhas.size(); ++i) {
        const LinhaEstranha& e = estranhas[i];
        SCOPED_TRACE(e.caso);
        const std::size_t l = 10 + i;
        char quando[32];
        // The day cycles through 10, 11 and 12: i = 4 gives 11/03/2026. The date is expected
        // unquoted, which tells a real date from text that looks the same.
        std::snprintf(quando, sizeof quando, "%02d/03/2026 09:08:07", 10 + static_cast<int>(i % 3));
        confere(l, 0, numero(quando));
        if (*e.operador) {
            confere(l, 1, texto(e.operador));
        }
        confere(l, 2, texto(e.matricula));
        confere(l, 3, texto(e.nome));
        confere(l, 4, numero(std::to_string(i + 1)));
        // A zero qualidade must come out as an empty unquoted cell, not as 0.
        confere(l, 6, e.qualidade ? numero(std::to_string(e.qualidade)) : numero(""));
        confere(l, 7, numero(std::to_string(i % 2 + 1)));
    }
}

} // namespace
