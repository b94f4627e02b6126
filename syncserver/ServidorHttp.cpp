/*
 * Listens for connections and hands each one to a Sessao, over TLS when a certificate is
 * configured. Liga opens the port, Atende then accepts and blocks until Para stops the I/O loop,
 * and the remaining commands finish before it returns. Up to four threads run the sockets, while
 * two separate pools are offered to the sessions through the shared Ambiente, which also carries
 * the connection slots and memory budgets. Rede holds all the network objects and borrows the
 * service and the log, so those must outlive it.
 */
#include "ServidorHttp.h"

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "RegistroPedidos.h"
#include "Sessao.h"
#include "Soap.h"

using namespace servidor;

namespace {

constexpr int kBufferEnvio = 128 * 1024;

// An IPv4 client reaching an IPv6 socket appears as a mapped address; it is written as plain IPv4,
// so that the count per address and the log see one client under one text.
std::string Endereco(const net::ip::address& a)
{
    if (a.is_v6() && a.to_v6().is_v4_mapped()) {
        return net::ip::make_address_v4(net::ip::v4_mapped, a.to_v6()).to_string();
    }
    return a.to_string();
}

} // namespace

struct ServidorSincronismo::Rede
{
    Rede(const ConfigServidor& config, Servico& servico, RegistroPedidos& registro, const int& porta)
        : amb{config,
              servico,
              registro,
              porta,
              !config.certificado.empty(),
              Vagas(config.conexoes, config.conexoesPorEndereco),
              Orcamento(config.memoriaRequisicoes),
              Orcamento(config.memoriaRespostas),
              {}},
          trabalho(config.threads), longas(std::max(1u, std::thread::hardware_concurrency() / 2))
    {
        // Set here because amb is declared, and so built, before the pools.
        amb.trabalho = &trabalho;
        amb.longas = &longas;
        if (amb.tls) {
            tls.emplace(ssl::context::tls_server);
            tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                             ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
            beast::error_code e1, e2;
            tls->use_certificate_chain_file(config.certificado, e1);
            tls->use_private_key_file(config.chavePrivada, ssl::context::pem, e2);
            // Loading each file may succeed and the pair still not match, so the key is checked
            // against the certificate too. The throw comes during construction, before any port is
            // opened.
            if (e1 || e2 || SSL_CTX_check_private_key(tls->native_handle()) != 1) {
                throw std::runtime_error("certificado ou chave privada inválidos: '" + config.certificado + "', '" +
                                         config.chavePrivada + "'");
            }
        }
    }

    // Keeps a single accept pending and renews it from its own handler. Each socket gets its own
    // strand, so the handlers of one connection do not overlap although several threads run io.
    void Aceita()
    {
        aceitador.async_accept(net::make_strand(io), [this](beast::error_code ec, tcp::socket s) {
            if (ec == net::error::operation_aborted || !aceitador.is_open()) {
                return;
            }
            if (ec) {
                // Out of descriptors, most likely: let connections end before trying again.
                espera.expires_after(std::chrono::milliseconds(100));
                espera.async_wait([this](beast::error_code) { Aceita(); });
                return;
            }
            // Re-armed first: whatever happens to this connection, the next one is taken.
            Aceita();
            Novo(std::move(s));
        });
    }

    // May run on several threads at once, since the next accept is armed before it is called.
    void Novo(tcp::socket s)
    {
        beast::error_code e;
        // Fails when the client has already gone; the socket then closes as it leaves scope.
        const tcp::endpoint ponta = s.remote_endpoint(e);
        if (e) {
            return;
        }
        std::string peer = Endereco(ponta.address());
        // Takes a slot under the total and the per-address limits. It is moved into the session,
        // so the slot stays taken for as long as the session holds it.
        Vaga vaga(amb.vagas, peer, &amb.ociosas);
        if (!vaga) {
            // Under TLS no plain answer can be sent before the handshake, so the connection is
            // just closed.
            if (!amb.tls) {
                static constexpr std::string_view k503 = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n"
                                                         "Retry-After: 5\r\nConnection: close\r\n\r\n";
                // Non-blocking, so that a refused client cannot hold up an I/O thread; the reply
                // is a best effort and its errors are ignored.
                s.non_blocking(true, e);
                s.send(net::buffer(k503.data(), k503.size()), 0, e);
            }
            s.shutdown(tcp::socket::shutdown_both, e);
            s.close(e);
            return;
        }
        s.set_option(tcp::no_delay(true), e);
        // Left to itself the kernel grows a socket's send buffer to megabytes: a client that never reads would
        // hold that much of a reply there, and the minimum rate would only be checked once it was full.
        s.set_option(net::socket_base::send_buffer_size(kBufferEnvio), e);
        try {
            if (antesDaSessao) {
                antesDaSessao();
            }
            if (tls) {
                using Fluxo = beast::ssl_stream<beast::tcp_stream>;
                std::make_shared<Sessao<Fluxo>>(Fluxo(beast::tcp_stream(std::move(s)), *tls), amb, std::move(vaga),
                                                peer)
                    ->Inicia();
            } else {
                std::make_shared<Sessao<beast::tcp_stream>>(beast::tcp_stream(std::move(s)), amb, std::move(vaga), peer)
                    ->Inicia();
            }
        } catch (const std::exception& x) {
            // SSL_new or memory failed: the half-built connection is closed as it unwinds.
            amb.registro.Registra(peer, "-", "-", std::string("conexão não aberta (") + x.what() + ")");
        }
    }

