/*
 * Draws a synthetic fingerprint pixel by pixel and returns it as a complete BMP held in a string.
 * DesenhoDoDedo derives the lasting features from the finger number, GeraBmp adds the variations
 * of one read from a second generator, and Fase turns a position into a ridge phase whose cosine
 * becomes ink. Both generators are seeded from the arguments alone, so a build repeats the same
 * image for the same arguments. The order of the random draws is part of that: adding or moving
 * one changes the values after it.
 */
#include "ImagemDigital.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace simulador {

namespace {

constexpr double Pi = 3.14159265358979323846;

void Poe16(std::string& s, std::uint16_t v)
{
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
}

// Low byte first whatever the machine's own order, as BMP fields require: 1078 is written as 36 04
// 00 00 in hexadecimal.
void Poe32(std::string& s, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
}

enum class Padrao { Verticilo, PresilhaEsquerda, PresilhaDireita, Arco };

struct Desenho
{
    Padrao padrao;
    double nucleoX, nucleoY; // the core, in pixels
    double periodo;          // ridge spacing
    double giro;             // radians
    double ondaAmp, ondaFreq;
};

Desenho DesenhoDoDedo(int dedo)
{
    std::minstd_rand g(static_cast<unsigned>(dedo) * 31337u + 5u);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    static constexpr Padrao padroes[] = {Padrao::PresilhaDireita,
                                         Padrao::Verticilo,
                                         Padrao::PresilhaEsquerda,
                                         Padrao::Verticilo,
                                         Padrao::PresilhaDireita,
                                         Padrao::PresilhaEsquerda,
                                         Padrao::Arco,
                                         Padrao::Verticilo,
                                         Padrao::PresilhaEsquerda,
                                         Padrao::PresilhaDireita};
    Desenho d;
    // The cast to unsigned keeps the index inside the table even for a negative finger. Patterns
    // repeat every ten fingers: 3 and 13 share one, but their seeds differ.
    d.padrao = padroes[static_cast<unsigned>(dedo) % 10];
    // Puts the core at most 20 pixels from the middle column, between 108 and 148 for a width of
    // 256.
    d.nucleoX = LarguraImagem / 2.0 + (u(g) - 0.5) * 40;
    d.nucleoY = AlturaImagem * 0.45 + (u(g) - 0.5) * 40;
    d.periodo = 8.5 + u(g) * 2.0;
    d.giro = (u(g) - 0.5) * 0.35;
    d.ondaAmp = 2.0 + u(g) * 3.0;
    d.ondaFreq = 0.02 + u(g) * 0.02;
    return d;
}

// The ridge phase at (u, v) relative to the core, v growing downwards, in pixels.
double Fase(const Desenho& d, double u, double v)
{
    // The 1.1 flattens the rings: r = 110 is reached 110 pixels sideways but 100 pixels up or
    // down.
    const double r = std::hypot(u, v * 1.1);
    // Ridges are lines of equal phase. GeraBmp divides the phase by periodo, so a rise of one
    // periodo leads to the next ridge.
    switch (d.padrao) {
    case Padrao::Verticilo:
        // One turn around the core adds exactly one periodo, which makes the rings a spiral; where
        // atan2 jumps from Pi to -Pi the cosine sees a whole cycle, so no seam shows.
        return r + d.periodo * 0.5 * std::atan2(v, u) / Pi;
    case Padrao::Arco:
        return -v + 45.0 * std::exp(-(u * u) / (2.0 * 70.0 * 70.0)) - 0.15 * u * u / 70.0;
    case Padrao::PresilhaEsquerda:
    case Padrao::PresilhaDireita: {
        // Mirrors the slant of the legs. At v = 60 their middle has moved 0.55 * 3600 / 120 = 16.5
        // pixels to that side.
        const double lado = d.padrao == Padrao::PresilhaEsquerda ? -1.0 : 1.0;
        if (v < 0) {
            // Above the core the recurving ridges flatten into arches towards the tip.
            const double alto = std::min(1.0, (v * v) / (120.0 * 120.0));
            // The arch term reaches its full share of 35% at 120 pixels above the core; at 60
            // pixels it has a quarter of that, since (60 / 120) squared is 0.25.
            return r * (1.0 - alto * 0.35) + alto * 0.35 * (-v + 0.2 * std::abs(u));
        }
        // Below the core the legs of the loop slant away to one side and fade into the base's flat ridges.
        // Every blend grows with the square of the distance from the core, so the ridges bend without a kink.
        const double uu = u - lado * 0.55 * v * v / (v + 60.0);
        const double baixo = std::min(1.0, (v * v) / (140.0 * 140.0));
        return std::abs(uu) * (1.0 - baixo) + baixo * (std::abs(uu) * 0.3 + v * 0.9);
    }
    }
    return r;
}

} // namespace

