#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "uKRVServices.h"

// HTTP over libcurl for the binding: one connection per call, closed after it.
namespace transporte {

// Once per process, before any other thread starts.
void IniciaGlobal();

// Receives the body of the final reply piece by piece as it arrives; the head (status, reason, type, length) is
// complete from the first piece on. What it throws aborts the transfer.
using RecebeCorpo = std::function<void(const RespostaHttp& cabecalho, std::string_view pedaco)>;

// POSTs the body to url with the binding's headers, handing the reply's body to recebe; the reply returned carries
// the head only. Throws std::runtime_error "<system text> - URL:<url> - SOAPAction:\"\"" for name resolution,
// connection, sending, reading, time-outs, a transfer below the speed floor and a reply over the size cap.
RespostaHttp Posta(const std::string& url, std::string_view corpo, const OpcoesConexao& opcoes,
                   const RecebeCorpo& recebe);

} // namespace transporte
