// The reference server as its own process, killed with SIGKILL and started again while 64 clients enrol: every
// enrolment it answered 100 is in the database afterwards. A login brute force against the real process is locked.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <gtest/gtest.h>
#include <httplib.h>
#include <mutex>
#include <netinet/in.h>
#include <random>
#include <set>
#include <signal.h>
#include <sqlite3.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Apoio.h"
#include "Rede.h"
#include "TextoSoap.h"
#include "uKRVServices.h"

namespace {

using namespace std::chrono_literals;

// syncserver.ini, the database with the test company, and the server process on a fixed loopback port.
class ProcessoServidor
{
public:
    // The database and syncserver.ini are prepared once, while the port is chosen once and kept,
    // so after each restart clients find the same data at the same address. Construction starts no
    // process; Inicia does that.
    ProcessoServidor()
    {
        apoio::CriaBanco(m_pasta.Arquivo("krv.db"));
        m_porta = apoio::PortaLivre();
        m_pasta.Grava(
            "syncserver.ini",
            "[SERVIDOR]\nendereco=127.0.0.1\nporta=" + std::to_string(m_porta) +
                "\nbanco=krv.db\nthreads=64\nconexoesporendereco=256\nlog=pedidos.log\n[SEGURANCA]\niteracoes=1000\n"
                "[PROTOCOLO]\nchave=Qz7!pX2@mN9#vB4$cL6%kJ1^hG8&fD3*sA5(eR0)tY2_uI7+oP4-wE9=rT6[yU1]iO3{aS8}"
                "dF5|gH2~j\npassos=2,3,1\nmultiplicador=7\ndeslocamento=5\n");
    }
    ~ProcessoServidor() { Mata(SIGKILL); }

    // Returns once the server answers the WSDL request, not merely once the process exists.
    // Failures are fatal assertions, which leave only this method, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    void Inicia()
    {
        m_pid = fork();
        if (m_pid == 0) {
            const std::string ini = m_pasta.Arquivo("syncserver.ini");
            const std::string saida = m_pasta.Arquivo("saida.txt");
            // Append mode keeps the output of earlier starts in the same file.
            if (!freopen(saida.c_str(), "a", stdout)) {
                _exit(126);
            }
            execl(KRV_SYNCSERVER, KRV_SYNCSERVER, ini.c_str(), static_cast<char*>(nullptr));
            // Reached only when execl fails. _exit ends the child without running the exit
            // handlers or flushing the stream buffers it inherited from the test process.
            _exit(127);
        }
        ASSERT_GT(m_pid, 0);
        httplib::Client c("127.0.0.1", m_porta);
        c.set_connection_timeout(0, 200000);
        for (auto limite = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < limite;) {
            if (const auto r = c.Get(apoio::kCaminhoServico + std::string("?wsdl")); r && r->status == 200) {
                return;
            }
            std::this_thread::sleep_for(20ms);
        }
        FAIL() << "o servidor não respondeu em 20 s";
    }

    void Mata(int sinal)
    {
        // The test for a positive pid lets the destructor run after an explicit Mata. Without it,
        // kill would get -1, which signals every process the user may signal.
        if (m_pid > 0) {
            ::kill(m_pid, sinal);
            // Waiting reaps the child and ensures it has ended before Inicia starts another on the
            // same port and database.
            int status = 0;
            ::waitpid(m_pid, &status, 0);
            m_pid = -1;
        }
    }

