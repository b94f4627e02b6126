/*
 * These checks pin down what one enrolment leaves on the station: the hexadecimal text of a
 * template, the XML payload built around it, the list of fingers shown as text, and the backup
 * line that keeps the payload. The backup checks work on real files, each in its own temporary
 * folder. GravaBackup is called directly, its files are read back byte for byte, and failures are
 * expected as std::runtime_error.
 */
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>

#include "Cadastro.h"
#include "PastaTemporaria.h"
#include "Plataforma.h"

TEST(Cadastro, TemplateTextIsTheFirst384BytesInUpperCaseHex)
{
    unsigned char modelo[1024];
    // The bytes run 1, 8, 15, 22, which gives 01080F16 for the first four. The array is longer
    // than the 384 bytes wanted, so the size of 768 digits also shows that the remainder is left
    // out.
    for (int i = 0; i < 1024; ++i) {
        modelo[i] = static_cast<unsigned char>(i * 7 + 1);
    }
    const std::string hex = TemplateHex(modelo);
    ASSERT_EQ(hex.size(), 768u);
    EXPECT_EQ(hex.substr(0, 8), "01080F16");
    EXPECT_EQ(hex.substr(766), "7A"); // byte 383: (383 * 7 + 1) mod 256 = 0x7A
    EXPECT_TRUE(std::regex_match(hex, std::regex("[0-9A-F]{768}")));
}

TEST(Cadastro, PayloadOfRDig)
{
    EXPECT_EQ(MontaPayloadRDig("AB", 3, "-12", true),
              "<digital><template>AB</template><dedo>3</dedo><idpessoa>-12</idpessoa><panico>S</panico></digital>");
    EXPECT_EQ(MontaPayloadRDig("", 10, "0", false),
              "<digital><template></template><dedo>10</dedo><idpessoa>0</idpessoa><panico>N</panico></digital>");
}

TEST(Cadastro, FingerListExtension)
{
    // The separator is added only when the old text holds something other than blanks, yet the old
    // text itself is never trimmed: " \t" becomes " \t2", and "2 " becomes "2 , 5" with its space
    // kept.
    const struct
    {
        const char* antes;
        int dedo;
        bool panico;
        const char* depois;
    } casos[] = {
        {"", 3, true, "3P"},       {"1", 1, false, "1, 1"},
        {" \t", 2, false, " \t2"}, {"1, 6P", 10, true, "1, 6P, 10P"},
        {"2 ", 5, false, "2 , 5"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(EstendeListaDedos(c.antes, c.dedo, c.panico), c.depois) << c.antes;
    }
}

TEST(Cadastro, BackupAppendsOneLinePerSend)
{
    PastaTemporaria pasta;
    const std::string a = GravaBackup(pasta.Caminho(), "42", 6, "<digital>a</digital>");
    const std::string b = GravaBackup(pasta.Caminho(), "42", 6, "<digital>b</digital>");
    GravaBackup(pasta.Caminho(), "42", 7, "<digital>c</digital>");
    const std::regex linhas("\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d,\\d{3} - <digital>a</digital>\r\n"
                            "\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d,\\d{3} - <digital>b</digital>\r\n");
    const std::string seis = pasta.Le("bkpdig/42_6.dig");
    // regex_match must cover the whole file, so a line of finger 7 landing here, or an overwritten
    // first line, would fail it.
    EXPECT_TRUE(std::regex_match(seis, linhas)) << seis;
    // The time stamp given back is the one written, which the journal of attempts names.
    EXPECT_EQ(seis.substr(0, a.size() + 3), a + " - ");
    EXPECT_EQ(seis.substr(seis.find('\n') + 1, b.size() + 3), b + " - ");
    EXPECT_NE(pasta.Le("bkpdig/42_7.dig").find("<digital>c</digital>\r\n"), std::string::npos);
}

TEST(Cadastro, UnwritableBackupRaisesNamingTheFile)
{
    enum class Como { Pasta, Link, LinkPerdido };
    const struct
    {
        const char* nome;
        Como como;
    } casos[] = {
        {"a folder where the file should be", Como::Pasta},
#ifndef _WIN32
        {"a link to another file", Como::Link},
        {"a link to a missing file", Como::LinkPerdido},
#endif
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        PastaTemporaria pasta;
        const std::string arquivo = ArquivoBackup(pasta.Caminho(), "42", 6);
        // create_symlink does not make missing parent folders, so bkpdig has to exist before the
        // links are placed in it.
        std::filesystem::create_directories(pasta.Arquivo("bkpdig"));
        switch (c.como) {
        case Como::Pasta:
            std::filesystem::create_directories(arquivo);
            break;
        case Como::Link:
            pasta.Grava("outro.txt", "alheio\r\n");
            // A relative link target is resolved from the folder that holds the link, so "../"
            // leads out of bkpdig to the root of the temporary folder.
            std::filesystem::create_symlink("../outro.txt", arquivo);
            break;
        case Como::LinkPerdido:
            std::filesystem::create_symlink("../criado.txt", arquivo);
            break;
        }
        try {
            GravaBackup(pasta.Caminho(), "42", 6, "x");
            ADD_FAILURE() << "the backup was reported written";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("42_6.dig"), std::string::npos) << e.what();
        }
        if (c.como == Como::Link) {
            EXPECT_EQ(pasta.Le("outro.txt"), "alheio\r\n");
        }
        // Opening the dangling link for append and following it would create this file.
        EXPECT_FALSE(pasta.Existe("criado.txt"));
    }
}

TEST(Cadastro, OnlyAWholeNumberNamesABackupFile)
{
    PastaTemporaria pasta;
    EXPECT_EQ(ArquivoBackup(pasta.Caminho(), "-7", 10),
              pasta.Caminho() + "bkpdig" + plataforma::Separador() + "-7_10.dig");
    // The last id is all digits but exceeds what a 32-bit integer holds; the others fail on a
    // path, a fraction, emptiness, a leading blank and a trailing letter.
    for (const char* id : {"../../x", "1/2", "", " 1", "1a", "99999999999"}) {
        EXPECT_THROW(GravaBackup(pasta.Caminho(), id, 1, "x"), std::runtime_error) << id;
    }
    EXPECT_FALSE(pasta.Existe("x_1.dig"));
}
