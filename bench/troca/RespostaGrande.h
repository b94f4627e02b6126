#pragma once

#include <string>

// A search reply of that many "pessoa" records, as the server sends it: the tagged text escaped inside the SOAP
// result element. Built straight into one buffer of the right size, so that building it leaves no larger peak
// behind than the reply itself.
std::string MontaRespostaGrande(int registros);
