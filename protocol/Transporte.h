#pragma once

#include <string>
#include <string_view>

#include "uKRVServices.h"

// HTTP over libcurl for the binding: one connection per call, closed after it.
namespace transporte {

// Once per process, before any other thread starts.
void IniciaGlobal();

// POSTs the body to url with the binding's headers. Throws std::runtime_error
// "<system text> - URL:<url> - SOAPAction:\"\"" for name resolution, connection, sending, reading, time-outs, a
// transfer below the speed floor and a reply over the size cap.
RespostaHttp Posta(const std::string& url, std::string_view corpo, const OpcoesConexao& opcoes);

} // namespace transporte
