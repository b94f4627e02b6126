/*
 * Replaces accented Windows-1252 letters with plain ones through a 256-entry table built at
 * compile time, one byte in and one byte out.
 */
#include <array>

#include "Envelope.h"

// Kept apart from the digest so that the folding builds without the crypto library.
namespace {

constexpr std::array<unsigned char, 256> MontaDobras()
{
    std::array<unsigned char, 256> t{};
    for (int i = 0; i < 256; ++i) {
        // Every byte first maps to itself, so those not listed below pass unchanged.
        t[i] = static_cast<unsigned char>(i);
    }
    // "àâêôûãõáéíóúçüÀÂÊÔÛÃÕÁÉÍÓÚÇÜ'" -> "aaeouaoaeioucuAAEOUAOAEIOUCU´", in Windows-1252.
    constexpr unsigned char de[] = {0xE0, 0xE2, 0xEA, 0xF4, 0xFB, 0xE3, 0xF5, 0xE1, 0xE9, 0xED,
                                    0xF3, 0xFA, 0xE7, 0xFC, 0xC0, 0xC2, 0xCA, 0xD4, 0xDB, 0xC3,
                                    0xD5, 0xC1, 0xC9, 0xCD, 0xD3, 0xDA, 0xC7, 0xDC, 0x27};
    constexpr char para[] = "aaeouaoaeioucuAAEOUAOAEIOUCU\xB4";
    for (std::size_t i = 0; i < sizeof de; ++i) {
        t[de[i]] = static_cast<unsigned char>(para[i]);
    }
    return t;
}
constexpr auto kDobras = MontaDobras();

} // namespace

std::string RemoveAcentos(std::string_view texto)
{
    std::string saida(texto);
    for (char& c : saida) {
        // Where char is signed, 0xE7 would be a negative index; the cast makes it 231, whose entry
        // is 'c'.
        c = static_cast<char>(kDobras[static_cast<unsigned char>(c)]);
    }
    return saida;
}