std::string GeraBmp(int dedo, unsigned leitura, int qualidade, bool vazia)
{
    const Desenho d = DesenhoDoDedo(dedo);
    std::minstd_rand g(leitura * 2654435761u + static_cast<unsigned>(dedo));
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::normal_distribution<double> ruido(0.0, 9.0);
    // Where and how hard this read pressed.
    const double dx = (u(g) - 0.5) * 16;
    const double dy = (u(g) - 0.5) * 16;
    const double giro = d.giro + (u(g) - 0.5) * 0.12;
    // Quality acts only through this threshold, so 79 and 10 draw the same faint print. Both cases
    // make the same number of random draws, which leaves the placement of the read unchanged.
    const bool fraca = qualidade < 80;
    const double pressao = fraca ? 0.35 + u(g) * 0.2 : 0.8 + u(g) * 0.2;
    const double raioX = (fraca ? 80.0 : 100.0) + u(g) * 8;
    const double raioY = (fraca ? 105.0 : 135.0) + u(g) * 8;
    const double centroX = LarguraImagem / 2.0 + dx * 0.5;
    const double centroY = AlturaImagem / 2.0 + 8 + dy * 0.5;
    const double manchaFase = u(g) * 2 * Pi;

    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(LarguraImagem) * AlturaImagem);
    for (int y = 0; y < AlturaImagem; ++y) {
        for (int x = 0; x < LarguraImagem; ++x) {
            double cinza = 238 + ruido(g) * 0.4;
            if (!vazia) {
                // The contact area: an ellipse with a ragged, soft edge.
                const double ex = (x - centroX) / raioX;
                const double ey = (y - centroY) / raioY;
                const double angulo = std::atan2(ey, ex);
                // The multiples of the angle are whole numbers, so the ragged edge closes on
                // itself where atan2 jumps.
                const double borda = 1.0 + 0.04 * std::sin(angulo * 7 + manchaFase) + 0.03 * std::sin(angulo * 13);
                const double distancia = std::sqrt(ex * ex + ey * ey) / borda;
                // Contact is full up to a distance of 0.88 and fades to nothing at 1; at 0.94 it
                // is 0.06 / 0.12 = 0.5.
                const double contato = std::clamp((1.0 - distancia) / 0.12, 0.0, 1.0);
                if (contato > 0) {
                    double px = x - d.nucleoX - dx;
                    double py = y - d.nucleoY - dy;
                    px += d.ondaAmp * std::sin(py * d.ondaFreq + manchaFase * 0.3);
                    py += d.ondaAmp * std::sin(px * d.ondaFreq * 1.3);
                    const double ru = px * std::cos(giro) - py * std::sin(giro);
                    const double rv = px * std::sin(giro) + py * std::cos(giro);
                    const double crista = 0.5 + 0.5 * std::cos(2 * Pi * Fase(d, ru, rv) / d.periodo);
                    // Dry patches: the ridges break up where the skin barely touched.
                    const double seco =
                        0.75 + 0.25 * std::sin(x * 0.045 + manchaFase) * std::sin(y * 0.037 - manchaFase);
                    const double tinta = std::pow(crista, 1.4) * contato * pressao * seco;
                    // Blends the background towards a dark 28: with a grey of 238 and tinta at 0.5
                    // this gives 119 + 14 = 133 before the noise.
                    cinza = cinza * (1.0 - tinta) + 28 * tinta + ruido(g);
                }
            }
            pixels[static_cast<std::size_t>(y) * LarguraImagem + static_cast<std::size_t>(x)] =
                static_cast<std::uint8_t>(std::clamp(cinza, 0.0, 255.0));
        }
    }

    // BMP rows take a multiple of 4 bytes. A width of 256 already is one, so the padding added
    // below is empty unless LarguraImagem changes.
    const std::uint32_t linha = (LarguraImagem + 3) & ~3u;
    // File header, info header and 256 palette entries of 4 bytes: the pixels begin at byte 1078.
    const std::uint32_t inicio = 14 + 40 + 256 * 4;
    const std::uint32_t tamanho = inicio + linha * AlturaImagem;
    std::string s;
    s.reserve(tamanho);
    s += "BM";
    Poe32(s, tamanho);
    Poe32(s, 0);
    Poe32(s, inicio);
    Poe32(s, 40);
    Poe32(s, LarguraImagem);
    Poe32(s, AlturaImagem); // positive: rows stored bottom-up
    Poe16(s, 1);
    Poe16(s, 8);
    Poe32(s, 0); // no compression
    Poe32(s, linha * AlturaImagem);
    Poe32(s, 19685); // 500 dpi, as fingerprint scanners read
    Poe32(s, 19685);
    Poe32(s, 256);
    Poe32(s, 0);
    for (int i = 0; i < 256; ++i) {
        const char c = static_cast<char>(i);
        // Entry i is the grey i, so a pixel's value is its own brightness.
        s += {c, c, c, '\0'};
    }
    for (int y = AlturaImagem - 1; y >= 0; --y) {
        s.append(reinterpret_cast<const char*>(&pixels[static_cast<std::size_t>(y) * LarguraImagem]), LarguraImagem);
        s.append(linha - LarguraImagem, '\0');
    }
    return s;
}

} // namespace simulador
