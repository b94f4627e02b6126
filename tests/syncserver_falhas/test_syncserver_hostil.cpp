// The reference server as its own process against hostile connections from other loopback addresses (127.0.0.2
// and up): trickles, idle connections, endless headers, oversized chunked bodies, compressed bodies. While each
// probe runs, a client on 127.0.0.1 keeps signing in and searching and must be answered promptly, the probe must
// be cut off by the server, and the server's peak memory must stay bounded. Deadlines are shortened in the
// settings file so that each probe proves itself in a few seconds; the full-size probes are in bench_syncserver.

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <new>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Administracao.h"
#include "Apoio.h"
#include "Rede.h"
#include "ServidorHttp.h"
#include "TextoSoap.h"
#include "uKRVServices.h"

namespace {

using namespace std::chrono_literals;
using Relogio = std::chrono::steady_clock;

constexpr long kMemoriaMaximaKb = 256 * 1024;

// The test company plus this many employees whose matricula starts with "ZZ": searching "ZZ" gives a reply of
// about 1 MB, more than the loopback socket buffers hold.
constexpr int kPessoasGrande = 5000;
// And three times as many whose matricula is "YY" and letters: the search for "ZZ" scans them too, so that it is
// long work, while the fresh client's search by matricula finds them nowhere in the index.
constexpr int kOutrasGrande = 15000;

const std::string& BancoGrande()
{
    static PastaTemporaria pasta;
    static const std::string arquivo = [] {
        const std::string a = pasta.Arquivo("grande.db");
        const apoio::Pessoas ids = apoio::CriaBanco(a);
        auto pessoas = administracao::GeraPessoas(kPessoasGrande);
        for (auto& p : pessoas) {
            p.matricula = "ZZ" + p.matricula;
        }
        auto outras = administracao::GeraPessoas(kOutrasGrande);
        for (auto& p : outras) {
            for (char& c : p.matricula) {
                c = static_cast<char>('A' + (c - '0'));
            }
            p.matricula = "YY" + p.matricula;
        }
        pessoas.insert(pessoas.end(), outras.begin(), outras.end());
        banco::Repositorio(a).ImportaPessoas(ids.empresa, pessoas);
        return a;
    }();
    return arquivo;
}

// The server process with short deadlines and a small per-address limit; on the large company when asked.
class ProcessoServidor
{
public:
    // `ajustes`: more [SERVIDOR] lines, which take the place of the defaults below (the first key of a name wins).
    explicit ProcessoServidor(bool grande = false, const std::string& ajustes = "")
    {
        if (grande) {
            std::filesystem::copy_file(BancoGrande(), m_pasta.Arquivo("krv.db"));
        } else {
            apoio::CriaBanco(m_pasta.Arquivo("krv.db"));
        }
        m_porta = apoio::PortaLivre();
        m_pasta.Grava("syncserver.ini",
                      "[SERVIDOR]\n" + ajustes + "endereco=127.0.0.1\nporta=" + std::to_string(m_porta) +
                          "\nbanco=krv.db\nlog=pedidos.log\nprazocabecalho=1\nprazorequisicao=2\nprazoocioso=1\n"
                          "conexoesporendereco=16\ntaxaminima=131072\n"
                          "[SEGURANCA]\niteracoes=1000\n"
                          "[PROTOCOLO]\nchave=Qz7!pX2@mN9#vB4$cL6%kJ1^hG8&fD3*sA5(eR0)tY2_uI7+oP4-wE9=rT6[yU1]iO3{aS8}"
                          "dF5|gH2~j\npassos=2,3,1\nmultiplicador=7\ndeslocamento=5\n");
        Sobe();
    }
    ~ProcessoServidor() { Mata(); }

