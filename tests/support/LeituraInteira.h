#pragma once

// A reply read the slow, plain way, for comparison with the streaming reader: libxml2 builds the tree of the whole
// body at once, and the steps of the binding (3 to 8) walk that tree. Written apart from the reader, on libxml2's
// tree, so that a fault of the reader is not shared here. Header-only: the sources that include it link libxml2.

#include <cstring>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <string>
#include <string_view>

#include "PonteirosXml.h"
#include "uKRVServices.h"

namespace apoio {

struct LeituraInteira
{
    bool falhou = false;
    ResultadoSincroniza resultado;
};

namespace inteira {

inline std::string_view Nome(const xmlNode* n)
{
    return n->name == nullptr ? std::string_view{} : std::string_view(reinterpret_cast<const char*>(n->name));
}

inline bool IgualSemCaixa(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto minuscula = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (minuscula(a[i]) != minuscula(b[i])) {
            return false;
        }
    }
    return true;
}

inline const xmlNode* PrimeiroFilho(const xmlNode* n)
{
    for (const xmlNode* c = n == nullptr ? nullptr : n->children; c != nullptr; c = c->next) {
        if (c->type == XML_ELEMENT_NODE) {
            return c;
        }
    }
    return nullptr;
}

inline const xmlNode* Proximo(const xmlNode* n)
{
    for (const xmlNode* c = n->next; c != nullptr; c = c->next) {
        if (c->type == XML_ELEMENT_NODE) {
            return c;
        }
    }
    return nullptr;
}

// The value of an attribute without a namespace, when the element has it.
inline bool Atributo(const xmlNode* n, const char* nome, std::string& valor)
{
    for (const xmlAttr* a = n->properties; a != nullptr; a = a->next) {
        if (a->ns == nullptr && std::strcmp(reinterpret_cast<const char*>(a->name), nome) == 0) {
            xmlChar* v = xmlNodeListGetString(a->doc, a->children, 1);
            valor = v == nullptr ? "" : reinterpret_cast<const char*>(v);
            xmlFree(v);
            return true;
        }
    }
    return false;
}

inline bool Nulo(const xmlNode* n)
{
    bool nulo = false;
    for (const xmlAttr* a = n->properties; a != nullptr; a = a->next) {
        const std::string_view nome(reinterpret_cast<const char*>(a->name));
        if (a->ns != nullptr && a->ns->href != nullptr &&
            std::strcmp(reinterpret_cast<const char*>(a->ns->href), "http://www.w3.org/2001/XMLSchema-instance") == 0 &&
            (nome == "nil" || nome == "NULL")) {
            xmlChar* v = xmlNodeListGetString(a->doc, a->children, 1);
            const std::string valor = v == nullptr ? "" : reinterpret_cast<const char*>(v);
            xmlFree(v);
            nulo = IgualSemCaixa(valor, "1") || IgualSemCaixa(valor, "true");
        }
    }
    return nulo;
}

// The character data inside an element, in document order; a text node of whitespace alone carries nothing.
inline void Texto(const xmlNode* n, std::string& texto, bool& conteudo)
{
    for (const xmlNode* c = n->children; c != nullptr; c = c->next) {
        if (c->type == XML_ELEMENT_NODE) {
            conteudo = true;
            Texto(c, texto, conteudo);
        } else if (c->type == XML_TEXT_NODE && c->content != nullptr) {
            const std::string_view t(reinterpret_cast<const char*>(c->content));
            if (t.find_first_not_of(" \t\r\n") != std::string_view::npos) {
                texto.append(t);
                conteudo = true;
            }
        } else if (c->type == XML_CDATA_SECTION_NODE && c->content != nullptr && c->content[0] != '\0') {
            texto.append(reinterpret_cast<const char*>(c->content));
            conteudo = true;
        }
    }
}

// The first element bearing the id among the children of n, leaving out the ones named in fora.
inline const xmlNode* ComId(const xmlNode* n, const std::string& id, const xmlNode* fora1 = nullptr,
                            bool semHeaderNemBody = false)
{
    for (const xmlNode* c = PrimeiroFilho(n); c != nullptr; c = Proximo(c)) {
        std::string valor;
        if (c == fora1 || (semHeaderNemBody && (Nome(c) == "Header" || Nome(c) == "Body"))) {
            continue;
        }
        if (Atributo(c, "id", valor) && valor == id) {
            return c;
        }
    }
    return nullptr;
}

inline void Erro(void*, xmlErrorPtr) {}

} // namespace inteira

