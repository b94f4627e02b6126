#include "uKRVServices.h"

#include <cstring>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlIO.h>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "PonteirosXml.h"
#include "Texto.h"
#include "Transporte.h"

namespace {

constexpr std::string_view kNsEnvelope = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr std::string_view kNsInstancia = "http://www.w3.org/2001/XMLSchema-instance";

// ---------------------------------------------------------------------------------------------------------------
// The request

constexpr std::string_view kAntesDosDados =
    "<?xml version=\"1.0\"?>"
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\">"
    "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
    "<NS1:Sincroniza xmlns:NS1=\"http://DefaultNamespace\">"
    "<Dados xsi:type=\"xsd:string\">";
constexpr std::string_view kDepoisDosDados = "</Dados></NS1:Sincroniza></SOAP-ENV:Body></SOAP-ENV:Envelope>";

// ---------------------------------------------------------------------------------------------------------------
// The response, read with SAX so that a reply of many megabytes never becomes a tree. However many elements the
// reply holds, only a few are kept, with their text: the candidates for the result, and then what a reference names.
// A reference is resolved by a second pass over the same bytes that looks for that one id: its target may come
// before the referrer is known, and keeping every element with an id for that chance made memory grow with the
// number of elements.

std::string_view Vista(const xmlChar* s)
{
    return s == nullptr ? std::string_view{} : std::string_view(reinterpret_cast<const char*>(s));
}

// An element the reading steps may need, with the character data of the element and everything inside it.
struct Elemento
{
    std::string nome; // local name
    std::string href;
    bool temHref = false;
    bool nulo = false; // xsi:nil or xsi:NULL true
    bool temConteudo = false;
    std::string texto;
    // The text node being read: where it began while it holds only whitespace (it is dropped if markup follows,
    // since whitespace-only text carries nothing), or whether it holds more.
    std::size_t inicioBrancos = std::string::npos;
    bool textoComConteudo = false;
};

bool EhResultado(std::string_view nome)
{
    return texto::IgualSemCaixaAscii(nome, "Result") || texto::IgualSemCaixaAscii(nome, "Return");
}

struct Leitura
{
    xmlParserCtxtPtr ctxt = nullptr;
    int profundidade = 0; // of the element being read; the document element is 1

    // Step 4.
    std::string nomeRaiz;
    std::string nsRaiz;
    int headers = 0;
    int bodies = 0;
    int filhosEnvelope = 0;
    bool dentroDoBody = false; // inside the first Body

    // Steps 5 to 7.
    bool temResposta = false;
    bool dentroDaResposta = false;
    bool ehFalha = false;
    int filhosResposta = 0; // counted up to 2: one child is the result whatever its name
    Elemento primeiro;      // the first child of the response element
    Elemento nomeado;       // the first child named Result or Return, when that is not the first child
    bool temNomeado = false;
    Elemento faultstring;
    bool temFaultstring = false;

    // Step 8, second pass: the first element bearing idProcurado in each place a reference may point to.
    std::string idProcurado; // empty in the first pass
    Elemento naResposta, noBody, noEnvelope;
    bool temNaResposta = false, temNoBody = false, temNoEnvelope = false;
    bool achou = false; // the best place held it: the rest of the reply cannot change the answer

    Elemento* capturando = nullptr;
    int profundidadeCaptura = 0;