    int Porta() const { return m_porta; }
    std::string Banco() const { return m_pasta.Arquivo("krv.db"); }

private:
    PastaTemporaria m_pasta;
    int m_porta = 0;
    pid_t m_pid = -1;
};

// One command over HTTP, read with the client's own SOAP reader: the "retorno" code, or -1 when the exchange failed.
int Comando(httplib::Client& c, std::string_view comando, std::string_view payload, std::string_view usuario)
{
    const auto res =
        c.Post(apoio::kCaminhoServico, MontaRequisicaoSoap(apoio::Envelope(comando, payload, usuario)), "text/xml");
    if (!res) {
        return -1;
    }
    // The reply goes through LeRespostaSoap, so one it rejects with an exception counts as a
    // failed exchange, just like a lost connection. A result of -1 therefore does not tell whether
    // the server carried out the command.
    RespostaHttp r;
    r.status = res->status;
    r.contentType = res->get_header_value("Content-Type");
    r.corpo = res->body;
    try {
        return apoio::Retorno(LeRespostaSoap(r, "servidor").texto);
    } catch (const std::exception&) {
        return -1;
    }
}

// 384 bytes that name the client and its attempt, in the 768 hexadecimal digits R_DIG carries.
std::string Modelo(std::uint32_t cliente, std::uint32_t tentativa)
{
    // Both numbers are stored low byte first: client 5, attempt 300 gives byte 0 = 05, byte 4 = 2C
    // and byte 5 = 01. These eight bytes make each pair's template distinct.
    std::string bytes(384, '\0');
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<char>(cliente >> (8 * i));
        bytes[4 + i] = static_cast<char>(tentativa >> (8 * i));
    }
    for (std::size_t i = 8; i < bytes.size(); ++i) {
        // Filler reduced to one byte: for client 5, byte 8 is 8 * 31 + 5 = 253, or FD.
        bytes[i] = static_cast<char>(i * 31 + cliente);
    }
    return bytes;
}

std::string Hexa(const std::string& bytes)
{
    static constexpr char kDigitos[] = "0123456789ABCDEF";
    std::string r;
    // The bytes are taken as unsigned so that values from 80 up do not give a negative index. FD
    // becomes "F" then "D".
    for (const unsigned char b : bytes) {
        r += kDigitos[b >> 4];
        r += kDigitos[b & 15];
    }
    return r;
}