    // Members are destroyed in reverse order: the pools first, then io with the handlers still
    // pending, and amb last, because sessions held by those handlers refer to it.
    Ambiente amb;
    std::optional<ssl::context> tls;
    net::io_context io;
    tcp::acceptor aceitador{io};
    net::steady_timer espera{io};
    net::thread_pool trabalho;
    net::thread_pool longas;
    std::function<void()> antesDaSessao;
};

// The service and the log come first, since Rede is given references to both.
ServidorSincronismo::ServidorSincronismo(const Configuracao& config)
    : m_config(config.servidor), m_servico(std::make_unique<Servico>(config.servico, config.servidor.banco)),
      m_registro(std::make_unique<RegistroPedidos>(config.servidor.arquivoLog))
{
    soap::Inicia();
    m_rede = std::make_unique<Rede>(m_config, *m_servico, *m_registro, m_porta);
}

// Only signals the loop. Atende must have returned before the object is destroyed, because its
// threads still use m_rede.
ServidorSincronismo::~ServidorSincronismo()
{
    Para();
}

// Returns the port in use. With port 0 the system picks a free one, which is read back from the
// socket.
int ServidorSincronismo::Liga()
{
    const std::string onde =
        m_config.porta == 0 ? m_config.endereco : m_config.endereco + ":" + std::to_string(m_config.porta);
    try {
        beast::error_code e;
        net::ip::address endereco = net::ip::make_address(m_config.endereco, e);
        if (e) {
            // Not a literal address, so it is resolved as a name and the first result is used.
            tcp::resolver r(m_rede->io);
            const auto achados = r.resolve(m_config.endereco, "");
            if (achados.empty()) {
                // The text can stay empty: the handler below replaces every failure with one
                // message naming the address.
                throw std::runtime_error("");
            }
            endereco = achados.begin()->endpoint().address();
        }
        const tcp::endpoint ponta(endereco, static_cast<unsigned short>(m_config.porta));
        tcp::acceptor& a = m_rede->aceitador;
        a.open(ponta.protocol());
        // Lets a restarted server bind while connections of the previous run linger in TIME_WAIT.
        a.set_option(net::socket_base::reuse_address(true));
        a.bind(ponta);
        a.listen(net::socket_base::max_listen_connections);
        m_porta = a.local_endpoint().port();
    } catch (const std::exception&) {
        throw std::runtime_error("não foi possível ouvir em " + onde);
    }
    return m_porta;
}

// Returns false at once if Liga has not opened the port; otherwise blocks until Para. The calling
// thread is one of the I/O threads.
bool ServidorSincronismo::Atende()
{
    if (!m_rede->aceitador.is_open()) {
        return false;
    }
    m_rede->Aceita();
    const auto roda = [this] {
        // An exception from a handler leaves run(), so the loop logs it and enters again;
        // otherwise one failure would cost a thread. A normal return means the loop was stopped.
        for (;;) {
            try {
                m_rede->io.run();
                return;
            } catch (const std::exception& e) {
                std::fprintf(stderr, "syncserver: %s\n", e.what());
            }
        }
    };
    // Reading and writing take little CPU; a few threads keep every connection moving.
    const unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    std::vector<std::thread> outras;
    // Starts from 1 because the caller runs the loop too: with 8 cores n is 4 and three threads
    // are started. An unknown core count, reported as 0, becomes 1.
    for (unsigned i = 1; i < n; ++i) {
        outras.emplace_back(roda);
    }
    roda();
    for (auto& t : outras) {
        t.join();
    }
    // The commands still running finish (an enrolment is committed) before the server is taken down.
    m_rede->trabalho.join();
    m_rede->longas.join();
    return true;
}

// Set it before Atende: Novo reads it without a lock, and may call it from several threads.
void ServidorSincronismo::DefineAntesDaSessao(std::function<void()> f)
{
    m_rede->antesDaSessao = std::move(f);
}

void ServidorSincronismo::Para()
{
    // io_context::stop is safe from any thread, and a stop before Atende makes it return at once.
    m_rede->io.stop();
}

// Uses the port actually bound, so with port 0 it is only meaningful after Liga. An IPv6 address,
// known by its colons, needs brackets to keep it apart from the port.
std::string ServidorSincronismo::Url() const
{
    const std::string host =
        m_config.endereco.find(':') != std::string::npos ? "[" + m_config.endereco + "]" : m_config.endereco;
    return (m_config.certificado.empty() ? "http://" : "https://") + host + ":" + std::to_string(m_porta) +
           m_config.caminho;
}
