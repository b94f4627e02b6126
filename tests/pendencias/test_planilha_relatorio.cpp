// The .xlsx of the report read back by a second reader, openpyxl: what type each cell has and what it holds.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

#include "PastaTemporaria.h"
#include "PlanilhaEstranha.h"
#include "PlanilhaRelatorio.h"

namespace {

// One reading of a workbook, filled by LePlanilha. A cell the script did not report has no key, so
// at() throws on it, and the tests use count() or find() where a cell may be blank.
struct Leitura
{
    std::map<std::string, std::string> fatos;   // folha, congelado, filtro, largura X
    std::map<std::string, std::string> celulas; // A1 -> "s|General|N|texto"
};

// Runs the reader script through the shell, collects its whole output and splits it into lines and
// tab-separated fields. If the script cannot start or prints nothing, both maps come back empty,
// which is why the first test asserts "folha" before looking at cells.
Leitura LePlanilha(const std::string& arquivo)
{
    Leitura l;
    const std::string comando = std::string(KRV_PYTHON3) + " " + LE_PLANILHA + " '" + arquivo + "'";
    std::FILE* p = popen(comando.c_str(), "r");
    if (p == nullptr) {
        return l;
    }
    std::string saida;
    char bloco[4096];
    // bloco has no terminator, so the n bytes just read are appended by count; fread returning 0
    // ends the loop.
    for (std::size_t n; (n = std::fread(bloco, 1, sizeof bloco, p)) > 0;) {
        saida.append(bloco, n);
    }
    pclose(p);
    std::size_t inicio = 0;
    // A line counts once its newline is found; a trailing piece without one is ignored.
    for (std::size_t fim; (fim = saida.find('\n', inicio)) != std::string::npos; inicio = fim + 1) {
        std::vector<std::string> campos;
        for (std::size_t a = inicio, tab;; a = tab + 1) {
            tab = saida.find('\t', a);
            // The search for a tab can run past this line into the next. A tab beyond fim, or none
            // at all, means the rest up to fim is the last field, so empty fields are kept and
            // campos has at least one element.
            if (tab == std::string::npos || tab > fim) {
                campos.push_back(saida.substr(a, fim - a));
                break;
            }
            campos.push_back(saida.substr(a, tab - a));
        }
        // A cell line has exactly six fields: "celula", A1, s, General, N, Nome becomes
        // celulas["A1"] = "s|General|N|Nome". A raw tab inside a text would break the count, hence
        // the \x09 form that Escapado expects.
        if (campos[0] == "celula" && campos.size() == 6) {
            l.celulas[campos[1]] = campos[2] + "|" + campos[3] + "|" + campos[4] + "|" + campos[5];
        } else if (campos[0] == "largura" && campos.size() == 3) {
            l.fatos["largura " + campos[1]] = campos[2];
        } else if (campos.size() == 2) {
            l.fatos[campos[0]] = campos[1];
        }
    }
    return l;
}

// How le_planilha.py writes a text: a backslash doubled, a control character \xHH.
std::string Escapado(const std::string& utf8)
{
    std::string r;
    for (const char c : utf8) {
        // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass the test for
        // control characters below 0x20.
        const auto b = static_cast<unsigned char>(c);
        if (c == '\\') {
            r += "\\\\";
        } else if (b < 0x20 || b == 0x7F) {
            char h[8];
            std::snprintf(h, sizeof h, "\\x%02X", b);
            r += h;
        } else {
            r += c;
        }
    }
    return r;
}

// Builds the string LePlanilha stores for a text cell: Texto("Nome", true) gives
// "s|General|N|Nome", and without bold the third part is "-".
std::string Texto(const std::string& utf8, bool negrito = false)
{
    return "s|General|" + std::string(negrito ? "N" : "-") + "|" + Escapado(utf8);
}

std::string Numero(long long n)
{
    return "n|General|-|" + std::to_string(n);
}

TEST(PlanilhaRelatorio, TiposEValoresLidosPeloOpenpyxl)
{
    PastaTemporaria pasta;
    const std::vector<CadastroRelatado> cadastros = CadastrosEstranhos();
    // The rows are pointers into cadastros, which must stay alive and unchanged in size while they
    // are used.
    std::vector<const CadastroRelatado*> linhas;
    for (const CadastroRelatado& c : cadastros) {
        linhas.push_back(&c);
    }
    const std::string arquivo = pasta.Arquivo("relatório.xlsx");
    GravaPlanilhaRelatorio(arquivo, linhas, CabecalhoEstranho());
    // The temporary file written beside the target must be gone after a successful write.
    EXPECT_FALSE(pasta.Existe("relatório.xlsx.planilha.tmp"));
    const Leitura l = LePlanilha(arquivo);
    ASSERT_EQ(l.fatos.count("folha"), 1u) << "openpyxl não leu a planilha";

    // The block above the table.
    const TotaisRelatorio t = Totaliza(linhas);
    ASSERT_EQ(t.pendentes, 2u);
    const std::map<std::string, std::string> bloco = {
        {"A1", Texto("Relatório de cadastros", true)},
        {"A2", Texto("Empresa", true)},
        {"B2", Texto("012345678000199")},
        {"A3", Texto("Estação", true)},
        {"B3", Texto("BALCÃO-2")},
        {"A4", Texto("Período", true)},
        {"B4", Texto("10/03/2026 a 12/03/2026")},
        {"A5", Texto("Pessoas", true)},
        {"B5", Numero(8)},
        {"A6", Texto("Dedos", true)},
        {"B6", Numero(8)},
        {"A7", Texto("Dedos de pânico", true)},
        {"B7", Numero(1)},
        {"A8", Texto("Não enviados", true)},
        {"B8", Numero(2)},
    };
    // A missing cell compares as "(vazia)", so the failure names the cell instead of ending the
    // test with an exception from at().
    for (const auto& [celula, esperado] : bloco) {
        EXPECT_EQ(l.celulas.count(celula) ? l.celulas.at(celula) : "(vazia)", esperado) << celula;
    }
    // Row 9 stays blank between the block and the table, whose header is row 10.
    EXPECT_EQ(l.celulas.count("A9") + l.celulas.count("B9"), 0u);

    // The table: a bold header row, frozen and filtered over every row.
    const char* const titulos[] = {"Data e hora", "Operador",  "Matrícula",  "Nome",    "Dedo",
                                   "Tipo",        "Qualidade", "Tentativas", "Situação"};
    for (int c = 0; c < 9; ++c) {
        const std::string celula = std::string(1, static_cast<char>('A' + c)) + "10";
        EXPECT_EQ(l.celulas.at(celula), Texto(titulos[c], true)) << celula;
    }
    EXPECT_EQ(l.fatos.at("congelado"), "A11");
    // The filter takes in header row 10 and the eight data rows, 11 to 18.
    EXPECT_EQ(l.fatos.at("filtro"), "A10:I18");
    EXPECT_EQ(l.fatos.at("folha"), "Cadastros");

    const auto& estranhas = LinhasEstranhas();
    for (std::size_t i = 0; i < estranhas.size(); ++i) {
        const LinhaEstranha& e = estranhas[i];
        SCOPED_TRACE(e.caso);
        const std::string n = std::to_string(11 + i);
        const auto celula = [&](char coluna) {
            const auto it = l.celulas.find(coluna + n);
            return it == l.celulas.end() ? std::string("(vazia)") : it->second;
        };
        char quando[64];
        // The dates cycle through three days: i = 0, 1, 2, 3 gives 10, 11, 12 and 10 March. The
        // leading "d" requires a real date cell, not a text that looks like one.
        std::snprintf(quando, sizeof quando, "d|dd/mm/yyyy hh:mm:ss|-|2026-03-%02zuT09:08:07", 10 + i % 3);
        EXPECT_EQ(celula('A'), quando);
        // An empty operator must leave no cell at all, not a cell with an empty text; a quality of
        // 0 is treated the same way in column G.
        EXPECT_EQ(celula('B'), *e.operador ? Texto(e.operador) : "(vazia)");
        EXPECT_EQ(celula('C'), Texto(e.matricula));
        EXPECT_EQ(celula('D'), Texto(e.nome));
        EXPECT_EQ(celula('E'), Numero(static_cast<long long>(i) + 1));
        // Only the third row is a panic finger, which accounts for the 1 expected in B7.
        EXPECT_EQ(celula('F'), Texto(i == 2 ? "Pânico" : "Normal"));
        EXPECT_EQ(celula('G'), e.qualidade ? Numero(e.qualidade) : "(vazia)");
        EXPECT_EQ(celula('H'), Numero(static_cast<long long>(i % 2) + 1));
        EXPECT_EQ(celula('I'), Texto(*e.mensagem ? std::string("Recusada: ") + e.mensagem
                                     : i == 3    ? "Pendente"
                                                 : "Enviada"));
    }

    // Sized by what the table's columns hold: the date, the 18 digits, a one-digit finger.
    const auto largura = [&](const char* coluna) { return std::stoi(l.fatos.at(std::string("largura ") + coluna)); };
    // "dd/mm/yyyy hh:mm:ss" is 19 characters long.
    EXPECT_GE(largura("A"), 19);
    EXPECT_GE(largura("C"), 18);
    EXPECT_LT(largura("C"), 26);
    EXPECT_GE(largura("E"), 4); // its title
    EXPECT_LT(largura("E"), 10);
    // The text is plain ASCII, so size() in bytes is also its 28 characters.
    EXPECT_GE(largura("I"), static_cast<int>(std::string("Recusada: @cmd|' /C calc'!A0").size()));
}

TEST(PlanilhaRelatorio, PeriodoVazioEArquivoQueNaoSeGrava)
{
    PastaTemporaria pasta;
    const std::string arquivo = pasta.Arquivo("vazio.xlsx");
    // With both dates equal, B4 must show one date and not "09/03/2026 a 09/03/2026".
    GravaPlanilhaRelatorio(arquivo, {}, {"1", "B", {2026, 3, 9}, {2026, 3, 9}});
    const Leitura l = LePlanilha(arquivo);
    EXPECT_EQ(l.celulas.at("B4"), Texto("09/03/2026"));
    EXPECT_EQ(l.celulas.at("B5"), Numero(0));
    EXPECT_EQ(l.celulas.at("A10"), Texto("Data e hora", true));
    EXPECT_EQ(l.celulas.count("A11"), 0u);

    // A folder that does not exist: an error naming the file, and nothing left behind.
    const std::string ausente = pasta.Arquivo("falta/relatório.xlsx");
    try {
        GravaPlanilhaRelatorio(ausente, {}, {"1", "B", {2026, 3, 9}, {2026, 3, 9}});
        ADD_FAILURE() << "gravou numa pasta que não existe";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("falta/relatório.xlsx"), std::string::npos) << e.what();
        // "rror" matches both "Error" and "error": the message shown to the user must not carry
        // the system's English text.
        EXPECT_EQ(std::string(e.what()).find("rror"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(pasta.Existe("falta"));

    // A file replaced keeps none of its old bytes.
    pasta.Grava("velho.xlsx", std::string(100000, 'x'));
    GravaPlanilhaRelatorio(pasta.Arquivo("velho.xlsx"), {}, {"1", "B", {2026, 3, 9}, {2026, 3, 9}});
    // An .xlsx is a zip archive, which begins with "PK"; the old content began with "xx".
    EXPECT_EQ(pasta.Le("velho.xlsx").substr(0, 2), "PK");
}

// The windows run under the system's locale (Qt sets it), where a Brazilian station writes 0,5 for a half: the
// dates and widths in the file must still read as numbers.
TEST(PlanilhaRelatorio, DatasNaLocaleBrasileira)
{
    PastaTemporaria pasta;
    // The locale is compiled into the temporary folder, so the machine need not have pt_BR
    // installed. LOCPATH must point there before setlocale looks for it.
    const std::string gera = "localedef -i pt_BR -f UTF-8 '" + pasta.Arquivo("pt_BR.UTF-8") + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(gera.c_str()), 0) << "localedef (pacote locales)";
    setenv("LOCPATH", pasta.Caminho().c_str(), 1);
    ASSERT_NE(std::setlocale(LC_ALL, "pt_BR.UTF-8"), nullptr);
    char meio[8];
    // Formatted while the locale is active, to prove that the decimal comma was in force during
    // the write. It is asserted only after the locale is restored, because a failing ASSERT
    // returns at once and would leave the whole process in pt_BR for later tests.
    std::snprintf(meio, sizeof meio, "%.1f", 0.5);
    const std::vector<CadastroRelatado> cadastros = CadastrosEstranhos();
    const std::string arquivo = pasta.Arquivo("brasil.xlsx");
    GravaPlanilhaRelatorio(arquivo, {&cadastros[0], &cadastros[1]}, CabecalhoEstranho());
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
    ASSERT_STREQ(meio, "0,5");

    const Leitura l = LePlanilha(arquivo);
    EXPECT_EQ(l.celulas.at("A11"), "d|dd/mm/yyyy hh:mm:ss|-|2026-03-10T09:08:07");
    EXPECT_EQ(l.celulas.at("A12"), "d|dd/mm/yyyy hh:mm:ss|-|2026-03-11T09:08:07");
    EXPECT_GE(std::stoi(l.fatos.at("largura C")), 18);
}

} // namespace
