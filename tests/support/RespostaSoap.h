#pragma once

#include <string>
#include <string_view>

#include "Envelope.h"
#include "TextoSoap.h"

// The server's side of a command for tests: the payload a request carried, decoded as the server does with an empty
// [PROTOCOLO] key.
namespace apoio {

// The envelope a request body carried.
inline std::string Envelope(const std::string& corpoSoap)
{
    const std::size_t abre = corpoSoap.find('>', corpoSoap.find("<Dados")) + 1;
    const std::size_t fecha = corpoSoap.find("</Dados>");
    return DesescapaXml(std::string_view(corpoSoap).substr(abre, fecha - abre));
}

inline std::string Comando(const std::string& corpoSoap)
{
    return std::string(LeTagBruto(Envelope(corpoSoap), "comando"));
}

// The folded payload (Windows-1252).
inline std::string Payload(const std::string& corpoSoap)
{
    return DecodificaDados(LeTagBruto(Envelope(corpoSoap), "dados"), ConfigProtocolo{}).value_or("<nao decodificou>");
}

} // namespace apoio
