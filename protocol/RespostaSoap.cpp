// The response of the binding, read in one pass while it arrives: libxml2's push parser with SAX callbacks, so that
// a reply of many megabytes never becomes a tree nor has to be held whole. However many elements the reply holds,
// only a few are kept, with their text: the candidates for the result, and then what a reference names.

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <libxml/encoding.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "FronteirasIconv.h"
#include "PonteirosXml.h"
#include "Texto.h"
#include "TextoEscapado.h"
#include "uKRVServices.h"

namespace {

constexpr std::string_view kNsEnvelope = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr std::string_view kNsInstancia = "http://www.w3.org/2001/XMLSchema-instance";
constexpr const char* kSemMemoria = "Memória insuficiente para ler a resposta";

// Small pieces keep libxml2's look-ahead far below its own limits, and let the follower see the text often.
std::atomic<std::size_t> g_pedaco{std::size_t{64} << 10};

std::string_view Vista(const xmlChar* s)
{
    return s == nullptr ? std::string_view{} : std::string_view(reinterpret_cast<const char*>(s));
}

// An element the reading steps may need, with the character data of the element and everything inside it.
struct Elemento
{
    std::string nome; // local name
    std::string id;
    bool temId = false;
    std::string href;
    bool temHref = false;
    bool nulo = false; // xsi:nil or xsi:NULL true
    bool temConteudo = false;
    std::string texto;
    // The text node being read: where it began while it holds only whitespace (it is dropped if markup follows,
    // since whitespace-only text carries nothing), or whether it holds more.
    std::size_t inicioBrancos = std::string::npos;
    bool textoComConteudo = false;

    // The part of the text that no later markup can take back.
    std::size_t Firme() const noexcept { return inicioBrancos == std::string::npos ? texto.size() : inicioBrancos; }
};

bool EhResultado(std::string_view nome)
{
    return texto::IgualSemCaixaAscii(nome, "Result") || texto::IgualSemCaixaAscii(nome, "Return");
}

bool HrefUsavel(const Elemento& e)
{
    return e.temHref && e.href.size() > 1 && e.href.front() == '#';
}

// Where the element a reference names may stand, best first: the response's children, the Body's other children,
// the Envelope's children other than Header and Body. Within a place the first element counts.
enum Lugar : unsigned char { NaResposta = 0, NoBody = 1, NoEnvelope = 2 };

// Elements with an id seen before the reference is known, one compact record each, in document order: a reply of
// millions of such elements costs about its own size, not an allocation per element.
void GravaTamanho(std::string& s, std::size_t n)
{
    while (n >= 0x80) {
        s.push_back(static_cast<char>((n & 0x7F) | 0x80));
        n >>= 7;
    }
    s.push_back(static_cast<char>(n));
}

std::size_t LeTamanho(std::string_view s, std::size_t& p)
{
    std::size_t n = 0;
    for (int desloca = 0; p < s.size(); desloca += 7) {
        const auto c = static_cast<unsigned char>(s[p++]);
        n |= static_cast<std::size_t>(c & 0x7F) << desloca;
        if ((c & 0x80) == 0) {
            break;
        }
    }
    return n;
}

void GravaCandidato(std::string& s, Lugar lugar, const Elemento& e)
{
    s.push_back(static_cast<char>(lugar | (e.nulo ? 4 : 0) | (e.temConteudo ? 8 : 0) | (e.temHref ? 16 : 0)));
    GravaTamanho(s, e.id.size());
    s.append(e.id);
    if (e.temHref) {
        GravaTamanho(s, e.href.size());
        s.append(e.href);
    }
    GravaTamanho(s, e.texto.size());
    s.append(e.texto);
}

// The first record in that place bearing the id, into destino.
bool ProcuraCandidato(std::string_view s, Lugar lugar, std::string_view id, Elemento& destino)
{
    std::size_t p = 0;
    while (p < s.size()) {
        const auto marca = static_cast<unsigned char>(s[p++]);
        const std::size_t nId = LeTamanho(s, p);
        const std::string_view idLido = s.substr(p, nId);
        p += nId;
        std::string_view href;
        if (marca & 16) {
            const std::size_t n = LeTamanho(s, p);
            href = s.substr(p, n);
            p += n;
        }
        const std::size_t nTexto = LeTamanho(s, p);
        if ((marca & 3) == lugar && idLido == id) {
            destino.id = idLido;
            destino.temId = true;
            destino.nulo = (marca & 4) != 0;
            destino.temConteudo = (marca & 8) != 0;
            destino.temHref = (marca & 16) != 0;
            destino.href = href;
            destino.texto = s.substr(p, nTexto);
            return true;
        }
        p += nTexto;
    }
    return false;
}

struct Leitura
{
    xmlParserCtxtPtr ctxt = nullptr;
    int profundidade = 0;     // of the element being read; the document element is 1
    std::size_t previsto = 0; // the body's size, when known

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
    int filhosResposta = 0;    // counted up to 2: one child is the result whatever its name
    Elemento primeiro;         // the first child of the response element
    bool primeiroFora = false; // a second child came and the first is not named Result or Return
    Elemento nomeado;          // the first child named Result or Return, when that is not the first child
    bool temNomeado = false;
    Elemento faultstring;
    bool temFaultstring = false;

