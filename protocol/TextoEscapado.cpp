#include "TextoEscapado.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace escapado {
namespace {

// Characters that stand for themselves in text: printable ASCII other than '<', '&', ']' and CR, plus tab and LF.
constexpr auto kSimples = [] {
    std::array<bool, 256> t{};
    for (int c = 0x20; c < 0x80; ++c) {
        t[static_cast<std::size_t>(c)] = c != '<' && c != '&' && c != ']';
    }
    t['\t'] = t['\n'] = true;
    return t;
}();

bool CaractereXml(std::uint32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

void AcrescentaUtf8(std::string& s, std::uint32_t c)
{
    if (c < 0x80) {
        s.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        s.push_back(static_cast<char>(0xC0 | (c >> 6)));
        s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        s.push_back(static_cast<char>(0xE0 | (c >> 12)));
        s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        s.push_back(static_cast<char>(0xF0 | (c >> 18)));
        s.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The character a reference's name (between '&' and ';') stands for, if it is one of the five predefined entities
// or a character reference to an XML character.
bool Referencia(std::string_view nome, std::uint32_t& c)
{
    if (nome == "lt") {
        c = '<';
    } else if (nome == "gt") {
        c = '>';
    } else if (nome == "amp") {
        c = '&';
    } else if (nome == "quot") {
        c = '"';
    } else if (nome == "apos") {
        c = '\'';
    } else if (nome.size() >= 2 && nome[0] == '#') {
        const bool hexa = nome[1] == 'x';
        const std::string_view digitos = nome.substr(hexa ? 2 : 1);
        if (digitos.empty() || digitos.size() > 8) {
            return false;
        }
        std::uint32_t v = 0;
        for (const char d : digitos) {
            int n = -1;
            if (d >= '0' && d <= '9') {
                n = d - '0';
            } else if (hexa && d >= 'a' && d <= 'f') {
                n = d - 'a' + 10;
            } else if (hexa && d >= 'A' && d <= 'F') {
                n = d - 'A' + 10;
            }
            if (n < 0) {
                return false;
            }
            v = v * (hexa ? 16 : 10) + static_cast<std::uint32_t>(n);
        }
        if (!CaractereXml(v)) {
            return false;
        }
        c = v;
    } else {
        return false;
    }
    return true;
}

} // namespace

Parada DecodificaTexto(std::string_view entrada, std::size_t& usados, std::string& saida, std::size_t& linhas)
{
    const auto* const inicio = reinterpret_cast<const unsigned char*>(entrada.data());
    const auto* const fim = inicio + entrada.size();
    const auto* p = inicio;
    Parada parada = Parada::Fim;
    while (p < fim) {
        const auto* q = p;
        while (q < fim && kSimples[*q]) {
            linhas += *q == '\n';
            ++q;
        }
        saida.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(q - p));
        p = q;
        if (p == fim) {
            break;
        }
        const std::size_t resta = static_cast<std::size_t>(fim - p);
        if (*p == '&') {
            // The longest reference decoded here, "&#x0010FFFF;", has 12 bytes.
            const auto* pv = static_cast<const unsigned char*>(std::memchr(p, ';', std::min<std::size_t>(resta, 12)));
            std::uint32_t c = 0;
            if (pv == nullptr) {
                parada = resta < 12 ? Parada::Incompleto : Parada::Marcacao;
                break;
            }
            if (!Referencia(
                    std::string_view(reinterpret_cast<const char*>(p + 1), static_cast<std::size_t>(pv - p - 1)), c)) {
                parada = Parada::Marcacao;
                break;
            }
            AcrescentaUtf8(saida, c);
            p = pv + 1;
        } else if (*p == '\r') {
            // Line ends reach the application as a line feed.
            if (resta < 2) {
                parada = Parada::Incompleto;
                break;
            }
            saida.push_back('\n');
            p += p[1] == '\n' ? 2 : 1;
            linhas += p[-1] == '\n';
        } else if (*p == ']') {
            if (resta < 3) {
                parada = Parada::Incompleto;
                break;
            }
            if (p[1] == ']' && p[2] == '>') {
                parada = Parada::Marcacao;
                break;
            }
            saida.push_back(']');
            ++p;
        } else if (*p >= 0xC2 && *p <= 0xF4) {
            const std::size_t n = *p >= 0xF0 ? 4 : *p >= 0xE0 ? 3 : 2;
            if (resta < n) {
                parada = Parada::Incompleto;
                break;
            }
            std::uint32_t c = *p & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
            bool valido = true;
            for (std::size_t i = 1; i < n; ++i) {
                valido = valido && (p[i] & 0xC0) == 0x80;
                c = (c << 6) | (p[i] & 0x3F);
            }
            const std::uint32_t minimo = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
            if (!valido || c < minimo || !CaractereXml(c)) {
                parada = Parada::Marcacao;
                break;
            }
            saida.append(reinterpret_cast<const char*>(p), n);
            p += n;
        } else {
            // '<', control characters, bytes that start no UTF-8 sequence.
            parada = Parada::Marcacao;
            break;
        }
    }
    usados = static_cast<std::size_t>(p - inicio);
    return parada;
}

} // namespace escapado
