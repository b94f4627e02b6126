#pragma once

// The escaped text of the result element, decoded by the reply reader itself. Inside the result element the tagged
// text is most of the reply, and libxml2 spends a call or two on each of its many references; there the bytes are
// decoded here instead, exactly as libxml2 would decode them, and libxml2 is handed the stream again at the first
// markup or at anything it should judge itself (an unknown entity, a bad character), so that its verdicts and
// messages stay its own.

#include <cstddef>
#include <string>
#include <string_view>

namespace escapado {

enum class Parada {
    Fim,        // everything decoded
    Incompleto, // a reference, a line end or a character cut by the end of what arrived: more is needed
    Marcacao,   // markup or something for libxml2 to judge
};

// Decodes text from the start of entrada into saida; usados is how much was decoded, linhas the line feeds in it.
Parada DecodificaTexto(std::string_view entrada, std::size_t& usados, std::string& saida, std::size_t& linhas);

} // namespace escapado