    // The result element is known at the start of a child named Result or Return that can be the result, or else
    // when the response element ends.
    bool decidido = false;
    Elemento* resultado = nullptr;

    // Step 8. Until the result is known, every element with an id in a place a reference may point to is recorded;
    // once it is known, only an element bearing the referred id is kept, the first in each place.
    std::string candidatos;
    Elemento candidato;
    Lugar lugarCandidato = NaResposta;
    bool procurando = false;
    std::string idProcurado;
    Elemento alvos[3];
    Elemento* achado[3] = {nullptr, nullptr, nullptr};
    Lugar lugarAlvo = NaResposta;

    enum class Papel { Estrutura, Candidato, Alvo };
    Elemento* capturando = nullptr;
    int profundidadeCaptura = 0;
    Papel papel = Papel::Estrutura;

    // The element that most likely holds the result, whose text is read directly and shown to the follower, and
    // how much of it was shown.
    AcompanhaResultado* acompanha = nullptr;
    Elemento* acompanhado = nullptr;
    std::size_t entregue = 0;

    bool cdataTerminouEmCr = false; // a block of a CDATA section ended in CR, and more of the section follows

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

bool LeId(int nAtributos, const xmlChar** atributos, std::string& id)
{
    for (int i = 0; i < nAtributos; ++i) {
        const xmlChar** a = atributos + 5 * i;
        if (Vista(a[2]).empty() && Vista(a[0]) == "id") {
            id = ValorAtributo(a[3], a[4]);
            return true;
        }
    }
    return false;
}

void Captura(Leitura& l, Elemento& e, const xmlChar* localname, int nAtributos, const xmlChar** atributos,
             Leitura::Papel papel = Leitura::Papel::Estrutura)
{
    e.nome = std::string(Vista(localname));
    for (int i = 0; i < nAtributos; ++i) {
        const xmlChar** a = atributos + 5 * i;
        const std::string_view nome = Vista(a[0]);
        const std::string_view uri = Vista(a[2]);
        if (uri.empty() && nome == "href") {
            e.href = ValorAtributo(a[3], a[4]);
            e.temHref = true;
        } else if (uri.empty() && nome == "id" && !e.temId) {
            e.id = ValorAtributo(a[3], a[4]);
            e.temId = true;
        } else if (uri == kNsInstancia && (nome == "nil" || nome == "NULL")) {
            const std::string v = ValorAtributo(a[3], a[4]);
            e.nulo = texto::IgualSemCaixaAscii(v, "1") || texto::IgualSemCaixaAscii(v, "true");
        }
    }
    l.capturando = &e;
    l.profundidadeCaptura = l.profundidade;
    l.papel = papel;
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

void Recomeca(Leitura& l)
{
    if (l.acompanha != nullptr && l.entregue > 0) {
        l.acompanha->Recomeca();
    }
    l.acompanhado = nullptr;
    l.entregue = 0;
}

// The element that will most likely hold the result: its text is shown to the follower, and read directly.
void Acompanha(Leitura& l, Elemento& e)
{
    if (!HrefUsavel(e)) {
        l.acompanhado = &e;
        l.entregue = 0;
    }
}

// The follower sees the text once a piece has been read, not at every callback.
void Mostra(Leitura& l)
{
    if (l.acompanha == nullptr || l.acompanhado == nullptr) {
        return;
    }
    const std::size_t firme = l.acompanhado->Firme();
    if (firme > l.entregue) {
        l.acompanha->Cresceu(std::string_view(l.acompanhado->texto).substr(0, firme));
        l.entregue = firme;
    }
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

// The result element is now known. When it refers to another element, what came before is looked up in the
// records; anything later is caught as it comes.
void Decide(Leitura& l, Elemento* resultado)
{
    l.decidido = true;
    l.resultado = resultado;
    if (resultado != nullptr && HrefUsavel(*resultado)) {
        l.procurando = true;
        l.idProcurado = resultado->href.substr(1);
        const std::string& id = l.idProcurado;
        if (l.primeiro.temId && l.primeiro.id == id) {
            l.achado[NaResposta] = &l.primeiro;
        } else if (ProcuraCandidato(l.candidatos, NaResposta, id, l.alvos[NaResposta])) {
            l.achado[NaResposta] = &l.alvos[NaResposta];
        } else if (resultado == &l.nomeado && l.nomeado.temId && l.nomeado.id == id) {
            l.achado[NaResposta] = &l.nomeado;
        }
        if (ProcuraCandidato(l.candidatos, NoEnvelope, id, l.alvos[NoEnvelope])) {
            l.achado[NoEnvelope] = &l.alvos[NoEnvelope];
        }
    }
    std::string().swap(l.candidatos);
}

// An element in a place a reference may point to.
void ConsideraAlvo(Leitura& l, Lugar lugar, const xmlChar* localname, int nAtributos, const xmlChar** atributos)
{
    if (!l.decidido) {
        std::string id;
        if (LeId(nAtributos, atributos, id)) {
            l.lugarCandidato = lugar;
            Captura(l, l.candidato, localname, nAtributos, atributos, Leitura::Papel::Candidato);
        }
        return;
    }
    std::string id;
    if (l.procurando && l.achado[lugar] == nullptr && LeId(nAtributos, atributos, id) && id == l.idProcurado) {
        l.lugarAlvo = lugar;
        Captura(l, l.alvos[lugar], localname, nAtributos, atributos, Leitura::Papel::Alvo);
    }
}

void InicioFilhoDaResposta(Leitura& l, const xmlChar* localname, int nAtributos, const xmlChar** atributos)
{
    const std::string_view nome = Vista(localname);
    if (l.filhosResposta < 2) {
        ++l.filhosResposta;
    }
    if (l.filhosResposta == 1) {
        Captura(l, l.primeiro, localname, nAtributos, atributos);
        Acompanha(l, l.primeiro);
        if (EhResultado(nome)) {
            Decide(l, &l.primeiro);
        }
        return;
    }
    if (!EhResultado(l.primeiro.nome)) {
        // With several children only a Result or Return child can be the result.
        if (!l.primeiroFora) {
            l.primeiroFora = true;
            if (l.acompanhado == &l.primeiro) {
                Recomeca(l);
            }
            if (!l.primeiro.temId) {
                std::string().swap(l.primeiro.texto);
            }
        }
        if (!l.temNomeado && EhResultado(nome)) {
            l.temNomeado = true;
            Captura(l, l.nomeado, localname, nAtributos, atributos);
            Acompanha(l, l.nomeado);
            Decide(l, &l.nomeado);
            return;
        }
    }
    ConsideraAlvo(l, NaResposta, localname, nAtributos, atributos);
}

// A whole-body parse refuses an element nested deeper than this before it reads its start tag; libxml2's push parser
// does not look, and each level costs it tens of bytes of stacks, many times what its three bytes "<a>" took to
// send. The same limit, with the same message and line.
constexpr int kProfundidadeMaxima = 256;

// The line of the start tag just read: the callback comes with the input past its attributes.
int LinhaDaTag(const xmlParserCtxtPtr ctxt) noexcept
{
    const xmlParserInputPtr entrada = ctxt->input;
    int linha = entrada->line;
    for (const xmlChar* p = entrada->cur; p > entrada->base;) {
        --p;
        if (*p == '<') {
            break;
        }
        linha -= *p == '\n';
    }
    return linha;
}

void RecusaProfundidade(Leitura& l) noexcept
{
    try {
        if (l.erro.empty()) {
            l.erro = "Excessive depth in document: " + std::to_string(kProfundidadeMaxima) +
                     " use XML_PARSE_HUGE option (line " + std::to_string(LinhaDaTag(l.ctxt)) + ")";
        }
    } catch (...) {
    }
    Interrompe(l, kSemMemoria);
}

void InicioCorpo(Leitura& l, const xmlChar* localname, const xmlChar* uri, int nAtributos, const xmlChar** atributos)
{
    ++l.profundidade;
    if (l.profundidade > kProfundidadeMaxima + 1) {
        RecusaProfundidade(l);
        return;
    }
    if (l.capturando != nullptr) {
        FechaTexto(l);
        l.capturando->temConteudo = true;
        return;
    }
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
        } else {
            ConsideraAlvo(l, NoEnvelope, localname, nAtributos, atributos);
        }
        break;
    case 3:
        if (!l.dentroDoBody) {
            break;
        }
        if (!l.temResposta) {
            l.temResposta = true;
            l.dentroDaResposta = true;
            l.ehFalha = nome == "Fault";
            if (l.ehFalha) {
                Decide(l, nullptr);
            }
        } else {
            ConsideraAlvo(l, NoBody, localname, nAtributos, atributos);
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
        InicioFilhoDaResposta(l, localname, nAtributos, atributos);
        break;
    default:
        break;
    }
}

void Inicio(void* ctx, const xmlChar* localname, const xmlChar* /*prefix*/, const xmlChar* uri, int /*nNs*/,
            const xmlChar** /*ns*/, int nAtributos, int /*nPadrao*/, const xmlChar** atributos) noexcept
{
    auto& l = *static_cast<Leitura*>(ctx);
    try {
        InicioCorpo(l, localname, uri, nAtributos, atributos);
    } catch (...) {
        Interrompe(l, kSemMemoria);
    }
}

void FimCorpo(Leitura& l)
{
    FechaTexto(l);
    if (l.capturando != nullptr && l.profundidade == l.profundidadeCaptura) {
        l.capturando = nullptr;
        if (l.papel == Leitura::Papel::Candidato) {
            GravaCandidato(l.candidatos, l.lugarCandidato, l.candidato);
            l.candidato = Elemento{};
        } else if (l.papel == Leitura::Papel::Alvo) {
            l.achado[l.lugarAlvo] = &l.alvos[l.lugarAlvo];
        }
        l.papel = Leitura::Papel::Estrutura;
    } else if (l.capturando == nullptr) {
        if (l.profundidade == 3 && l.dentroDaResposta) {
            l.dentroDaResposta = false;
            if (!l.decidido) {
                Decide(l, l.filhosResposta == 1 ? &l.primeiro : nullptr);
            }
        } else if (l.profundidade == 2) {
            l.dentroDoBody = false;
        }
    }
    --l.profundidade;
}

void Fim(void* ctx, const xmlChar* /*localname*/, const xmlChar* /*prefix*/, const xmlChar* /*uri*/) noexcept
{
    auto& l = *static_cast<Leitura*>(ctx);
    try {
        FimCorpo(l);
    } catch (...) {
        Interrompe(l, kSemMemoria);
    }
}

void CaracteresCorpo(Leitura& l, const xmlChar* ch, int len)
{
    if (l.capturando == nullptr || len <= 0) {
        return;
    }
    Elemento& e = *l.capturando;
    std::string& t = e.texto;
    const auto n = static_cast<std::size_t>(len);
    if (t.size() + n > t.capacity() && t.capacity() >= (std::size_t{1} << 20) && l.previsto > t.size() + n) {
        // A large result is most of the reply: room for the whole body at once spares the doublings, each of which
        // briefly holds two copies of the text. Pages never written cost no memory.
        t.reserve(l.previsto);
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
    auto& l = *static_cast<Leitura*>(ctx);
    try {
        CaracteresCorpo(l, ch, len);
    } catch (...) {
        Interrompe(l, kSemMemoria);
    }
}

// A CDATA section is content of its own, blanks included, and a text node of its own. libxml2's push parser hands
// it over in blocks with its line ends as they came, where a whole parse makes each CR LF and each lone CR one LF as
// in any other text; a CR LF may be cut between two blocks of the same section. The last block of a section is the
// one the section's end follows.
void Cdata(void* ctx, const xmlChar* ch, int len) noexcept
{
    auto& l = *static_cast<Leitura*>(ctx);
    FechaTexto(l);
    const xmlParserInputPtr entrada = l.ctxt->input;
    const bool pulaLf = l.cdataTerminouEmCr;
    l.cdataTerminouEmCr = false;
    if (len <= 0) {
        return;
    }
    const auto n = static_cast<std::size_t>(len);
    const bool ultimo =
        entrada != nullptr && ch >= entrada->base && ch + n + 3 <= entrada->end && std::memcmp(ch + n, "]]>", 3) == 0;
    l.cdataTerminouEmCr = !ultimo && ch[n - 1] == '\r';
    if (l.capturando == nullptr) {
        return;
    }
    try {
        std::string& t = l.capturando->texto;
        const char* p = reinterpret_cast<const char*>(ch);
        const char* const fim = p + n;
        if (pulaLf && *p == '\n') {
            ++p;
        }
        while (p < fim) {
            const char* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(fim - p)));
            if (cr == nullptr) {
                t.append(p, fim);
                break;
            }
            t.append(p, cr);
            t.push_back('\n');
            p = cr + 1 < fim && cr[1] == '\n' ? cr + 2 : cr + 1;
        }
        l.capturando->temConteudo = true;
    } catch (...) {
        Interrompe(l, kSemMemoria);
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
        // Fed in pieces, libxml2 names text before the document element the way it names no document at all.
        if (erro->code == XML_ERR_DOCUMENT_EMPTY && l.ctxt->input != nullptr &&
            l.ctxt->input->cur < l.ctxt->input->end) {
            msg = "Start tag expected, '<' not found";
        }
        while (!msg.empty() && (msg.back() == '\n' || msg.back() == '\r' || msg.back() == ' ')) {
            msg.pop_back();
        }
        l.erro = msg + " (line " + std::to_string(erro->line) + ")";
    } catch (...) {
        // Without memory for the message the generic one is used.
    }
}

xmlSAXHandler Manipulador()
{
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
    return sax;
}

} // namespace

struct LeitorRespostaSoap::Estado
{
    Leitura l;
    xml::ContextoPtr ctxt;
    bool recebeu = false;
    bool terminado = false;
    const Elemento* final = nullptr; // the element whose text is the result

