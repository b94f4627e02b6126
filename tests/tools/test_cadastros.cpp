/*
 * Runs the report tool as a child process on a temporary client folder and checks its exit code,
 * its output and the files it writes. Before each test the fixture writes a small journal with two
 * enrolments on consecutive days, one of them with a name full of control characters. The tests
 * then build a shell command on that folder, run it, and compare the result with exact text.
 * Redirections in each command decide which of the tool's streams reaches the comparison.
 */
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>

#include "DiarioEnvios.h"
#include "PastaTemporaria.h"
#include "Texto.h"

namespace {

struct Saida
{
    // Stays -1 when the command could not be started, so it can't pass for an exit code.
    int codigo = -1;
    std::string texto;
};

Saida Executa(const std::string& linha)
{
    Saida s;
    std::FILE* p = popen(linha.c_str(), "r");
    if (p == nullptr) {
        return s;
    }
    char bloco[4096];
    for (std::size_t n; (n = std::fread(bloco, 1, sizeof bloco, p)) > 0;) {
        s.texto.append(bloco, n);
    }
    const int estado = pclose(p);
    // The status is the shell's, which for a pipeline is that of its last command; an end by
    // signal gives -1.
    s.codigo = WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
    return s;
}

class Cadastros : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string d;
        // Appends a send and its answer, tied by the same `ref`. The registration derives from the
        // id: "1" gives "M1".
        const auto envio = [&](const char* ref, const char* id, const char* quando, const std::string& nome,
                               int retorno) {
            diario::Envio e;
            e.referencia = ref;
            e.idPessoa = id;
            e.dedo = 2;
            e.carimbo = e.quando = quando;
            e.resumo = "00";
            e.matricula = std::string("M") + id;
            e.nome = nome;
            e.operador = "ana";
            e.qualidade = 90;
            d += diario::Formata(e) + "\r\n" + diario::Formata(diario::Retorno{ref, retorno, ""}) + "\r\n";
        };
        // A name that would forge a second row, or a second column, when printed as it stands.
        envio("r1", "1", "10/03/2026 08:00:00,000", texto::Utf8ParaCp1252("Zé\tM9\nFalso\x01"), 100);
        envio("r2", "2", "11/03/2026 08:00:00,000", texto::Utf8ParaCp1252("João Araújo"), 100);
        std::filesystem::create_directories(pasta.Arquivo("bkpdig"));
        pasta.Grava("bkpdig/envios.txt", d);
    }

    std::string Ferramenta() const { return std::string(CADASTROS) + " relatorio --pasta " + pasta.Caminho(); }

    PastaTemporaria pasta;
};

TEST_F(Cadastros, UmaLinhaPorCadastroMesmoComNomeHostil)
{
    const Saida s = Executa(Ferramenta() + " --de 10/03/2026 --ate 11/03/2026 2>/dev/null");
    EXPECT_EQ(s.codigo, 0);
    // The tab, newline and 0x01 in the name come out as visible escapes, so the row keeps its nine
    // fields and its single line.
    EXPECT_EQ(s.texto, "10/03/2026 08:00:00\tana\tM1\tZé\\tM9\\nFalso\\x01\t2\tNormal\t90\t1\tEnviada\n"
                       "11/03/2026 08:00:00\tana\tM2\tJoão Araújo\t2\tNormal\t90\t1\tEnviada\n");
    // With standard error merged in, the totals line shows up after the row; the run above dropped
    // it.
    const Saida um = Executa(Ferramenta() + " --de 11/03/2026 2>&1");
    EXPECT_EQ(um.texto, "11/03/2026 08:00:00\tana\tM2\tJoão Araújo\t2\tNormal\t90\t1\tEnviada\n"
                        "cadastros: 1 pessoa(s), 1 dedo(s), 0 de pânico, 0 não enviado(s)\n");
}

TEST_F(Cadastros, CsvEmArquivo)
{
    const std::string csv = pasta.Arquivo("relatório.csv");
    const Saida s = Executa(Ferramenta() + " --de 11/03/2026 --csv '" + csv + "' 2>/dev/null");
    EXPECT_EQ(s.codigo, 0);
    // With a file asked for, the rows no longer go to standard output.
    EXPECT_EQ(s.texto, "");
    EXPECT_EQ(pasta.Le("relatório.csv"),
              "\xEF\xBB\xBF"
              "Data e hora;Operador;Matrícula;Nome;Dedo;Tipo;Qualidade;Tentativas;Situação\r\n"
              "11/03/2026 08:00:00;ana;M2;João Araújo;2;Normal;90;1;Enviada\r\n");
}

// The spreadsheet beside the CSV, with the company of the station's SISTEMA.INI; read back by openpyxl.
TEST_F(Cadastros, PlanilhaEmArquivo)
{
    pasta.Grava("SISTEMA.INI", "[EMPRESA]\r\ndocumento=00123456000190\r\n");
    const std::string xlsx = pasta.Arquivo("relatório.xlsx");
    const Saida s = Executa(Ferramenta() + " --de 10/03/2026 --ate 11/03/2026 --xlsx '" + xlsx + "' --csv '" +
                            pasta.Arquivo("r.csv") + "' 2>/dev/null");
    EXPECT_EQ(s.codigo, 0);
    EXPECT_EQ(s.texto, "");
    EXPECT_TRUE(pasta.Existe("r.csv"));
    // The pattern holds real tabs around the cell names, so B2 can't match inside a longer
    // reference. B2 must be text (`s`), which keeps the leading zeros.
    const Saida lido =
        Executa(std::string(KRV_PYTHON3) + " " + LE_PLANILHA + " '" + xlsx + "' | grep -E '\t(B2|B4|B5|C11|D12)\t'");
    EXPECT_EQ(lido.texto, "celula\tB2\ts\tGeneral\t-\t00123456000190\n"
                          "celula\tB4\ts\tGeneral\t-\t10/03/2026 a 11/03/2026\n"
                          "celula\tB5\tn\tGeneral\t-\t2\n"
                          "celula\tC11\ts\tGeneral\t-\tM1\n"
                          "celula\tD12\ts\tGeneral\t-\tJoão Araújo\n");
    // A folder that does not exist: exit 2, the reason on standard error.
    const Saida falha = Executa(Ferramenta() + " --xlsx '" + pasta.Arquivo("falta/r.xlsx") + "' 2>&1 >/dev/null");
    // The order of the redirections matters: standard error takes over the pipe first, and only
    // then is standard output discarded.
    EXPECT_EQ(falha.codigo, 2);
    EXPECT_NE(falha.texto.find("cadastros: Não foi possível gravar em"), std::string::npos) << falha.texto;
}

TEST_F(Cadastros, UsoErrado)
{
    for (const char* argumentos : {"", " --de 32/01/2026", " --de 1/3/2026", " --de 12/03/2026 --ate 11/03/2026",
                                   " --csv", " --xlsx", " --usuario ana", " lista"}) {
        // The empty entry is the valid case: its first character is the terminator, so 0 is
        // expected, and 2 for the others.
        EXPECT_EQ(Executa(Ferramenta() + argumentos + " 2>/dev/null").codigo, argumentos[0] ? 2 : 0) << argumentos;
    }
    EXPECT_EQ(Executa(std::string(CADASTROS) + " lista 2>/dev/null").codigo, 2);
}

} // namespace