std::vector<std::int64_t> IdsDePessoas(const std::string& banco)
{
    std::vector<std::int64_t> ids;
    sqlite3* db = nullptr;
    sqlite3_open_v2(banco.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT p.id FROM pessoa p JOIN empresa e ON e.id = p.empresa_id WHERE e.documento = ?1 "
                       "ORDER BY p.id",
                       -1, &st, nullptr);
    sqlite3_bind_text(st, 1, apoio::kDocumento, -1, SQLITE_STATIC);
    while (sqlite3_step(st) == SQLITE_ROW) {
        ids.push_back(sqlite3_column_int64(st, 0));
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return ids;
}

// Reads the history rather than the current state, because enrolling the same person and finger
// again replaces the current row. The connection is writable since SQLite may have to recover a
// journal left by the killed server, which a read-only connection may be unable to do.
std::set<std::string> ModelosGravados(const std::string& banco)
{
    std::set<std::string> modelos;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(banco.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT modelo FROM digital_historico", -1, &st, nullptr), SQLITE_OK);
    while (sqlite3_step(st) == SQLITE_ROW) {
        // Templates contain zero bytes, so the length comes from SQLite. The raw bytes compare
        // directly with what Modelo returned, before Hexa.
        modelos.emplace(static_cast<const char*>(sqlite3_column_blob(st, 0)),
                        static_cast<std::size_t>(sqlite3_column_bytes(st, 0)));
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return modelos;
}

TEST(FalhasServidor, EnrolmentsAnsweredBeforeAKillSurviveIt)
{
    ProcessoServidor servidor;
    const std::vector<std::int64_t> pessoas = IdsDePessoas(servidor.Banco());
    ASSERT_FALSE(pessoas.empty());
    ASSERT_NO_FATAL_FAILURE(servidor.Inicia());

    constexpr int kClientes = 64;
    constexpr int kQuedas = 6;
    std::atomic<bool> parar{false};
    std::atomic<int> epoca{0};
    std::mutex mutex;
    std::vector<std::string> confirmados;
    // Six kills separate seven epochs, numbered 0 to 6. This vector and confirmados are guarded by
    // mutex while the clients run.
    std::vector<int> confirmadosPorEpoca(kQuedas + 1, 0);
    std::atomic<int> recusasInesperadas{0};

    std::vector<std::thread> clientes;
    for (int c = 0; c < kClientes; ++c) {
        clientes.emplace_back([&, c] {
            // Eight clients share each login: client 13 signs in as op6, as do 5 and 21.
            const std::string login = "op" + std::to_string(c % 8 + 1);
            httplib::Client http("127.0.0.1", servidor.Porta());
            http.set_connection_timeout(1);
            http.set_read_timeout(10);
            bool sessao = false;
            // The attempt number also advances on sign-ins and failures, so a client never sends
            // the same template twice.
            for (std::uint32_t tentativa = 0; !parar; ++tentativa) {
                if (!sessao) {
                    const int r = Comando(http, "LOGIN", apoio::Login(login), login);
                    sessao = r == 100;
                    // 302 also comes while other clients' checks of the same login are still running: those count
                    // as failures until they end, so that parallel guesses cannot outrun the lock.
                    if (r != 100 && r != -1 && r != 302) {
                        ++recusasInesperadas;
                    }
                    if (!sessao) {
                        std::this_thread::sleep_for(20ms);
                    }
                    continue;
                }
                const std::string modelo = Modelo(static_cast<std::uint32_t>(c), tentativa);
                const std::int64_t pessoa = pessoas[(c + tentativa) % pessoas.size()];
                // Read before sending. The main thread raises epoca while no server is running, so
                // a confirmation counted for epoch e was requested after kill number e.
                const int e = epoca;
                const int r = Comando(http, "R_DIG",
                                      apoio::Digital(Hexa(modelo), std::to_string(tentativa % 10 + 1),
                                                     std::to_string(pessoa), tentativa % 3 ? "N" : "S"),
                                      login);
                if (r == 100) {
                    std::lock_guard<std::mutex> l(mutex);
                    confirmados.push_back(modelo);
                    ++confirmadosPorEpoca[static_cast<std::size_t>(e)];
                } else if (r == 303) {
                    sessao = false; // a sign-in the server does not hold: sign in again
                } else if (r == -1) {
                    // The server may have stored this template before the connection broke, so it
                    // is neither confirmed nor lost. The session flag stays set, and a 303 clears
                    // it if the restarted server does not hold the sign-in.
                    std::this_thread::sleep_for(20ms);
                } else {
                    ++recusasInesperadas;
                }
            }
        });
    }

    std::mt19937 sorteio(42);
    for (int q = 0; q < kQuedas; ++q) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(4000, 6500)(sorteio)));
        servidor.Mata(SIGKILL);
        epoca = q + 1;
        ASSERT_NO_FATAL_FAILURE(servidor.Inicia());
    }
    std::this_thread::sleep_for(3s);
    parar = true;
    for (auto& t : clientes) {
        t.join();
    }
    // The last server is killed too, so confirmations of the final epoch face the same test as the
    // others.
    servidor.Mata(SIGKILL);

    EXPECT_EQ(recusasInesperadas, 0);
    for (int e = 0; e <= kQuedas; ++e) {
        // An epoch without confirmations would prove nothing about its kill, so each must have at
        // least one.
        EXPECT_GT(confirmadosPorEpoca[static_cast<std::size_t>(e)], 0) << "nenhum R_DIG confirmado na época " << e;
    }
    const std::set<std::string> gravados = ModelosGravados(servidor.Banco());
    int perdidos = 0;
    // Checked in one direction only: the history may hold more than was confirmed, because a reply
    // can be lost after the commit.
    for (const std::string& m : confirmados) {
        perdidos += gravados.count(m) == 0;
    }
    EXPECT_EQ(perdidos, 0) << "de " << confirmados.size() << " confirmados";
    std::cout << confirmados.size() << " R_DIG confirmados, " << gravados.size() << " no histórico\n";
}

TEST(FalhasServidor, LoginBruteForceIsLockedByTheRunningServer)
{
    ProcessoServidor servidor;
    ASSERT_NO_FATAL_FAILURE(servidor.Inicia());
    httplib::Client http("127.0.0.1", servidor.Porta());
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(Comando(http, "LOGIN", apoio::Login("op1", "chute " + std::to_string(i)), "op1"), 301) << i;
    }
    // Now even the right password is refused, for this login only.
    EXPECT_EQ(Comando(http, "LOGIN", apoio::Login("op1"), "op1"), 302);
    // Same address, different login: the lock follows the login, not the client's address.
    EXPECT_EQ(Comando(http, "LOGIN", apoio::Login("op2"), "op2"), 100);
}

} // namespace
