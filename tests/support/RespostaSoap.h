#pragma once

#include <string>
#include <string_view>

#include "Envelope.h"

// The server's side of a command for tests: the SOAP response carrying a reply text, and the payload a request
// carried, decoded as the server does with an empty [PROTOCOLO] key.
namespace soap {

inline std::string EscapaXml(std::string_view s)
{
    std::string r;
    for (const char c : s) {
        switch (c) {
        case '<':
            r += "&lt;";
            break;
        case '>':
            r += "&gt;";
            break;
        case '&':
            r += "&amp;";
            break;
        default:
            r += c;
        }
    }
    return r;
}

inline std::string DesescapaXml(std::string_view s)
{
    std::string r;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            r += s[i];
            continue;
        }
        const std::size_t fim = s.find(';', i);
        const std::string_view e = s.substr(i + 1, fim - i - 1);
        if (e.starts_with('#')) {
            const bool hexa = e.size() > 1 && (e[1] == 'x' || e[1] == 'X');
            r += static_cast<char>(std::stoul(std::string(e.substr(hexa ? 2 : 1)), nullptr, hexa ? 16 : 10));
        } else {
            r += e == "lt" ? '<' : e == "gt" ? '>' : e == "amp" ? '&' : e == "quot" ? '"' : '\'';
        }
        i = fim;
    }
    return r;
}

// The SOAP response that carries a tagged reply text (UTF-8).
inline std::string Resposta(std::string_view resposta)
{
    return "<?xml version=\"1.0\"?><soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\">"
           "<soapenv:Body><ns1:SincronizaResponse xmlns:ns1=\"http://DefaultNamespace\"><SincronizaReturn>" +
           EscapaXml(resposta) + "</SincronizaReturn></ns1:SincronizaResponse></soapenv:Body></soapenv:Envelope>";
}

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

} // namespace soap
