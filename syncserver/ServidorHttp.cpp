#include "ServidorHttp.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/ssl.hpp>
#include <chrono>
#include <ctime>
#include <map>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Soap.h"

namespace {

// Log fields come from the client: no line breaks or control characters get through.
std::string Limpo(std::string_view s)
{
    std::string r;
    r.reserve(s.size());
    for (const char c : s.substr(0, 200)) {
        r += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
    }
    return r.empty() ? "-" : r;
}

// The Host header goes into the WSDL only when it looks like a host and port.
bool HostAceitavel(std::string_view h)
{
    if (h.empty() || h.size() > 255) {
        return false;
    }
    for (const char c : h) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-' || c == ':' || c == '[' || c == ']';
        if (!ok) {
            return false;
        }
    }
    return true;
}

} // namespace

RegistroPedidos::RegistroPedidos(const std::string& arquivo)
{
    if (arquivo.empty()) {
        m_arquivo = stderr;
        return;
    }
    m_proprio = arquivos::Fluxo(std::fopen(arquivo.c_str(), "a"));
    if (!m_proprio) {
        throw std::runtime_error("não foi possível abrir o log '" + arquivo + "'");
    }
    m_arquivo = m_proprio.get();
}

RegistroPedidos::~RegistroPedidos() = default;