    std::string erro;    // the first fatal error of the parser, or the reason of our own stop
    bool parado = false; // stopped by us for a failure
};

// Attribute values reach SAX2 with '&' kept as "&#38;" when entities are not substituted.
std::string ValorAtributo(const xmlChar* inicio, const xmlChar* fim)
{
    std::string v(reinterpret_cast<const char*>(inicio), static_cast<std::size_t>(fim - inicio));
    std::size_t p = 0;
    while ((p = v.find("&#38;", p)) != std::string::npos) {
        v.replace(p, 5, "&");
        ++p;
    }
    return v;
}

void Captura(Leitura& l, Elemento& e, const xmlChar* localname, int nAtributos, const xmlChar** atributos)
{
    e.nome = std::string(Vista(localname));
    for (int i = 0; i < nAtributos; ++i) {
        const xmlChar** a = atributos + 5 * i;
        const std::string_view nome = Vista(a[0]);
        const std::string_view uri = Vista(a[2]);
        if (uri.empty() && nome == "href") {
            e.href = ValorAtributo(a[3], a[4]);
            e.temHref = true;
        } else if (uri == kNsInstancia && (nome == "nil" || nome == "NULL")) {
            const std::string v = ValorAtributo(a[3], a[4]);
            e.nulo = texto::IgualSemCaixaAscii(v, "1") || texto::IgualSemCaixaAscii(v, "true");
        }
    }
    l.capturando = &e;
    l.profundidadeCaptura = l.profundidade;
}

bool TemId(int nAtributos, const xmlChar** atributos, std::string_view id)
{
    for (int i = 0; i < nAtributos; ++i) {
        const xmlChar** a = atributos + 5 * i;
        if (Vista(a[2]).empty() && Vista(a[0]) == "id") {
            return ValorAtributo(a[3], a[4]) == id;
        }
    }
    return false;
}

// Nothing may be thrown through libxml2's C frames: a failure inside a handler stops the parser instead.
void Interrompe(Leitura& l, const char* motivo) noexcept
{
    try {
        if (l.erro.empty()) {
            l.erro = motivo;
        }
    } catch (...) {
    }
    l.parado = true; // any stop of ours fails the reading, whatever the parser thinks of the document
    xmlStopParser(l.ctxt);
}

// A tag, comment or processing instruction ends a run of text; a run that was only whitespace goes.
void FechaTexto(Leitura& l)
{
    if (l.capturando == nullptr) {
        return;
    }
    Elemento& e = *l.capturando;
    if (e.inicioBrancos != std::string::npos) {
        e.texto.resize(e.inicioBrancos);
        e.inicioBrancos = std::string::npos;
    }
    e.textoComConteudo = false;
}

// First pass: the envelope's shape, the response element and the candidates for the result.
void InicioEstrutura(Leitura& l, const xmlChar* localname, const xmlChar* uri, int nAtributos,
                     const xmlChar** atributos)
{
    const std::string_view nome = Vista(localname);
    switch (l.profundidade) {
    case 1:
        l.nomeRaiz = nome;
        l.nsRaiz = Vista(uri);
        break;
    case 2:
        ++l.filhosEnvelope;
        if (nome == "Header") {
            ++l.headers;
        } else if (nome == "Body") {
            ++l.bodies;
            l.dentroDoBody = l.bodies == 1;
        }
        break;
    case 3:
        if (l.dentroDoBody && !l.temResposta) {
            l.temResposta = true;
            l.dentroDaResposta = true;
            l.ehFalha = nome == "Fault";
        }
        break;
    case 4:
        if (!l.dentroDaResposta) {
            break;
        }
        if (l.ehFalha) {
            if (!l.temFaultstring && texto::IgualSemCaixaAscii(nome, "faultstring")) {
                l.temFaultstring = true;
                Captura(l, l.faultstring, localname, nAtributos, atributos);
            }
            break;
        }
        if (l.filhosResposta < 2) {
            ++l.filhosResposta;
        }
        if (l.filhosResposta == 1) {
            Captura(l, l.primeiro, localname, nAtributos, atributos);
        } else if (!EhResultado(l.primeiro.nome)) {
            // With several children only a Result or Return child can be the result.
            std::string().swap(l.primeiro.texto);
            if (!l.temNomeado && EhResultado(nome)) {
                l.temNomeado = true;
                Captura(l, l.nomeado, localname, nAtributos, atributos);
            }
        }
        break;
    default:
        break;
    }
}

// Second pass: the first element bearing the id among the response's children, the Body's other children and the
// Envelope's children other than Header and Body.
void InicioReferencia(Leitura& l, const xmlChar* localname, int nAtributos, const xmlChar** atributos)
{
    const std::string_view nome = Vista(localname);
    switch (l.profundidade) {
    case 2:
        if (nome == "Body") {
            ++l.bodies;
            l.dentroDoBody = l.bodies == 1;
        } else if (nome != "Header" && !l.temNoEnvelope && TemId(nAtributos, atributos, l.idProcurado)) {
            l.temNoEnvelope = true;
            Captura(l, l.noEnvelope, localname, nAtributos, atributos);
        }
        break;
    case 3:
        if (!l.dentroDoBody) {
            break;
        }
        if (!l.temResposta) {
            l.temResposta = true;
            l.dentroDaResposta = true;
        } else if (!l.temNoBody && TemId(nAtributos, atributos, l.idProcurado)) {
            l.temNoBody = true;
            Captura(l, l.noBody, localname, nAtributos, atributos);
        }
        break;
    case 4:
        if (l.dentroDaResposta && TemId(nAtributos, atributos, l.idProcurado)) {
            l.temNaResposta = true;
            Captura(l, l.naResposta, localname, nAtributos, atributos);
        }
        break;
    default:
        break;
    }
}

void InicioCorpo(void* ctx, const xmlChar* localname, const xmlChar* uri, int nAtributos, const xmlChar** atributos)
{
    auto& l = *static_cast<Leitura*>(ctx);
    ++l.profundidade;
    if (l.capturando != nullptr) {
        FechaTexto(l);
        l.capturando->temConteudo = true;
        return;
    }
    if (l.idProcurado.empty()) {
        InicioEstrutura(l, localname, uri, nAtributos, atributos);
    } else {
        InicioReferencia(l, localname, nAtributos, atributos);
    }
}

void Inicio(void* ctx, const xmlChar* localname, const xmlChar* /*prefix*/, const xmlChar* uri, int /*nNs*/,
            const xmlChar** /*ns*/, int nAtributos, int /*nPadrao*/, const xmlChar** atributos) noexcept
{
    try {
        InicioCorpo(ctx, localname, uri, nAtributos, atributos);
    } catch (...) {
        Interrompe(*static_cast<Leitura*>(ctx), "Memória insuficiente para ler a resposta");
    }
}

void Fim(void* ctx, const xmlChar* /*localname*/, const xmlChar* /*prefix*/, const xmlChar* /*uri*/) noexcept
{
    auto& l = *static_cast<Leitura*>(ctx);
    FechaTexto(l);
    if (l.capturando != nullptr && l.profundidade == l.profundidadeCaptura) {
        l.capturando = nullptr;
        // A match among the response's children outranks every other; one among the Body's children outranks the
        // Envelope's, and comes after all of the response's.
        if (l.temNaResposta || l.temNoBody) {
            l.achou = true;
            xmlStopParser(l.ctxt);
        }
    } else if (l.capturando == nullptr) {
        if (l.profundidade == 3) {
            l.dentroDaResposta = false;
        } else if (l.profundidade == 2) {
            l.dentroDoBody = false;
        }
    }
    --l.profundidade;
}

void CaracteresCorpo(void* ctx, const xmlChar* ch, int len)
{
    auto& l = *static_cast<Leitura*>(ctx);
    if (l.capturando == nullptr || len <= 0) {
        return;
    }
    Elemento& e = *l.capturando;
    std::string& t = e.texto;
    const auto n = static_cast<std::size_t>(len);
    if (t.size() + n > t.capacity() && t.capacity() >= (std::size_t{1} << 20) && l.ctxt->input != nullptr) {
        // A large result is most of the reply: one reservation of what input is left spares the doublings, each
        // of which briefly holds two copies of the text.
        const auto resto = static_cast<std::size_t>(l.ctxt->input->end - l.ctxt->input->cur);
        t.reserve(t.size() + n + resto);
    }
    const std::size_t antes = t.size();
    t.append(reinterpret_cast<const char*>(ch), n);
    if (e.textoComConteudo) {
        return;
    }
    if (t.find_first_not_of(" \t\r\n", antes) == std::string::npos) {
        if (e.inicioBrancos == std::string::npos) {
            e.inicioBrancos = antes;
        }
    } else {
        e.inicioBrancos = std::string::npos;
        e.textoComConteudo = true;
        e.temConteudo = true;
    }
}

void Caracteres(void* ctx, const xmlChar* ch, int len) noexcept
{
    try {
        CaracteresCorpo(ctx, ch, len);
    } catch (...) {
        Interrompe(*static_cast<Leitura*>(ctx), "Memória insuficiente para ler a resposta");
    }
}

// A CDATA section is content of its own, blanks included, and a text node of its own.
void Cdata(void* ctx, const xmlChar* ch, int len) noexcept
{
    auto& l = *static_cast<Leitura*>(ctx);
    FechaTexto(l);
    if (l.capturando == nullptr || len <= 0) {
        return;
    }
    try {
        l.capturando->texto.append(reinterpret_cast<const char*>(ch), static_cast<std::size_t>(len));
        l.capturando->temConteudo = true;
    } catch (...) {
        Interrompe(l, "Memória insuficiente para ler a resposta");
    }
}

void Comentario(void* ctx, const xmlChar* /*valor*/) noexcept
{
    FechaTexto(*static_cast<Leitura*>(ctx));
}

void Instrucao(void* ctx, const xmlChar* /*alvo*/, const xmlChar* /*dados*/) noexcept
{
    FechaTexto(*static_cast<Leitura*>(ctx));
}

// A SOAP message carries no document type declaration; refusing it keeps entity declarations, and with them
// expansion bombs and external entities, out of reach entirely.
void SubconjuntoInterno(void* ctx, const xmlChar* /*name*/, const xmlChar* /*ExternalID*/,
                        const xmlChar* /*SystemID*/) noexcept
{
    Interrompe(*static_cast<Leitura*>(ctx), "DOCTYPE is not allowed in a SOAP message");
}

xmlEntityPtr Entidade(void* /*ctx*/, const xmlChar* nome)
{
    return xmlGetPredefinedEntity(nome);
}

// Keeps the parser's first fatal error: that is the one that ends the parse. Namespace errors are not fatal and
// leave a document that can still be read.
void ErroEstruturado(void* ctx, xmlErrorPtr erro) noexcept
{
    auto& l = *static_cast<Leitura*>(ctx);
    if (erro == nullptr || erro->level != XML_ERR_FATAL || !l.erro.empty()) {
        return;
    }
    try {
        std::string msg(erro->message != nullptr ? erro->message : "XML parse error");
        while (!msg.empty() && (msg.back() == '\n' || msg.back() == '\r' || msg.back() == ' ')) {
            msg.pop_back();
        }
        l.erro = msg + " (line " + std::to_string(erro->line) + ")";
    } catch (...) {
        // Without memory for the message the generic one is used.
    }
}

void Analisa(std::string_view corpo, Leitura& l)
{
    static std::once_flag iniciado;
    std::call_once(iniciado, [] { xmlInitParser(); });

    if (corpo.size() > static_cast<std::size_t>(INT32_MAX)) {
        throw std::runtime_error("Resposta grande demais para ser lida");
    }
    if (corpo.empty()) {
        throw std::runtime_error("Document is empty");
    }
    // libxml2 copies the reply into its own buffer; its no-copy input cannot be used, since libxml2 refuses to look
    // more than 10 MB back into an input it cannot shrink.
    xml::ContextoPtr ctxt(xmlCreateMemoryParserCtxt(corpo.data(), static_cast<int>(corpo.size())));
    if (!ctxt) {
        throw std::bad_alloc();
    }
    // Options first: they write into the default handler, which ours then replaces.
    xmlCtxtUseOptions(ctxt.get(), XML_PARSE_NONET | XML_PARSE_NOBLANKS);

    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = Inicio;
    sax.endElementNs = Fim;
    sax.characters = Caracteres;
    sax.cdataBlock = Cdata;
    // Blanks the parser deems ignorable are read like any text: whether a run of text is only whitespace is
    // decided by our own handler, the same way everywhere.
    sax.ignorableWhitespace = Caracteres;
    sax.comment = Comentario;
    sax.processingInstruction = Instrucao;
    sax.internalSubset = SubconjuntoInterno;
    sax.getEntity = Entidade;
    sax.serror = ErroEstruturado;

    // The context frees its handler; ours lives on the stack, so the original goes back before that.
    xmlSAXHandlerPtr original = ctxt->sax;
    ctxt->sax = &sax;
    ctxt->userData = &l;
    l.ctxt = ctxt.get();
    xmlParseDocument(ctxt.get());
    const bool bemFormado = ctxt->wellFormed != 0;
    // Entity declarations after a refused DOCTYPE can still make libxml2 build a document of its own, which the
    // context does not free.
    if (ctxt->myDoc != nullptr) {
        xmlFreeDoc(ctxt->myDoc);
        ctxt->myDoc = nullptr;
    }
    ctxt->sax = original;
    ctxt->userData = ctxt.get();
    l.ctxt = nullptr;

    // A search stopped once its answer is known: the first pass has already judged the whole document.
    if (l.parado || (!bemFormado && !l.achou)) {
        throw std::runtime_error(l.erro.empty() ? std::string("XML parse error") : l.erro);
    }
}

} // namespace

