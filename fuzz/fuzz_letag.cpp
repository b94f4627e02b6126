// The tag reader on any reply text: the field it returns lies inside the text, between the first opening and the
// first closing tag, and the conversion to Windows-1252 never grows it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Envelope.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho)
{
    const std::string_view texto(reinterpret_cast<const char*>(dados), tamanho);
    for (const std::string_view nome : {"retorno", "pessoa", "id", "x"}) {
        const std::string_view campo = LeTagBruto(texto, nome);
        if (!campo.empty()) {
            if (campo.data() < texto.data() + nome.size() + 2 ||
                campo.data() + campo.size() > texto.data() + texto.size()) {
                std::abort();
            }
            if (std::string_view(campo.data() + campo.size(), 2) != "</") {
                std::abort();
            }
        }
        if (LeTag(texto, nome).size() > campo.size()) {
            std::abort();
        }
    }
    return 0;
}