    // SIGKILL, as a crash or a power cut would end it.
    void Mata()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
            m_pid = -1;
        }
    }

    // The server process on the same settings and database, answering on its port.
    void Sobe()
    {
        m_pid = fork();
        if (m_pid == 0) {
            const std::string ini = m_pasta.Arquivo("syncserver.ini");
            const std::string saida = m_pasta.Arquivo("saida.txt");
            if (!freopen(saida.c_str(), "a", stdout)) {
                _exit(126);
            }
            execl(KRV_SYNCSERVER, KRV_SYNCSERVER, ini.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        for (auto limite = Relogio::now() + 20s; Relogio::now() < limite; std::this_thread::sleep_for(20ms)) {
            const int s = apoio::Conecta("127.0.0.1", m_porta);
            if (s >= 0) {
                ::close(s);
                return;
            }
        }
    }

    int Porta() const { return m_porta; }
    std::string Banco() const { return m_pasta.Arquivo("krv.db"); }

    // Peak resident memory of the process so far.
    long PicoKb() const
    {
        std::ifstream f("/proc/" + std::to_string(m_pid) + "/status");
        std::string linha;
        while (std::getline(f, linha)) {
            if (linha.rfind("VmHWM:", 0) == 0) {
                return std::stol(linha.substr(6));
            }
        }
        return -1;
    }

private:
    PastaTemporaria m_pasta;
    int m_porta = 0;
    pid_t m_pid = -1;
};

std::string Pedido(const std::string& corpo, const std::string& extra = "")
{
    return std::string("POST ") + apoio::kCaminhoServico +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\n" + extra +
           "Content-Length: " + std::to_string(corpo.size()) + "\r\nConnection: close\r\n\r\n" + corpo;
}

int Status(const std::string& resposta)
{
    return resposta.rfind("HTTP/1.", 0) == 0 && resposta.size() > 12 ? std::atoi(resposta.c_str() + 9) : 0;
}

// The well-behaved client: one request per connection from 127.0.0.1 (or `origem`), signed by `usuario`; the
// reply's "retorno", or -1.
struct Resposta
{
    int retorno = -1;
    double segundos = 0;
};
Resposta Comando(int porta, std::string_view comando, std::string_view payload, std::string_view usuario = "ana",
                 const std::string& origem = "127.0.0.1")
{
    const auto t0 = Relogio::now();
    Resposta r;
    const int s = apoio::Conecta(origem, porta);
    if (s < 0) {
        return r;
    }
    timeval tempo{10, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tempo, sizeof tempo);
    const std::string pedido = Pedido(MontaRequisicaoSoap(apoio::Envelope(comando, payload, usuario)));
    ::send(s, pedido.data(), pedido.size(), MSG_NOSIGNAL);
    std::string resposta;
    char buf[8192];
    ssize_t n;
    while ((n = ::recv(s, buf, sizeof buf, 0)) > 0) {
        resposta.append(buf, static_cast<std::size_t>(n));
    }
    ::close(s);
    r.segundos = std::chrono::duration<double>(Relogio::now() - t0).count();
    const std::size_t corpo = resposta.find("\r\n\r\n");
    if (Status(resposta) == 200 && corpo != std::string::npos) {
        RespostaHttp h;
        h.status = 200;
        h.contentType = "text/xml; charset=utf-8";
        h.corpo = resposta.substr(corpo + 4);
        try {
            r.retorno = apoio::Retorno(LeRespostaSoap(h, "servidor").texto);
        } catch (const std::exception&) {
        }
    }
    return r;
}

// What a probe saw of the server.
struct Visto
{
    int conexoes = 0;
    int fechadas = 0;            // connections the server ended
    double ultimoFechamento = 0; // seconds from the probe's start to the last one ended
    std::vector<int> status;     // every status line received
    std::size_t enviados = 0;    // bytes the server took in
    std::size_t recebidos = 0;   // reply bytes read
    bool integra = false;        // the slow read gave the same reply as a fast one, with every record
};

struct Sonda
{
    int fd = -1;
    bool aberta = true;
    std::string recebido;
};

// Reads whatever the server sent; marks the connection ended when it closed it.
void Le(Sonda& s, Visto& v, Relogio::time_point inicio)
{
    char buf[4096];
    for (;;) {
        const ssize_t n = ::recv(s.fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            s.recebido.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            s.aberta = false;
            ++v.fechadas;
            v.ultimoFechamento = std::chrono::duration<double>(Relogio::now() - inicio).count();
            if (Status(s.recebido)) {
                v.status.push_back(Status(s.recebido));
            }
        }
        return;
    }
}

// Opens n connections spread over the addresses 127.0.0.2 and up, `porEndereco` on each, sends `inicio` on each,
// then every `passo` one more byte from `gota`, until all are ended or `prazo` has passed.
Visto Gotejamento(int porta, int n, int porEndereco, const std::string& inicio, const std::string& gota,
                  std::chrono::milliseconds passo, std::chrono::seconds prazo)
{
    Visto v;
    std::vector<Sonda> sondas;
    const auto t0 = Relogio::now();
    for (int i = 0; i < n; ++i) {
        const int fd = apoio::Conecta("127.0.0." + std::to_string(2 + i / porEndereco), porta);
        if (fd >= 0) {
            sondas.push_back({fd, true, {}});
            ::send(fd, inicio.data(), inicio.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        }
    }
    v.conexoes = static_cast<int>(sondas.size());
    for (std::size_t k = 0; Relogio::now() - t0 < prazo && v.fechadas < v.conexoes; ++k) {
        std::this_thread::sleep_for(passo);
        for (auto& s : sondas) {
            if (!s.aberta) {
                continue;
            }
            Le(s, v, t0);
            if (s.aberta && !gota.empty()) {
                ::send(s.fd, &gota[k % gota.size()], 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            }
        }
    }
    for (auto& s : sondas) {
        ::close(s.fd);
    }
    return v;
}

// One connection from 127.0.0.2 that sends `cabecalho`, then what `pedaco` gives from each offset on, until
// `total` bytes or until the server answers or ends the connection.
Visto Enxurrada(int porta, const std::string& cabecalho, std::size_t total,
                const std::function<std::string(std::size_t desde)>& pedaco)
{
    Visto v;
    Sonda s{apoio::Conecta("127.0.0.2", porta), true, {}};
    if (s.fd < 0) {
        return v;
    }
    v.conexoes = 1;
    timeval tempo{3, 0};
    ::setsockopt(s.fd, SOL_SOCKET, SO_SNDTIMEO, &tempo, sizeof tempo);
    const auto t0 = Relogio::now();
    ::send(s.fd, cabecalho.data(), cabecalho.size(), MSG_NOSIGNAL);
    while (v.enviados < total && Relogio::now() - t0 < 10s) {
        pollfd p{s.fd, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0) {
            break; // the server has answered, or ended the connection
        }
        const std::string bloco = pedaco(v.enviados);
        const ssize_t n = ::send(s.fd, bloco.data(), std::min(bloco.size(), total - v.enviados), MSG_NOSIGNAL);
        if (n <= 0) {
            break;
        }
        v.enviados += static_cast<std::size_t>(n);
    }
    for (auto fim = Relogio::now() + 5s; s.aberta && Relogio::now() < fim; std::this_thread::sleep_for(10ms)) {
        Le(s, v, t0);
    }
    ::close(s.fd);
    return v;
}

std::string Chunked(const std::string& dados)
{
    char tamanho[16];
    std::snprintf(tamanho, sizeof tamanho, "%zx\r\n", dados.size());
    return tamanho + dados + "\r\n";
}

// The body of an HTTP/1.1 reply with Content-Length or chunked, as a client reads it; empty when incomplete.
std::string CorpoHttp(const std::string& resposta)
{
    const std::size_t fim = resposta.find("\r\n\r\n");
    if (fim == std::string::npos) {
        return {};
    }
    const std::string cabecalho = resposta.substr(0, fim);
    std::string_view resto(resposta);
    resto.remove_prefix(fim + 4);
    if (cabecalho.find("Transfer-Encoding: chunked") == std::string::npos) {
        const std::size_t p = cabecalho.find("Content-Length: ");
        if (p == std::string::npos || std::stoul(cabecalho.substr(p + 16)) != resto.size()) {
            return {};
        }
        return std::string(resto);
    }
    std::string corpo;
    for (;;) {
        const std::size_t linha = resto.find("\r\n");
        if (linha == std::string_view::npos) {
            return {};
        }
        const std::size_t n = std::stoul(std::string(resto.substr(0, linha)), nullptr, 16);
        resto.remove_prefix(linha + 2);
        if (n == 0) {
            return resto == "\r\n" ? corpo : std::string();
        }
        if (resto.size() < n + 2 || resto.substr(n, 2) != "\r\n") {
            return {};
        }
        corpo.append(resto.substr(0, n));
        resto.remove_prefix(n + 2);
    }
}

// One request from `origem`, read at about `porSegundo` bytes a second (0: as fast as it comes) through a receive
// buffer of `buffer` bytes, until the server closes or `prazo` passes. Returns everything received.
std::string Troca(const std::string& origem, int porta, const std::string& pedido, std::size_t porSegundo = 0,
                  int buffer = 0, std::chrono::seconds prazo = 30s)
{
    std::string recebido;
    const int s = apoio::Conecta(origem, porta, buffer);
    if (s < 0) {
        return recebido;
    }
    ::send(s, pedido.data(), pedido.size(), MSG_NOSIGNAL);
    const auto t0 = Relogio::now();
    std::vector<char> buf(1 << 16);
    for (;;) {
        std::size_t cota = buf.size();
        if (porSegundo > 0) {
            std::this_thread::sleep_for(10ms);
            const double decorrido = std::chrono::duration<double>(Relogio::now() - t0).count();
            const double devido = decorrido * static_cast<double>(porSegundo) - static_cast<double>(recebido.size());
            cota = static_cast<std::size_t>(std::clamp(devido, 1.0, static_cast<double>(buf.size())));
        }
        pollfd p{s, POLLIN, 0};
        if (::poll(&p, 1, 100) == 1) {
            const ssize_t n = ::recv(s, buf.data(), cota, 0);
            if (n <= 0) {
                break;
            }
            recebido.append(buf.data(), static_cast<std::size_t>(n));
        }
        if (Relogio::now() - t0 > prazo) {
            break;
        }
    }
    ::close(s);
    return recebido;
}

std::string PedidoDe(std::string_view comando, std::string_view payload, std::string_view usuario)
{
    return Pedido(MontaRequisicaoSoap(apoio::Envelope(comando, payload, usuario)));
}

// Operator op1 signs in from 127.0.0.2 and searches the whole large company, first reading at full speed, then at
// `porSegundo` through a small receive buffer.
Visto LeituraLenta(int porta, std::size_t porSegundo)
{
    Visto v;
    Troca("127.0.0.2", porta, PedidoDe("LOGIN", apoio::Login("op1"), "op1"));
    const std::string busca = PedidoDe("S_COLAB", apoio::Busca("ZZ"), "op1");
    const std::string rapido = CorpoHttp(Troca("127.0.0.2", porta, busca));
    const auto t0 = Relogio::now();
    const std::string lenta = Troca("127.0.0.2", porta, busca, porSegundo, 65536);
    v.conexoes = 1;
    v.fechadas = 1;
    v.ultimoFechamento = std::chrono::duration<double>(Relogio::now() - t0).count();
    v.recebidos = lenta.size();
    const std::string corpo = CorpoHttp(lenta);
    RespostaHttp h;
    h.status = 200;
    h.contentType = "text/xml; charset=utf-8";
    h.corpo = corpo;
    try {
        const std::string texto = LeRespostaSoap(h, "servidor").texto;
        std::size_t registros = 0;
        for (std::size_t p = texto.find("<pessoa>"); p != std::string::npos; p = texto.find("<pessoa>", p + 1)) {
            ++registros;
        }
        v.integra = !corpo.empty() && corpo == rapido && registros == kPessoasGrande &&
                    texto.find(std::to_string(kPessoasGrande) + " colaboradores encontrados") != std::string::npos;
    } catch (const std::exception&) {
    }
    return v;
}

// Operators op1 and op2 sign in from 127.0.0.2 and 127.0.0.3; then `n` connections, half from each, search the
// whole large company and never read past the status line. A connection the server ends is opened again, so that
// n are held for `duracao`. Each reply's status is kept.
Visto NaoLeitores(int porta, int n, std::chrono::seconds duracao)
{
    Visto v;
    const std::string origens[] = {"127.0.0.2", "127.0.0.3"};
    std::string buscas[2];
    for (int i = 0; i < 2; ++i) {
        const std::string op = "op" + std::to_string(i + 1);
        Troca(origens[i], porta, PedidoDe("LOGIN", apoio::Login(op), op));
        buscas[i] = PedidoDe("S_COLAB", apoio::Busca("ZZ"), op);
    }
    struct Leitor
    {
        int fd = -1;
        bool visto = false;
    };
    std::vector<Leitor> leitores(static_cast<std::size_t>(n));
    const auto t0 = Relogio::now();
    while (Relogio::now() - t0 < duracao) {
        for (std::size_t i = 0; i < leitores.size(); ++i) {
            Leitor& l = leitores[i];
            char c[16];
            if (l.fd >= 0) {
                const ssize_t k = ::recv(l.fd, c, sizeof c, MSG_PEEK | MSG_DONTWAIT);
                if (k >= 12 && !l.visto) {
                    l.visto = true;
                    v.status.push_back(Status(std::string(c, static_cast<std::size_t>(k))));
                }
                // Unread bytes hide the end of the connection from recv; poll shows it.
                pollfd p{l.fd, POLLRDHUP, 0};
                if (k == 0 || (k < 0 && errno != EAGAIN && errno != EWOULDBLOCK) ||
                    (::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLRDHUP)))) {
                    ::close(l.fd);
                    l.fd = -1;
                    ++v.fechadas;
                }
            }
            if (l.fd < 0) {
                l.fd = apoio::Conecta(origens[i % 2], porta, 4096);
                if (l.fd < 0) {
                    continue;
                }
                ++v.conexoes;
                l.visto = false;
                ::send(l.fd, buscas[i % 2].data(), buscas[i % 2].size(), MSG_NOSIGNAL);
            }
        }
        std::this_thread::sleep_for(20ms);
    }
    for (const Leitor& l : leitores) {
        if (l.fd >= 0) {
            ::close(l.fd);
        }
    }
    return v;
}

struct Caso
{
    const char* nome;
    std::function<Visto(int porta)> sonda;
    std::function<void(const Visto&)> confere;
    bool grande = false; // the server holds the large company
    long memoriaKb = kMemoriaMaximaKb;
    const char* ajustes = "";
    double esperaMaxima = 3.0; // seconds for the fresh client's slowest search
};

class Hostil : public ::testing::TestWithParam<Caso>
{
};

TEST_P(Hostil, FreshClientIsServedWhileTheProbeIsCutOff)
{
    const Caso& c = GetParam();
    ProcessoServidor servidor(c.grande, c.ajustes);
    ASSERT_EQ(Comando(servidor.Porta(), "LOGIN", apoio::Login()).retorno, 100);

    Visto visto;
    std::atomic<bool> pronta{false};
    std::thread sonda([&] {
        visto = c.sonda(servidor.Porta());
        pronta = true;
    });
    int atendidos = 0;
    double pior = 0;
    for (int i = 0; i < 200 && !pronta; ++i) {
        std::this_thread::sleep_for(150ms);
        const Resposta r = Comando(servidor.Porta(), "S_COLAB", apoio::Busca("100003"));
        EXPECT_EQ(r.retorno, 100) << "pedido " << i;
        pior = std::max(pior, r.segundos);
        atendidos += r.retorno == 100;
    }
    sonda.join();
    EXPECT_GT(atendidos, 0);
    // About a second is the goal; the margin is for a loaded machine.
    EXPECT_LT(pior, c.esperaMaxima) << "a busca do cliente comum esperou " << pior << " s";
    c.confere(visto);
    const long pico = servidor.PicoKb();
    EXPECT_GT(pico, 0);
    EXPECT_LT(pico, c.memoriaKb) << "pico de memória do servidor: " << pico << " kB";
    std::printf("%s: %d buscas, a mais lenta em %.3f s; sonda: %d conexões, %d encerradas em %.2f s, %zu bytes "
                "aceitos; pico do servidor %ld kB\n",
                c.nome, atendidos, pior, visto.conexoes, visto.fechadas, visto.ultimoFechamento, visto.enviados, pico);
}

const std::string kCabecalhoPost = std::string("POST ") + apoio::kCaminhoServico + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";

void TodasEncerradasAte(const Visto& v, int conexoes, double segundos)
{
    EXPECT_EQ(v.conexoes, conexoes);
    EXPECT_EQ(v.fechadas, v.conexoes);
    EXPECT_LE(v.ultimoFechamento, segundos);
}

void Respondeu(const Visto& v, int status, std::size_t maximoAceito)
{
    EXPECT_EQ(v.status, std::vector<int>{status});
    EXPECT_EQ(v.fechadas, 1);
    EXPECT_LT(v.enviados, maximoAceito);
}

std::string LoginGrande(std::size_t tamanho)
{
    std::string corpo = MontaRequisicaoSoap(apoio::Envelope("LOGIN", apoio::Login()));
    corpo.resize(tamanho, ' ');
    return corpo;
}

INSTANTIATE_TEST_SUITE_P(
    Sondas, Hostil,
    ::testing::Values(
        // Header deadline 1 s: a byte every 200 ms does not extend it.
        Caso{"CabecalhoGotejado",
             [](int p) { return Gotejamento(p, 64, 16, "POST / HTTP/1.1\r\n", "X-Gota: a\r\n", 200ms, 8s); },
             [](const Visto& v) { TodasEncerradasAte(v, 64, 3.5); }},
        // Request deadline 2 s.
        Caso{"CorpoGotejado",
             [](int p) {
                 return Gotejamento(p, 100, 16, kCabecalhoPost + "Content-Length: 100000\r\n\r\n<", "x", 200ms, 8s);
             },
             [](const Visto& v) { TodasEncerradasAte(v, 100, 4.5); }},
        Caso{"ConexoesOciosas", [](int p) { return Gotejamento(p, 200, 16, "", "", 100ms, 8s); },
             [](const Visto& v) { TodasEncerradasAte(v, 200, 3.5); }},
        // After one answered request the connection waits 1 s for the next.
        Caso{"KeepAliveOcioso",
             [](int p) {
                 return Gotejamento(p, 16, 16,
                                    std::string("GET ") + apoio::kCaminhoServico +
                                        "?wsdl HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
                                    "", 100ms, 8s);
             },
             [](const Visto& v) {
                 TodasEncerradasAte(v, 16, 3.5);
                 EXPECT_EQ(v.status, std::vector<int>(16, 200));
             }},
        // Idle connections from ten addresses, each under its own cap, that would hold every slot (64) for 30 s:
        // the longest idle ones are closed to make room, so that the fresh client's searches and the newer idle
        // ones are taken instead of turned away with 503.
        Caso{"OciosasOcupamTodasAsVagas", [](int p) { return Gotejamento(p, 80, 8, "", "", 100ms, 5s); },
             [](const Visto& v) {
                 EXPECT_EQ(v.conexoes, 80);
                 EXPECT_GE(v.fechadas, 16) << "as mais antigas dão lugar às novas";
                 EXPECT_TRUE(v.status.empty()) << "nenhuma recebe 503";
             },
             false, kMemoriaMaximaKb,
             "conexoes=64\nconexoesporendereco=8\nprazocabecalho=30\nprazorequisicao=30\nprazoocioso=30\n"},
        // The same with connections kept alive after one request.
        Caso{"KeepAliveOcupaTodasAsVagas",
             [](int p) {
                 return Gotejamento(p, 80, 8,
                                    std::string("GET ") + apoio::kCaminhoServico +
                                        "?wsdl HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
                                    "", 100ms, 5s);
             },
             [](const Visto& v) {
                 EXPECT_EQ(v.conexoes, 80);
                 EXPECT_GE(v.fechadas, 16);
             },
             false, kMemoriaMaximaKb,
             "conexoes=64\nconexoesporendereco=8\nprazocabecalho=30\nprazorequisicao=30\nprazoocioso=30\n"},
        // 16 per address: the rest are turned away at once, not queued.
        Caso{"AlemDoLimitePorEndereco", [](int p) { return Gotejamento(p, 24, 24, "", "", 50ms, 8s); },
             [](const Visto& v) {
                 EXPECT_EQ(v.conexoes, 24);
                 EXPECT_EQ(v.fechadas, 24);
                 EXPECT_EQ(v.status.size() + 16, 24u) << "as excedentes recebem 503";
                 for (const int s : v.status) {
                     EXPECT_EQ(s, 503);
                 }
             }},
        Caso{"CabecalhosSemFim",
             [](int p) {
                 std::string linhas;
                 while (linhas.size() < 65536) {
                     linhas += "X-A: b\r\n";
                 }
                 return Enxurrada(p, kCabecalhoPost, std::size_t{64} << 20, [&](std::size_t) { return linhas; });
             },
             [](const Visto& v) { Respondeu(v, 431, std::size_t{32} << 20); }},
        // The cap (1 MiB) counts the bytes received, chunked or not: a valid LOGIN of 7 MB is not answered.
        Caso{"LoginChunkedAlemDoLimite",
             [](int p) {
                 const std::string corpo = LoginGrande(std::size_t{7} << 20);
                 std::string pedacos;
                 for (std::size_t i = 0; i < corpo.size(); i += 65536) {
                     pedacos += Chunked(corpo.substr(i, 65536));
                 }
                 pedacos += "0\r\n\r\n";
                 return Enxurrada(p, kCabecalhoPost + "Transfer-Encoding: chunked\r\n\r\n", pedacos.size(),
                                  [&](std::size_t desde) { return pedacos.substr(desde, 65536); });
             },
             [](const Visto& v) { Respondeu(v, 413, std::size_t{6} << 20); }},
        Caso{"CorpoDeflate",
             [](int p) {
                 return Enxurrada(p, kCabecalhoPost + "Content-Encoding: deflate\r\nContent-Length: 1048576\r\n\r\n",
                                  1048576, [](std::size_t) { return std::string(65536, '\0'); });
             },
             [](const Visto& v) { Respondeu(v, 415, (std::size_t{1} << 20) + 1); }},
        Caso{"CorpoGzip",
             [](int p) {
                 return Enxurrada(p, kCabecalhoPost + "Content-Encoding: gzip\r\nContent-Length: 1048576\r\n\r\n",
                                  1048576, [](std::size_t) { return std::string(65536, '\x1f'); });
             },
             [](const Visto& v) { Respondeu(v, 415, (std::size_t{1} << 20) + 1); }},
        // Minimum rate 128 KB/s over each second of writing: a steady 512 KB/s reader gets the ~1 MB reply whole,
        // however long it takes; one at 32 KB/s is cut (reset) once the socket buffers are full.
        Caso{"LeitorLentoConstante", [](int p) { return LeituraLenta(p, 1 << 19); },
             [](const Visto& v) { EXPECT_TRUE(v.integra) << v.recebidos << " bytes recebidos"; }, true},
        Caso{"LeitorAbaixoDaTaxa", [](int p) { return LeituraLenta(p, 1 << 15); },
             [](const Visto& v) {
                 EXPECT_FALSE(v.integra);
                 EXPECT_LT(v.recebidos, std::size_t{1} << 20);
                 EXPECT_LT(v.ultimoFechamento, 8.0);
             },
             true},
        // 20 clients that never read the ~1 MB search: each holds its ids, two batches and its socket buffer, not
        // its reply built whole, and the fresh client's searches go on.
        Caso{"NaoLeitores", [](int p) { return NaoLeitores(p, 20, 4s); },
             [](const Visto& v) {
                 EXPECT_GE(v.conexoes, 20);
                 EXPECT_FALSE(v.status.empty());
                 for (const int s : v.status) {
                     EXPECT_EQ(s, 200);
                 }
             },
             true, 96 * 1024},
        // With room for a few of those replies only, the rest are answered 503 at once.
        Caso{"NaoLeitoresAlemDoOrcamento", [](int p) { return NaoLeitores(p, 20, 4s); },
             [](const Visto& v) {
                 const auto n200 = std::count(v.status.begin(), v.status.end(), 200);
                 const auto n503 = std::count(v.status.begin(), v.status.end(), 503);
                 EXPECT_GT(n200, 0);
                 EXPECT_GT(n503, 0);
                 EXPECT_EQ(n200 + n503, static_cast<long>(v.status.size()));
             },
             true, 96 * 1024, "memoriarespostasmb=1\n"}),
    [](const ::testing::TestParamInfo<Caso>& i) { return std::string(i.param.nome); });

// Sign-ins live in the database with their time: a server killed and started again on the same file takes the
// commands of every operator still inside the window, from the address they signed in from, and no other.
TEST(Reinicio, SignInsSurviveAKillAndExpireAsBefore)
{
    ProcessoServidor servidor;
    const std::string modelo = apoio::ModeloHexa();
    ASSERT_EQ(Comando(servidor.Porta(), "LOGIN", apoio::Login("ana"), "ana").retorno, 100);
    ASSERT_EQ(Comando(servidor.Porta(), "LOGIN", apoio::Login("op1"), "op1").retorno, 100);
    ASSERT_EQ(Comando(servidor.Porta(), "LOGIN", apoio::Login("op2"), "op2", "127.0.0.3").retorno, 100);
    servidor.Mata();
    {
        // op1 signed in 13 hours ago, past the window of 12.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(servidor.Banco().c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "UPDATE sessao SET entrada = entrada - 46800000 WHERE login = 'op1'", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
        EXPECT_EQ(sqlite3_changes(db), 1);
        sqlite3_close(db);
    }
    servidor.Sobe();

    const struct
    {
        const char* caso;
        std::string comando, payload, usuario, origem;
        int retorno;
    } casos[] = {
        {"busca de quem entrou antes", "S_COLAB", apoio::Busca("100003"), "ana", "127.0.0.1", 100},
        {"cadastro de quem entrou antes", "R_DIG", apoio::Digital(modelo, "3", "1", "N"), "ana", "127.0.0.1", 100},
        {"outro endereço", "S_COLAB", apoio::Busca("100003"), "ana", "127.0.0.2", 304},
        {"do endereço de entrada", "S_COLAB", apoio::Busca("100003"), "op2", "127.0.0.3", 100},
        {"entrada expirada", "S_COLAB", apoio::Busca("100003"), "op1", "127.0.0.1", 303},
        {"nunca entrou", "S_COLAB", apoio::Busca("100003"), "op3", "127.0.0.1", 303},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(Comando(servidor.Porta(), c.comando, c.payload, c.usuario, c.origem).retorno, c.retorno) << c.caso;
    }
    // A new sign-in after the restart is kept the same way.
    ASSERT_EQ(Comando(servidor.Porta(), "LOGIN", apoio::Login("op1"), "op1").retorno, 100);
    servidor.Mata();
    servidor.Sobe();
    EXPECT_EQ(Comando(servidor.Porta(), "S_COLAB", apoio::Busca("100003"), "op1").retorno, 100);
}

// Setting up a connection can fail (SSL_new, memory): that one is closed and logged, and the next ones are still
// taken. The server runs in this process so that the failure can be made to happen.
TEST(Aceite, NextConnectionsAreTakenAfterSettingOneUpFails)
{
    PastaTemporaria pasta;
    apoio::CriaBanco(pasta.Arquivo("krv.db"));
    Configuracao c;
    c.servidor.porta = 0;
    c.servidor.banco = pasta.Arquivo("krv.db");
    c.servidor.arquivoLog = pasta.Arquivo("pedidos.log");
    c.servico.protocolo = apoio::Protocolo();
    c.servico.iteracoesReferencia = 1000;
    ServidorSincronismo servidor(c);
    std::atomic<int> falhas{3};
    servidor.DefineAntesDaSessao([&] {
        if (falhas.fetch_sub(1) > 0) {
            throw std::bad_alloc();
        }
    });
    const int porta = servidor.Liga();
    std::thread atende([&] { servidor.Atende(); });

    for (int i = 0; i < 3; ++i) {
        const int fd = apoio::Conecta("127.0.0.2", porta);
        ASSERT_GE(fd, 0);
        timeval tempo{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tempo, sizeof tempo);
        const std::string pedido = Pedido(MontaRequisicaoSoap(apoio::Envelope("LOGIN", apoio::Login())));
        ::send(fd, pedido.data(), pedido.size(), MSG_NOSIGNAL);
        char b;
        const ssize_t n = ::recv(fd, &b, 1, 0);
        const int erro = errno;
        EXPECT_TRUE(n == 0 || (n < 0 && erro == ECONNRESET)) << "conexão " << i << " não foi fechada";
        ::close(fd);
    }
    EXPECT_EQ(Comando(porta, "LOGIN", apoio::Login()).retorno, 100);
    EXPECT_EQ(Comando(porta, "S_COLAB", apoio::Busca("100003")).retorno, 100);
    servidor.Para();
    atende.join();

    std::ifstream log(pasta.Arquivo("pedidos.log"));
    int recusadas = 0;
    for (std::string linha; std::getline(log, linha);) {
        recusadas += linha.find("127.0.0.2 - - conexão não aberta (std::bad_alloc)") != std::string::npos;
    }
    EXPECT_EQ(recusadas, 3);
}

} // namespace
