/*
 * Builds large SOAP replies in memory, in two shapes: one long escaped text, or a great many tiny
 * elements around a short result. Both functions append a fixed opening, a generated middle and a
 * fixed closing to a string reserved beforehand. They keep no state between calls, so equal
 * arguments give equal text.
 */
#include "RespostaGrande.h"

#include <algorithm>
#include <cstdio>

std::string MontaRespostaGrande(int registros)
{
    static constexpr char kInicio[] =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soapenv:Envelope "
        "xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><soapenv:Body><ns1:SincronizaResponse "
        "soapenv:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\" xmlns:ns1=\"http://DefaultNamespace\">"
        "<SincronizaReturn xsi:type=\"xsd:string\">&lt;retorno&gt;100&lt;/retorno&gt;&lt;dados&gt;";
    static constexpr char kFim[] =
        "&lt;/dados&gt;</SincronizaReturn></ns1:SincronizaResponse></soapenv:Body></soapenv:Envelope>";
    // One record, escaped, with the id and the matricula filled in by snprintf.
    static constexpr char kRegistro[] =
        "&lt;pessoa&gt;&lt;id&gt;%d&lt;/id&gt;&lt;matricula&gt;%06d&lt;/matricula&gt;&lt;nome&gt;Maria da "
        "Concei\xC3\xA7\xC3\xA3o D'\xC3\x81vila&lt;/nome&gt;&lt;cargo&gt;Analista&lt;/cargo&gt;&lt;digitais&gt;1, "
        "6P&lt;/digitais&gt;&lt;/pessoa&gt;";
    std::string r;
    // The 8 spare bytes cover the digits that replace the two format marks, up to seven-digit ids,
    // so the string doesn't have to grow and copy itself.
    r.reserve(sizeof kInicio + sizeof kFim + static_cast<std::size_t>(registros) * (sizeof kRegistro + 8));
    r.append(kInicio);
    // Two ints of ten digits still fit in the 32 extra bytes, so snprintf never cuts a record and
    // n is its true length.
    char buf[sizeof kRegistro + 32];
    for (int i = 1; i <= registros; ++i) {
        const int n = std::snprintf(buf, sizeof buf, kRegistro, i, i);
        r.append(buf, static_cast<std::size_t>(n));
    }
    r.append(kFim);
    return r;
}

std::string MontaRespostaDeFilhos(std::size_t bytes, bool comId)
{
    static constexpr char kInicio[] =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soapenv:Envelope "
        "xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body><ns1:SincronizaResponse "
        "xmlns:ns1=\"http://DefaultNamespace\">";
    static constexpr char kFim[] = "</ns1:SincronizaResponse></soapenv:Body></soapenv:Envelope>";
    std::string r;
    r.reserve(bytes + 256);
    r.append(kInicio);
    // The result comes last, so that every child before it is seen while its name is still unknown.
    const std::string resultado =
        comId ? "<Return href=\"#i1\"/>" : "<Return>&lt;retorno&gt;100&lt;/retorno&gt;</Return>";
    // Room left for the children once result and closing are set aside. std::min stops the
    // unsigned subtraction from wrapping: with bytes = 10 the target is 0, no filler is added and
    // the reply is longer than asked.
    const std::size_t alvo = bytes - std::min(bytes, sizeof kFim + resultado.size());
    if (comId) {
        // The referred element first, then ids that never match.
        r.append("<a id=\"i1\">&lt;retorno&gt;100&lt;/retorno&gt;</a>");
        char buf[32];
        // Counting starts at 2 because i1 is already taken by the element that the result refers
        // to.
        for (unsigned long i = 2; r.size() < alvo; ++i) {
            const int n = std::snprintf(buf, sizeof buf, "<a id=\"i%lu\"/>", i);
            r.append(buf, static_cast<std::size_t>(n));
        }
    } else {
        while (r.size() < alvo) {
            r.append("<a/>");
        }
    }
    r.append(resultado);
    r.append(kFim);
    return r;
}
