#pragma once

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/ssl.hpp>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "Configuracao.h"
#include "LeitorPedido.h"
#include "Orcamento.h"
#include "RegistroPedidos.h"
#include "Servico.h"
#include "Soap.h"
#include "Vagas.h"

namespace servidor {

namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using Relogio = std::chrono::steady_clock;

// After a refusal the rest of what the client is still sending is read and dropped for a moment, so that it reads
// the answer instead of a reset.
constexpr std::chrono::seconds kPrazoDescarte{2};
constexpr std::size_t kLimiteDescarte = std::size_t{8} << 20;
// A long search goes out this many records at a time (about 110 KB escaped).
constexpr std::size_t kRegistrosPorPedaco = 512;
constexpr std::size_t kPedaco = 128 * 1024;
constexpr std::size_t kRespostaPequena = 16 * 1024;

// A whole HTTP/1.1 reply with Content-Length.
std::string Http(int status, std::string_view tipo, std::string_view corpo, bool manter, bool semCorpo = false,
                 std::string_view extra = {});

constexpr std::string_view kXml = "text/xml; charset=utf-8";

bool TemParametro(std::string_view consulta, std::string_view nome);

// The Host header goes into the WSDL only when it looks like a host and port.
bool HostAceitavel(std::string_view h);

// What every connection shares.
struct Ambiente
{
    const ConfigServidor& config;
    Servico& servico;
    RegistroPedidos& registro;
    const int& porta;
    bool tls;
    Vagas vagas;
    Orcamento orcamento; // request bodies
    Orcamento respostas; // replies
    Ociosas ociosas;
    net::thread_pool* trabalho = nullptr;
    net::thread_pool* longas = nullptr; // the first query of long searches
};

// One connection from its accept to its close: reads each request within its deadlines, runs it on the workers,
// writes the reply.
template <class Fluxo> class Sessao : public std::enable_shared_from_this<Sessao<Fluxo>>
{
    static constexpr bool kTls = !std::is_same_v<Fluxo, beast::tcp_stream>;

public:
    Sessao(Fluxo&& fluxo, Ambiente& amb, Vaga&& vaga, std::string peer)
        : m_fluxo(std::move(fluxo)), m_amb(amb), m_vaga(std::move(vaga)), m_peer(std::move(peer))
    {
    }
    ~Sessao()
    {
        SaiDasOciosas();
        LiberaResposta();
    }
    Sessao(const Sessao&) = delete;
    Sessao& operator=(const Sessao&) = delete;

    void Inicia()
    {
        m_inicio = Relogio::now();
        if constexpr (kTls) {
            Camada().expires_at(m_inicio + m_amb.config.prazoCabecalho);
            m_fluxo.async_handshake(ssl::stream_base::server, [self = this->shared_from_this()](beast::error_code ec) {
                if (ec) {
                    self->Fecha();
                } else {
                    self->EsperaPrimeiro();
                }
            });
        } else {
            EsperaPrimeiro();
        }
    }

private:
    beast::tcp_stream& Camada() { return beast::get_lowest_layer(m_fluxo); }

    // Waiting for a request, the connection may be closed to make room for a new one.
    void EntraNasOciosas()
    {
        m_ociosa =
            m_amb.ociosas.Entra([peso = this->weak_from_this(), executor = m_fluxo.get_executor()](std::uint64_t n) {
                net::post(executor, [peso, n] {
                    const auto self = peso.lock();
                    // Bytes may have come in meanwhile: then it is no longer idle, and stays.
                    if (self && self->m_ociosa == n) {
                        self->m_ociosa = 0;
                        self->m_amb.registro.Registra(self->m_peer, "-", "-",
                                                      "conexão ociosa fechada para dar vaga a outra");
                        self->Fecha();
                    }
                });
            });
    }

    void SaiDasOciosas() noexcept
    {
        if (m_ociosa != 0) {
            m_amb.ociosas.Sai(std::exchange(m_ociosa, 0));
        }
    }

    // A new connection is idle until its first byte; its header deadline still counts from the accept.
    void EsperaPrimeiro()
    {
        Camada().expires_at(m_inicio + std::min(m_amb.config.prazoCabecalho, m_amb.config.prazoRequisicao));
        EsperaOciosa(false);
    }

    // Waits, idle, for the first bytes of a request; a kept-alive connection's request counts from its first byte,
    // a new connection's from the accept.
    void EsperaOciosa(bool contaDoPrimeiroByte)
    {
        EntraNasOciosas();
        m_fluxo.async_read_some(m_buffer.prepare(4096), [self = this->shared_from_this(),
                                                         contaDoPrimeiroByte](beast::error_code ec, std::size_t n) {
            self->SaiDasOciosas();
            if (ec) {
                return self->Fecha();
            }
            self->m_buffer.commit(n);
            if (contaDoPrimeiroByte) {
                self->m_inicio = Relogio::now();
            }
            self->LeCabecalho();
        });
    }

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
            net::post(*m_amb.trabalho, [self = this->shared_from_this(), manter] { self->Executa(manter, true); });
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

    // On a worker thread; the connection is not touched by its I/O thread meanwhile. A request starts short; a
    // search found to be long starts again on the long searches' own threads, so that however many of them come
    // in, the workers stay free for the short ones.
    void Executa(bool manter, bool curto)
    {
        std::optional<std::string> resposta = Processa(manter, curto);
        if (!resposta) {
            net::post(*m_amb.longas, [self = this->shared_from_this(), manter] { self->Executa(manter, false); });
            return;
        }
        net::post(m_fluxo.get_executor(), [self = this->shared_from_this(), resposta = std::move(*resposta)]() mutable {
            self->Escreve(std::move(resposta));
        });
    }

    // nullopt for a short request that turned out long.
    std::optional<std::string> Processa(bool manter, bool curto)
    {
        try {
            std::string erro;
            const auto dados = soap::LeRequisicao(m_leitor->corpo, erro);
            if (!dados) {
                m_amb.registro.Registra(m_peer, "-", "-", "falha SOAP");
                return Http(500, kXml, soap::Falha("Client", erro), manter);
            }
            ResultadoPedido r = m_amb.servico.Processa(*dados, m_peer, curto);
            if (r.longa) {
                return std::nullopt;
            }
            std::string resposta;
            std::size_t memoria = 0;
            if (r.resto) {
                // Sent in pieces as the socket drains: chunked, or up to the close for an HTTP/1.0 client.
                m_emPedacos = m_leitor->versao >= 11;
                m_manter = manter = manter && m_emPedacos;
                // The ids, the piece going out, the next one ready and the one being made.
                memoria = r.resto->Memoria() + 3 * kPedaco;
                std::string corpo(soap::InicioResposta());
                soap::AcrescentaEscapado(corpo, r.resposta);
                resposta = std::string("HTTP/1.1 200 OK\r\nContent-Type: ") + std::string(kXml) + "\r\n" +
                           (m_emPedacos ? "Transfer-Encoding: chunked\r\n" : "") +
                           (manter ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n");
                AcrescentaPedaco(resposta, corpo, false);
                m_resto = std::move(r.resto);
                m_emPartes = true;
                m_ultimoPronto = false;
            } else {
                resposta = Http(200, kXml, soap::Resposta(r.resposta), manter);
            }
            memoria += resposta.capacity();
            // A small reply costs less than refusing it.
            if (memoria > kRespostaPequena && !m_amb.respostas.Reserva(memoria)) {
                m_resto.reset();
                m_emPartes = false;
                m_amb.registro.Registra(m_peer, r.comando, r.login, "HTTP 503 (memória de respostas esgotada)");
                m_manter = false;
                return Http(503, kXml, soap::Falha("Server", "Servidor ocupado: tente novamente"), false, false,
                            "Retry-After: 5\r\n");
            }
            m_reservado = memoria > kRespostaPequena ? memoria : 0;
            m_amb.registro.Registra(m_peer, r.comando, r.login,
                                    r.erroInterno.empty() ? std::to_string(r.retorno)
                                                          : std::to_string(r.retorno) + " (" + r.erroInterno + ")");
            return resposta;
        } catch (const std::exception& e) {
            m_amb.registro.Registra(m_peer, "-", "-", std::string("HTTP 500 (") + e.what() + ")");
            m_resto.reset();
            m_emPartes = false;
            m_manter = false;
            return Http(500, kXml, soap::Falha("Server", "Erro interno do servidor."), false);
        }
    }

    void AcrescentaPedaco(std::string& saida, std::string_view dados, bool ultimo) const
    {
        if (!m_emPedacos) {
            saida.append(dados);
            return;
        }
        if (!dados.empty()) {
            char tamanho[24];
            std::snprintf(tamanho, sizeof tamanho, "%zx\r\n", dados.size());
            saida.append(tamanho).append(dados).append("\r\n");
        }
        if (ultimo) {
            saida.append("0\r\n\r\n");
        }
    }

    // The next records of a long search, read and escaped on a worker while the piece before goes out; the worker
    // alone touches m_resto, one piece at a time.
    void Produz()
    {
        m_produzindo = true;
        net::post(*m_amb.trabalho, [self = this->shared_from_this()] {
            std::string pedaco;
            bool fim = false;
            bool falhou = false;
            try {
                std::string registros;
                self->m_resto->Proximos(registros, kRegistrosPorPedaco);
                fim = self->m_resto->Fim();
                std::string texto;
                soap::AcrescentaEscapado(texto, registros);
                if (fim) {
                    texto += soap::FimResposta();
                    self->m_resto.reset();
                }
                self->AcrescentaPedaco(pedaco, texto, fim);
            } catch (const std::exception& e) {
                // The reply cannot be finished; the client sees it cut, never a short list that looks whole.
                self->m_amb.registro.Registra(self->m_peer, "-", "-",
                                              std::string("resposta interrompida (") + e.what() + ")");
                falhou = true;
            }
            net::post(self->m_fluxo.get_executor(), [self, fim, falhou, pedaco = std::move(pedaco)]() mutable {
                self->m_produzindo = false;
                if (falhou) {
                    return self->Interrompe();
                }
                self->m_pronto = std::move(pedaco);
                self->m_ultimoPronto = fim;
                if (std::exchange(self->m_esperando, false)) {
                    self->EnviaResto();
                }
            });
        });
    }

    void Escreve(std::string resposta)
    {
        m_resposta = std::move(resposta);
        m_enviado = 0;
        m_janelaTempo = {};
        m_janelaBytes = 0;
        if (m_emPartes) {
            Produz();
        }
        EnviaResto();
    }

    // A reply goes on as long as it moves: each write may wait up to the idle time-out, and over each stretch of
    // that much time spent writing the client must have taken at least the minimum rate.
    void EnviaResto()
    {
        beast::error_code e;
        if (m_enviado == m_resposta.size() && m_emPartes) {
            if (m_pronto) {
                m_resposta = std::move(*m_pronto);
                m_pronto.reset();
                m_enviado = 0;
                if (!m_ultimoPronto && !m_produzindo) {
                    Produz();
                }
                return EnviaResto();
            }
            if (!m_ultimoPronto) {
                m_esperando = true;
                return;
            }
            m_emPartes = false;
        }
        if (m_enviado == m_resposta.size()) {
            if (m_reinicia) {
                m_reinicia = false;
                Camada().socket().set_option(net::socket_base::linger(false, 0), e);
            }
            return m_manter ? EsperaProximo() : Fecha();
        }
        if ((m_enviado > 0 || m_emPartes) && !m_reinicia) {
            // A reply cut from here on (too slow, or stalled past the time-out) is reset, so that what the kernel
            // still holds of it is dropped instead of trickled out.
            m_reinicia = true;
            Camada().socket().set_option(net::socket_base::linger(true, 0), e);
        }
        Camada().expires_after(m_amb.config.prazoOcioso);
        m_escrevendoDesde = Relogio::now();
        m_fluxo.async_write_some(net::buffer(m_resposta.data() + m_enviado, m_resposta.size() - m_enviado),
                                 [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
                                     if (ec) {
                                         return self->Fecha();
                                     }
                                     self->m_enviado += n;
                                     if (!self->NoRitmo(n)) {
                                         self->m_amb.registro.Registra(self->m_peer, "-", "-",
                                                                       "resposta interrompida: leitura lenta demais");
                                         return self->Fecha();
                                     }
                                     self->EnviaResto();
                                 });
    }

    bool NoRitmo(std::size_t n)
    {
        m_janelaTempo += Relogio::now() - m_escrevendoDesde;
        m_janelaBytes += n;
        if (m_janelaTempo < m_amb.config.prazoOcioso) {
            return true;
        }
        const double minimo =
            static_cast<double>(m_amb.config.taxaMinimaResposta) * std::chrono::duration<double>(m_janelaTempo).count();
        const bool ok = static_cast<double>(m_janelaBytes) >= minimo;
        m_janelaTempo = {};
        m_janelaBytes = 0;
        return ok;
    }

    void EsperaProximo()
    {
        m_leitor.reset();
        std::string().swap(m_resposta);
        LiberaResposta();
        if (m_buffer.size() > 0) {
            m_inicio = Relogio::now();
            return LeCabecalho();
        }
        m_buffer.shrink_to_fit();
        Camada().expires_after(m_amb.config.prazoOcioso);
        EsperaOciosa(true);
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

    void LiberaResposta() { m_amb.respostas.Libera(std::exchange(m_reservado, 0)); }

    // What the kernel still holds of a reply that cannot be finished is dropped: the client sees a reset.
    void Interrompe()
    {
        beast::error_code e;
        Camada().socket().set_option(net::socket_base::linger(true, 0), e);
        Camada().close();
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
    std::size_t m_enviado = 0;
    Relogio::time_point m_escrevendoDesde;
    Relogio::duration m_janelaTempo{};
    std::size_t m_janelaBytes = 0;
    bool m_reinicia = false; // SO_LINGER 0 while a reply is partly written
    // A search sent in pieces: m_resto is the worker's; the rest is the I/O thread's.
    std::unique_ptr<RestoPesquisa> m_resto;
    bool m_emPartes = false;
    bool m_emPedacos = false; // chunked
    bool m_produzindo = false;
    bool m_esperando = false; // for the piece being made
    bool m_ultimoPronto = false;
    std::optional<std::string> m_pronto;
    std::size_t m_reservado = 0; // of Ambiente::respostas
    Relogio::time_point m_inicio;
    std::size_t m_descartados = 0;
    std::uint64_t m_ociosa = 0; // the number among Ambiente::ociosas while waiting for a request
    bool m_manter = false;
    std::array<char, 4096> m_lixo{};
};

} // namespace servidor