    bool iniciado = false;                       // the document's first tag went to libxml2
    bool inteiro = false;                        // the rest is kept and handed over whole at the end
    std::unique_ptr<FronteirasIconv> fronteiras; // or handed over in whole characters, as they arrive
    std::string partido;                         // the start of a character cut by the end of a piece
    std::string inicio;                          // what is kept
    bool direto = false;                         // the text is being decoded here, not by libxml2
    std::string pendente;                        // bytes not decided yet while direto
    std::string decodificado;                    // scratch for what one piece decodes to
    unsigned long devolvidoEm = 0; // where libxml2 was given the stream back, not to take it again before it moves
    int colchetes = 0;             // the "]" (up to 2) that ended the text libxml2 took, when it took all it had
    std::string retido;            // a piece too short to tell whether it ends a "]]>" with them

    bool Falhou() const noexcept { return l.parado || ctxt->wellFormed == 0; }
    unsigned long Posicao() const noexcept
    {
        return ctxt->input->consumed + static_cast<unsigned long>(ctxt->input->cur - ctxt->input->base);
    }
    void Analisa(std::string_view pedaco);
    void AlimentaConvertido(std::string_view pedaco, std::size_t maximo);
    void Entrega(const char* dados, std::size_t n, bool fim);
    std::optional<bool> FechaColchetes(std::string_view pedaco) const;
    void ContaColchetes();
    void Inicia();
    bool TomaTexto();
    void Direto(std::string_view pedaco);
};

// Whether the text that libxml2 is at can be read here: right inside the followed element, in UTF-8 as received,
// with nothing of the text held back but a short tail, which is taken over.
bool LeitorRespostaSoap::Estado::TomaTexto()
{
    const xmlParserInputPtr entrada = ctxt->input;
    if (colchetes > 0 || !retido.empty() || l.acompanhado == nullptr || l.capturando != l.acompanhado ||
        l.profundidade != l.profundidadeCaptura || ctxt->instate != XML_PARSER_CONTENT || ctxt->inputNr != 1 ||
        entrada == nullptr || entrada->buf == nullptr || entrada->buf->encoder != nullptr || ctxt->disableSAX != 0 ||
        Falhou() || Posicao() <= devolvidoEm) {
        return false;
    }
    const auto resto = static_cast<std::size_t>(entrada->end - entrada->cur);
    if (resto > 512 || std::memchr(entrada->cur, '<', resto) != nullptr) {
        return false;
    }
    pendente.assign(reinterpret_cast<const char*>(entrada->cur), resto);
    entrada->cur = entrada->end;
    ctxt->checkIndex = 0;
    direto = true;
    return true;
}

void LeitorRespostaSoap::Estado::Inicia()
{
    iniciado = true;
    const std::string primeiro = std::move(inicio);
    inicio.clear();
    for (std::size_t i = 0; i < primeiro.size() && !Falhou(); i += INT_MAX) {
        Analisa(std::string_view(primeiro).substr(i, INT_MAX));
    }
    // An encoding that libxml2 converts through iconv goes wrong when a piece ends inside a character, which no one
    // outside the converter can see: such a reply goes in whole characters, found by a conversion of our own that
    // starts where libxml2's does (in the declaration, whose rest is ASCII), or, without one, whole at the end.
    const xmlParserInputPtr entrada = ctxt->input;
    inteiro = entrada != nullptr && entrada->buf != nullptr && entrada->buf->encoder != nullptr &&
              entrada->buf->encoder->input == nullptr;
    if (inteiro && entrada->buf->encoder->name != nullptr) {
        auto f = std::make_unique<FronteirasIconv>(entrada->buf->encoder->name);
        if (f->Aberta()) {
            fronteiras = std::move(f);
            inteiro = false;
        }
    }
    if (!inteiro && TomaTexto()) {
        Direto({});
    }
}

// libxml2 reads text to the end of what it has once that is long enough, and looks for a "]]>" only within it: one
// whose "]" came in one piece and whose ">" in the next goes unseen, where a whole parse refuses it. So the "]" that
// ended what it took are counted, and the next piece is looked at before it goes in.
void LeitorRespostaSoap::Estado::Analisa(std::string_view pedaco)
{
    std::string junto;
    if (colchetes > 0 && !pedaco.empty()) {
        if (!retido.empty()) {
            junto = std::move(retido);
            retido.clear();
            junto.append(pedaco);
            pedaco = junto;
        }
        const std::optional<bool> fecha = FechaColchetes(pedaco);
        if (!fecha) {
            retido.assign(pedaco);
            return;
        }
        if (*fecha) {
            try {
                if (l.erro.empty()) {
                    l.erro = "Sequence ']]>' not allowed in content (line " + std::to_string(ctxt->input->line) + ")";
                }
            } catch (...) {
            }
            Interrompe(l, kSemMemoria);
            return;
        }
    }
    Entrega(pedaco.data(), pedaco.size(), false);
    ContaColchetes();
}

// Pieces cut only between characters, so that libxml2's converter never sees one cut.
void LeitorRespostaSoap::Estado::AlimentaConvertido(std::string_view pedaco, std::size_t maximo)
{
    std::string junto;
    if (!partido.empty()) {
        junto = std::move(partido);
        partido.clear();
        junto.append(pedaco);
        pedaco = junto;
    }
    // No character, escapes of a shift state included, is longer than this.
    constexpr std::size_t kMaiorCaractere = 16;
    while (!pedaco.empty() && !Falhou()) {
        const std::size_t n = fronteiras->Inteiros(pedaco.substr(0, std::max(maximo, kMaiorCaractere)));
        if (n == 0) {
            break;
        }
        Analisa(pedaco.substr(0, n));
        pedaco.remove_prefix(n);
    }
    if (!Falhou()) {
        partido.assign(pedaco);
    }
}

// libxml2 stops without a word when its converter meets bytes that are not of the declared encoding, where a
// whole-body parse refuses the document.
void LeitorRespostaSoap::Estado::Entrega(const char* dados, std::size_t n, bool fim)
{
    const int r = xmlParseChunk(ctxt.get(), dados, static_cast<int>(n), fim ? 1 : 0);
    if (!Falhou() && (r == XML_ERR_INVALID_ENCODING || (!fim && ctxt->instate == XML_PARSER_EOF))) {
        try {
            if (l.erro.empty()) {
                l.erro = "input conversion failed due to input error (line " + std::to_string(ctxt->input->line) + ")";
            }
        } catch (...) {
        }
        l.parado = true;
    }
}

// Whether the piece, after the counted "]", makes a "]]>" that libxml2 would not see whole; nothing when the piece is
// too short to tell. A "]]>" inside the piece is libxml2's to find.
std::optional<bool> LeitorRespostaSoap::Estado::FechaColchetes(std::string_view pedaco) const
{
    const xmlCharEncodingHandlerPtr conversor = ctxt->input->buf != nullptr ? ctxt->input->buf->encoder : nullptr;
    const std::string_view nome = conversor != nullptr && conversor->name != nullptr ? conversor->name : "";
    const bool le = nome == "UTF-16LE" || nome == "UTF-16";
    const bool be = nome == "UTF-16BE";
    const std::size_t largura = le || be ? 2 : 1;
    // Half a character may still wait in the converter.
    std::string inicio;
    const xmlBufPtr cru = largura == 2 && ctxt->input->buf != nullptr ? ctxt->input->buf->raw : nullptr;
    if (cru != nullptr && xmlBufUse(cru) > 0) {
        inicio.assign(reinterpret_cast<const char*>(xmlBufContent(cru)), xmlBufUse(cru));
        inicio.append(pedaco.substr(0, 8));
        pedaco = inicio;
    }
    int seguidos = colchetes;
    for (std::size_t i = 0; i + largura <= pedaco.size(); i += largura) {
        const auto b0 = static_cast<unsigned char>(pedaco[i]);
        const auto b1 = largura == 2 ? static_cast<unsigned char>(pedaco[i + 1]) : 0;
        const unsigned c = le ? b0 | (b1 << 8) : be ? (b0 << 8) | b1 : b0;
        if (c == '>') {
            return seguidos >= 2;
        }
        if (c != ']' || seguidos - colchetes >= 2) {
            return false;
        }
        ++seguidos;
    }
    return std::nullopt;
}

void LeitorRespostaSoap::Estado::ContaColchetes()
{
    const xmlParserInputPtr entrada = ctxt->input;
    colchetes = 0;
    if (Falhou() || ctxt->instate != XML_PARSER_CONTENT || ctxt->inputNr != 1 || entrada == nullptr ||
        entrada->cur != entrada->end || entrada->cur == entrada->base || entrada->cur[-1] != ']') {
        return;
    }
    colchetes = entrada->cur - entrada->base >= 2 && entrada->cur[-2] == ']' ? 2 : 1;
}

// One piece of the stream while the text is read here; what libxml2 must see goes back to it, and the text after
// that markup may come back here again.
void LeitorRespostaSoap::Estado::Direto(std::string_view pedaco)
{
    std::string volta;
    while (direto && !Falhou()) {
        pendente.append(pedaco);
        pedaco = {};
        std::size_t usados = 0;
        std::size_t linhas = 0;
        decodificado.clear();
        const escapado::Parada parada = escapado::DecodificaTexto(pendente, usados, decodificado, linhas);
        ctxt->input->line += static_cast<int>(linhas);
        if (!decodificado.empty()) {
            Caracteres(&l, reinterpret_cast<const xmlChar*>(decodificado.data()),
                       static_cast<int>(decodificado.size()));
        }
        if (parada != escapado::Parada::Marcacao) {
            pendente.erase(0, usados);
            return;
        }
        direto = false;
        volta.assign(pendente, usados);
        pendente.clear();
        devolvidoEm = Posicao();
        Analisa(volta);
        TomaTexto();
    }
}

namespace {

// A context is kept per thread between readings: creating and freeing one costs more than reading a short reply.
// Only one left by a complete, well-formed reply is kept, emptied of its input, and only while what it grew for that
// reply (names, room for attributes) stays small.
thread_local xml::ContextoPtr t_guardado;
constexpr int kNomesGuardados = 256;
constexpr int kAtributosGuardados = 1024;

xml::ContextoPtr ContextoNovo()
{
    xml::ContextoPtr guardado = std::move(t_guardado);
    if (guardado && xmlCtxtResetPush(guardado.get(), nullptr, 0, nullptr, nullptr) == 0) {
        // As a context created without a first piece: the encoding is told by the first bytes.
        guardado->charset = XML_CHAR_ENCODING_NONE;
        // A dictionary of its own for every reading, so that where the name limit is met does not depend on the
        // replies read before on this thread.
        xmlDictPtr dict = xmlDictCreate();
        if (dict == nullptr) {
            throw std::bad_alloc();
        }
        xmlDictFree(guardado->dict);
        guardado->dict = dict;
        guardado->str_xml = xmlDictLookup(dict, BAD_CAST "xml", 3);
        guardado->str_xmlns = xmlDictLookup(dict, BAD_CAST "xmlns", 5);
        guardado->str_xml_ns = xmlDictLookup(dict, XML_XML_NAMESPACE, 36);
        xmlDictSetLimit(dict, xml::kLimiteNomes);
        return guardado;
    }
    xml::ContextoPtr ctxt(xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, nullptr));
    if (!ctxt) {
        throw std::bad_alloc();
    }
    // Options first: they write into the context's handler, which ours then overwrites.
    xmlCtxtUseOptions(ctxt.get(), XML_PARSE_NONET | XML_PARSE_NOBLANKS);
    xmlDictSetLimit(ctxt->dict, xml::kLimiteNomes);
    return ctxt;
}

} // namespace