inline LeituraInteira LeInteira(std::string_view corpo)
{
    using namespace inteira;
    LeituraInteira r;
    r.falhou = true;
    if (corpo.empty()) {
        return r;
    }
    // The reader's limit on names. Without a dictionary for the tree, libxml2 keeps in it the names alone, as in
    // the streaming reading, so that both meet the limit at the same name.
    xml::ContextoPtr ctxt(xmlNewParserCtxt());
    if (!ctxt) {
        return r;
    }
    xmlDictSetLimit(ctxt->dict, xml::kLimiteNomes);
    xmlSetStructuredErrorFunc(nullptr, Erro);
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt.get(), corpo.data(), static_cast<int>(corpo.size()), nullptr, nullptr,
                                      XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NODICT);
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    if (doc == nullptr) {
        return r;
    }
    struct Libera
    {
        xmlDocPtr d;
        ~Libera() { xmlFreeDoc(d); }
    } libera{doc};
    // 3. A SOAP message carries no document type declaration.
    if (doc->intSubset != nullptr || doc->extSubset != nullptr) {
        return r;
    }
    // 4. Envelope.
    const xmlNode* envelope = xmlDocGetRootElement(doc);
    if (envelope == nullptr || Nome(envelope) != "Envelope" || envelope->ns == nullptr ||
        std::strcmp(reinterpret_cast<const char*>(envelope->ns->href), "http://schemas.xmlsoap.org/soap/envelope/") !=
            0) {
        return r;
    }
    int filhos = 0, headers = 0, bodies = 0;
    const xmlNode* body = nullptr;
    for (const xmlNode* c = PrimeiroFilho(envelope); c != nullptr; c = Proximo(c)) {
        ++filhos;
        headers += Nome(c) == "Header";
        if (Nome(c) == "Body" && ++bodies == 1) {
            body = c;
        }
    }
    if (filhos == 0 || headers > 1 || bodies > 1) {
        return r;
    }
    r.falhou = false;
    // 5. Response element.
    const xmlNode* resposta = PrimeiroFilho(body);
    if (resposta == nullptr) {
        return r;
    }
    // 6. Fault.
    if (Nome(resposta) == "Fault") {
        r.falhou = true;
        return r;
    }
    // 7. Result element.
    const xmlNode* resultado = PrimeiroFilho(resposta);
    if (resultado != nullptr && Proximo(resultado) != nullptr) {
        while (resultado != nullptr && !IgualSemCaixa(Nome(resultado), "Result") &&
               !IgualSemCaixa(Nome(resultado), "Return")) {
            resultado = Proximo(resultado);
        }
    }
    if (resultado == nullptr) {
        return r;
    }
    // 8. Result value.
    std::string href;
    const bool temHref = Atributo(resultado, "href", href);
    if (temHref && href.size() > 1 && href.front() == '#') {
        const std::string id = href.substr(1);
        const xmlNode* alvo = ComId(resposta, id);
        if (alvo == nullptr) {
            alvo = ComId(body, id, resposta);
        }
        if (alvo == nullptr) {
            alvo = ComId(envelope, id, nullptr, true);
        }
        if (alvo == nullptr) {
            r.falhou = true;
            return r;
        }
        resultado = alvo;
    }
    std::string texto;
    bool conteudo = false;
    Texto(resultado, texto, conteudo);
    std::string ignorado;
    if (Nulo(resultado) || (!conteudo && !Atributo(resultado, "href", ignorado))) {
        r.resultado.tipo = ResultadoSincroniza::Tipo::Nulo;
        return r;
    }
    r.resultado.tipo = ResultadoSincroniza::Tipo::Texto;
    r.resultado.texto = std::move(texto);
    return r;
}

} // namespace apoio