std::string MontaRequisicaoSoap(std::string_view dadosUtf8)
{
    std::string r;
    r.reserve(kAntesDosDados.size() + dadosUtf8.size() + dadosUtf8.size() / 8 + kDepoisDosDados.size());
    r.append(kAntesDosDados);
    const char* p = dadosUtf8.data();
    const char* const fim = p + dadosUtf8.size();
    const char* trecho = p;
    for (; p != fim; ++p) {
        const char* troca = nullptr;
        switch (*p) {
        case '&':
            troca = "&amp;";
            break;
        case '<':
            troca = "&lt;";
            break;
        case '>':
            troca = "&gt;";
            break;
        // A raw carriage return would reach the server as a line feed.
        case '\r':
            troca = "&#13;";
            break;
        default:
            continue;
        }
        r.append(trecho, static_cast<std::size_t>(p - trecho)).append(troca);
        trecho = p + 1;
    }
    r.append(trecho, static_cast<std::size_t>(fim - trecho));
    r.append(kDepoisDosDados);
    return r;
}

ResultadoSincroniza LeRespostaSoap(const RespostaHttp& resposta, std::string_view url)
{
    // 1. Status.
    if (resposta.status >= 300 && resposta.status != 500 && resposta.textoStatus && !resposta.textoStatus->empty()) {
        throw std::runtime_error(*resposta.textoStatus + " (" + std::to_string(resposta.status) + ") - '" +
                                 std::string(url) + "'");
    }
    // 2. Content type.
    if (resposta.contentType && (texto::IgualSemCaixaAscii(*resposta.contentType, "text/plain") ||
                                 texto::IgualSemCaixaAscii(*resposta.contentType, "text/html"))) {
        throw std::runtime_error("Content-Type inválido recebido: '" + *resposta.contentType +
                                 "' - SOAP espera \"text/xml\"");
    }
    // 3. Parsing.
    Leitura l;
    Analisa(resposta.corpo, l);

    // 4. Envelope.
    if (l.nomeRaiz != "Envelope" || l.nsRaiz != kNsEnvelope) {
        throw std::runtime_error("DocumentElement " + std::string(kNsEnvelope) + ":Envelope expected, " + l.nsRaiz +
                                 ":" + l.nomeRaiz + " found");
    }
    if (l.filhosEnvelope == 0 || l.headers > 1 || l.bodies > 1) {
        throw std::runtime_error("Invalid SOAP response");
    }

    // 5. Response element.
    ResultadoSincroniza r;
    if (!l.temResposta) {
        return r;
    }

    // 6. Fault.
    if (l.ehFalha) {
        throw std::runtime_error(l.faultstring.texto);
    }

    // 7. Result element.
    Elemento* resultado = nullptr;
    if (l.filhosResposta == 1 || EhResultado(l.primeiro.nome)) {
        resultado = &l.primeiro;
    } else if (l.temNomeado) {
        resultado = &l.nomeado;
    }
    if (resultado == nullptr) {
        return r;
    }

    // 8. Result value.
    Leitura alvo;
    if (resultado->temHref && resultado->href.size() > 1 && resultado->href.front() == '#') {
        alvo.idProcurado = resultado->href.substr(1);
        Analisa(resposta.corpo, alvo);
        if (alvo.temNaResposta) {
            resultado = &alvo.naResposta;
        } else if (alvo.temNoBody) {
            resultado = &alvo.noBody;
        } else if (alvo.temNoEnvelope) {
            resultado = &alvo.noEnvelope;
        } else {
            throw std::runtime_error("Invalid SOAP response: no element with id '" + alvo.idProcurado + "'");
        }
    }
    if (resultado->nulo || (!resultado->temConteudo && !resultado->temHref)) {
        r.tipo = ResultadoSincroniza::Tipo::Nulo;
        return r;
    }
    r.tipo = ResultadoSincroniza::Tipo::Texto;
    // The text is moved out of the reading; nothing else of it is needed.
    r.texto = std::move(resultado->texto);
    return r;
}

