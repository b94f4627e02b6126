/*
 * Converts between Windows-1252 and UTF-8, compares and trims text, and parses 32-bit integers.
 * Both directions of conversion share one table for bytes 0x80 to 0x9F, the only range where a
 * byte and its code point can differ: encoding indexes it, decoding searches it. The two public
 * integer readers are one parser with hexadecimal switched off or on. Nothing here keeps state,
 * and bad input is reported by '?' or false, not by an exception.
 */
#include "Texto.h"

#include <array>

namespace texto {
namespace {

// Code points of Windows-1252 bytes 0x80 to 0x9F.
constexpr std::array<char16_t, 32> kAlto = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                            0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Writes one to three bytes, enough because the callers pass only Windows-1252 code points, all
// below 0x10000. The euro sign 0x20AC takes the last branch and becomes E2 82 AC.
void AcrescentaUtf8(std::string& saida, char32_t cp)
{
    if (cp < 0x80) {
        saida.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        saida.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        saida.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        saida.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        saida.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        saida.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Code points equal to their byte are returned directly and the rest are searched in the table,
// where the index gives the byte: 0x20AC is entry 0, so 0x80.
char ParaCp1252(char32_t cp) noexcept
{
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
        return static_cast<char>(cp);
    }
    for (std::size_t i = 0; i < kAlto.size(); ++i) {
        if (kAlto[i] == cp) {
            return static_cast<char>(0x80 + i);
        }
    }
    return '?';
}

// Parses sign, optional prefix and digits, in that order, so "-0x1" reads as -1 when hexadecimal
// is accepted. valor is written only on success; a caller's default survives a false. Only spaces
// are skipped in front, not tabs.
bool LeInteiroBase(std::string_view s, bool aceitaHexa, std::int32_t& valor) noexcept
{
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') {
        ++i;
    }
    bool negativo = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
        negativo = s[i] == '-';
        ++i;
    }
    int base = 10;
    if (aceitaHexa) {
        if (i < s.size() && s[i] == '$') {
            base = 16;
            ++i;
        } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
            base = 16;
            i += 2;
        }
    }
    // Refuses text with no digits: an empty string, a lone sign, or a bare "$" or "0x" prefix.
    if (i >= s.size()) {
        return false;
    }
    std::uint64_t acumulado = 0;
    // A negative decimal may reach one further than a positive one: "-2147483648" is accepted,
    // "2147483648" is not.
    const std::uint64_t limite = base == 16 ? 0xFFFFFFFFull : (negativo ? 0x80000000ull : 0x7FFFFFFFull);
    for (; i < s.size(); ++i) {
        const char c = s[i];
        int digito;
        if (c >= '0' && c <= '9') {
            digito = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digito = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digito = c - 'A' + 10;
        } else {
            return false;
        }
        acumulado = acumulado * static_cast<unsigned>(base) + static_cast<unsigned>(digito);
        // Tested after each digit, so the 64-bit accumulator cannot overflow however long the text
        // is.
        if (acumulado > limite) {
            return false;
        }
    }
    // Hexadecimal values fill 32 bits and wrap to negative, as the settings of the Windows client did.
    const auto bits = static_cast<std::uint32_t>(negativo ? (0 - acumulado) : acumulado);
    valor = static_cast<std::int32_t>(bits);
    return true;
}

} // namespace

char16_t CodigoDe(unsigned char cp1252) noexcept
{
    return (cp1252 >= 0x80 && cp1252 < 0xA0) ? kAlto[cp1252 - 0x80] : cp1252;
}

std::string Cp1252ParaUtf8(std::string_view cp1252)
{
    std::string saida;
    saida.reserve(cp1252.size() + cp1252.size() / 8);
    std::size_t i = 0;
    while (i < cp1252.size()) {
        // Runs of ASCII, most of every envelope, are copied whole.
        std::size_t fim = i;
        while (fim < cp1252.size() && static_cast<unsigned char>(cp1252[fim]) < 0x80) {
            ++fim;
        }
        saida.append(cp1252.data() + i, fim - i);
        if (fim == cp1252.size()) {
            break;
        }
        const auto b = static_cast<unsigned char>(cp1252[fim]);
        i = fim + 1;
        // The run stopped here, so b is at least 0x80 and the table index cannot go below zero.
        // From 0xA0 up the byte is its own code point: 0xE7 becomes C3 A7.
        if (b < 0xA0) {
            AcrescentaUtf8(saida, kAlto[b - 0x80]);
        } else {
            AcrescentaUtf8(saida, b);
        }
    }
    return saida;
}

std::string Utf8ParaCp1252(std::string_view utf8)
{
    std::string saida;
    // Each pass writes one byte and consumes at least one, so the result never outgrows this.
    saida.reserve(utf8.size());
    std::size_t i = 0;
    const std::size_t n = utf8.size();
    while (i < n) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            saida.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        int extra;
        char32_t cp;
        // The lead byte gives the number of continuation bytes and the top bits of the code point.
        // Stray continuation bytes, C0, C1 and F5 upwards fit no range and give one '?' each.
        if (b >= 0xC2 && b <= 0xDF) {
            extra = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
            cp = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3;
            cp = b & 0x07;
        } else {
            saida.push_back('?');
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool valido = true;
        for (int k = 0; k < extra; ++k, ++j) {
            if (j >= n || (static_cast<unsigned char>(utf8[j]) & 0xC0) != 0x80) {
                valido = false;
                break;
            }
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[j]) & 0x3F);
        }
        if (!valido) {
            saida.push_back('?');
            // Resumes at the byte that broke the sequence, without swallowing it: E2 82 41 gives
            // "?A".
            i = j > i + 1 ? j : i + 1;
            continue;
        }
        saida.push_back(ParaCp1252(cp));
        i = j;
    }
    return saida;
}

// Accented letters are compared as plain bytes, so 0xC7 and 0xE7, the two cases of one letter,
// count as different.
bool IgualSemCaixaAscii(std::string_view a, std::string_view b) noexcept
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (MinusculaAscii(a[i]) != MinusculaAscii(b[i])) {
            return false;
        }
    }
    return true;
}

// The result is a view into the caller's text and must not outlive it. The unsigned casts matter:
// with a signed char, accented letters would be negative and be trimmed as blanks.
std::string_view Apara(std::string_view s) noexcept
{
    std::size_t ini = 0;
    std::size_t fim = s.size();
    while (ini < fim && static_cast<unsigned char>(s[ini]) <= 0x20) {
        ++ini;
    }
    while (fim > ini && static_cast<unsigned char>(s[fim - 1]) <= 0x20) {
        --fim;
    }
    return s.substr(ini, fim - ini);
}

bool LeInteiro32(std::string_view s, std::int32_t& valor) noexcept
{
    return LeInteiroBase(s, false, valor);
}

bool LeInteiro32ComHexa(std::string_view s, std::int32_t& valor) noexcept
{
    return LeInteiroBase(s, true, valor);
}

} // namespace texto
