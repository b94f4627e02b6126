#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>

#include "dados.h"
#include "Log.h"
#include "PastaTemporaria.h"

TEST(Carimbo, FormatsTheLogAndBackupTimestamps)
{
    const plataforma::DataHora t{2026, 3, 5, 14, 7, 9, 123};
    EXPECT_EQ(CarimboLog(t, {}), "05/03 14:07:09,123");
    EXPECT_EQ(CarimboBackup(t, {}), "05/03/2026 14:07:09,123");
    // The first character of the pair replaces the slash of the date and the second the colon of
    // the time, while the comma before the milliseconds stays. Milliseconds are padded to three
    // digits, so 7 gives 007.
    EXPECT_EQ(CarimboLog({2026, 12, 31, 0, 5, 0, 7}, {'.', '-'}), "31.12 00-05-00,007");
    EXPECT_EQ(CarimboBackup({987, 1, 2, 23, 59, 59, 999}, {'-', '.'}), "02-01-0987 23.59.59,999");
}

TEST(DataModuleCreate, FillsTheRunState)
{
    PastaTemporaria pasta;
    pasta.Grava("SISTEMA.INI", "[empresa]\r\nDOCUMENTO=12345678000199\r\n");
    std::string semBarra = pasta.Caminho();
    // Caminho() ends in a separator; dropping it gives the other form in which the folder may be
    // passed.
    semBarra.pop_back();
    for (const std::string& dada : {semBarra, pasta.Caminho()}) {
        TdmDados d;
        d.DataModuleCreate(dada);
        EXPECT_EQ(d.PastaExecutavel, pasta.Caminho()); // exactly one final separator either way
        EXPECT_EQ(d.IniSistema->Caminho(), pasta.Caminho() + "SISTEMA.INI");
        EXPECT_EQ(d.VersaoProtocolo, "0002");
        EXPECT_EQ(d.DocumentoEmpresa, "12345678000199");
        EXPECT_FALSE(d.LeitorPreparado);
        EXPECT_FALSE(d.ModoDebug);
    }
}

TEST(DataModuleCreate, ReadsDebugOnceAsAWholeNumber)
{
    // Any whole number other than zero turns debug on, negative or hexadecimal ones included, with
    // 0x, 0X or $ as prefix. Empty, missing or non-numeric values leave it off, and section and
    // key match in either case.
    const struct
    {
        const char* ini;
        bool ligado;
    } casos[] = {
        {"[CONFIG]\r\nDEBUG=1\r\n", true},
        {"[config]\r\ndebug=0x10\r\n", true},
        {"[CONFIG]\r\nDEBUG=$1\r\n", true},
        {"[CONFIG]\r\nDEBUG=0X1\r\n", true},
        {"[CONFIG]\r\nDEBUG=-1\r\n", true},
        {"[CONFIG]\r\nDEBUG=0\r\n", false},
        {"[CONFIG]\r\nDEBUG=\r\n", false},
        {"[CONFIG]\r\nDEBUG=yes\r\n", false},
        {"[CONFIG]\r\n", false},
        {"", false},
    };
    for (const auto& c : casos) {
        PastaTemporaria pasta;
        pasta.Grava("SISTEMA.INI", c.ini);
        TdmDados d;
        d.DataModuleCreate(pasta.Caminho());
        EXPECT_EQ(d.ModoDebug, c.ligado) << c.ini;
        // Later edits do not matter until the next start.
        pasta.Grava("SISTEMA.INI", c.ligado ? "" : "[CONFIG]\r\nDEBUG=1\r\n");
        // The file now says the opposite of what was read at the start, so log.txt appears only if
        // the value kept in memory decides.
        d.GravaLog("linha");
        EXPECT_EQ(pasta.Existe("log.txt"), c.ligado) << c.ini;
    }
}

TEST(GravaLog, AppendsOneCrlfLinePerCall)
{
    PastaTemporaria pasta;
    pasta.Grava("SISTEMA.INI", "[CONFIG]\r\nDEBUG=1\r\n");
    pasta.Grava("log.txt", "anterior\r\n");
    TdmDados d;
    d.DataModuleCreate(pasta.Caminho());
    d.GravaLog("Enviado! Retorno: 100  ok");
    d.GravaLog("");
    // The two bytes above 0x7F are not valid UTF-8 here; they must reach the file unchanged,
    // without conversion.
    d.GravaLog("acentua\xE7\xE3o");
    const std::string log = pasta.Le("log.txt");
    // The older line must still stand first, and an empty text still yields a stamped line that
    // ends right after the separator.
    const std::regex formato("anterior\r\n"
                             "\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d,\\d{3} - Enviado! Retorno: 100  ok\r\n"
                             "\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d,\\d{3} - \r\n"
                             "\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d,\\d{3} - acentua\xE7\xE3o\r\n");
    EXPECT_TRUE(std::regex_match(log, formato)) << log;
}