LeitorRespostaSoap::LeitorRespostaSoap(AcompanhaResultado* acompanha) : m(std::make_unique<Estado>())
{
    static std::once_flag iniciado;
    std::call_once(iniciado, [] { xmlInitParser(); });
    static const xmlSAXHandler sax = Manipulador();

    m->ctxt = ContextoNovo();
    *m->ctxt->sax = sax;
    m->ctxt->userData = &m->l;
    m->l.ctxt = m->ctxt.get();
    m->l.acompanha = acompanha;
}

LeitorRespostaSoap::~LeitorRespostaSoap()
{
    if (!m || !m->ctxt) {
        return;
    }
    xmlParserCtxtPtr c = m->ctxt.get();
    // Entity declarations after a refused DOCTYPE can still make libxml2 build a document of its own, which the
    // context does not free.
    if (c->myDoc != nullptr) {
        xmlFreeDoc(c->myDoc);
        c->myDoc = nullptr;
        return;
    }
    if (m->terminado && !m->Falhou() && c->instate == XML_PARSER_EOF && c->nameNr == 0 && c->nsNr == 0 &&
        c->inputNr == 1 && c->maxatts <= kAtributosGuardados && c->dict != nullptr &&
        xmlDictSize(c->dict) <= kNomesGuardados) {
        xmlCtxtReset(c); // the input goes now, not at the next reading
        c->userData = nullptr;
        t_guardado = std::move(m->ctxt);
    }
}

