#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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

namespace {

// Starts this program in another part, without waiting for it.
struct Iniciado
{
    std::FILE* saida = nullptr;
    explicit Iniciado(const std::string& papel)
    {
        apoio::DefinePapelDoOutro(papel);
        saida = popen(Comando().c_str(), "r");
        apoio::DefinePapelDoOutro("");
    }
    int Espera()
    {
        const int r = saida ? pclose(saida) : -1;
        saida = nullptr;
        return r;
    }
    ~Iniciado() { Espera(); }
    Iniciado(const Iniciado&) = delete;
    Iniciado& operator=(const Iniciado&) = delete;
};

// How many tickets the queue beside the lock has given (its first eight bytes, low byte first).
std::uint64_t BilhetesDados(const PastaTemporaria& pasta)
{
    const std::string fila = pasta.Existe("envios.trava.fila") ? pasta.Le("envios.trava.fila") : std::string();
    std::uint64_t v = 0;
    for (std::size_t i = std::min<std::size_t>(fila.size(), 8); i-- > 0;) {
        v = (v << 8) | static_cast<unsigned char>(fila[i]);
    }
    return v;
}

} // namespace

// Waiters get the lock in the order they came, whoever held it and however they take turns.
TEST(Trava, WaitersTakeTheirTurnInTheOrderTheyCame)
{
    PastaTemporaria pasta;
    const std::string arquivo = pasta.Arquivo("envios.trava");
    const std::string ordem = pasta.Arquivo("ordem.txt");
    Trava segura = Trava::NaVez(arquivo, milliseconds(0));
    ASSERT_TRUE(segura);
    std::vector<std::unique_ptr<Iniciado>> outros;
    for (const char* nome : {"primeiro", "segundo", "terceiro", "quarto"}) {
        const std::uint64_t antes = BilhetesDados(pasta);
        outros.push_back(std::make_unique<Iniciado>("navez:" + arquivo + "|" + ordem + "|" + nome));
        // In the queue before the next one starts.
        for (int i = 0; i < 3000 && BilhetesDados(pasta) == antes; ++i) {
            std::this_thread::sleep_for(milliseconds(5));
        }
        ASSERT_GT(BilhetesDados(pasta), antes) << nome;
    }
    segura.Libera();
    for (auto& o : outros) {
        EXPECT_EQ(o->Espera(), 0);
    }
    EXPECT_EQ(pasta.Le("ordem.txt"), "primeiro\nsegundo\nterceiro\nquarto\n");
}

// A holder that lets go and takes the lock again between items, as a batch resend does, cannot starve a waiter.
TEST(Trava, ABatchThatLetsGoBetweenItemsGoesBehindAWaiter)
{
    PastaTemporaria pasta;
    const std::string arquivo = pasta.Arquivo("envios.trava");
    Iniciado lote("alterna:" + arquivo + "|" + pasta.Arquivo("pronto") + "|4000");
    for (int i = 0; i < 3000 && !pasta.Existe("pronto"); ++i) {
        std::this_thread::sleep_for(milliseconds(5));
    }
    ASSERT_TRUE(pasta.Existe("pronto"));
    for (int vez = 0; vez < 5; ++vez) {
        const auto inicio = std::chrono::steady_clock::now();
        Trava t = Trava::NaVez(arquivo, milliseconds(2000));
        EXPECT_TRUE(t) << "vez " << vez;
        EXPECT_FALSE(LivreParaOutro(arquivo)) << "vez " << vez;
        t.Libera();
        EXPECT_LT(std::chrono::steady_clock::now() - inicio, milliseconds(2000));
    }
    EXPECT_EQ(lote.Espera(), 0);
}
