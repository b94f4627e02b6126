/*
 * Covers INI handling at two levels. IniConteudo works on text alone: ReadString looks up a
 * section and key and falls back to a default, and ComValor returns the whole text with one value
 * changed. IniFile does the same on a file in a temporary folder, where a read sees the bytes
 * present at that moment and a failed write throws a runtime_error carrying the path.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "IniFile.h"
#include "PastaTemporaria.h"

TEST(IniConteudo, ReadsWithDefaultsOnlyForWhatIsMissing)
{
    // CONFIG comes back in another letter case with DEBUG=2 and a new key, so a lookup that merged
    // sections or let the last one win would give 2 or 3 below.
    const IniConteudo ini("[CONFIG]\r\nDEBUG=1\r\nvazio=\r\n  Espacos  =  a b  \r\n[WebSkrv]\r\nURL=http://x/y\r\n"
                          "[config]\r\nDEBUG=2\r\nnovo=3\r\n");
    const struct
    {
        const char* secao;
        const char* chave;
        const char* esperado;
    } casos[] = {
        {"CONFIG", "DEBUG", "1"},
        {"config", "debug", "1"},       // any letter case
        {"CONFIG", "vazio", ""},        // present but empty: not the default
        {"CONFIG", "espacos", "a b"},   // blanks around names and values are not part of them
        {"WEBSKRV", "url", "http://x/y"},
        {"CONFIG", "novo", "padrao"},   // only the first section of a name counts
        {"CONFIG", "falta", "padrao"},
        {"FALTA", "DEBUG", "padrao"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(ini.ReadString(c.secao, c.chave, "padrao"), c.esperado) << c.secao << "/" << c.chave;
    }
    EXPECT_EQ(IniConteudo("").ReadString("A", "b", "d"), "d");
    EXPECT_EQ(IniConteudo("[A]\nb=1").ReadString("A", "b", "d"), "1");
}

TEST(IniConteudo, WritesOnlyThatValueAndKeepsEveryOtherByte)
{
    const struct
    {
        const char* nome;
        const char* antes;
        const char* secao;
        const char* chave;
        const char* valor;
        // The whole resulting text is compared, so a change outside the value fails as well: "URL
        // = velho " becomes "URL = novo ", with its blanks and the key's own letter case kept.
        const char* depois;
    } casos[] = {
        {"replaces the value only", "; nota\r\n[WEBSDLT]\r\nURL = velho \r\nx=1\r\n", "websdlt", "url", "novo",
         "; nota\r\n[WEBSDLT]\r\nURL = novo \r\nx=1\r\n"},
        {"adds the key after the section's last line", "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n", "A", "url", "u",
         "[A]\r\nx=1\r\nurl=u\r\n\r\n[B]\r\ny=2\r\n"},
        {"adds the section at the end", "[A]\r\nx=1\r\n", "WEBSDLT", "url", "u", "[A]\r\nx=1\r\n\r\n[WEBSDLT]\r\nurl=u\r\n"},
        {"creates the text", "", "WEBSDLT", "url", "", "[WEBSDLT]\r\nurl=\r\n"},
        {"keeps LF line breaks", "[A]\nx=1\n", "A", "y", "2", "[A]\nx=1\ny=2\n"},
        {"file without a final line break", "[A]\r\nx=1", "A", "y", "2", "[A]\r\nx=1\r\ny=2\r\n"},
        {"empty value replaced", "[A]\r\nx=\r\n", "A", "x", "v", "[A]\r\nx=v\r\n"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(IniConteudo(c.antes).ComValor(c.secao, c.chave, c.valor), c.depois) << c.nome;
    }
}

TEST(IniFile, ReadsTheFileAtTheMomentOfUse)
{
    PastaTemporaria pasta;
    // One object, made before the file exists, serves the three reads; contents cached at
    // construction or at the first read would fail the later ones.
    const IniFile ini(pasta.Arquivo("SISTEMA.INI"));
    EXPECT_EQ(ini.ReadString("WEBSKRV", "url", "padrao"), "padrao"); // no file: every read gives its default
    EXPECT_FALSE(pasta.Existe("SISTEMA.INI"));                      // and reading creates nothing
    pasta.Grava("SISTEMA.INI", "[WEBSKRV]\r\nurl=a\r\n");
    EXPECT_EQ(ini.ReadString("WEBSKRV", "url", "padrao"), "a");
    pasta.Grava("SISTEMA.INI", "[WEBSKRV]\r\nurl=b\r\n");
    EXPECT_EQ(ini.ReadString("WEBSKRV", "url", "padrao"), "b");
}

TEST(IniFile, WriteCreatesTheFileAndRefusesAReadOnlyOne)
{
    PastaTemporaria pasta;
    const IniFile ini(pasta.Arquivo("SISTEMA.INI"));
    ini.WriteString("WEBSDLT", "url", "http://h:8086/x");
    EXPECT_EQ(pasta.Le("SISTEMA.INI"), "[WEBSDLT]\r\nurl=http://h:8086/x\r\n");
    // The key is given as URL but the line stays "url=": a match keeps the spelling already in the
    // file.
    ini.WriteString("WEBSDLT", "URL", "");
    EXPECT_EQ(pasta.Le("SISTEMA.INI"), "[WEBSDLT]\r\nurl=\r\n");
    EXPECT_FALSE(pasta.Existe("SISTEMA.INI.tmp"));

    // The folder stays writable, so replacing the file by a rename would still succeed; the
    // refusal has to come from the file's own permission.
    ASSERT_EQ(chmod(pasta.Arquivo("SISTEMA.INI").c_str(), 0444), 0);
    try {
        ini.WriteString("WEBSDLT", "url", "outro");
        FAIL() << "a read-only file was written";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(pasta.Arquivo("SISTEMA.INI")), std::string::npos) << e.what();
    }
    // The refused write must leave the earlier contents whole.
    EXPECT_EQ(pasta.Le("SISTEMA.INI"), "[WEBSDLT]\r\nurl=\r\n");
}

TEST(IniFile, AnUnwritableFolderIsReportedWithTheFileName)
{
    PastaTemporaria pasta;
    const IniFile ini(pasta.Arquivo("falta/SISTEMA.INI"));
    try {
        ini.WriteString("A", "b", "c");
        FAIL() << "wrote into a missing folder";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("falta/SISTEMA.INI"), std::string::npos) << e.what();
    }
}
