// Data files against a crash: a child process writes while the test kills it with SIGKILL at random moments.
// SISTEMA.INI must always hold one complete version; a backup line reported as written must be in its file intact;
// a compaction of the journal killed half-way loses no entry and writes none twice to the history.

#include <chrono>
#include <cstdint>
#include <gtest/gtest.h>
#include <map>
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
#include "dados.h"
#include "DiarioEnvios.h"
#include "Envelope.h"
#include "IniFile.h"
#include "PastaTemporaria.h"
#include "Pendencias.h"
#include "RespostaSoap.h"
#include "ServidorRoteiro.h"
#include "Trava.h"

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

TEST(FalhasDados, CompactacaoInterrompidaNaoRepeteOHistorico)
{
    PastaTemporaria pasta;
    // 3,000 attempts of 300 fingers: delivered, refused, or without a server, with their backup lines.
    std::string diarioInicial;
    std::set<std::string> referencias;
    for (int i = 0; i < 3000; ++i) {
        const std::string id = std::to_string(100 + i % 150);
        const int dedo = 1 + (i / 150) % 2;
        char carimbo[32];
        std::snprintf(carimbo, sizeof carimbo, "%02d/03/2026 %02d:%02d:%02d,%03d", 1 + i / 1000, i / 60 % 24, i % 60,
                      i % 60, i % 1000);
        const std::string payload = MontaPayloadRDig(std::string(768, "0123456789ABCDEF"[i % 16]), dedo, id, false);
        GravaBackup(pasta.Caminho(), id, dedo, payload, carimbo);
        const std::string ref = "r" + std::to_string(i);
        referencias.insert(ref);
        diarioInicial +=
            diario::Formata(diario::Envio{ref, id, dedo, false, carimbo, Md5Hex(payload), "0" + id, "Ana"}) + "\r\n" +
            diario::Formata(diario::Retorno{ref,
                                            i % 7 == 0   ? 100
                                            : i % 3 == 0 ? 5
                                                         : -1,
                                            ""}) +
            "\r\n";
    }
    const std::string diario = pasta.Arquivo("bkpdig/envios.txt");
    const std::string historico = pasta.Arquivo("bkpdig/envios-historico.txt");
    pasta.Grava("bkpdig/envios.txt", diarioInicial);
    const auto pendentes = [&pasta] {
        std::vector<std::string> r;
        for (const Pendencia& p : LeEstadoEnvios(pasta.Caminho()).pendentes) {
            r.push_back(p.destino.idPessoa + "_" + std::to_string(p.destino.dedo) + " " + p.referencia);
        }
        return r;
    };
    const std::vector<std::string> esperadas = pendentes();
    ASSERT_FALSE(esperadas.empty());
    const auto inicio = std::chrono::steady_clock::now();
    ASSERT_TRUE(CompactaDiario(pasta.Caminho()));
    const auto duracao =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - inicio);

    std::mt19937 sorteio(2811);
    int interrompidas = 0;
    for (int rodada = 0; rodada < 40; ++rodada) {
        SCOPED_TRACE(rodada);
        pasta.Grava("bkpdig/envios.txt", diarioInicial);
        std::remove(historico.c_str());
        const pid_t filho = fork();
        if (filho == 0) {
            CompactaDiario(pasta.Caminho());
            _exit(0);
        }
        ASSERT_GT(filho, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(
            std::uniform_int_distribution<std::int64_t>(0, duracao.count() * 3 / 2)(sorteio)));
        ::kill(filho, SIGKILL);
        int status = 0;
        ::waitpid(filho, &status, 0);
        interrompidas += WIFSIGNALED(status) ? 1 : 0;
        // The next sender's compaction, after the one killed, and one more over what it left.
        ASSERT_TRUE(CompactaDiario(pasta.Caminho()));
        ASSERT_TRUE(CompactaDiario(pasta.Caminho()));

        std::map<std::string, int> vezes;
        std::string bytes;
        ASSERT_TRUE(arquivos::LeTudo(historico, bytes));
        diario::CadaLinha(bytes, [&vezes](std::string_view linha, std::size_t) {
            if (const auto e = diario::LeEntrada(linha)) {
                if (const auto* envio = std::get_if<diario::Envio>(&*e)) {
                    ++vezes["E " + envio->referencia];
                } else if (const auto* r = std::get_if<diario::Retorno>(&*e)) {
                    ++vezes["R " + r->referencia];
                }
            }
        });
        for (const std::string& ref : referencias) {
            ASSERT_EQ(vezes["E " + ref], 1) << ref;
            ASSERT_EQ(vezes["R " + ref], 1) << ref;
        }
        EXPECT_EQ(vezes.size(), 2 * referencias.size());
        EXPECT_EQ(pendentes(), esperadas);
    }
    // Most rounds must have stopped a compaction half-way, or the test proves nothing.
    EXPECT_GT(interrompidas, 10) << "compactação de " << duracao.count() << " us";
}

