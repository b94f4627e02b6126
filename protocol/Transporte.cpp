#include "Transporte.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <curl/curl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

#include "Texto.h"

namespace transporte {
namespace {

// The owner of one easy handle.
class CurlEasy
{
public:
    CurlEasy() : m_h(curl_easy_init())
    {
        if (m_h == nullptr) {
            throw std::runtime_error("curl_easy_init failed");
        }
    }
    ~CurlEasy()
    {
        if (m_h != nullptr) {
            curl_easy_cleanup(m_h);
        }
    }
    CurlEasy(CurlEasy&& o) noexcept : m_h(std::exchange(o.m_h, nullptr)) {}
    CurlEasy& operator=(CurlEasy&& o) noexcept
    {
        if (this != &o) {
            if (m_h != nullptr) {
                curl_easy_cleanup(m_h);
            }
            m_h = std::exchange(o.m_h, nullptr);
        }
        return *this;
    }
    CurlEasy(const CurlEasy&) = delete;
    CurlEasy& operator=(const CurlEasy&) = delete;

    CURL* get() const noexcept { return m_h; }

private:
    CURL* m_h;
};

struct LiberaLista
{
    void operator()(curl_slist* l) const noexcept { curl_slist_free_all(l); }
};
using ListaPtr = std::unique_ptr<curl_slist, LiberaLista>;

using Relogio = std::chrono::steady_clock;

struct Recepcao
{
    RespostaHttp resposta;
    CURL* h = nullptr;
    const RecebeCorpo* recebe = nullptr;
    std::size_t corpo = 0; // body bytes received
    bool corpoIniciado = false;
    std::size_t limite = 0;
    bool excedeu = false;
    bool semMemoria = false;
    curl_off_t anunciado = -1; // Content-Length of the final reply, when given

    // Stall watch: any byte sent or received, head included, counts as movement.
    std::chrono::seconds parado{0};
    std::uint64_t recebidos = 0;
    curl_off_t enviadosVistos = -1;
    std::uint64_t recebidosVistos = 0;
    Relogio::time_point ultimoMovimento = Relogio::now();
    bool parou = false;
};

std::string_view SemBrancos(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
        s.remove_suffix(1);
    }
    return s;
}

std::size_t CabecalhoCorpo(char* dados, std::size_t tamanho, std::size_t n, void* usuario)
{
    auto& rec = *static_cast<Recepcao*>(usuario);
    const std::string_view linha(dados, tamanho * n);
    rec.recebidos += linha.size();
    if (linha.size() >= 5 && linha.substr(0, 5) == "HTTP/") {
        // A new status line: an interim 1xx reply came before, or this is the first; only the last one counts.
        rec.resposta.textoStatus.reset();
        rec.resposta.contentType.reset();
        rec.anunciado = -1;
        const std::size_t esp1 = linha.find(' ');
        if (esp1 != std::string_view::npos) {
            const std::size_t esp2 = linha.find(' ', esp1 + 1);
            if (esp2 != std::string_view::npos) {
                const std::string_view razao = SemBrancos(linha.substr(esp2 + 1));
                if (!razao.empty()) {
                    rec.resposta.textoStatus = std::string(razao);
                }
            }
        }
        return tamanho * n;
    }
    const std::size_t doisPontos = linha.find(':');
    if (doisPontos != std::string_view::npos &&
        texto::IgualSemCaixaAscii(linha.substr(0, doisPontos), "Content-Type")) {
        rec.resposta.contentType = std::string(SemBrancos(linha.substr(doisPontos + 1)));
    } else if (doisPontos != std::string_view::npos &&
               texto::IgualSemCaixaAscii(linha.substr(0, doisPontos), "Content-Length")) {
        const std::string valor(SemBrancos(linha.substr(doisPontos + 1)));
        char* fim = nullptr;
        const long long v = std::strtoll(valor.c_str(), &fim, 10);
        rec.anunciado = (fim != valor.c_str() && *fim == '\0' && v >= 0) ? v : -1;
        if (rec.anunciado > 0 && static_cast<std::uint64_t>(rec.anunciado) > rec.limite) {
            // Announced over the cap: no need to receive any of it. Interim replies carry no length.
            rec.excedeu = true;
            return 0;
        }
    }
    return tamanho * n;
}

// Nothing may be thrown through libcurl's C frames: returning a short count aborts the transfer instead.
std::size_t Cabecalho(char* dados, std::size_t tamanho, std::size_t n, void* usuario) noexcept
{
    try {
        return CabecalhoCorpo(dados, tamanho, n, usuario);
    } catch (...) {
        static_cast<Recepcao*>(usuario)->semMemoria = true;
        return 0;
    }
}

std::size_t EscritaCorpo(char* dados, std::size_t tamanho, std::size_t n, void* usuario)
{
    auto& rec = *static_cast<Recepcao*>(usuario);
    const std::size_t total = tamanho * n;
    if (total > rec.limite - rec.corpo) {
        rec.excedeu = true;
        return 0; // anything other than total aborts the transfer
    }
    if (!rec.corpoIniciado) {
        // The head is complete once the body starts.
        rec.corpoIniciado = true;
        curl_easy_getinfo(rec.h, CURLINFO_RESPONSE_CODE, &rec.resposta.status);
        if (rec.anunciado >= 0) {
            rec.resposta.tamanho = static_cast<std::size_t>(rec.anunciado);
        }
    }
    rec.corpo += total;
    rec.recebidos += total;
    (*rec.recebe)(rec.resposta, std::string_view(dados, total));
    return total;
}

std::size_t Escrita(char* dados, std::size_t tamanho, std::size_t n, void* usuario) noexcept
{
    try {
        return EscritaCorpo(dados, tamanho, n, usuario);
    } catch (...) {
        static_cast<Recepcao*>(usuario)->semMemoria = true;
        return 0;
    }
}

// curl's own low-speed check averages over several seconds, so a server that falls silent right after the request
// would be noticed seconds late; this looks at the last byte instead. curl calls it about once a second when idle.
int Progresso(void* usuario, curl_off_t, curl_off_t, curl_off_t, curl_off_t enviados) noexcept
{
    auto& rec = *static_cast<Recepcao*>(usuario);
    const auto agora = Relogio::now();
    if (enviados != rec.enviadosVistos || rec.recebidos != rec.recebidosVistos) {
        rec.enviadosVistos = enviados;
        rec.recebidosVistos = rec.recebidos;
        rec.ultimoMovimento = agora;
        return 0;
    }
    if (agora - rec.ultimoMovimento >= rec.parado) {
        rec.parou = true;
        return 1;
    }
    return 0;
}

std::runtime_error Falha(std::string_view descricao, const std::string& url)
{
    return std::runtime_error(std::string(descricao) + " - URL:" + url + " - SOAPAction:\"\"");
}

template <typename T> void Define(CURL* h, CURLoption opcao, T valor)
{
    if (const CURLcode c = curl_easy_setopt(h, opcao, valor); c != CURLE_OK) {
        throw std::runtime_error(std::string("curl_easy_setopt: ") + curl_easy_strerror(c));
    }
}

} // namespace

