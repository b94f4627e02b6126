/*
 * Turns a finger-list text into an array of ten states, and tells from such an array what a new
 * choice of finger and kind would change. LeListaDedos goes item by item and, when it stops early,
 * returns what it had read so far. AvaliaEscolha looks up a single slot and changes nothing.
 */
#include "ListaDedos.h"

#include <cstdint>
#include <limits>

namespace biometria {

EstadosDedos LeListaDedos(std::string_view lista) noexcept
{
    EstadosDedos estados;
    estados.fill(EstadoDedo::NaoCadastrado);
    std::string_view resto = lista;
    bool restaTexto = !resto.empty();
    while (restaTexto) {
        std::string_view item;
        const std::size_t virgula = resto.find(',');
        if (virgula == std::string_view::npos) {
            item = resto;
            restaTexto = false;
        } else {
            item = resto.substr(0, virgula);
            resto.remove_prefix(virgula + 1);
        }
        std::int64_t numero = 0;
        bool temDigito = false;
        bool panico = false;
        for (const char c : item) {
            if (c >= '0' && c <= '9') {
                temDigito = true;
                numero = numero * 10 + (c - '0');
                // Checked after each digit, so the 64-bit number is stopped long before it could
                // overflow.
                if (numero > std::numeric_limits<std::int32_t>::max()) {
                    return estados;
                }
            } else if (c == 'P') {
                panico = true;
            }
        }
        if (!temDigito) {
            return estados;
        }
        // A number that names no finger leaves every finger as it was and the reading goes on.
        if (numero >= 1 && numero <= 10) {
            // "1, 6P" sets index 0 to Normal and index 5 to Panico.
            estados[static_cast<std::size_t>(numero - 1)] = panico ? EstadoDedo::Panico : EstadoDedo::Normal;
        }
    }
    return estados;
}

EfeitoDaEscolha AvaliaEscolha(const EstadosDedos& estados, int dedo, bool panico) noexcept
{
    // Keeps dedo - 1 inside the array; a number that names no finger is answered as a new one.
    if (dedo < 1 || dedo > 10) {
        return EfeitoDaEscolha::DedoNovo;
    }
    switch (estados[static_cast<std::size_t>(dedo - 1)]) {
    case EstadoDedo::NaoCadastrado:
        break;
    case EstadoDedo::Normal:
        return panico ? EfeitoDaEscolha::ViraPanico : EfeitoDaEscolha::Recadastro;
    case EstadoDedo::Panico:
        return panico ? EfeitoDaEscolha::Recadastro : EfeitoDaEscolha::ViraNormal;
    }
    return EfeitoDaEscolha::DedoNovo;
}

} // namespace biometria