TEST(GravaLog, CutsOneEntryAt64KiB)
{
    std::string longo;
    // The running number makes the text differ from place to place, so a piece taken from the
    // wrong position would not compare equal. The loop ends at the first size of 8 MiB or more.
    for (std::size_t i = 0; longo.size() < (8u << 20); ++i) {
        longo += std::to_string(i) + "\xE7;";
    }
    const struct
    {
        const char* nome;
        std::size_t tamanho;
        bool cortado;
    } casos[] = {
        {"just fits", 64 * 1024, false},
        {"one byte more", 64 * 1024 + 1, true},
        {"8 MiB", longo.size(), true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        PastaTemporaria pasta;
        pasta.Grava("SISTEMA.INI", "[CONFIG]\r\nDEBUG=1\r\n");
        TdmDados d;
        d.DataModuleCreate(pasta.Caminho());
        const std::string texto = longo.substr(0, c.tamanho);
        d.GravaLog(texto);
        d.GravaLog("seguinte");
        const std::string log = pasta.Le("log.txt");
        // The first " - " is the one after the time stamp, because the stamp comes before any
        // logged text; adding 3 steps over it.
        const std::size_t inicio = log.find(" - ") + 3;
        const std::size_t fim = log.find("\r\n");
        ASSERT_NE(fim, std::string::npos);
        const std::string escrito = log.substr(inicio, fim - inicio);
        EXPECT_EQ(escrito.size(), std::min<std::size_t>(c.tamanho, 64 * 1024));
        // The limit of 65536 bytes includes the dots: a cut entry keeps the first 65533 bytes and
        // adds three. A text of exactly 65536 bytes is written whole.
        EXPECT_EQ(escrito, c.cortado ? texto.substr(0, 64 * 1024 - 3) + "..." : texto);
        const std::regex seguinte("\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d,\\d{3} - seguinte\r\n");
        // Matching everything after the first line break also shows that nothing of the cut text
        // spills into the file.
        EXPECT_TRUE(std::regex_match(log.substr(fim + 2), seguinte)) << "the next entry is a line of its own";
    }
}

TEST(GravaLog, RaisesWhenTheLogCannotBeWritten)
{
    enum class Como { Pasta, Link, LinkPerdido };
    const struct
    {
        const char* nome;
        Como como;
    } casos[] = {
        {"a folder in its place", Como::Pasta}, // even root cannot append to a folder
        {"a link to another file", Como::Link},
        {"a link to a missing file", Como::LinkPerdido},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        PastaTemporaria pasta;
        // Without debug on, GravaLog would write nothing and so would have no failure to raise.
        pasta.Grava("SISTEMA.INI", "[CONFIG]\r\nDEBUG=1\r\n");
        switch (c.como) {
        case Como::Pasta:
            std::filesystem::create_directory(pasta.Arquivo("log.txt"));
            break;
        case Como::Link:
            pasta.Grava("outro.txt", "alheio\r\n");
            // The target is relative to the link's own folder, so it names the file just written
            // beside it.
            std::filesystem::create_symlink("outro.txt", pasta.Arquivo("log.txt"));
            break;
        case Como::LinkPerdido:
            std::filesystem::create_symlink("criado.txt", pasta.Arquivo("log.txt"));
            break;
        }
        TdmDados d;
        d.DataModuleCreate(pasta.Caminho());
        try {
            d.GravaLog("x");
            ADD_FAILURE() << "the line was reported written";
        } catch (const std::runtime_error& e) {
            // The message must carry the full path of the log, not just its name.
            EXPECT_NE(std::string(e.what()).find(pasta.Arquivo("log.txt")), std::string::npos) << e.what();
        }
        if (c.como == Como::Link) {
            EXPECT_EQ(pasta.Le("outro.txt"), "alheio\r\n");
        }
        // A write that followed the dangling link would have created its target, so this holds for
        // all three cases.
        EXPECT_FALSE(pasta.Existe("criado.txt"));
    }
}

TEST(RetornosTemporarios, ReadsTheListOrTheReferenceServersCodes)
{
    const struct
    {
        const char* ini;
        std::vector<int> temporarios;
        std::vector<int> definitivos;
    } casos[] = {
        {"", {303, 304, 900}, {100, 0, 301, 501, 503}},
        {"[CONEXAO]\r\nretornostemporarios= 303 , 999\r\n", {303, 999}, {304, 900}},
        {"[conexao]\r\nRETORNOSTEMPORARIOS=\r\n", {}, {303, 304, 900}},
        {"[CONEXAO]\r\nretornostemporarios=900,\r\n", {900}, {303}},
    };
    for (const auto& c : casos) {
        const RetornosTemporarios r = RetornosTemporarios::Le(IniConteudo(c.ini));
        for (int codigo : c.temporarios) {
            EXPECT_TRUE(r.Contem(codigo) && r.TentarDeNovo(codigo)) << c.ini << codigo;
        }
        for (int codigo : c.definitivos) {
            EXPECT_FALSE(r.Contem(codigo) || r.TentarDeNovo(codigo)) << c.ini << codigo;
        }
        EXPECT_TRUE(r.TentarDeNovo(-1)) << c.ini;
        EXPECT_FALSE(r.Contem(-1)) << c.ini;
    }
    for (const char* ruim : {"303;304", "abc", "100", "-1", "3O3"}) {
        EXPECT_THROW(RetornosTemporarios::Le(IniConteudo(std::string("[CONEXAO]\r\nretornostemporarios=") + ruim)),
                     std::invalid_argument)
            << ruim;
    }
}

TEST(RetornosTemporarios, FollowsTheSettingsFileBetweenUses)
{
    PastaTemporaria pasta;
    pasta.Grava("SISTEMA.INI", "[PROTOCOLO]\r\nchave=k\r\n");
    TdmDados d;
    d.DataModuleCreate(pasta.Caminho());
    EXPECT_TRUE(d.Temporarios().Contem(303));
    d.IniSistema->WriteString("CONEXAO", "retornostemporarios", "777");
    EXPECT_TRUE(d.Temporarios().Contem(777));
    EXPECT_FALSE(d.Temporarios().Contem(303));
}
