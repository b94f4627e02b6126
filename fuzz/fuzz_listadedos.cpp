// The finger-list reader on any text: no finger without a digit in the text, no panic finger without a capital P,
// and an empty item ends the reading, so whatever follows one changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ListaDedos.h"

using biometria::EstadoDedo;
using biometria::LeListaDedos;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho)
{
    const std::string texto(reinterpret_cast<const char*>(dados), tamanho);
    const biometria::EstadosDedos estados = LeListaDedos(texto);
    const bool temDigito = texto.find_first_of("0123456789") != std::string::npos;
    const bool temP = texto.find('P') != std::string::npos;
    for (const EstadoDedo e : estados) {
        if ((e != EstadoDedo::NaoCadastrado && !temDigito) || (e == EstadoDedo::Panico && !temP)) {
            std::abort();
        }
    }
    if (LeListaDedos(texto + ",") != estados || LeListaDedos(texto + ",,1P, 2") != estados) {
        std::abort();
    }
    for (const EstadoDedo e : LeListaDedos("," + texto)) {
        if (e != EstadoDedo::NaoCadastrado) {
            std::abort();
        }
    }
    return 0;
}
