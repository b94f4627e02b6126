#pragma once

#include <optional>
#include <string>
#include <string_view>

// The SOAP 1.1 rpc/encoded face of the service: reading a Sincroniza request, writing its response, faults and
// the WSDL.
namespace soap {

// Once per process, before any thread parses.
void Inicia();

// The text of the Dados parameter (UTF-8) of a Sincroniza request, or nothing with a reason in erro. The parser
// loads no DTD, substitutes no entity and touches no network; a document with a DTD is refused outright.
std::optional<std::string> LeRequisicao(std::string_view corpo, std::string& erro);

std::string Resposta(std::string_view retornoUtf8);
// A reply written in pieces: InicioResposta, the text escaped with AcrescentaEscapado, FimResposta.
std::string_view InicioResposta();
std::string_view FimResposta();

// codigo is "Client" or "Server".
std::string Falha(std::string_view codigo, std::string_view mensagem);

std::string Wsdl(std::string_view urlServico);

// XML character data: "&", "<", ">" and "\r" escaped, characters XML forbids turned into blanks.
void AcrescentaEscapado(std::string& saida, std::string_view utf8);

} // namespace soap
