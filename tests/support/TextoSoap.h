#pragma once

// The SOAP side of the tests, on plain text: where the service answers, the escaping of character data, and a reply
// as the server writes it. Written apart from the product's own code, so that a fault there is not shared here.

#include <string>
#include <string_view>

namespace apoio {

inline constexpr const char* kCaminhoServico = "/Webquorel/webservices/KRVServices.jws";

// Text escaped as character data, the way a server writes the result.
inline std::string EscapaXml(std::string_view s)
{
    std::string r;
    r.reserve(s.size() + s.size() / 2);
    for (const char c : s) {
        switch (c) {
        case '&':
            r += "&amp;";
            break;
        case '<':
            r += "&lt;";
            break;
        case '>':
            r += "&gt;";
            break;
        default:
            r += c;
        }
    }
    return r;
}

// Character data back to text: the five named references and numeric ones.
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

inline std::string EnvelopeSoap(std::string_view corpoDoBody)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
           "<soapenv:Body>" +
           std::string(corpoDoBody) + "</soapenv:Body></soapenv:Envelope>";
}

// A reply as the server sends it: the tagged text (UTF-8) as the string result of SincronizaResponse.
inline std::string RespostaSoap(std::string_view textoUtf8)
{
    return EnvelopeSoap("<ns1:SincronizaResponse soapenv:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\" "
                        "xmlns:ns1=\"http://DefaultNamespace\"><SincronizaReturn xsi:type=\"xsd:string\">" +
                        EscapaXml(textoUtf8) + "</SincronizaReturn></ns1:SincronizaResponse>");
}

} // namespace apoio