void LeitorRespostaSoap::TamanhoPrevisto(std::size_t bytes) noexcept
{
    m->l.previsto = bytes;
}

void LeitorRespostaSoap::Alimenta(std::string_view pedaco)
{
    if (pedaco.empty() || m->terminado) {
        return;
    }
    m->recebeu = true;
    if (!m->iniciado) {
        // libxml2 reads the encoding declaration right only when it has it whole: the document's first tag goes in
        // one piece.
        constexpr std::size_t kInicioMaximo = 4096;
        const std::size_t fecha = pedaco.find('>');
        const std::size_t falta = kInicioMaximo - std::min(kInicioMaximo, m->inicio.size());
        if (fecha == std::string_view::npos && pedaco.size() < falta) {
            m->inicio.append(pedaco);
            return;
        }
        const std::size_t n = fecha == std::string_view::npos ? falta : fecha + 1;
        m->inicio.append(pedaco.substr(0, n));
        pedaco.remove_prefix(n);
        m->Inicia();
        if (pedaco.empty()) {
            return;
        }
    }
    if (m->inteiro) {
        m->inicio.append(pedaco);
        return;
    }
    std::size_t maximo = g_pedaco.load(std::memory_order_relaxed);
    // Room for what a piece read here may carry over.
    constexpr std::size_t kMaior = static_cast<std::size_t>(INT_MAX) - 64;
    if (maximo == 0 || maximo > kMaior) {
        maximo = kMaior;
    }
    if (m->fronteiras) {
        m->AlimentaConvertido(pedaco, maximo);
        if (!m->l.parado) {
            try {
                Mostra(m->l);
            } catch (...) {
                Interrompe(m->l, kSemMemoria);
            }
        }
        return;
    }
    // After a failure the rest is not looked at: the first failure is the answer.
    while (!pedaco.empty() && !m->Falhou()) {
        const std::string_view fatia = pedaco.substr(0, maximo);
        pedaco.remove_prefix(fatia.size());
        if (m->direto) {
            m->Direto(fatia);
        } else {
            m->Analisa(fatia);
            if (m->TomaTexto()) {
                m->Direto({});
            }
        }
        if (m->l.parado) {
            break;
        }
        try {
            Mostra(m->l);
        } catch (...) {
            Interrompe(m->l, kSemMemoria);
        }
    }
}

