/*
 * Parses incoming SOAP 1.1 requests with libxml2 and builds replies, faults and the service's WSDL
 * as plain strings. On the way in, LeRequisicao walks the parsed tree from the root down to the
 * Dados parameter, using the small node helpers to compare names and namespaces. On the way out,
 * fixed markup is joined with text that has passed through AcrescentaEscapado, so caller text
 * cannot break the document's structure. The functions share no mutable state of their own, but
 * Inicia prepares libxml2 and has to run first.
 */
#include "Soap.h"

#include <array>
#include <cstring>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include "PonteirosXml.h"

namespace soap {
namespace {

constexpr const char* kNsEnvelope = "http://schemas.xmlsoap.org/soap/envelope/";

// Compares the local name only, so the prefix the client chose does not matter. The type test
// comes first because text and comment nodes also sit among an element's children and must not
// match.
bool Nome(const xmlNode* n, const char* local)
{
    return n->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(n->name), local) == 0;
}

// True when the node is bound to exactly this namespace URI; a node bound to no namespace gives
// false. Callers test Nome first, so only elements reach this check.
bool NoNamespace(const xmlNode* n, const char* ns)
{
    return n->ns != nullptr && n->ns->href != nullptr &&
           std::strcmp(reinterpret_cast<const char*>(n->ns->href), ns) == 0;
}

// Skips the whitespace text and comments that an indented request puts between tags. Gives null
// when the parent has no element child; the result still belongs to the document.
const xmlNode* PrimeiroElemento(const xmlNode* pai)
{
    for (const xmlNode* c = pai->children; c; c = c->next) {
        if (c->type == XML_ELEMENT_NODE) {
            return c;
        }
    }
    return nullptr;
}

} // namespace

// Sets up libxml2's global state here, so that no parsing thread has to be the one that does it.
void Inicia()
{
    xmlInitParser();
}

// Alternates between copying a run of ordinary bytes and replacing the one byte that ended it. For
// "a<b" it appends "a", then "&lt;", then "b" and stops at the end. Bytes of 0x80 and above are
// never special, so multibyte UTF-8 sequences pass through intact.
void AcrescentaEscapado(std::string& saida, std::string_view utf8)
{
    // Replies run to megabytes: safe runs are found with a table and appended whole.
    static constexpr auto kEspecial = [] {
        // Built at compile time with one entry per byte value. The control range includes '\r',
        // which therefore stops the scan and reaches its own case in the switch, while '\n' and
        // '\t' stay in the run.
        std::array<bool, 256> t{};
        for (int c = 0; c < 0x20; ++c) {
            t[c] = c != '\n' && c != '\t';
        }
        t['&'] = t['<'] = t['>'] = true;
        return t;
    }();
    // Leaves an eighth of spare room for escapes: 800 bytes of input reserve 900 beyond what saida
    // already holds. Text with more escapes still works, as the string simply grows.
    saida.reserve(saida.size() + utf8.size() + utf8.size() / 8);
    const char* p = utf8.data();
    const char* const fim = p + utf8.size();
    while (p < fim) {
        const char* q = p;
        // The cast to unsigned char keeps bytes above 0x7F from becoming negative indexes where
        // char is signed.
        while (q < fim && !kEspecial[static_cast<unsigned char>(*q)]) {
            ++q;
        }
        saida.append(p, static_cast<std::size_t>(q - p));
        if (q == fim) {
            break;
        }
        switch (*q) {
        case '&':
            saida += "&amp;";
            break;
        case '<':
            saida += "&lt;";
            break;
        case '>':
            saida += "&gt;";
            break;
        case '\r':
            // A literal carriage return would be normalised to a line feed by the receiving XML
            // parser; the character reference survives.
            saida += "&#13;";
            break;
        default:
            saida += ' '; // characters XML 1.0 forbids
        }
        p = q + 1;
    }
}

// Narrows step by step, and each check that fails sets erro and ends the call. An empty Dados is a
// success with an empty string, which callers must keep apart from nullopt. The nodes are borrowed
// from doc, so the text is copied out before doc is released.
std::optional<std::string> LeRequisicao(std::string_view corpo, std::string& erro)
{
    // No XML_PARSE_NOENT, XML_PARSE_DTDLOAD or XML_PARSE_DTDATTR: entities stay references and nothing is fetched.
    xml::DocPtr doc(xmlReadMemory(corpo.data(), static_cast<int>(corpo.size()), "requisicao.xml", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!doc) {
        const xmlError* e = xmlGetLastError();
        erro = std::string("XML mal formado") + (e && e->message ? std::string(": ") + e->message : std::string());
        // libxml2 ends its messages with a newline, which would otherwise travel into the reason.
        while (!erro.empty() && (erro.back() == '\n' || erro.back() == ' ')) {
            erro.pop_back();
        }
        return std::nullopt;
    }
    // SOAP 1.1 forbids a document type declaration; refusing it closes every entity trick at once.
    if (doc->intSubset != nullptr || doc->extSubset != nullptr) {
        erro = "Declaração de tipo de documento não é aceita";
        return std::nullopt;
    }
    const xmlNode* envelope = xmlDocGetRootElement(doc.get());
    if (!envelope || !Nome(envelope, "Envelope") || !NoNamespace(envelope, kNsEnvelope)) {
        erro = "Envelope SOAP 1.1 esperado";
        return std::nullopt;
    }
    const xmlNode* corpoSoap = nullptr;
    // Searches all children rather than taking the first, because a Header may come before Body.
    for (const xmlNode* c = envelope->children; c; c = c->next) {
        if (Nome(c, "Body") && NoNamespace(c, kNsEnvelope)) {
            corpoSoap = c;
            break;
        }
    }
    if (!corpoSoap) {
        erro = "Body ausente";
        return std::nullopt;
    }
    const xmlNode* operacao = PrimeiroElemento(corpoSoap);
    if (!operacao || !Nome(operacao, "Sincroniza")) {
        erro = "Operação desconhecida; só Sincroniza é atendida";
        return std::nullopt;
    }
    for (const xmlNode* c = operacao->children; c; c = c->next) {
        if (Nome(c, "Dados")) {
            // Has to run before xmlNodeGetContent, which would replace a reference with the
            // entity's content. Predefined ones such as &amp; are already plain text by now and
            // are not refused.
            for (const xmlNode* t = c->children; t; t = t->next) {
                if (t->type == XML_ENTITY_REF_NODE) {
                    erro = "Referência a entidade não é aceita";
                    return std::nullopt;
                }
            }
            xml::TextoPtr texto(xmlNodeGetContent(c));
            return std::string(texto ? reinterpret_cast<const char*>(texto.get()) : "");
        }
    }
    erro = "Parâmetro Dados ausente";
    return std::nullopt;
}

// Ends just inside the open SincronizaReturn tag, so whatever is appended next becomes part of the
// returned value. FimResposta closes the same four elements in reverse order; change both
// together.
std::string_view InicioResposta()
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
           "<soapenv:Body><ns1:SincronizaResponse "
           "soapenv:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\" "
           "xmlns:ns1=\"http://DefaultNamespace\"><SincronizaReturn xsi:type=\"xsd:string\">";
}