void RegistroPedidos::Registra(const std::string& peer, std::string_view comando, std::string_view login,
                               std::string_view resultado)
{
    const auto agora = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(agora);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(agora.time_since_epoch()).count() % 1000;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char quando[96];
    std::snprintf(quando, sizeof quando, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
    const std::string linha = std::string(quando) + " " + Limpo(peer) + " " + Limpo(comando) + " " + Limpo(login) +
                              " " + Limpo(resultado) + "\n";
    std::lock_guard<std::mutex> l(m_mutex);
    std::fputs(linha.c_str(), m_arquivo);
    std::fflush(m_arquivo);
}

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using Relogio = std::chrono::steady_clock;

constexpr std::size_t kLimiteCabecalho = 64 * 1024;
constexpr unsigned kLimiteCampos = 100;
constexpr std::chrono::seconds kPrazoEscrita{30};
// After a refusal the rest of what the client is still sending is read and dropped for a moment, so that it reads
// the answer instead of a reset.
constexpr std::chrono::seconds kPrazoDescarte{2};
constexpr std::size_t kLimiteDescarte = std::size_t{8} << 20;

// Connections per peer address and in all.
class Vagas
{
public:
    Vagas(std::size_t total, std::size_t porEndereco) : m_limiteTotal(total), m_limitePorEndereco(porEndereco) {}

    bool Ocupa(const std::string& endereco)
    {
        std::lock_guard<std::mutex> l(m_mutex);
        auto [it, novo] = m_porEndereco.try_emplace(endereco, 0);
        if (m_total >= m_limiteTotal || it->second >= m_limitePorEndereco) {
            if (novo) {
                m_porEndereco.erase(it);
            }
            return false;
        }
        ++it->second;
        ++m_total;
        return true;
    }

    void Libera(const std::string& endereco)
    {
        std::lock_guard<std::mutex> l(m_mutex);
        const auto it = m_porEndereco.find(endereco);
        if (it != m_porEndereco.end() && --it->second == 0) {
            m_porEndereco.erase(it);
        }
        --m_total;
    }

private:
    std::mutex m_mutex;
    std::map<std::string, std::size_t> m_porEndereco;
    std::size_t m_total = 0;
    const std::size_t m_limiteTotal;
    const std::size_t m_limitePorEndereco;
};

class Vaga
{
public:
    Vaga(Vagas& vagas, std::string endereco) : m_endereco(std::move(endereco))
    {
        if (vagas.Ocupa(m_endereco)) {
            m_vagas = &vagas;
        }
    }
    Vaga(Vaga&& o) noexcept : m_vagas(std::exchange(o.m_vagas, nullptr)), m_endereco(std::move(o.m_endereco)) {}
    Vaga(const Vaga&) = delete;
    Vaga& operator=(const Vaga&) = delete;
    Vaga& operator=(Vaga&&) = delete;
    ~Vaga()
    {
        if (m_vagas) {
            m_vagas->Libera(m_endereco);
        }
    }
    explicit operator bool() const noexcept { return m_vagas != nullptr; }

private:
    Vagas* m_vagas = nullptr;
    std::string m_endereco;
};

// Bytes of request bodies held by all connections together.
class Orcamento
{
public:
    explicit Orcamento(std::size_t limite) : m_limite(limite) {}
    bool Reserva(std::size_t n)
    {
        if (m_usado.fetch_add(n) + n > m_limite) {
            m_usado.fetch_sub(n);
            return false;
        }
        return true;
    }
    void Libera(std::size_t n) { m_usado.fetch_sub(n); }

private:
    std::atomic<std::size_t> m_usado{0};
    const std::size_t m_limite;
};

bool Igual(beast::string_view a, std::string_view b)
{
    return beast::iequals(a, beast::string_view(b.data(), b.size()));
}

// Calls f with each element of a comma-separated header value, blanks trimmed, empty ones skipped.
template <class F> void CadaElemento(beast::string_view v, F&& f)
{
    while (!v.empty()) {
        const std::size_t virgula = v.find(',');
        beast::string_view e = v.substr(0, virgula);
        while (!e.empty() && (e.front() == ' ' || e.front() == '\t')) {
            e.remove_prefix(1);
        }
        while (!e.empty() && (e.back() == ' ' || e.back() == '\t')) {
            e.remove_suffix(1);
        }
        if (!e.empty()) {
            f(e);
        }
        if (virgula == beast::string_view::npos) {
            break;
        }
        v.remove_prefix(virgula + 1);
    }
}

// Keeps of a request only what the service looks at; counts the header fields and the body against its caps as
// they arrive, whatever the framing.
class LeitorPedido final : public http::basic_parser<true>
{
public:
    LeitorPedido(std::size_t limiteCorpo, Orcamento& orcamento) : m_orcamento(orcamento), m_limite(limiteCorpo)
    {
        header_limit(static_cast<std::uint32_t>(kLimiteCabecalho));
        body_limit(limiteCorpo);
    }
    ~LeitorPedido() override { m_orcamento.Libera(m_reservado); }

    http::verb metodo = http::verb::unknown;
    std::string alvo;
    std::string host;
    std::string corpo;
    bool codificado = false;            // a Content-Encoding other than identity
    bool transferenciaEstranha = false; // a transfer coding other than chunked
    bool continuar = false;             // Expect: 100-continue
    bool semMemoria = false;            // the body did not fit in what all connections may hold

private:
    void on_request_impl(http::verb m, beast::string_view, beast::string_view t, int, beast::error_code&) override
    {
        metodo = m;
        alvo.assign(t.data(), t.size());
    }
    void on_response_impl(int, beast::string_view, int, beast::error_code&) override {}
    void on_field_impl(http::field f, beast::string_view, beast::string_view v, beast::error_code& ec) override
    {
        if (++m_campos > kLimiteCampos) {
            ec = http::error::header_limit;
            return;
        }
        switch (f) {
        case http::field::host:
            host.assign(v.data(), v.size());
            break;
        case http::field::content_encoding:
            CadaElemento(v, [this](beast::string_view e) { codificado = codificado || !Igual(e, "identity"); });
            break;
        case http::field::transfer_encoding:
            CadaElemento(v, [this](beast::string_view e) {
                transferenciaEstranha = transferenciaEstranha || !Igual(e, "chunked");
            });
            break;
        case http::field::expect:
            CadaElemento(v, [this](beast::string_view e) { continuar = continuar || Igual(e, "100-continue"); });
            break;
        default:
            break;
        }
    }
    void on_header_impl(beast::error_code&) override {}
    void on_body_init_impl(const boost::optional<std::uint64_t>& n, beast::error_code& ec) override
    {
        if (n && Cabe(*n, ec)) {
            corpo.reserve(static_cast<std::size_t>(*n));
        }
    }
    std::size_t on_body_impl(beast::string_view b, beast::error_code& ec) override { return Acrescenta(b, ec); }
    void on_chunk_header_impl(std::uint64_t n, beast::string_view, beast::error_code& ec) override
    {
        if (n > m_limite - corpo.size()) {
            ec = http::error::body_limit;
        }
    }
    std::size_t on_chunk_body_impl(std::uint64_t, beast::string_view b, beast::error_code& ec) override
    {
        return Acrescenta(b, ec);
    }
    void on_finish_impl(beast::error_code&) override {}

    std::size_t Acrescenta(beast::string_view b, beast::error_code& ec)
    {
        if (!Cabe(corpo.size() + b.size(), ec)) {
            return 0;
        }
        corpo.append(b.data(), b.size());
        return b.size();
    }

    bool Cabe(std::uint64_t total, beast::error_code& ec)
    {
        if (total <= m_reservado) {
            return true;
        }
        if (total > m_limite) {
            ec = http::error::body_limit;
            return false;
        }
        // A chunked body is reserved ahead in steps, not at every chunk.
        const std::size_t alvoReserva = std::min<std::size_t>(
            m_limite, std::max<std::size_t>(static_cast<std::size_t>(total), m_reservado + 16384));
        if (!m_orcamento.Reserva(alvoReserva - m_reservado)) {
            semMemoria = true;
            ec = http::error::body_limit;
            return false;
        }
        m_reservado = alvoReserva;
        return true;
    }

    Orcamento& m_orcamento;
    const std::size_t m_limite;
    std::size_t m_reservado = 0;
    unsigned m_campos = 0;
};

const char* Razao(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Payload Too Large";
    case 415:
        return "Unsupported Media Type";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    default:
        return "Error";
    }
}