// Two programs enrolling at once, each killed at a random moment, again and again: every enrolment reported as
// delivered stays delivered, no read reported is lost, and the queue of the station's lock never stays stuck behind a
// waiter that died.
TEST(FalhasDados, DoisProgramasMortosNoMeioDoEnvio)
{
    ServidorRoteiro servidor;
    servidor.GuardaRequisicoes(false);
    servidor.Responde([](const ServidorRoteiro::Requisicao&) {
        return ServidorRoteiro::Xml(apoio::RespostaSoap("<retorno>100</retorno><mensagem>ok</mensagem>"));
    });
    PastaTemporaria pasta;
    pasta.Grava("SISTEMA.INI", "[WEBSKRV]\r\nurl=" + servidor.Url("/ws") + "\r\n");
    const auto envia = [&pasta](std::uint32_t i) {
        TdmDados dados;
        dados.DataModuleCreate(pasta.Caminho());
        const std::string id = std::to_string(1 + i / 10);
        const int dedo = 1 + static_cast<int>(i % 10);
        const std::string payload = MontaPayloadRDig(std::string(768, "0123456789ABCDEF"[i % 16]), dedo, id, false);
        const ResultadoEnvio r = EnviaDigital(dados, {id, dedo, false, "0" + id, "Ana"}, payload);
        if (r.retorno != 100) {
            _exit(3); // not reported
        }
    };
    std::mt19937 sorteio(3006);
    std::vector<std::uint32_t> relatadas;
    std::uint32_t proximoA = 0;
    std::uint32_t proximoB = 500000;
    for (int rodada = 0; rodada < 30; ++rodada) {
        std::vector<std::uint32_t> a, b;
        std::mt19937 doOutro(sorteio());
        std::thread outro([&] { b = MataNoMeio(envia, proximoB, doOutro, 60); });
        std::mt19937 proprio(sorteio());
        a = MataNoMeio(envia, proximoA, proprio, 60);
        outro.join();
        ASSERT_FALSE(a.empty());
        ASSERT_FALSE(b.empty());
        relatadas.insert(relatadas.end(), a.begin(), a.end());
        relatadas.insert(relatadas.end(), b.begin(), b.end());
        proximoA = a.back() + 2;
        proximoB = b.back() + 2;
        // A waiter killed in the queue leaves it with its ticket.
        const auto inicio = std::chrono::steady_clock::now();
        ASSERT_TRUE(Trava::NaVez(pasta.Arquivo("bkpdig/envios.trava"), std::chrono::milliseconds(5000)))
            << "rodada " << rodada;
        EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::milliseconds(1000)) << "rodada " << rodada;
    }
    const EstadoEnvios estado = LeEstadoEnvios(pasta.Caminho());
    std::set<std::string> pendentes;
    for (const Pendencia& p : estado.pendentes) {
        pendentes.insert(p.destino.idPessoa + "_" + std::to_string(p.destino.dedo));
    }
    for (const std::uint32_t i : relatadas) {
        const std::string chave = std::to_string(1 + i / 10) + "_" + std::to_string(1 + i % 10);
        EXPECT_EQ(pendentes.count(chave), 0u) << chave << " entregue e listada como pendente";
        std::string backup;
        ASSERT_TRUE(arquivos::LeTudo(pasta.Arquivo("bkpdig/" + chave + ".dig"), backup)) << chave;
        EXPECT_NE(backup.find("<idpessoa>" + std::to_string(1 + i / 10) + "</idpessoa>"), std::string::npos);
    }
    EXPECT_TRUE(estado.alheias.empty());
}

} // namespace