namespace {

bool SchemeSuportado(std::string_view url)
{
    const std::size_t fim = url.find("://");
    if (fim == std::string_view::npos || fim == 0) {
        return false;
    }
    const std::string_view scheme = url.substr(0, fim);
    if (!texto::IgualSemCaixaAscii(scheme, "http") && !texto::IgualSemCaixaAscii(scheme, "https")) {
        return false;
    }
    // A host must follow.
    const std::string_view resto = url.substr(fim + 3);
    return !resto.empty() && resto.front() != '/' && resto.front() != '?' && resto.front() != '#';
}

class ProxyKRV final : public KRVServices
{
public:
    ProxyKRV(std::string url, const OpcoesConexao& opcoes) : m_url(std::move(url)), m_opcoes(opcoes) {}

    ResultadoSincroniza Sincroniza(std::string_view dadosUtf8) override
    {
        if (m_url.empty()) {
            throw std::runtime_error("Nenhuma URL foi definida para o serviço");
        }
        const std::string corpo = MontaRequisicaoSoap(dadosUtf8);
        const RespostaHttp resposta = transporte::Posta(m_url, corpo, m_opcoes);
        return LeRespostaSoap(resposta, m_url);
    }

private:
    std::string m_url;
    OpcoesConexao m_opcoes;
};

} // namespace

std::unique_ptr<KRVServices> GetKRVServices(const std::string& url, const OpcoesConexao& opcoes)
{
    if (!url.empty() && !SchemeSuportado(url)) {
        throw std::runtime_error("Invalid url '" + url + "' - only supports 'http' and 'https' schemes");
    }
    return std::make_unique<ProxyKRV>(url, opcoes);
}
