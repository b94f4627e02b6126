// The SOAP response reader on any body, with a status, reason phrase and content type taken from the first byte:
// it either throws std::runtime_error or gives a result, and a text result is always well-formed UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "uKRVServices.h"

namespace {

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
    try {
        const ResultadoSincroniza res = LeRespostaSoap(r, "http://127.0.0.1/x");
        if (res.tipo != ResultadoSincroniza::Tipo::Texto && !res.texto.empty()) {
            std::abort();
        }
        if (!Utf8Valido(res.texto)) {
            std::abort();
        }
    } catch (const std::runtime_error&) {
    }
    return 0;
}
