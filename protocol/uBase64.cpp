/*
 * Converts bytes to padded Base64 text and back through one alphabet: the encoder indexes it
 * directly, while the decoder uses a 256-entry inverse built from it at compile time, so the two
 * directions cannot disagree. Neither function keeps state between calls.
 */
#include "uBase64.h"

#include <array>
#include <cstdint>

namespace uBase64 {
namespace {

constexpr char kAlfabeto[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> MontaInverso()
{
    std::array<std::int8_t, 256> t{};
    // -1 marks a byte outside the alphabet. '=' gets it too, so padding is refused except where
    // Decodifica tests for it before looking here.
    for (auto& v : t) {
        v = -1;
    }
    for (int i = 0; i < 64; ++i) {
        t[static_cast<unsigned char>(kAlfabeto[i])] = static_cast<std::int8_t>(i);
    }
    return t;
}
constexpr auto kInverso = MontaInverso();

} // namespace

std::string Codifica(std::string_view bytes)
{
    // The string starts full of '=', so the tail below writes only the characters that carry data:
    // 4 bytes give 8 characters, of which the last two stay as padding.
    std::string saida((bytes.size() + 2) / 3 * 4, '=');
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t inteiros = bytes.size() / 3 * 3;
    std::size_t o = 0;
    for (std::size_t i = 0; i < inteiros; i += 3) {
        const std::uint32_t v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
        saida[o++] = kAlfabeto[(v >> 18) & 63];
        saida[o++] = kAlfabeto[(v >> 12) & 63];
        saida[o++] = kAlfabeto[(v >> 6) & 63];
        saida[o++] = kAlfabeto[v & 63];
    }
    const std::size_t resto = bytes.size() - inteiros;
    if (resto > 0) {
        const std::uint32_t v = (p[inteiros] << 16) | (resto == 2 ? p[inteiros + 1] << 8 : 0);
        saida[o++] = kAlfabeto[(v >> 18) & 63];
        saida[o++] = kAlfabeto[(v >> 12) & 63];
        if (resto == 2) {
            saida[o] = kAlfabeto[(v >> 6) & 63];
        }
    }
    return saida;
}

std::optional<std::string> Decodifica(std::string_view texto)
{
    if (texto.size() % 4 != 0) {
        return std::nullopt;
    }
    std::string saida;
    saida.reserve(texto.size() / 4 * 3);
    for (std::size_t i = 0; i < texto.size(); i += 4) {
        const bool ultimo = i + 4 == texto.size();
        int v[4];
        int preenchimento = 0;
        for (int k = 0; k < 4; ++k) {
            const auto c = static_cast<unsigned char>(texto[i + k]);
            // Padding counts only in the last two places of the last group. Once a '=' has been
            // seen, an ordinary character after it, as in "QQ=A", makes the text malformed.
            if (c == '=' && ultimo && k >= 2) {
                v[k] = 0;
                ++preenchimento;
                continue;
            }
            if (preenchimento > 0 || kInverso[c] < 0) {
                return std::nullopt;
            }
            v[k] = kInverso[c];
        }
        const std::uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        saida.push_back(static_cast<char>((n >> 16) & 0xFF));
        if (preenchimento < 2) {
            saida.push_back(static_cast<char>((n >> 8) & 0xFF));
        }
        if (preenchimento < 1) {
            saida.push_back(static_cast<char>(n & 0xFF));
        }
    }
    return saida;
}

} // namespace uBase64
