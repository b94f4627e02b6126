#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <thread>

#include "PastaTemporaria.h"
#include "Trava.h"

namespace {

using std::chrono::milliseconds;

bool LivreParaOutro(const std::string& arquivo)
{
    return std::system(("flock -n '" + arquivo + "' true").c_str()) == 0;
}

} // namespace

TEST(Trava, HeldByAnotherProcessUntilItLetsGo)
{
    PastaTemporaria pasta;
    const std::string arquivo = pasta.Arquivo("envios.trava");
    // flock(1) holds it until its input ends.
    std::FILE* outro = popen(("flock '" + arquivo + "' -c 'read fim'").c_str(), "w");
    ASSERT_NE(outro, nullptr);
    for (int i = 0; i < 500 && LivreParaOutro(arquivo); ++i) {
        std::this_thread::sleep_for(milliseconds(20));
    }
    EXPECT_FALSE(Trava::Tenta(arquivo, milliseconds(50)));
    pclose(outro);
    EXPECT_TRUE(Trava::Tenta(arquivo, milliseconds(5000)));
}

TEST(Trava, NestsWithinAProcessAndLetsGoWithTheLast)
{
    PastaTemporaria pasta;
    const std::string arquivo = pasta.Arquivo("envios.trava");
    Trava externa = Trava::Tenta(arquivo, milliseconds(0));
    ASSERT_TRUE(externa);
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
