#include "ServidorHttp.h"

#include <httplib.h>

#include <chrono>
#include <ctime>
#include <stdexcept>
#include <thread>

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
    m_arquivo = std::fopen(arquivo.c_str(), "a");
    if (!m_arquivo) {
        throw std::runtime_error("não foi possível abrir o log '" + arquivo + "'");
    }
    m_proprio = true;
}

RegistroPedidos::~RegistroPedidos()
{
    if (m_proprio) {
        std::fclose(m_arquivo);
    }
}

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

ServidorSincronismo::ServidorSincronismo(const Configuracao& config)
    : m_config(config.servidor), m_servico(std::make_unique<Servico>(config.servico, config.servidor.banco)),
      m_registro(std::make_unique<RegistroPedidos>(config.servidor.arquivoLog))
{
    soap::Inicia();
    if (!m_config.certificado.empty()) {
        auto tls = std::make_unique<httplib::SSLServer>(m_config.certificado.c_str(), m_config.chavePrivada.c_str());
        if (!tls->is_valid()) {
            throw std::runtime_error("certificado ou chave privada inválidos: '" + m_config.certificado + "', '" +
                                     m_config.chavePrivada + "'");
        }
        m_http = std::move(tls);
    } else {
        m_http = std::make_unique<httplib::Server>();
    }
    const std::size_t threads = m_config.threads;
    m_http->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    m_http->set_payload_max_length(m_config.limiteRequisicao);
    m_http->set_keep_alive_max_count(1000);
    m_http->set_keep_alive_timeout(2); // also bounds how long a stop waits for idle connections
    m_http->set_read_timeout(10);
    m_http->set_write_timeout(30);
    m_http->set_tcp_nodelay(true);

    Servico* servico = m_servico.get();
    RegistroPedidos* registro = m_registro.get();
    m_http->Post(m_config.caminho, [servico, registro](const httplib::Request& req, httplib::Response& res) {
        std::string erro;
        const auto dados = soap::LeRequisicao(req.body, erro);
        if (!dados) {
            res.status = 500;
            res.set_content(soap::Falha("Client", erro), "text/xml; charset=utf-8");
            registro->Registra(req.remote_addr, "-", "-", "falha SOAP");
            return;
        }
        const ResultadoPedido r = servico->Processa(*dados, req.remote_addr);
        res.set_content(soap::Resposta(r.resposta), "text/xml; charset=utf-8");
        registro->Registra(req.remote_addr, r.comando, r.login,
                           r.erroInterno.empty() ? std::to_string(r.retorno)
                                                 : std::to_string(r.retorno) + " (" + r.erroInterno + ")");
    });
    const std::string caminho = m_config.caminho;
    const bool tls = !m_config.certificado.empty();
    const int* porta = &m_porta;
    const std::string endereco = m_config.endereco;
    m_http->Get(caminho, [caminho, tls, porta, endereco](const httplib::Request& req, httplib::Response& res) {
        if (!req.has_param("wsdl")) {
            res.set_content("KRVServices: use POST (SOAP 1.1) ou ?wsdl\n", "text/plain; charset=utf-8");
            return;
        }
        const std::string host = req.get_header_value("Host");
        const std::string base = HostAceitavel(host) ? host : endereco + ":" + std::to_string(*porta);
        res.set_content(soap::Wsdl((tls ? "https://" : "http://") + base + caminho), "text/xml; charset=utf-8");
    });
    // Errors that never reach a handler (oversized or unreadable bodies) still answer SOAP clients in SOAP.
    m_http->set_error_handler([registro](const httplib::Request& req, httplib::Response& res) {
        if (req.method != "POST" || !res.body.empty()) {
            return;
        }
        const std::string msg = res.status == 413 ? "Requisição grande demais" : "Requisição inválida (HTTP " +
                                                                                   std::to_string(res.status) + ")";
        res.set_content(soap::Falha("Client", msg), "text/xml; charset=utf-8");
        registro->Registra(req.remote_addr, "-", "-", "HTTP " + std::to_string(res.status));
    });
}

ServidorSincronismo::~ServidorSincronismo()
{
    Para();
}

int ServidorSincronismo::Liga()
{
    if (m_config.porta == 0) {
        m_porta = m_http->bind_to_any_port(m_config.endereco);
        if (m_porta <= 0) {
            throw std::runtime_error("não foi possível ouvir em " + m_config.endereco);
        }
    } else {
        if (!m_http->bind_to_port(m_config.endereco, m_config.porta)) {
            throw std::runtime_error("não foi possível ouvir em " + m_config.endereco + ":" +
                                     std::to_string(m_config.porta));
        }
        m_porta = m_config.porta;
    }
    return m_porta;
}

bool ServidorSincronismo::Atende()
{
    m_atendendo = true;
    const bool ok = m_http->listen_after_bind();
    m_atendendo = false;
    return ok;
}

void ServidorSincronismo::Para()
{
    // A stop that comes before the accept loop has started would be lost: wait for it to start.
    while (m_atendendo && !m_http->is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    m_http->stop();
}

std::string ServidorSincronismo::Url() const
{
    const std::string host =
        m_config.endereco.find(':') != std::string::npos ? "[" + m_config.endereco + "]" : m_config.endereco;
    return (m_config.certificado.empty() ? "http://" : "https://") + host + ":" + std::to_string(m_porta) +
           m_config.caminho;
}
