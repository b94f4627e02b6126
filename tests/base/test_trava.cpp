/*
 * Checks Trava, a lock on a file, both between processes and within one. The other process is this
 * same test program started again, told what to do by DefinePapelDoOutro. LivreParaOutro asks a
 * short-lived one whether it can take the lock; OutroProcesso keeps one holding it until its input
 * ends.
 */
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <thread>

#include "PastaTemporaria.h"
#include "Trava.h"
#include "TravaDeOutro.h"

namespace {

using std::chrono::milliseconds;

std::string Comando()
{
    return "\"" + apoio::EstePrograma() + "\"";
}

// The child tells its result by its exit code: system returns 0 only when it ended with 0, taken
// as having got the lock.
bool LivreParaOutro(const std::string& arquivo)
{
    apoio::DefinePapelDoOutro("tenta:" + arquivo);
    const int r = std::system(Comando().c_str());
    apoio::DefinePapelDoOutro("");
    return r == 0;
}

// Holds the lock until Termina() ends its input.
struct OutroProcesso
{
    std::FILE* entrada = nullptr;
    explicit OutroProcesso(const std::string& arquivo)
    {
        apoio::DefinePapelDoOutro("segura:" + arquivo);
        entrada = popen(Comando().c_str(), "w");
        apoio::DefinePapelDoOutro("");
    }
    int Termina()
    {
        // Closing the pipe ends the child's input, and pclose waits for it to exit.
        const int r = pclose(entrada);
        // Null keeps the destructor from closing the stream twice.
        entrada = nullptr;
        return r;
    }
    ~OutroProcesso()
    {
        if (entrada != nullptr) {
            pclose(entrada);
        }
    }
    OutroProcesso(const OutroProcesso&) = delete;
    OutroProcesso& operator=(const OutroProcesso&) = delete;
};

} // namespace

TEST(Trava, HeldByAnotherProcessUntilItLetsGo)
{
    PastaTemporaria pasta;
    const std::string arquivo = pasta.Arquivo("envios.trava");
    OutroProcesso outro(arquivo);
    ASSERT_NE(outro.entrada, nullptr);
    // Up to 500 pauses of 20 ms, about 10 s, for the child to take the lock, since popen returns
    // before it has.
    for (int i = 0; i < 500 && LivreParaOutro(arquivo); ++i) {
        std::this_thread::sleep_for(milliseconds(20));
    }
    EXPECT_FALSE(Trava::Tenta(arquivo, milliseconds(50)));
    EXPECT_EQ(outro.Termina(), 0); // it did hold the lock
    EXPECT_TRUE(Trava::Tenta(arquivo, milliseconds(5000)));
}

TEST(Trava, NestsWithinAProcessAndLetsGoWithTheLast)
{
    PastaTemporaria pasta;
    const std::string arquivo = pasta.Arquivo("envios.trava");
    Trava externa = Trava::Tenta(arquivo, milliseconds(0));
    ASSERT_TRUE(externa);
    EXPECT_FALSE(LivreParaOutro(arquivo));
    {
        const Trava interna = Trava::Tenta(arquivo, milliseconds(0));
        EXPECT_TRUE(interna);
    }
    // Still held after the inner one ended: another process cannot have it.
    EXPECT_FALSE(LivreParaOutro(arquivo));
    Trava movida = std::move(externa);
    EXPECT_FALSE(externa); // NOLINT(bugprone-use-after-move): a moved-from lock holds nothing
    movida.Libera();
    EXPECT_TRUE(LivreParaOutro(arquivo));
}