std::string Http(int status, std::string_view tipo, std::string_view corpo, bool manter, bool semCorpo = false,
                 std::string_view extra = {})
{
    std::string r;
    r.reserve(160 + (semCorpo ? 0 : corpo.size()));
    r += "HTTP/1.1 " + std::to_string(status) + " " + Razao(status) + "\r\n";
    if (!tipo.empty()) {
        r.append("Content-Type: ").append(tipo).append("\r\n");
    }
    r += "Content-Length: " + std::to_string(corpo.size()) + "\r\n";
    r.append(extra);
    r += manter ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    if (!semCorpo) {
        r.append(corpo);
    }
    return r;
}

constexpr std::string_view kXml = "text/xml; charset=utf-8";

bool TemParametro(std::string_view consulta, std::string_view nome)
{
    for (;;) {
        const std::size_t e = consulta.find('&');
        const std::string_view par = consulta.substr(0, e);
        if (par.substr(0, par.find('=')) == nome) {
            return true;
        }
        if (e == std::string_view::npos) {
            return false;
        }
        consulta.remove_prefix(e + 1);
    }
}

std::string Endereco(const net::ip::address& a)
{
    if (a.is_v6() && a.to_v6().is_v4_mapped()) {
        return net::ip::make_address_v4(net::ip::v4_mapped, a.to_v6()).to_string();
    }
    return a.to_string();
}

// What every connection shares.
struct Ambiente
{
    const ConfigServidor& config;
    Servico& servico;
    RegistroPedidos& registro;
    const int& porta;
    bool tls;
    Vagas vagas;
    Orcamento orcamento;
    net::thread_pool* trabalho = nullptr;
};

