/*
 * Makes synthetic fingerprint templates and reads the finger number back from them. A template is
 * an 8-byte header, with the finger in byte 5 and the point count in bytes 6 and 7, followed by 4
 * bytes per point. MinuciasDoDedo gives a finger's fixed points, from which GeraTemplate drops,
 * shifts and adds a few for each read; DedoDoTemplate looks at the header alone.
 */
#include "TemplateDigital.h"

#include <algorithm>
#include <random>

namespace simulador {

namespace {

struct Minucia
{
    int x, y, angulo, tipo;
};

std::vector<Minucia> MinuciasDoDedo(int dedo)
{
    std::minstd_rand g(static_cast<unsigned>(dedo) * 7919u + 17u);
    std::uniform_int_distribution<int> n(62, 78), pos(8, 247), ang(0, 255), tipo(0, 1);
    std::vector<Minucia> m(static_cast<std::size_t>(n(g)));
    for (auto& x : m) {
        x = {pos(g), pos(g), ang(g), tipo(g)};
    }
    return m;
}

} // namespace

std::vector<unsigned char> GeraTemplate(int dedo, unsigned leitura, std::optional<int> tamanho)
{
    std::minstd_rand g(leitura * 104729u + static_cast<unsigned>(dedo) + 1u);
    std::uniform_int_distribution<int> desvio(-2, 2), sorte(0, 99), pos(8, 247), ang(0, 255);
    std::vector<Minucia> m;
    for (Minucia x : MinuciasDoDedo(dedo)) {
        if (sorte(g) < 8) {
            continue;
        }
        x.x = std::clamp(x.x + desvio(g), 0, 255);
        x.y = std::clamp(x.y + desvio(g), 0, 255);
        // The angle is circular, so it wraps where the coordinates are clamped: 1 - 2 becomes 255.
        x.angulo = (x.angulo + desvio(g) + 256) % 256;
        m.push_back(x);
    }
    for (int extra = sorte(g) % 6; extra > 0; --extra) {
        m.push_back({pos(g), pos(g), ang(g), 0});
    }
    std::vector<unsigned char> t{'K', 'R', 'V', 'T', 1, static_cast<unsigned char>(dedo), 0, 0};
    for (const Minucia& x : m) {
        t.insert(t.end(), {static_cast<unsigned char>(x.x), static_cast<unsigned char>(x.y),
                           static_cast<unsigned char>(x.angulo), static_cast<unsigned char>(x.tipo)});
    }
    if (tamanho) {
        t.resize(static_cast<std::size_t>(std::clamp(*tamanho, 8, 1024)), 0);
    }
    // Counted from the final length, after any cut or zero filling: 100 bytes give (100 - 8) / 4 =
    // 23 points. The lower clamp of 8 keeps the subtraction from wrapping.
    const std::size_t n = (t.size() - 8) / 4;
    t[6] = static_cast<unsigned char>(n & 0xFF);
    t[7] = static_cast<unsigned char>(n >> 8);
    return t;
}

int DedoDoTemplate(const unsigned char* bytes, int tamanho)
{
    if (bytes == nullptr || tamanho < 8 || bytes[0] != 'K' || bytes[1] != 'R' || bytes[2] != 'V' || bytes[3] != 'T') {
        return -1;
    }
    return bytes[5];
}

} // namespace simulador