ResultadoSincroniza LeitorRespostaSoap::Termina()
{
    Leitura& l = m->l;
    // Whatever the follower saw is withdrawn unless the result turns out to be that very text.
    const Elemento* mostrado = l.acompanhado;
    const bool viu = l.entregue > 0;
    l.acompanhado = nullptr;
    try {
        ResultadoSincroniza r = Conclui();
        if (r.tipo == ResultadoSincroniza::Tipo::Texto && m->final == mostrado && l.acompanha != nullptr) {
            l.acompanha->Cresceu(r.texto);
        } else if (viu) {
            l.acompanha->Recomeca();
        }
        return r;
    } catch (...) {
        if (viu) {
            l.acompanha->Recomeca();
        }
        throw;
    }
}

ResultadoSincroniza LeitorRespostaSoap::Conclui()
{
    Leitura& l = m->l;
    if (!m->terminado) {
        m->terminado = true;
        if (!m->recebeu) {
            throw std::runtime_error("Document is empty");
        }
        if (!m->iniciado) {
            m->Inicia();
        }
        if (m->inteiro && !m->Falhou()) {
            const std::string resto = std::move(m->inicio);
            for (std::size_t i = 0; i < resto.size() && !m->Falhou(); i += INT_MAX) {
                m->Analisa(std::string_view(resto).substr(i, INT_MAX));
            }
        }
        if (!m->partido.empty() && !m->Falhou()) {
            // A character cut by the end of the body: libxml2 says what is wrong with it.
            const std::string resto = std::move(m->partido);
            m->Analisa(resto);
        }
        if (m->direto && !m->pendente.empty() && !m->Falhou()) {
            // A construct cut by the end of the body: libxml2 says what is wrong with it.
            m->direto = false;
            const std::string resto = std::move(m->pendente);
            m->Analisa(resto);
        }
        if (!m->Falhou() && !m->retido.empty()) {
            // Too short to make a "]]>": the body ends in it.
            const std::string resto = std::move(m->retido);
            m->Entrega(resto.data(), resto.size(), false);
        }
        if (!m->Falhou()) {
            m->Entrega(nullptr, 0, true);
        }
    }
    ResultadoSincroniza r;

    // 3. Parsing.
    if (m->Falhou()) {
        throw std::runtime_error(l.erro.empty() ? std::string("XML parse error") : l.erro);
    }

    // 4. Envelope.
    if (l.nomeRaiz != "Envelope" || l.nsRaiz != kNsEnvelope) {
        throw std::runtime_error("DocumentElement " + std::string(kNsEnvelope) + ":Envelope expected, " + l.nsRaiz +
                                 ":" + l.nomeRaiz + " found");
    }
    if (l.filhosEnvelope == 0 || l.headers > 1 || l.bodies > 1) {
        throw std::runtime_error("Invalid SOAP response");
    }

    // 5. Response element.
    if (!l.temResposta) {
        return r;
    }

    // 6. Fault.
    if (l.ehFalha) {
        throw std::runtime_error(l.faultstring.texto);
    }

    // 7. Result element.
    Elemento* resultado = l.decidido ? l.resultado : nullptr;
    if (resultado == nullptr) {
        return r;
    }

    // 8. Result value.
    if (l.procurando) {
        resultado = nullptr;
        for (Elemento* achado : l.achado) {
            if (achado != nullptr) {
                resultado = achado;
                break;
            }
        }
        if (resultado == nullptr) {
            throw std::runtime_error("Invalid SOAP response: no element with id '" + l.idProcurado + "'");
        }
    }
    if (resultado->nulo || (!resultado->temConteudo && !resultado->temHref)) {
        r.tipo = ResultadoSincroniza::Tipo::Nulo;
        return r;
    }
    r.tipo = ResultadoSincroniza::Tipo::Texto;
    m->final = resultado;
    // The text is moved out of the reading; nothing else of it is needed.
    r.texto = std::move(resultado->texto);
    if (r.texto.capacity() > 2 * r.texto.size() + (std::size_t{1} << 20)) {
        // Room was made for a body of unknown size that turned out much smaller.
        r.texto.shrink_to_fit();
    }
    return r;
}