template <class Fluxo> class Sessao : public std::enable_shared_from_this<Sessao<Fluxo>>
{
    static constexpr bool kTls = !std::is_same_v<Fluxo, beast::tcp_stream>;

public:
    Sessao(Fluxo&& fluxo, Ambiente& amb, Vaga&& vaga, std::string peer)
        : m_fluxo(std::move(fluxo)), m_amb(amb), m_vaga(std::move(vaga)), m_peer(std::move(peer))
    {
    }

    void Inicia()
    {
        m_inicio = Relogio::now();
        if constexpr (kTls) {
            Camada().expires_at(m_inicio + m_amb.config.prazoCabecalho);
            m_fluxo.async_handshake(ssl::stream_base::server, [self = this->shared_from_this()](beast::error_code ec) {
                if (ec) {
                    self->Fecha();
                } else {
                    self->LeCabecalho();
                }
            });
        } else {
            LeCabecalho();
        }
    }

private:
    beast::tcp_stream& Camada() { return beast::get_lowest_layer(m_fluxo); }

    void LeCabecalho()
    {
        m_leitor.emplace(m_amb.config.limiteRequisicao, m_amb.orcamento);
        Camada().expires_at(m_inicio + std::min(m_amb.config.prazoCabecalho, m_amb.config.prazoRequisicao));
        http::async_read_header(
            m_fluxo, m_buffer, *m_leitor,
            [self = this->shared_from_this()](beast::error_code ec, std::size_t) { self->AoCabecalho(ec); });
    }

    void AoCabecalho(beast::error_code ec)
    {
        if (ec) {
            return Recusa(ec);
        }
        if (m_leitor->transferenciaEstranha) {
            return Erro(501);
        }
        if (m_leitor->codificado) {
            return Erro(415);
        }
        if (m_leitor->continuar && !m_leitor->is_done()) {
            m_resposta = "HTTP/1.1 100 Continue\r\n\r\n";
            Camada().expires_at(m_inicio + m_amb.config.prazoRequisicao);
            net::async_write(m_fluxo, net::buffer(m_resposta),
                             [self = this->shared_from_this()](beast::error_code e, std::size_t) {
                                 if (e) {
                                     self->Fecha();
                                 } else {
                                     self->LeCorpo();
                                 }
                             });
            return;
        }
        LeCorpo();
    }

    void LeCorpo()
    {
        Camada().expires_at(m_inicio + m_amb.config.prazoRequisicao);
        http::async_read(m_fluxo, m_buffer, *m_leitor,
                         [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                             if (ec) {
                                 self->Recusa(ec);
                             } else {
                                 self->Despacha();
                             }
                         });
    }

    void Despacha()
    {
        Camada().expires_never();
        const LeitorPedido& l = *m_leitor;
        m_manter = l.keep_alive();
        const bool manter = m_manter;
        const std::string_view alvo = l.alvo;
        const std::size_t q = alvo.find('?');
        const std::string_view caminho = alvo.substr(0, q);
        const std::string_view consulta = q == std::string_view::npos ? std::string_view{} : alvo.substr(q + 1);
        if (caminho != m_amb.config.caminho) {
            if (l.metodo == http::verb::post) {
                m_amb.registro.Registra(m_peer, "-", "-", "HTTP 404");
                return Escreve(Http(404, kXml, soap::Falha("Client", "Requisição inválida (HTTP 404)"), manter));
            }
            return Escreve(Http(404, {}, {}, manter));
        }
        switch (l.metodo) {
        case http::verb::post:
            // SOAP parsing, password hashes and the database take time: never on the I/O threads.
            net::post(*m_amb.trabalho, [self = this->shared_from_this(), manter] {
                std::string resposta = self->Processa(manter);
                net::post(self->m_fluxo.get_executor(),
                          [self, resposta = std::move(resposta)]() mutable { self->Escreve(std::move(resposta)); });
            });
            return;
        case http::verb::get:
        case http::verb::head: {
            const bool cabeca = l.metodo == http::verb::head;
            if (!TemParametro(consulta, "wsdl")) {
                return Escreve(Http(200, "text/plain; charset=utf-8", "KRVServices: use POST (SOAP 1.1) ou ?wsdl\n",
                                    manter, cabeca));
            }
            const std::string base =
                HostAceitavel(l.host) ? l.host : m_amb.config.endereco + ":" + std::to_string(m_amb.porta);
            return Escreve(Http(200, kXml,
                                soap::Wsdl((m_amb.tls ? "https://" : "http://") + base + m_amb.config.caminho), manter,
                                cabeca));
        }
        default:
            return Escreve(Http(405, {}, {}, manter, false, "Allow: GET, HEAD, POST\r\n"));
        }
    }

    // On a worker thread; the connection is not touched by its I/O thread meanwhile.
    std::string Processa(bool manter)
    {
        try {
            std::string erro;
            const auto dados = soap::LeRequisicao(m_leitor->corpo, erro);
            if (!dados) {
                m_amb.registro.Registra(m_peer, "-", "-", "falha SOAP");
                return Http(500, kXml, soap::Falha("Client", erro), manter);
            }
            const ResultadoPedido r = m_amb.servico.Processa(*dados, m_peer);
            std::string resposta = Http(200, kXml, soap::Resposta(r.resposta), manter);
            m_amb.registro.Registra(m_peer, r.comando, r.login,
                                    r.erroInterno.empty() ? std::to_string(r.retorno)
                                                          : std::to_string(r.retorno) + " (" + r.erroInterno + ")");
            return resposta;
        } catch (const std::exception& e) {
            m_amb.registro.Registra(m_peer, "-", "-", std::string("HTTP 500 (") + e.what() + ")");
            m_manter = false;
            return Http(500, kXml, soap::Falha("Server", "Erro interno do servidor."), false);
        }
    }

    void Escreve(std::string resposta)
    {
        m_resposta = std::move(resposta);
        Camada().expires_after(kPrazoEscrita);
        net::async_write(m_fluxo, net::buffer(m_resposta),
                         [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                             if (ec || !self->m_manter) {
                                 return self->Fecha();
                             }
                             self->EsperaProximo();
                         });
    }

    void EsperaProximo()
    {
        m_leitor.reset();
        std::string().swap(m_resposta);
        if (m_buffer.size() > 0) {
            m_inicio = Relogio::now();
            return LeCabecalho();
        }
        m_buffer.shrink_to_fit();
        Camada().expires_after(m_amb.config.prazoOcioso);
        m_fluxo.async_read_some(m_buffer.prepare(4096),
                                [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
                                    if (ec) {
                                        return self->Fecha();
                                    }
                                    self->m_buffer.commit(n);
                                    self->m_inicio = Relogio::now();
                                    self->LeCabecalho();
                                });
    }

    void Recusa(beast::error_code ec)
    {
        if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
            return Erro(431);
        }
        if (ec == http::error::body_limit) {
            return Erro(m_leitor->semMemoria ? 503 : 413);
        }
        // Time-outs, resets and a peer that went away mid-request end the connection without a word.
        if (ec.category() == http::make_error_code(http::error::end_of_stream).category() &&
            ec != http::error::end_of_stream && ec != http::error::partial_message) {
            return Erro(400);
        }
        Fecha();
    }

    // A refusal ends the connection: what follows in it cannot be told apart from the refused request.
    void Erro(int status)
    {
        const bool post = m_leitor && m_leitor->metodo == http::verb::post;
        std::string corpo;
        if (post) {
            const std::string msg = status == 413   ? "Requisição grande demais"
                                    : status == 503 ? "Servidor ocupado: tente novamente"
                                                    : "Requisição inválida (HTTP " + std::to_string(status) + ")";
            corpo = soap::Falha("Client", msg);
            m_amb.registro.Registra(m_peer, "-", "-", "HTTP " + std::to_string(status));
        }
        m_leitor.reset();
        m_resposta = Http(status, post ? kXml : std::string_view{}, corpo, false);
        Camada().expires_after(kPrazoDescarte);
        net::async_write(m_fluxo, net::buffer(m_resposta),
                         [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                             if (ec) {
                                 return self->Fecha();
                             }
                             self->Descarta();
                         });
    }

    void Descarta()
    {
        if constexpr (kTls) {
            Fecha();
        } else {
            beast::error_code e;
            Camada().socket().shutdown(tcp::socket::shutdown_send, e);
            m_buffer.clear();
            m_buffer.shrink_to_fit();
            LeDescarte();
        }
    }

    void LeDescarte()
    {
        m_fluxo.async_read_some(net::buffer(m_lixo),
                                [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
                                    self->m_descartados += n;
                                    if (ec || self->m_descartados > kLimiteDescarte) {
                                        return self->Fecha();
                                    }
                                    self->LeDescarte();
                                });
    }

    void Fecha()
    {
        beast::error_code e;
        Camada().socket().shutdown(tcp::socket::shutdown_both, e);
        Camada().close();
    }

    Fluxo m_fluxo;
    Ambiente& m_amb;
    Vaga m_vaga;
    const std::string m_peer;
    beast::flat_buffer m_buffer{kLimiteCabecalho + 16384};
    std::optional<LeitorPedido> m_leitor;
    std::string m_resposta;
    Relogio::time_point m_inicio;
    std::size_t m_descartados = 0;
    bool m_manter = false;
    std::array<char, 4096> m_lixo{};
};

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
              Orcamento(config.memoriaRequisicoes)},
          trabalho(config.threads)
    {
        amb.trabalho = &trabalho;
        if (amb.tls) {
            tls.emplace(ssl::context::tls_server);
            tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                             ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
            beast::error_code e1, e2;
            tls->use_certificate_chain_file(config.certificado, e1);
            tls->use_private_key_file(config.chavePrivada, ssl::context::pem, e2);
            if (e1 || e2 || SSL_CTX_check_private_key(tls->native_handle()) != 1) {
                throw std::runtime_error("certificado ou chave privada inválidos: '" + config.certificado + "', '" +
                                         config.chavePrivada + "'");
            }
        }
    }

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
            Novo(std::move(s));
            Aceita();
        });
    }

    void Novo(tcp::socket s)
    {
        beast::error_code e;
        const tcp::endpoint ponta = s.remote_endpoint(e);
        if (e) {
            return;
        }
        std::string peer = Endereco(ponta.address());
        Vaga vaga(amb.vagas, peer);
        if (!vaga) {
            if (!amb.tls) {
                static constexpr std::string_view k503 = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n"
                                                         "Retry-After: 5\r\nConnection: close\r\n\r\n";
                s.non_blocking(true, e);
                s.send(net::buffer(k503.data(), k503.size()), 0, e);
            }
            s.shutdown(tcp::socket::shutdown_both, e);
            s.close(e);
            return;
        }
        s.set_option(tcp::no_delay(true), e);
        if (tls) {
            using Fluxo = beast::ssl_stream<beast::tcp_stream>;
            std::make_shared<Sessao<Fluxo>>(Fluxo(beast::tcp_stream(std::move(s)), *tls), amb, std::move(vaga),
                                            std::move(peer))
                ->Inicia();
        } else {
            std::make_shared<Sessao<beast::tcp_stream>>(beast::tcp_stream(std::move(s)), amb, std::move(vaga),
                                                        std::move(peer))
                ->Inicia();
        }
    }

    Ambiente amb;
    std::optional<ssl::context> tls;
    net::io_context io;
    tcp::acceptor aceitador{io};
    net::steady_timer espera{io};
    net::thread_pool trabalho;
};

