/*
 * Builds whole HTTP replies as text and tests the query string and Host header of a request,
 * without keeping any state between calls.
 */
#include "Sessao.h"

namespace servidor {
namespace {

const char* Razao(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Payload Too Large";
    case 415:
        return "Unsupported Media Type";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    default:
        return "Error";
    }
}

} // namespace

// Content-Length counts corpo even with semCorpo, so a HEAD reply announces the length the GET
// would have. extra must hold whole header lines, each ending in CRLF, because the Connection line
// follows it directly.
std::string Http(int status, std::string_view tipo, std::string_view corpo, bool manter, bool semCorpo,
                 std::string_view extra)
{
    std::string r;
    r.reserve(160 + (semCorpo ? 0 : corpo.size()));
    r += "HTTP/1.1 " + std::to_string(status) + " " + Razao(status) + "\r\n";
    if (!tipo.empty()) {
        r.append("Content-Type: ").append(tipo).append("\r\n");
    }
    r += "Content-Length: " + std::to_string(corpo.size()) + "\r\n";
    r.append(extra);
    r += manter ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    if (!semCorpo) {
        r.append(corpo);
    }
    return r;
}

// Names are compared as they stand, without percent-decoding or case folding. Looking for "wsdl"
// in "a=1&wsdl", the first turn compares "a" and the second "wsdl", which has no '=' and so is
// taken whole.
bool TemParametro(std::string_view consulta, std::string_view nome)
{
    for (;;) {
        const std::size_t e = consulta.find('&');
        const std::string_view par = consulta.substr(0, e);
        if (par.substr(0, par.find('=')) == nome) {
            return true;
        }
        if (e == std::string_view::npos) {
            return false;
        }
        consulta.remove_prefix(e + 1);
    }
}

// The accepted characters cover names, ports and IPv6 literals but keep out XML markup and
// slashes; on false the WSDL gets the configured address and the bound port instead.
bool HostAceitavel(std::string_view h)
{
    if (h.empty() || h.size() > 255) {
        return false;
    }
    for (const char c : h) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-' || c == ':' || c == '[' || c == ']';
        if (!ok) {
            return false;
        }
    }
    return true;
}

} // namespace servidor