std::optional<std::string> RecusaCabecalho(const RespostaHttp& resposta, std::string_view url)
{
    // 1. Status.
    if (resposta.status >= 300 && resposta.status != 500 && resposta.textoStatus && !resposta.textoStatus->empty()) {
        return *resposta.textoStatus + " (" + std::to_string(resposta.status) + ") - '" + std::string(url) + "'";
    }
    // 2. Content type.
    if (resposta.contentType && (texto::IgualSemCaixaAscii(*resposta.contentType, "text/plain") ||
                                 texto::IgualSemCaixaAscii(*resposta.contentType, "text/html"))) {
        return "Content-Type inválido recebido: '" + *resposta.contentType + "' - SOAP espera \"text/xml\"";
    }
    return std::nullopt;
}

ResultadoSincroniza LeRespostaSoap(const RespostaHttp& resposta, std::string_view url)
{
    if (auto recusa = RecusaCabecalho(resposta, url)) {
        throw std::runtime_error(*recusa);
    }
    LeitorRespostaSoap leitor;
    leitor.TamanhoPrevisto(resposta.corpo.size());
    leitor.Alimenta(resposta.corpo);
    return leitor.Termina();
}

void DefinePedacoDeLeitura(std::size_t bytes) noexcept
{
    g_pedaco.store(bytes == 0 ? std::size_t{INT_MAX} : bytes, std::memory_order_relaxed);
}
