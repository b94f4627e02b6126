// Stands in for the SOAP binding until it is part of the tree: a plain POST and the text of SincronizaReturn.
#include <httplib.h>

#include <stdexcept>

#include "uKRVServices.h"

namespace {

// Quotes stay as they are, because the text goes into element content and not into an attribute.
std::string Escapa(std::string_view s)
{
    std::string r;
    for (const char c : s) {
        switch (c) {
        case '<': r += "&lt;"; break;
        case '>': r += "&gt;"; break;
        case '&': r += "&amp;"; break;
        default: r += c;
        }
    }
    return r;
}

// A single pass from left to right decodes each entity once: "&amp;lt;" becomes "&lt;" and not
// "<".
std::string Desescapa(std::string_view s)
{
    std::string r;
    r.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            r += s[i];
            continue;
        }
        const std::size_t fim = s.find(';', i);
        const std::string_view e = s.substr(i + 1, fim - i - 1);
        // Names outside the four tested here give an apostrophe, which is how "&apos;" is covered.
        r += e == "lt" ? '<' : e == "gt" ? '>' : e == "amp" ? '&' : e == "quot" ? '"' : '\'';
        i = fim;
    }
    return r;
}

class Provisorio final : public KRVServices
{
public:
    explicit Provisorio(std::string url) : m_url(std::move(url)) {}
    ResultadoSincroniza Sincroniza(std::string_view dadosUtf8) override
    {
        const std::size_t barra = m_url.find('/', 7);
        httplib::Client cliente(m_url.substr(0, barra));
        const std::string corpo = "<Envelope><Body><Sincroniza><Dados>" + Escapa(dadosUtf8) +
                                  "</Dados></Sincroniza></Body></Envelope>";
        const auto r = cliente.Post(m_url.substr(barra), corpo, "text/xml");
        if (!r || r->status != 200) {
            throw std::runtime_error("Falha na chamada");
        }
        // The opening tag may carry attributes, so the text starts after the first '>' that
        // follows the tag name.
        const std::size_t a = r->body.find('>', r->body.find("<SincronizaReturn")) + 1;
        const std::size_t b = r->body.find("</SincronizaReturn>");
        return {ResultadoSincroniza::Tipo::Texto, Desescapa(std::string_view(r->body).substr(a, b - a))};
    }

private:
    std::string m_url;
};

} // namespace

std::unique_ptr<KRVServices> GetKRVServices(const std::string& url, const OpcoesConexao&)
{
    return std::make_unique<Provisorio>(url);
}