std::string_view FimResposta()
{
    return "</SincronizaReturn></ns1:SincronizaResponse></soapenv:Body></soapenv:Envelope>";
}

std::string Resposta(std::string_view retornoUtf8)
{
    std::string s;
    // Room for the escaped text plus the fixed envelope, so a typical large reply is built without
    // reallocating.
    s.reserve(retornoUtf8.size() + retornoUtf8.size() / 4 + 512);
    s += InicioResposta();
    AcrescentaEscapado(s, retornoUtf8);
    s += FimResposta();
    return s;
}

// The code is written after the envelope prefix, so "Client" becomes "soapenv:Client". Both
// arguments are escaped, since a message may quote markup from a bad request.
std::string Falha(std::string_view codigo, std::string_view mensagem)
{
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                    "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                    "<soapenv:Body><soapenv:Fault><faultcode>soapenv:";
    AcrescentaEscapado(s, codigo);
    s += "</faultcode><faultstring>";
    AcrescentaEscapado(s, mensagem);
    s += "</faultstring></soapenv:Fault></soapenv:Body></soapenv:Envelope>";
    return s;
}

std::string Wsdl(std::string_view urlServico)
{
    // The raw literal stops inside the location attribute, right after its opening quote; the
    // second literal begins with the closing one.
    std::string s = R"(<?xml version="1.0" encoding="UTF-8"?>
<wsdl:definitions targetNamespace="http://DefaultNamespace"
    xmlns:apachesoap="http://xml.apache.org/xml-soap" xmlns:impl="http://DefaultNamespace"
    xmlns:intf="http://DefaultNamespace" xmlns:soapenc="http://schemas.xmlsoap.org/soap/encoding/"
    xmlns:wsdl="http://schemas.xmlsoap.org/wsdl/" xmlns:wsdlsoap="http://schemas.xmlsoap.org/wsdl/soap/"
    xmlns:xsd="http://www.w3.org/2001/XMLSchema">
  <wsdl:message name="SincronizaRequest">
    <wsdl:part name="Dados" type="xsd:string"/>
  </wsdl:message>
  <wsdl:message name="SincronizaResponse">
    <wsdl:part name="SincronizaReturn" type="xsd:string"/>
  </wsdl:message>
  <wsdl:portType name="KRVServices">
    <wsdl:operation name="Sincroniza" parameterOrder="Dados">
      <wsdl:input message="impl:SincronizaRequest" name="SincronizaRequest"/>
      <wsdl:output message="impl:SincronizaResponse" name="SincronizaResponse"/>
    </wsdl:operation>
  </wsdl:portType>
  <wsdl:binding name="KRVServicesSoapBinding" type="impl:KRVServices">
    <wsdlsoap:binding style="rpc" transport="http://schemas.xmlsoap.org/soap/http"/>
    <wsdl:operation name="Sincroniza">
      <wsdlsoap:operation soapAction=""/>
      <wsdl:input name="SincronizaRequest">
        <wsdlsoap:body encodingStyle="http://schemas.xmlsoap.org/soap/encoding/" namespace="http://DefaultNamespace" use="encoded"/>
      </wsdl:input>
      <wsdl:output name="SincronizaResponse">
        <wsdlsoap:body encodingStyle="http://schemas.xmlsoap.org/soap/encoding/" namespace="http://DefaultNamespace" use="encoded"/>
      </wsdl:output>
    </wsdl:operation>
  </wsdl:binding>
  <wsdl:service name="KRVServicesService">
    <wsdl:port binding="impl:KRVServicesSoapBinding" name="KRVServices">
      <wsdlsoap:address location=")";
    std::string url;
    AcrescentaEscapado(url, urlServico);
    // AcrescentaEscapado leaves double quotes alone, but here the text sits in an attribute.
    // Quotes are replaced after the escaping, since doing it earlier would turn "&quot;" into
    // "&amp;quot;".
    for (const char c : url) {
        s += c == '"' ? std::string("&quot;") : std::string(1, c);
    }
    s += R"("/>
    </wsdl:port>
  </wsdl:service>
</wsdl:definitions>
)";
    return s;
}

} // namespace soap
