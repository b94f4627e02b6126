#pragma once

#include <optional>
#include <vector>

// The stand-in's template: "KRVT", a version byte, the virtual finger, the minutiae count (two bytes, low first),
// then four bytes per minutia (x, y, angle, kind). The minutiae of a finger are fixed; every read moves a few,
// loses a few and adds a few, so no two reads give the same bytes.
namespace simulador {

std::vector<unsigned char> GeraTemplate(int dedo, unsigned leitura, std::optional<int> tamanho);

// The virtual finger of a template, or -1 when the bytes are not one of ours.
int DedoDoTemplate(const unsigned char* bytes, int tamanho);

} // namespace simulador
