#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Banco.h"
#include "Envelope.h"

// The commands behind Sincroniza: the envelope checks, LOGIN, S_COLAB and R_DIG. Thread-safe; one instance serves
// every request thread.

// The "retorno" codes of the replies.
namespace retorno {
constexpr int kSucesso = 100;
constexpr int kEnvelopeIncompleto = 201;
constexpr int kVersao = 202;
constexpr int kEmpresa = 203;
constexpr int kBase64 = 204;
constexpr int kHash = 205;
constexpr int kComando = 206;
constexpr int kLogin = 301;
constexpr int kBloqueado = 302;
constexpr int kSemSessao = 303;
constexpr int kOutroEndereco = 304;
constexpr int kPesquisa = 401;
constexpr int kModelo = 501;
constexpr int kDedo = 502;
constexpr int kPessoa = 503;
constexpr int kPanico = 504;
constexpr int kInterno = 900;
} // namespace retorno

struct ConfigServico
{
    ConfigProtocolo protocolo;
    std::string versao = "0002";
    std::chrono::seconds janelaSessao{12 * 3600};
    int tentativas = 5;                 // failures in a row before the login is locked
    std::chrono::seconds bloqueio{300}; // the first lock; each further one doubles
    std::chrono::seconds bloqueioMaximo{24 * 3600};
    unsigned iteracoesReferencia = 200000; // cost of the stand-in check for an unknown login
};

// The records of a long search not sent yet, read from the database a batch at a time while the reply goes out, so
// that a search of the whole company holds its ids, not its megabytes.
class RestoPesquisa
{
public:
    RestoPesquisa(banco::Pool& pool, std::int64_t empresa, std::vector<std::int64_t> ids)
        : m_pool(pool), m_empresa(empresa), m_ids(std::move(ids))
    {
    }
    // Appends up to `quantos` more records (UTF-8), and "</dados>" after the last one.
    void Proximos(std::string& saida, std::size_t quantos);
    bool Fim() const noexcept { return m_proximo > m_ids.size(); }
    std::size_t Memoria() const noexcept { return m_ids.capacity() * sizeof(std::int64_t); }

private:
    banco::Pool& m_pool;
    std::int64_t m_empresa;
    std::vector<std::int64_t> m_ids;
    std::size_t m_proximo = 0; // past the end once "</dados>" went
};

// What one request did, for the request log: never the password nor the template.
struct ResultadoPedido
{
    std::string resposta; // UTF-8 tagged text; with `resto`, only its beginning
    std::unique_ptr<RestoPesquisa> resto;
    std::string comando;
    std::string login;
    int retorno = 0;
    std::string erroInterno; // what made a 900, for the operator of the server
    // A search that needs more than kPassosCurtos: nothing was answered; run the request again without the limit.
    bool longa = false;
};

class Servico
{
public:
    // A search reply with more records than this many bytes gives the rest through ResultadoPedido::resto.
    static constexpr std::size_t kRespostaInteira = 64 * 1024;
    // The work a request may take before it counts as long, in steps of SQLite's machine: about a scan of 1,500
    // employees (a text of one or two letters) or an indexed search that finds 1,300, some milliseconds.
    static constexpr std::uint64_t kPassosCurtos = 20000;

    using Relogio = std::function<std::chrono::steady_clock::time_point()>;

    Servico(ConfigServico config, const std::string& caminhoBanco);

    // dadosUtf8 is the text of the Dados parameter; peer the client's address. A `curto` request gives up a search
    // past kPassosCurtos and says so in ResultadoPedido::longa.
    ResultadoPedido Processa(std::string_view dadosUtf8, const std::string& peer, bool curto = false);

    // Tests move time forward through this.
    void DefineRelogio(Relogio r) { m_relogio = std::move(r); }

private:
    struct EstadoLogin
    {
        int falhas = 0;
        int emAndamento = 0;
        int bloqueios = 0;
        std::chrono::steady_clock::time_point bloqueadoAte{};
        bool sessao = false;
        std::chrono::steady_clock::time_point entrada{};
        std::string peer;
    };

    void Login(std::int64_t empresa, std::string_view payload, const std::string& peer, ResultadoPedido& r);
    bool ConfereSessao(std::int64_t empresa, const std::string& login, const std::string& peer, ResultadoPedido& r);
    void Pesquisa(std::int64_t empresa, std::string_view payload, bool curto, ResultadoPedido& r);
    void RegistraDigital(std::int64_t empresa, std::string_view payload, const std::string& peer, ResultadoPedido& r);
    void Limpa(std::chrono::steady_clock::time_point agora);

    ConfigServico m_config;
    banco::Pool m_pool;
    std::string m_hashReferencia;
    Relogio m_relogio;
    std::mutex m_mutex; // guards m_logins only; never held across a password check or a database call
    std::unordered_map<std::string, EstadoLogin> m_logins;
    std::mutex m_escrita; // serialises enrolment transactions
};

// The reply for a refusal or a plain success: "<retorno>N</retorno><mensagem>text</mensagem>".
std::string RespostaSimples(int codigo, std::string_view mensagemUtf8);
