#include "uKRVServices.h"

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>

#include "Texto.h"
#include "Transporte.h"

namespace {

// ---------------------------------------------------------------------------------------------------------------
// The request

constexpr std::string_view kAntesDosDados =
    "<?xml version=\"1.0\"?>"
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\">"
    "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
    "<NS1:Sincroniza xmlns:NS1=\"http://DefaultNamespace\">"
    "<Dados xsi:type=\"xsd:string\">";
constexpr std::string_view kDepoisDosDados = "</Dados></NS1:Sincroniza></SOAP-ENV:Body></SOAP-ENV:Envelope>";

// The escape of each byte of the text, if it needs one. A raw carriage return would reach the server as a line feed.
constexpr std::array<std::string_view, 256> kEscapes = [] {
    std::array<std::string_view, 256> t{};
    t['&'] = "&amp;";
    t['<'] = "&lt;";
    t['>'] = "&gt;";
    t['\r'] = "&#13;";
    return t;
}();

// The bytes an escape adds beyond the one it replaces: 4 for '&', since "&amp;" is 5 long, 3 for
// '<', and 0 for a byte that is copied as it is.
constexpr std::array<unsigned char, 256> kAcrescimos = [] {
    std::array<unsigned char, 256> t{};
    for (std::size_t i = 0; i < t.size(); ++i) {
        t[i] = static_cast<unsigned char>(kEscapes[i].empty() ? 0 : kEscapes[i].size() - 1);
    }
    return t;
}();

} // namespace

std::string MontaRequisicaoSoap(std::string_view dadosUtf8)
{
    // Sized exactly first, then written in place, run by run: the envelope's tags make every request escape dozens
    // of bytes.
    const char* p = dadosUtf8.data();
    const char* const fim = p + dadosUtf8.size();
    // The cast keeps UTF-8 bytes above 127 from becoming negative indexes where char is signed.
    const auto acrescimo = [](char c) { return kAcrescimos[static_cast<unsigned char>(c)]; };
    // The copies below check no bounds, so this sum must match what they write: "a<b" takes 3 + 3
    // = 6 bytes between the two envelope parts.
    std::size_t tamanho = kAntesDosDados.size() + dadosUtf8.size() + kDepoisDosDados.size();
    for (const char* q = p; q != fim; ++q) {
        tamanho += acrescimo(*q);
    }
    std::string r(tamanho, '\0');
    char* o = std::copy(kAntesDosDados.begin(), kAntesDosDados.end(), r.data());
    while (p != fim) {
        const char* q = p;
        while (q != fim && acrescimo(*q) == 0) {
            ++q;
        }
        o = std::copy(p, q, o);
        if (q == fim) {
            break;
        }
        const std::string_view e = kEscapes[static_cast<unsigned char>(*q)];
        o = std::copy(e.begin(), e.end(), o);
        // Steps over the escaped byte. The next run may be empty, as between the two characters of
        // "<<".
        p = q + 1;
    }
    std::copy(kDepoisDosDados.begin(), kDepoisDosDados.end(), o);
    return r;
}

namespace {

bool SchemeSuportado(std::string_view url)
{
    const std::size_t fim = url.find("://");
    if (fim == std::string_view::npos || fim == 0) {
        return false;
    }
    const std::string_view scheme = url.substr(0, fim);
    if (!texto::IgualSemCaixaAscii(scheme, "http") && !texto::IgualSemCaixaAscii(scheme, "https")) {
        return false;
    }
    // A host must follow.
    const std::string_view resto = url.substr(fim + 3);
    return !resto.empty() && resto.front() != '/' && resto.front() != '?' && resto.front() != '#';
}

class ProxyKRV final : public KRVServices
{
public:
    ProxyKRV(std::string url, const OpcoesConexao& opcoes) : m_url(std::move(url)), m_opcoes(opcoes) {}

    using KRVServices::Sincroniza;

    ResultadoSincroniza Sincroniza(std::string_view dadosUtf8, AcompanhaResultado* acompanha) override
    {
        if (m_url.empty()) {
            throw std::runtime_error("Nenhuma URL foi definida para o serviço");
        }
        const std::string corpo = MontaRequisicaoSoap(dadosUtf8);
        // The body is read while it arrives, unless its head already says it will not be read at all. A failure of
        // the transfer still comes first, as if the whole body had been awaited.
        LeitorRespostaSoap leitor(acompanha);
        enum class Corpo { Novo, Lido, Ignorado } corpoEstado = Corpo::Novo;
        const RespostaHttp cabecalho =
            transporte::Posta(m_url, corpo, m_opcoes, [&](const RespostaHttp& cab, std::string_view pedaco) {
                if (corpoEstado == Corpo::Novo) {
                    corpoEstado = RecusaCabecalho(cab, m_url) ? Corpo::Ignorado : Corpo::Lido;
                    // Only an announced length is room worth taking at once: a reply of unknown length (chunked)
                    // grows with what arrives, however high the cap.
                    leitor.TamanhoPrevisto(cab.tamanho ? *cab.tamanho : 0);
                }
                if (corpoEstado == Corpo::Lido) {
                    leitor.Alimenta(pedaco);
                }
            });
        if (auto recusa = RecusaCabecalho(cabecalho, m_url)) {
            throw std::runtime_error(*recusa);
        }
        return leitor.Termina();
    }

private:
    std::string m_url;
    OpcoesConexao m_opcoes;
};

} // namespace

std::unique_ptr<KRVServices> GetKRVServices(const std::string& url, const OpcoesConexao& opcoes)
{
    if (!url.empty() && !SchemeSuportado(url)) {
        throw std::runtime_error("Invalid url '" + url + "' - only supports 'http' and 'https' schemes");
    }
    return std::make_unique<ProxyKRV>(url, opcoes);
}
