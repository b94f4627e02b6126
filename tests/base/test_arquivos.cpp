// Appending lines to the text files that must never lose one: the backups, the journal, its history and the log.
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

#include "Arquivos.h"
#include "Log.h"
#include "PastaTemporaria.h"

#ifndef _WIN32
#include "DiscoPequeno.h"
#endif

namespace {

TEST(AcrescentaLinhas, StartsOnALineOfItsOwnAfterACutOne)
{
    struct Caso
    {
        const char* nome;
        const char* antes; // nullptr: no file
        const char* depois;
    };
    const Caso casos[] = {
        {"sem arquivo", nullptr, "nova\r\n"},
        {"vazio", "", "nova\r\n"},
        {"linha inteira", "velha\r\n", "velha\r\nnova\r\n"},
        {"linha cortada", "vel", "vel\r\nnova\r\n"},
        {"cortada depois do CR", "velha\r", "velha\r\nnova\r\n"},
        {"termina em LF so", "velha\n", "velha\nnova\r\n"},
    };
    for (const Caso& c : casos) {
        PastaTemporaria pasta;
        if (c.antes != nullptr) {
            pasta.Grava("a.txt", c.antes);
        }
        arquivos::AcrescentaLinhas(pasta.Arquivo("a.txt"), "nova\r\n", false);
        EXPECT_EQ(pasta.Le("a.txt"), c.depois) << c.nome;
    }
}

TEST(AcrescentaLinhas, TheLogToo)
{
    PastaTemporaria pasta;
    pasta.Grava("log.txt", "01/01 00:00:00,000 - corta");
    AcrescentaLinhaLog(pasta.Arquivo("log.txt"), "depois");
    const std::string log = pasta.Le("log.txt");
    ASSERT_EQ(log.rfind("01/01 00:00:00,000 - corta\r\n", 0), 0u) << log;
    EXPECT_EQ(log.substr(log.size() - 11), " - depois\r\n") << log;
}

#ifndef _WIN32
// A full disk takes part of a line and refuses the rest: the part is cut off again, so the file keeps only whole
// lines, and the next append, with room again, lands right after the last one.
TEST(AcrescentaLinhas, AFullDiskLeavesNoHalfLine)
{
    apoio::DiscoPequeno disco(64 * 1024);
    if (!disco.Montado()) {
        GTEST_SKIP() << disco.Motivo();
    }
    const std::string arquivo = disco.Caminho() + "123_4.dig";
    const std::string primeira = "01/01/2027 10:00:00,000 - " + std::string(100, 'A') + "\r\n";
    arquivos::AcrescentaLinhas(arquivo, primeira, true);
    disco.Enche();
    const std::string longa = "01/01/2027 10:00:01,000 - " + std::string(20000, 'B') + "\r\n";
    for (bool duravel : {true, false}) {
        EXPECT_THROW(arquivos::AcrescentaLinhas(arquivo, longa, duravel), std::runtime_error);
        std::string bytes;
        ASSERT_TRUE(arquivos::LeTudo(arquivo, bytes));
        EXPECT_EQ(bytes, primeira) << "duravel " << duravel;
    }
    EXPECT_THROW(AcrescentaLinhaLog(disco.Caminho() + "log.txt", std::string(20000, 'L')), std::runtime_error);
    disco.Esvazia();
    const std::string terceira = "01/01/2027 10:00:02,000 - " + std::string(100, 'C') + "\r\n";
    arquivos::AcrescentaLinhas(arquivo, terceira, true);
    std::string bytes;
    ASSERT_TRUE(arquivos::LeTudo(arquivo, bytes));
    EXPECT_EQ(bytes, primeira + terceira);
    AcrescentaLinhaLog(disco.Caminho() + "log.txt", "cabe");
    ASSERT_TRUE(arquivos::LeTudo(disco.Caminho() + "log.txt", bytes));
    EXPECT_EQ(bytes.find('L'), std::string::npos) << "sobrou parte da linha recusada";
    EXPECT_EQ(bytes.substr(bytes.size() - 9), " - cabe\r\n");
}
#endif

} // namespace
