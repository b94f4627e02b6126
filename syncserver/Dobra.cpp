/*
 * Folds Windows-1252 text so that spellings differing in case, accents or apostrophe style compare
 * equal, and makes values fit for the tagged reply. ParaBusca runs each byte through a table built
 * at compile time, and ChaveLogin is the same result in UTF-8. Both sides of a comparison must go
 * through the same function.
 */
#include "Dobra.h"

#include <array>

#include "Envelope.h"
#include "Texto.h"

namespace dobra {
namespace {

// Starts with each byte mapped to itself, then overrides some, so a byte not named below stays as
// it is. The ranges for o and u stop around 0xD7 and 0xF7, the multiplication and division signs.
constexpr std::array<unsigned char, 256> MontaTabela()
{
    std::array<unsigned char, 256> t{};
    for (int i = 0; i < 256; ++i) {
        t[i] = static_cast<unsigned char>(i);
    }
    for (int c = 'A'; c <= 'Z'; ++c) {
        t[c] = static_cast<unsigned char>(c - 'A' + 'a');
    }
    const auto faixa = [&t](int de, int ate, char para) {
        for (int c = de; c <= ate; ++c) {
            t[c] = static_cast<unsigned char>(para);
        }
    };
    faixa(0xC0, 0xC5, 'a');
    faixa(0xE0, 0xE5, 'a');
    faixa(0xC7, 0xC7, 'c');
    faixa(0xE7, 0xE7, 'c');
    faixa(0xC8, 0xCB, 'e');
    faixa(0xE8, 0xEB, 'e');
    faixa(0xCC, 0xCF, 'i');
    faixa(0xEC, 0xEF, 'i');
    faixa(0xD1, 0xD1, 'n');
    faixa(0xF1, 0xF1, 'n');
    faixa(0xD2, 0xD6, 'o');
    faixa(0xF2, 0xF6, 'o');
    faixa(0xD8, 0xD8, 'o');
    faixa(0xF8, 0xF8, 'o');
    faixa(0xD9, 0xDC, 'u');
    faixa(0xF9, 0xFC, 'u');
    faixa(0xDD, 0xDD, 'y');
    faixa(0xFD, 0xFD, 'y');
    faixa(0xFF, 0xFF, 'y');
    faixa(0x9F, 0x9F, 'y');
    faixa(0x8A, 0x8A, 's');
    faixa(0x9A, 0x9A, 's');
    faixa(0x8E, 0x8E, 'z');
    faixa(0x9E, 0x9E, 'z');
    // The client sends ' as ´; typed names may hold either, or the typographic quotes.
    faixa(0xB4, 0xB4, '\'');
    faixa(0x91, 0x92, '\'');
    faixa(0x60, 0x60, '\'');
    return t;
}
constexpr auto kTabela = MontaTabela();

} // namespace

// "JOSÉ" and "josé" both give "jose". The cast to unsigned char matters: where char is signed,
// accented bytes would be negative indexes.
std::string ParaBusca(std::string_view cp1252)
{
    std::string s = RemoveAcentos(cp1252);
    for (char& c : s) {
        c = static_cast<char>(kTabela[static_cast<unsigned char>(c)]);
    }
    return s;
}

// Stored logins depend on this folding: after a change to the table, keys already in the database
// may no longer be found.
std::string ChaveLogin(std::string_view cp1252)
{
    return texto::Cp1252ParaUtf8(ParaBusca(cp1252));
}

// Going byte by byte is fine for UTF-8, whose multi-byte sequences use only bytes from 0x80 up.
// "a<b&c" becomes "a‹b+c"; a replaced bracket grows from one byte to three.
std::string ValorSeguro(std::string_view utf8)
{
    std::string s;
    s.reserve(utf8.size());
    for (const char c : utf8) {
        switch (c) {
        case '<':
            s += "\xE2\x80\xB9"; // single left-pointing angle quotation mark, also in Windows-1252
            break;
        case '>':
            s += "\xE2\x80\xBA";
            break;
        case '&':
            s += '+';
            break;
        default:
            s += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
        }
    }
    return s;
}

} // namespace dobra