void IniciaGlobal()
{
    static std::once_flag feito;
    std::call_once(feito, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            throw std::runtime_error("curl_global_init failed");
        }
    });
}

namespace {

// One easy handle per thread is kept between calls: creating one costs more than a short command. Only a handle
// whose transfer ended well is kept, reset to its defaults; nothing of a call reaches the next one, since the
// connection is closed after every transfer and no name or TLS session is remembered.
thread_local std::optional<CurlEasy> t_guardado;

CurlEasy TomaEasy()
{
    if (t_guardado) {
        CurlEasy easy = std::move(*t_guardado);
        t_guardado.reset();
        return easy;
    }
    return CurlEasy();
}

} // namespace

RespostaHttp Posta(const std::string& url, std::string_view corpo, const OpcoesConexao& opcoes,
                   const RecebeCorpo& recebe)
{
    IniciaGlobal();
    CurlEasy easy = TomaEasy();
    CURL* h = easy.get();

    ListaPtr cabecalhos;
    for (const char* c : {"SOAPAction: \"\"", "Content-Type: text/xml", "Accept:", "Expect:"}) {
        curl_slist* nova = curl_slist_append(cabecalhos.get(), c);
        if (nova == nullptr) {
            throw std::bad_alloc();
        }
        cabecalhos.release();
        cabecalhos.reset(nova);
    }

    Recepcao rec;
    rec.h = h;
    rec.recebe = &recebe;
    rec.limite = opcoes.limiteResposta;
    char erro[CURL_ERROR_SIZE] = {};

    Define(h, CURLOPT_ERRORBUFFER, erro);
    Define(h, CURLOPT_URL, url.c_str());
    Define(h, CURLOPT_PROTOCOLS_STR, "http,https");
    Define(h, CURLOPT_NOSIGNAL, 1L);
    Define(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    Define(h, CURLOPT_POST, 1L);
    Define(h, CURLOPT_POSTFIELDS, corpo.empty() ? "" : corpo.data());
    Define(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(corpo.size()));
    Define(h, CURLOPT_HTTPHEADER, cabecalhos.get());
    Define(h, CURLOPT_USERAGENT, "Biometria/1.0");
    Define(h, CURLOPT_FOLLOWLOCATION, 0L);
    Define(h, CURLOPT_FORBID_REUSE, 1L);
    Define(h, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
    Define(h, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    Define(h, CURLOPT_CONNECTTIMEOUT, opcoes.segundosConexao);
    // A server that stops sending for this long ends the call.
    rec.parado = std::chrono::seconds(opcoes.segundosParado);
    // So does one that keeps the line busy without getting anywhere: a trickled reply, or interim replies sent
    // forever, which curl does not count as transferred. A slow but steady reply stays above the floor.
    Define(h, CURLOPT_LOW_SPEED_LIMIT, opcoes.velocidadeMinima);
    Define(h, CURLOPT_LOW_SPEED_TIME, opcoes.segundosParado);
    Define(h, CURLOPT_NOPROGRESS, 0L);
    Define(h, CURLOPT_XFERINFOFUNCTION, Progresso);
    Define(h, CURLOPT_XFERINFODATA, &rec);
    Define(h, CURLOPT_HEADERFUNCTION, Cabecalho);
    Define(h, CURLOPT_HEADERDATA, &rec);
    Define(h, CURLOPT_WRITEFUNCTION, Escrita);
    Define(h, CURLOPT_WRITEDATA, &rec);

    const CURLcode c = curl_easy_perform(h);
    if (c != CURLE_OK) {
        if (rec.parou) {
            throw Falha("Nenhum dado do servidor em " + std::to_string(opcoes.segundosParado) + " s", url);
        }
        if (rec.semMemoria) {
            throw Falha("Memória insuficiente para receber a resposta", url);
        }
        if (rec.excedeu) {
            throw Falha("Resposta maior que o limite de " + std::to_string(rec.limite) + " bytes", url);
        }
        throw Falha(erro[0] != '\0' ? std::string_view(erro) : std::string_view(curl_easy_strerror(c)), url);
    }
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &rec.resposta.status);
    if (rec.anunciado >= 0) {
        rec.resposta.tamanho = static_cast<std::size_t>(rec.anunciado);
    }
    // Reset now: the handle must not keep pointers into this call.
    curl_easy_reset(h);
    t_guardado = std::move(easy);
    return std::move(rec.resposta);
}

} // namespace transporte
