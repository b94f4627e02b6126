// The SOAP response reader on any body, with a status, reason phrase and content type taken from the first byte:
// it either throws std::runtime_error or gives a result, and a text result is always well-formed UTF-8. The body
// fed in pieces of 1, 7 and 4096 bytes, and in two pieces cut at every point, gives what a whole-body libxml2 parse
// of it gives (the same verdict, the same result), and the follower only ever sees the text grow into the result.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "LeituraInteira.h"
#include "uKRVServices.h"

namespace {

// Checks that the text it is shown only grows, and keeps the last view.
class Seguidor final : public AcompanhaResultado
{
public:
    // Each view must start with all the text shown before it; a shortened or altered one aborts
    // the run.
    void Cresceu(std::string_view texto) override
    {
        if (texto.substr(0, visto.size()) != visto || texto.size() < visto.size()) {
            std::abort();
        }
        // Keeps a copy, so the next comparison doesn't depend on the buffer behind this view.
        visto.assign(texto);
    }
    // Forgets the text seen, so what comes after a restart need not extend what came before.
    void Recomeca() override { visto.clear(); }

    std::string visto;
};

struct Desfecho
{
    bool falhou = false;
    ResultadoSincroniza resultado;

    // Two failures compare equal whatever their messages, since the exception text isn't kept and
    // the result stays at its defaults.
    bool operator==(const Desfecho& o) const
    {
        return falhou == o.falhou && resultado.tipo == o.resultado.tipo && resultado.texto == o.resultado.texto;
    }
};

// The body in pieces of that size, or, with corte, in two pieces cut there.
Desfecho EmPedacos(const RespostaHttp& r, std::size_t pedaco, std::size_t corte = 0)
{
    Desfecho d;
    if (RecusaCabecalho(r, "http://127.0.0.1/x")) {
        d.falhou = true;
        return d;
    }
    Seguidor seguidor;
    try {
        LeitorRespostaSoap leitor(&seguidor);
        leitor.TamanhoPrevisto(r.corpo.size());
        const std::string_view corpo(r.corpo);
        if (corte > 0) {
            leitor.Alimenta(corpo.substr(0, corte));
            leitor.Alimenta(corpo.substr(corte));
        } else {
            for (std::size_t i = 0; i < corpo.size(); i += pedaco) {
                leitor.Alimenta(corpo.substr(i, pedaco));
            }
        }
        d.resultado = leitor.Termina();
    } catch (const std::runtime_error&) {
        d.falhou = true;
    }
    const bool texto = !d.falhou && d.resultado.tipo == ResultadoSincroniza::Tipo::Texto;
    if (texto ? d.resultado.texto.compare(0, seguidor.visto.size(), seguidor.visto) != 0 : !seguidor.visto.empty()) {
        std::abort();
    }
    return d;
}

bool Utf8Valido(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        std::uint32_t v = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1;
            v = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
            v = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3;
            v = c & 0x07;
        } else {
            return false;
        }
        // The last continuation byte sits at i + n, so a lone C3 at the end (n = 1) is rejected
        // before reading past the view.
        if (i + n >= s.size()) {
            return false;
        }
        for (std::size_t k = 1; k <= n; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) {
                return false;
            }
            v = (v << 6) | (d & 0x3F);
        }
        // Rejects overlong forms, surrogates and values past the Unicode range: C0 80 decodes to
        // 0, under the 0x80 minimum for two bytes, and ED A0 80 to 0xD800.
        const std::uint32_t minimo = n == 1 ? 0x80 : n == 2 ? 0x800 : 0x10000;
        if (v < minimo || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
            return false;
        }
        i += n + 1;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho)
{
    if (tamanho == 0) {
        return 0;
    }
    static constexpr long kStatus[] = {200, 500, 302, 404};
    static constexpr const char* kTipos[] = {nullptr,
                                             "text/xml; charset=utf-8",
                                             "text/xml; charset=ISO-8859-1",
                                             "application/soap+xml",
                                             "text/html",
                                             "TEXT/PLAIN",
                                             "",
                                             "text/xml"};
    const unsigned escolha = dados[0];
    RespostaHttp r;
    r.status = kStatus[escolha & 3];
    if (escolha & 4) {
        r.textoStatus = (escolha & 8) ? "" : "Found";
    }
    if (const char* tipo = kTipos[(escolha >> 4) & 7]) {
        r.contentType = tipo;
    }
    r.corpo.assign(reinterpret_cast<const char*>(dados) + 1, tamanho - 1);
    Desfecho inteiro;
    try {
        inteiro.resultado = LeRespostaSoap(r, "http://127.0.0.1/x");
        if (inteiro.resultado.tipo != ResultadoSincroniza::Tipo::Texto && !inteiro.resultado.texto.empty()) {
            std::abort();
        }
        if (!Utf8Valido(inteiro.resultado.texto)) {
            std::abort();
        }
    } catch (const std::runtime_error&) {
        inteiro.falhou = true;
    }
    if (!RecusaCabecalho(r, "http://127.0.0.1/x")) {
        const apoio::LeituraInteira referencia = apoio::LeInteira(r.corpo);
        Desfecho esperado;
        esperado.falhou = referencia.falhou;
        if (!esperado.falhou) {
            esperado.resultado = referencia.resultado;
        }
        if (!(inteiro == esperado)) {
            std::abort();
        }
    }
    for (const std::size_t pedaco : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
        if (!(EmPedacos(r, pedaco) == inteiro)) {
            std::abort();
        }
    }
    for (std::size_t corte = 1; corte < r.corpo.size(); ++corte) {
        if (!(EmPedacos(r, 0, corte) == inteiro)) {
            std::abort();
        }
    }
    return 0;
}
