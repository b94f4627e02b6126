// Data files against a crash: a child process writes while the test kills it with SIGKILL at random moments.
// SISTEMA.INI must always hold one complete version; a backup line reported as written must be in its file intact.

#include <chrono>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Arquivos.h"
#include "Cadastro.h"
#include "IniFile.h"
#include "PastaTemporaria.h"

namespace {

// Grows with k, so that a later version never fits inside an earlier one.
std::string Valor(std::uint32_t k)
{
    return "v" + std::to_string(k) + "-" + std::string(200 + (k * 97) % 3000, static_cast<char>('a' + k % 26));
}

// Runs trabalho(i) for i = inicio, inicio + 1, ... in a child that reports each completed call through a pipe; kills
// it with SIGKILL at a random moment after its first report. Returns what was reported.
template <typename F>
std::vector<std::uint32_t> MataNoMeio(F trabalho, std::uint32_t inicio, std::mt19937& sorteio, int maximoMs)
{
    std::vector<std::uint32_t> relatadas;
    int canal[2];
    if (::pipe(canal) != 0) {
        ADD_FAILURE() << "pipe";
        return relatadas;
    }
    const pid_t filho = fork();
    if (filho == 0) {
        ::close(canal[0]);
        for (std::uint32_t i = inicio;; ++i) {
            trabalho(i);
            if (::write(canal[1], &i, sizeof i) != sizeof i) {
                _exit(1);
            }
        }
    }
    ::close(canal[1]);
    std::uint32_t i = 0;
    if (filho > 0 && ::read(canal[0], &i, sizeof i) == sizeof i) {
        relatadas.push_back(i);
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<int>(0, maximoMs * 1000)(sorteio)));
    }
    if (filho > 0) {
        ::kill(filho, SIGKILL);
        int status = 0;
        ::waitpid(filho, &status, 0);
    }
    while (::read(canal[0], &i, sizeof i) == sizeof i) {
        relatadas.push_back(i);
    }
    ::close(canal[0]);
    EXPECT_FALSE(relatadas.empty()) << "o processo filho não completou nenhuma gravação";
    return relatadas;
}

TEST(FalhasDados, SistemaIniNuncaFicaTruncado)
{
    PastaTemporaria pasta;
    const std::string caminho = pasta.Arquivo("SISTEMA.INI");
    // A section after the one rewritten: a truncated file loses it.
    pasta.Grava("SISTEMA.INI", "[TESTE]\r\nvalor=inicial\r\n[WEBSKRV]\r\nurl=http://127.0.0.1:1/x\r\n");
    const IniConteudo inicial(pasta.Le("SISTEMA.INI"));

    std::mt19937 sorteio(20261215);
    std::uint32_t proximo = 0;
    for (int rodada = 0; rodada < 100; ++rodada) {
        const auto relatadas = MataNoMeio(
            [&](std::uint32_t k) { IniFile(caminho).WriteString("TESTE", "valor", Valor(k)); }, proximo, sorteio, 10);
        ASSERT_FALSE(relatadas.empty());
        std::string bytes;
        ASSERT_TRUE(arquivos::LeTudo(caminho, bytes)) << "rodada " << rodada;
        const std::string valor = IniConteudo(bytes).ReadString("TESTE", "valor", "");
        ASSERT_GT(valor.size(), 2u) << "rodada " << rodada << ": " << bytes.size() << " bytes";
        const std::uint32_t k = static_cast<std::uint32_t>(std::stoul(valor.substr(1)));
        ASSERT_EQ(bytes, inicial.ComValor("TESTE", "valor", Valor(k))) << "rodada " << rodada;
        // The last completed write, or the one after it that was renamed into place just before the kill.
        ASSERT_GE(k, relatadas.back()) << "rodada " << rodada;
        ASSERT_LE(k, relatadas.back() + 1) << "rodada " << rodada;
        proximo = k + 1;
    }
}

TEST(FalhasDados, BackupNuncaPerdeLinhaJaGravada)
{
    PastaTemporaria pasta;
    auto payload = [](std::uint32_t i) {
        return "<digital><template>" + std::string(768, "0123456789ABCDEF"[i % 16]) +
               "</template><dedo>4</dedo>"
               "<idpessoa>" +
               std::to_string(i) + "</idpessoa><panico>N</panico></digital>";
    };
    std::mt19937 sorteio(815);
    std::vector<std::uint32_t> relatadas;
    std::uint32_t proximo = 0;
    for (int rodada = 0; rodada < 60; ++rodada) {
        const auto agora = MataNoMeio([&](std::uint32_t i) { GravaBackup(pasta.Caminho(), "123", 4, payload(i)); },
                                      proximo, sorteio, 10);
        ASSERT_FALSE(agora.empty());
        relatadas.insert(relatadas.end(), agora.begin(), agora.end());
        // The line being written when the child died may be there too.
        proximo = agora.back() + 2;
    }

    std::string arquivo;
    ASSERT_TRUE(arquivos::LeTudo(pasta.Caminho() + "bkpdig/123_4.dig", arquivo));
    std::vector<std::string> linhas;
    for (std::size_t p = 0; p < arquivo.size();) {
        const std::size_t fim = arquivo.find("\r\n", p);
        linhas.push_back(arquivo.substr(p, fim == std::string::npos ? std::string::npos : fim - p));
        p = fim == std::string::npos ? arquivo.size() : fim + 2;
    }
    std::set<std::uint32_t> inteiras;
    for (const std::string& l : linhas) {
        // "dd/mm/yyyy hh:nn:ss,zzz - payload"
        if (l.find(" - ") == 23 && l.size() > 26) {
            const std::string resto = l.substr(26);
            const std::size_t id = resto.find("<idpessoa>");
            if (id != std::string::npos) {
                const auto i = static_cast<std::uint32_t>(std::stoul(resto.substr(id + 10)));
                if (resto == payload(i)) {
                    inteiras.insert(i);
                }
            }
        }
    }
    for (const std::uint32_t i : relatadas) {
        EXPECT_TRUE(inteiras.count(i)) << "linha " << i << " relatada como gravada e ausente ou cortada";
    }
}

} // namespace
