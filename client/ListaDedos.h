#pragma once

#include <array>
#include <string_view>

// The finger-list text of a person: comma-separated items, each a finger number 1 to 10 followed by a capital "P"
// for a panic finger, as in "1, 6P".
namespace biometria {

enum class EstadoDedo { NaoCadastrado, Normal, Panico };

// Index 0 is finger 1 (right thumb), index 9 finger 10 (left little finger).
using EstadosDedos = std::array<EstadoDedo, 10>;

// Reads a finger-list text (Windows-1252 bytes). Every decimal digit of an item makes up its number, whatever
// stands between; a capital "P" anywhere in the item marks a panic finger, and a later item for the same finger
// overrides an earlier one. An item without a digit (an empty one included) or with a number beyond the 32-bit
// signed range ends the reading; an item whose number lies outside 1 to 10 is skipped.
EstadosDedos LeListaDedos(std::string_view lista) noexcept;

// What enrolling `dedo` (1 to 10) as a normal or a panic finger means for a person whose fingers are `estados`: a
// finger not yet enrolled, one enrolled again with the same kind, or one whose kind changes.
enum class EfeitoDaEscolha { DedoNovo, Recadastro, ViraPanico, ViraNormal };
EfeitoDaEscolha AvaliaEscolha(const EstadosDedos& estados, int dedo, bool panico) noexcept;

} // namespace biometria
