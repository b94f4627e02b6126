#pragma once

#include <cstddef>
#include <string>

// A search reply of that many "pessoa" records, as the server sends it: the tagged text escaped inside the SOAP
// result element. Built straight into one buffer of the right size, so that building it leaves no larger peak
// behind than the reply itself.
std::string MontaRespostaGrande(int registros);

// A reply of about that many bytes whose response element holds nothing but tiny children: "<a/>", or, with ids,
// "<a id=\"i2\"/>" and on, the first of them the text that the final "<Return href=\"#i1\"/>" refers to. Without ids
// the final child is a "<Return>" with the text. Either way the result reads "<retorno>100</retorno>".
std::string MontaRespostaDeFilhos(std::size_t bytes, bool comId);
