#pragma once

#include <string>

namespace simulador {

inline constexpr int LarguraImagem = 256;
inline constexpr int AlturaImagem = 320;

// An 8-bit grayscale Windows bitmap (with its 256-entry palette) of a synthetic fingerprint: ridges around a core
// whose pattern, place and spacing belong to the virtual finger, moved and pressed a little differently on every
// read; a poor quality gives a faint, partial print. `vazia` gives a blank sensor.
std::string GeraBmp(int dedo, unsigned leitura, int qualidade, bool vazia);

} // namespace simulador