ServidorSincronismo::ServidorSincronismo(const Configuracao& config)
    : m_config(config.servidor), m_servico(std::make_unique<Servico>(config.servico, config.servidor.banco)),
      m_registro(std::make_unique<RegistroPedidos>(config.servidor.arquivoLog))
{
    soap::Inicia();
    m_rede = std::make_unique<Rede>(m_config, *m_servico, *m_registro, m_porta);
}

ServidorSincronismo::~ServidorSincronismo()
{
    Para();
}

int ServidorSincronismo::Liga()
{
    const std::string onde =
        m_config.porta == 0 ? m_config.endereco : m_config.endereco + ":" + std::to_string(m_config.porta);
    try {
        beast::error_code e;
        net::ip::address endereco = net::ip::make_address(m_config.endereco, e);
        if (e) {
            tcp::resolver r(m_rede->io);
            const auto achados = r.resolve(m_config.endereco, "");
            if (achados.empty()) {
                throw std::runtime_error("");
            }
            endereco = achados.begin()->endpoint().address();
        }
        const tcp::endpoint ponta(endereco, static_cast<unsigned short>(m_config.porta));
        tcp::acceptor& a = m_rede->aceitador;
        a.open(ponta.protocol());
        a.set_option(net::socket_base::reuse_address(true));
        a.bind(ponta);
        a.listen(net::socket_base::max_listen_connections);
        m_porta = a.local_endpoint().port();
    } catch (const std::exception&) {
        throw std::runtime_error("não foi possível ouvir em " + onde);
    }
    return m_porta;
}

bool ServidorSincronismo::Atende()
{
    if (!m_rede->aceitador.is_open()) {
        return false;
    }
    m_rede->Aceita();
    const auto roda = [this] {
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
    for (unsigned i = 1; i < n; ++i) {
        outras.emplace_back(roda);
    }
    roda();
    for (auto& t : outras) {
        t.join();
    }
    // The commands still running finish (an enrolment is committed) before the server is taken down.
    m_rede->trabalho.join();
    return true;
}

void ServidorSincronismo::Para()
{
    // io_context::stop is safe from any thread, and a stop before Atende makes it return at once.
    m_rede->io.stop();
}

std::string ServidorSincronismo::Url() const
{
    const std::string host =
        m_config.endereco.find(':') != std::string::npos ? "[" + m_config.endereco + "]" : m_config.endereco;
    return (m_config.certificado.empty() ? "http://" : "https://") + host + ":" + std::to_string(m_porta) +
           m_config.caminho;
}
