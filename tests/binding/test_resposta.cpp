// How one command reads what comes back: scripted replies from a loopback server through TdmDados::EnviaComando,
// checked by the result code, RespostaAtual and the log line.

#include <cstdio>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "AmbienteTroca.h"

namespace {

using R = ServidorRoteiro;

// Says how strictly the log line is compared. Exato wants the whole line, trailing spaces
// included. Prefixo compares only as many characters as the expected text has, for a parser
// message whose end is left open. Transporte wants "Falha: " at the start, the given fragment
// anywhere and the URL with the empty SOAPAction at the end.
enum class Log { Exato, Prefixo, Transporte };

// Holds one scripted reply with all that is expected of it, so a new case is a new entry in a list
// and needs no test code. Confere is the one reader of these fields, apart from the name.
struct Caso
{
    // Becomes the last part of the test's name in GoogleTest, so it must be unique within its list
    // and made of letters and digits alone. The pointer is not owned; the cases pass string
    // literals, which live as long as the program.
    const char* nome;
    R::Resposta resposta;
    // What EnviaComando must return. Each case whose log line starts with "Falha: " expects -1; a
    // reply that was read but gives no usable number expects 0, as "cem" and "100 " with its
    // trailing space do.
    int resultado;
    std::string respostaAtual; // UTF-8
    // Picks the branch of the switch in Confere and with it the meaning of the log field below.
    Log modo;
    std::string log; // UTF-8; "{url}" and "{pasta}" are replaced; for Transporte a fragment of the text
    // The default "{url}" stands for the service address of the loopback server. An empty string
    // stays empty after the replacements and so tests a missing URL, which is not the same as
    // leaving the argument out.
    std::string url; // "{porta}" is replaced
    // Sets limits low enough to be reached in a test. With limiterespostamb=1 the limit is 1048576
    // bytes, and a filler of 1100 * 1024 = 1126400 bytes goes past it.
    std::string ini; // appended to SISTEMA.INI
    // Connections the server must have counted after the command. It is 0 where the URL is refused
    // before any connection is opened, as with ftp or no scheme; 1 also proves that a redirect was
    // not followed and that nothing was sent a second time.
    std::size_t conexoes;

    // The last three arguments have defaults, so a case about the reply alone stops after the log
    // text. To set the ini text the url must be written out too, and to set the count both of
    // them.
    Caso(const char* n, R::Resposta r, int res, std::string atual, Log m, std::string l, std::string u = "{url}",
         std::string i = "", std::size_t c = 1)
        : nome(n), resposta(std::move(r)), resultado(res), respostaAtual(std::move(atual)), modo(m), log(std::move(l)),
          url(std::move(u)), ini(std::move(i)), conexoes(c)
    {
    }
};

// Works on its own copy of s and returns it, so calls can be nested to fill several placeholders,
// the inner one first.
std::string Troca(std::string s, std::string_view de, const std::string& para)
{
    // Stepping over the inserted text keeps it from being searched again, so a replacement that
    // contains the search text does not loop. The search text must not be empty: it would be found
    // at every step and the loop would not end.
    for (std::size_t p = 0; (p = s.find(de, p)) != std::string::npos; p += para.size()) {
        s.replace(p, de.size(), para);
    }
    return s;
}

constexpr const char* kE = "http://schemas.xmlsoap.org/soap/envelope/";

// Puts filhos, as markup, inside the response element in the Body. Reply text within it must
// therefore arrive already escaped, with &lt; for the opening bracket, or it would be parsed as
// further elements instead of as the text of the result.
std::string Resposta(std::string_view filhos)
{
    return EnvelopeSoap("<ns1:SincronizaResponse xmlns:ns1=\"http://DefaultNamespace\">" + std::string(filhos) +
                        "</ns1:SincronizaResponse>");
}

// Empty children under as many names never used before.
std::string NomesDistintos(int n)
{
    std::string r;
    for (int i = 0; i < n; ++i) {
        // Large enough for every int: two characters, at most eight hex digits, two more
        // characters and the terminating zero make 13.
        char nome[32];
        // The letter in front is needed because an XML name may not begin with a digit. With n =
        // 1500 the names run from n0 to n5db, with n = 8000 up to n1f3f, each of them a new entry
        // for the parser's dictionary.
        std::snprintf(nome, sizeof nome, "<n%x/>", static_cast<unsigned>(i));
        r += nome;
    }
    return r;
}

// Takes the tag name as an argument so that a case can change its capitals, as with "FaultString".
// The text goes in as markup: an ampersand has to be written as &amp; and is expected back in the
// log as a plain one.
std::string Falha(std::string_view faultstringTag, std::string_view texto)
{
    return EnvelopeSoap("<soapenv:Fault><faultcode>soapenv:Server</faultcode><" + std::string(faultstringTag) + ">" +
                        std::string(texto) + "</" + std::string(faultstringTag) + "><detail/></soapenv:Fault>");
}

// A 200 reply whose Content-Type is given letter for letter, capitals and charset included, since
// the error message repeats the header as it was received.
R::Resposta XmlCom(std::string_view contentType, std::string_view corpo)
{
    return R::Http(200, "OK", {{"Content-Type", std::string(contentType)}}, corpo);
}

// The reply text shared by the cases that are about something else. It gives result 100 and the
// log line "Enviado! Retorno: 100  ok", with two spaces between code and message.
const std::string kAceito = "<retorno>100</retorno><mensagem>ok</mensagem>";
// Ten references per level multiply the three letters of the first entity: lol1 stands for 30
// characters, lol2 for 300 and lol9 for 3,000,000,000. The expected message names the DOCTYPE, so
// the refusal must come from the declaration itself and not from a limit reached while expanding.
const std::string kBomba =
    "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">"
    "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
    "<!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">"
    "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">"
    "<!ENTITY lol4 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">"
    "<!ENTITY lol5 \"&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;\">"
    "<!ENTITY lol6 \"&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;\">"
    "<!ENTITY lol7 \"&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;\">"
    "<!ENTITY lol8 \"&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;\">"
    "<!ENTITY lol9 \"&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;\">]>"
    "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body>"
    "<ns1:SincronizaResponse xmlns:ns1=\"http://DefaultNamespace\"><SincronizaReturn>&lol9;</SincronizaReturn>"
    "</ns1:SincronizaResponse></soapenv:Body></soapenv:Envelope>";
// Names a file that Confere really writes into the test's folder, so that a parser which loaded
// the entity would find something to read. "{pasta}" is still a placeholder here, because the
// folder is known only once the fixture exists.
const std::string kExterna =
    "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY xxe SYSTEM \"file://{pasta}segredo.txt\">]>"
    "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body>"
    "<ns1:SincronizaResponse xmlns:ns1=\"http://DefaultNamespace\"><SincronizaReturn>&xxe;</SincronizaReturn>"
    "</ns1:SincronizaResponse></soapenv:Body></soapenv:Envelope>";
// The 1200 letters stretch the reply so that at about 500 bytes per second it lasts longer than
// the two-second window in which the speed is judged.
const std::string kAceitoLongo = "<retorno>100</retorno><mensagem>" + std::string(1200, 'm') + "</mensagem>";
// A complete HTTP reply, head included, kept as one string so that EmPartes can cut it up.
// Constants in this file are initialised from top to bottom, so it must stay below kAceitoLongo.
const std::string kLentoEConstante = ServidorRoteiro::Xml(RespostaSoap(kAceitoLongo)).partes[0];
// Written out with short tags to keep it small: it is sent 5 bytes every 100 ms, and each further
// 50 bytes would make that test a second longer.
const std::string kRespostaCurta =
    ServidorRoteiro::Http(200, "OK", {{"Content-Type", "text/xml"}},
                          "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body><r><x>"
                          "&lt;retorno&gt;100&lt;/retorno&gt;</x></r></e:Body></e:Envelope>")
        .partes[0];
// Expected whenever the result element exists but carries no value: marked nil or null, empty, or
// holding nothing but whitespace and comments. It is a failure with -1, unlike a reply with no
// result element at all, which gives 0 and kSemRetorno.
const std::string kNulo = "Falha: Could not convert variant of type (Null) into type (UnicodeString)";
// The log line puts one space before the code and two before the message. With both empty, three
// spaces remain at the end, and Exato compares them too, so an editor must not trim this string.
const std::string kSemRetorno = "Enviado! Retorno:   ";

// Cuts s into pieces of n bytes, the last one as long as what is left: 10 bytes with n = 4 give 4,
// 4 and 2. An empty s gives no pieces and no piece is ever empty, which matters in a chunked
// transfer, where a chunk of length zero ends the body. n must be greater than zero, or the loop
// would not advance.
std::vector<std::string> Pedacos(const std::string& s, std::size_t n)
{
    std::vector<std::string> v;
    for (std::size_t i = 0; i < s.size(); i += n) {
        v.push_back(s.substr(i, n));
    }
    return v;
}

// UTF-16LE with a byte-order mark, for ASCII text.
std::string Utf16ComBom(std::string_view ascii)
{
    // The bytes FF FE mark little-endian order, so each character below is written low byte first.
    std::string r = "\xFF\xFE";
    for (char c : ascii) {
        r += c;
        // Appended as a single char, so the zero byte becomes part of the string. The letter "a",
        // 0x61, ends up as the bytes 61 00.
        r += '\0';
    }
    return r;
}

// Children of the response element "<a id="i1"/>" to "<a id="iN"/>"; the one numbered alvo holds the text.
std::string FilhosComIds(int n, int alvo, std::string_view texto)
{
    // Numbers start at 1, so with n = 3 and alvo = 2 the elements are i1, i2 and i3 and the middle
    // one holds the text. An alvo outside 1 to n leaves all of them empty. The text is inserted as
    // markup and must be escaped by the caller.
    std::string s;
    for (int i = 1; i <= n; ++i) {
        const std::string id = "i" + std::to_string(i);
        s += i == alvo ? "<a id=\"" + id + "\">" + std::string(texto) + "</a>" : "<a id=\"" + id + "\"/>";
    }
    return s;
}

// Returns s written n times, and an empty string for n of zero or less. For nested elements the
// opening and the closing tags need the same count, or the parser reports a mismatch instead of
// the depth under test.
std::string Repete(std::string_view s, int n)
{
    std::string r;
    for (int i = 0; i < n; ++i) {
        r += s;
    }
    return r;
}

// Sends a ready-made reply in pieces of n bytes with a pause between them, which sets the speed:
// 50 bytes every 100 ms are about 500 bytes per second, 25 every 250 ms about 100. The pause has
// to stay below tempoparado where the stall limit is not what is being tested.
R::Resposta EmPartes(const std::string& s, std::size_t n, std::chrono::milliseconds pausa)
{
    // Starts from a raw reply, to which no head is added, because s already brings its own status
    // line and headers. The empty part is then replaced by the pieces.
    R::Resposta r = R::Bruta("");
    r.partes = Pedacos(s, n);
    r.pausa = pausa;
    return r;
}

// The head at once, then the body a byte at a time.
R::Resposta CorpoGotejando(const std::string& corpo, std::chrono::milliseconds pausa)
{
    // Lets the normal builder make the head, so that the slow reply differs from an ordinary one
    // in its timing and not in its headers.
    const std::string tudo = R::Xml(corpo).partes[0];
    // The first empty line ends the head; the 4 steps over its CR LF CR LF, so that these bytes
    // still go out with the head and the body starts at its first character.
    const std::size_t inicioCorpo = tudo.find("\r\n\r\n") + 4;
    R::Resposta r = R::Gotejando(std::string_view(tudo).substr(inicioCorpo), pausa);
    // With the head in one part, only the body is slow. At a pause of 250 ms per byte it runs at
    // about 4 bytes per second: never silent for long, yet far below the floor of 64.
    r.partes.insert(r.partes.begin(), tudo.substr(0, inicioCorpo));
    return r;
}

// One command against the scripted reply, checked by its result, RespostaAtual, the log and the connections made.
void Confere(AmbienteTroca& amb, const Caso& c)
{
    // The address of the real service path on this fixture's server. Cases that bring their own
    // URL leave it unused.
    const std::string url = amb.servidor.Url(kCaminhoServico);
    // Written for every case, whether it refers to the file or not, so that the check for the
    // marker near the end of this function has a real file behind it.
    amb.pasta.Grava("segredo.txt", "SEGREDO-123");
    // A copy, because the test parameter is const and the reply is changed and then moved into the
    // server's queue.
    R::Resposta resposta = c.resposta;
    for (auto& parte : resposta.partes) {
        // Each part is searched by itself, so a placeholder is filled in only when it lies whole
        // within one part.
        parte = Troca(parte, "{pasta}", amb.pasta.Caminho());
    }
    // The reply must be queued before the command is sent, because EnviaComando has already read
    // the answer when it returns. In the cases with zero connections it stays in the queue unused.
    amb.servidor.Enfileira(std::move(resposta));
    // Replaces "{url}" first and then "{porta}", so a case can use the server's address as a whole
    // or build another one, with a different scheme or path, on the same port.
    amb.Prepara(Troca(Troca(c.url, "{url}", url), "{porta}", std::to_string(amb.servidor.Porta())), c.ini);

    // The command and its data are the same in every case; only the reply, the address and the
    // settings vary, so a difference in the result comes from those.
    EXPECT_EQ(amb.dm.EnviaComando("S_COLAB", "<pesquisa>a</pesquisa><opcao>%</opcao>"), c.resultado);
    EXPECT_EQ(amb.dm.RespostaAtual, c.respostaAtual);
    const std::string linha = amb.UltimaLinhaLog();
    // Takes the address from the data module and not from the local url, so a case with its own
    // address, such as the ftp one, is compared with that address. This has to happen after
    // Prepara, when the module has been set up.
    const std::string esperado = Troca(Troca(c.log, "{url}", amb.dm.URLServico), "{pasta}", amb.pasta.Caminho());
    switch (c.modo) {
    case Log::Exato:
        EXPECT_EQ(linha, esperado);
        break;
    case Log::Prefixo:
        // substr shortens itself at the end of the string, so a line shorter than the expected
        // text fails the comparison instead of throwing. The whole line is printed on failure,
        // since the comparison shows only its beginning.
        EXPECT_EQ(linha.substr(0, esperado.size()), esperado) << linha;
        break;
    case Log::Transporte: {
        // Failures of the transfer are logged with this ending, while errors in the status, the
        // envelope or the address are not. The two quotes are the value of the SOAPAction header,
        // which is empty.
        const std::string fim = " - URL:" + amb.dm.URLServico + " - SOAPAction:\"\"";
        EXPECT_EQ(linha.rfind("Falha: ", 0), 0u) << linha;
        // An empty fragment is found in any line, so a case that gives none, like the reply
        // without a head, checks only the beginning and the ending.
        EXPECT_NE(linha.find(esperado), std::string::npos) << linha;
        // Guards the subtraction below: with a shorter line the unsigned difference would wrap
        // round and substr would throw. As a fatal assertion it leaves Confere at once, which also
        // skips the two checks after the switch and requires the function to return void.
        ASSERT_GE(linha.size(), fim.size());
        EXPECT_EQ(linha.substr(linha.size() - fim.size()), fim) << linha;
        break;
    }
    }
    // The marker written above must not reach the log in any mode. For the external entity this
    // would show that the file had been read.
    EXPECT_EQ(linha.find("SEGREDO"), std::string::npos);
    // Counted last, once the command has finished, so that a second connection made for a redirect
    // or a repeat would be included.
    EXPECT_EQ(amb.servidor.ContaConexoes(), c.conexoes);
}

// Runs a case once, with the piece size left alone; the connection cases use it. GoogleTest builds
// a new fixture for each test, so the server, the folder and the log start afresh and no queued
// reply is left over from another case.
class Resposta_ : public ::testing::TestWithParam<Caso>
{
protected:
    AmbienteTroca amb;
};

TEST_P(Resposta_, ResultadoRespostaELog)
{
    Confere(amb, GetParam());
}

// Gives the test the name of its case in place of a running number, so a single one can be chosen
// with a filter, for instance Conexao/Resposta_.ResultadoRespostaELog/Ftp.
std::string Nome(const ::testing::TestParamInfo<Caso>& i)
{
    return i.param.nome;
}

// The same replies with the parser given pieces of 1, 7 and 4096 bytes, and whatever the transfer hands over whole
// (0): where a piece ends must change nothing.
class RespostaEmPedacos : public ::testing::TestWithParam<std::tuple<Caso, std::size_t>>
{
protected:
    // The piece size outlives the fixture, so it is set to 65536 bytes after each test, also when
    // an assertion failed. Without this a size of 1 would carry over to whatever test runs next in
    // the same process.
    void TearDown() override { DefinePedacoDeLeitura(std::size_t{64} << 10); }
    AmbienteTroca amb;
};

TEST_P(RespostaEmPedacos, ResultadoRespostaELog)
{
    // Has to come before Confere, because the reply is parsed during EnviaComando inside it.
    DefinePedacoDeLeitura(std::get<1>(GetParam()));
    Confere(amb, std::get<0>(GetParam()));
}

// Joins the case name and the piece size so that the four runs of one case stay distinct, as
// GoogleTest requires: Aceito_1, Aceito_7, Aceito_4096 and, for size 0, Aceito_inteiro.
std::string NomeEmPedacos(const ::testing::TestParamInfo<std::tuple<Caso, std::size_t>>& i)
{
    const std::size_t pedaco = std::get<1>(i.param);
    return std::string(std::get<0>(i.param).nome) + "_" +
           (pedaco == 0 ? std::string("inteiro") : std::to_string(pedaco));
}

// Two cases rest on exact counts. For the nesting, Envelope, Body, response element and r are
// levels 1 to 4, so 253 further elements reach 257 and 254 reach 258. In the long CDATA section
// the return code takes 22 bytes and the letters 277, which makes the CR byte 300, the last of a
// block, and the LF the first of the next. A change to the wrapper or to the code's text shifts
// these numbers.
const std::vector<Caso> kRespostas{
    Caso{"Aceito", R::Xml(RespostaSoap("<retorno>100</retorno><mensagem>Operação concluída</mensagem>")), 100,
         "<retorno>100</retorno><mensagem>Operação concluída</mensagem>", Log::Exato,
         "Enviado! Retorno: 100  Operação concluída"},
    Caso{"Recusado", R::Xml(RespostaSoap("<retorno>7</retorno><mensagem>Senha inválida</mensagem>")), 7,
         "<retorno>7</retorno><mensagem>Senha inválida</mensagem>", Log::Exato, "Enviado! Retorno: 7  Senha inválida"},
    // Status.
    Caso{"Status404", R::Http(404, "Not Found", {{"Content-Type", "text/xml"}}, RespostaSoap(kAceito)), -1, "",
         Log::Exato, "Falha: Not Found (404) - '{url}'"},
    Caso{"Status404SemRazaoLeOCorpo",
         R::Bruta("HTTP/1.1 404\r\nContent-Type: text/xml\r\nConnection: close\r\n\r\n" + RespostaSoap(kAceito)), 100,
         kAceito, Log::Exato, "Enviado! Retorno: 100  ok"},
    Caso{"RedirecionamentoNaoSeguido",
         R::Http(301, "Moved Permanently", {{"Location", "/outro"}, {"Content-Type", "text/xml"}},
                 RespostaSoap(kAceito)),
         -1, "", Log::Exato, "Falha: Moved Permanently (301) - '{url}'"},
    Caso{"UltimaLinhaDeStatusApos100",
         R::Bruta("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n"
                  "Connection: close\r\n\r\n"),
         -1, "", Log::Exato, "Falha: Service Unavailable (503) - '{url}'"},
    Caso{"Fault500", R::Xml(Falha("faultstring", "Comando desconhecido &amp; recusado"), 500, "Internal Server Error"),
         -1, "", Log::Exato, "Falha: Comando desconhecido & recusado"},
    Caso{"Fault200NomeEmMaiusculas", R::Xml(Falha("FaultString", "Recusado")), -1, "", Log::Exato, "Falha: Recusado"},
    // Content type.
    Caso{"TextHtml", XmlCom("text/html", RespostaSoap(kAceito)), -1, "", Log::Exato,
         "Falha: Content-Type inválido recebido: 'text/html' - SOAP espera \"text/xml\""},
    Caso{"TextPlainEmMaiusculas", XmlCom("TEXT/PLAIN", RespostaSoap(kAceito)), -1, "", Log::Exato,
         "Falha: Content-Type inválido recebido: 'TEXT/PLAIN' - SOAP espera \"text/xml\""},
    Caso{"TextHtmlComCharsetPassaEFalhaNaAnalise", XmlCom("text/html; charset=utf-8", "Erro interno"), -1, "",
         Log::Exato, "Falha: Start tag expected, '<' not found (line 1)"},
    Caso{"TextHtmlComCharsetESoapValido", XmlCom("text/html; charset=utf-8", RespostaSoap(kAceito)), 100, kAceito,
         Log::Exato, "Enviado! Retorno: 100  ok"},
    Caso{"SemContentType", R::Bruta("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + RespostaSoap(kAceito)), 100,
         kAceito, Log::Exato, "Enviado! Retorno: 100  ok"},
    // Parsing and the envelope.
    Caso{"XmlMalformado",
         R::Xml("<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body>"
                "</soapenv:Envelope>"),
         -1, "", Log::Prefixo, "Falha: Opening and ending tag mismatch: Body"},
    Caso{"CorpoVazio", R::Xml(""), -1, "", Log::Exato, "Falha: Document is empty"},
    Caso{"EntidadeNaoDeclarada", R::Xml(Resposta("<SincronizaReturn>&foo;</SincronizaReturn>")), -1, "", Log::Exato,
         "Falha: Entity 'foo' not defined (line 1)"},
    Caso{"PrefixoNaoDeclaradoEmAtributoNaoImpede",
         R::Xml("<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body><r><x xsi:type=\"s\">"
                "&lt;retorno&gt;100&lt;/retorno&gt;</x></r></e:Body></e:Envelope>"),
         100, "<retorno>100</retorno>", Log::Exato, "Enviado! Retorno: 100  "},
    Caso{"Soap12",
         R::Xml("<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\"><env:Body/></env:Envelope>"), -1,
         "", Log::Exato,
         "Falha: DocumentElement http://schemas.xmlsoap.org/soap/envelope/:Envelope expected, "
         "http://www.w3.org/2003/05/soap-envelope:Envelope found"},
    Caso{"RaizSemNamespace", R::Xml("<retorno>100</retorno>"), -1, "", Log::Exato,
         "Falha: DocumentElement http://schemas.xmlsoap.org/soap/envelope/:Envelope expected, :retorno found"},
    Caso{"EnvelopeSemFilhos",
         R::Xml("<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\">\r\n "
                "</soapenv:Envelope>"),
         -1, "", Log::Exato, "Falha: Invalid SOAP response"},
    Caso{"DoisBodies", R::Xml(EnvelopeSoap("</soapenv:Body><soapenv:Body>")), -1, "", Log::Exato,
         "Falha: Invalid SOAP response"},
    Caso{"DoisHeaders",
         R::Xml("<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Header/><e:Header/>"
                "<e:Body/></e:Envelope>"),
         -1, "", Log::Exato, "Falha: Invalid SOAP response"},
    Caso{"BodyVazioSemResultado", R::Xml(EnvelopeSoap("\r\n  ")), 0, "", Log::Exato, kSemRetorno},
    Caso{"BodyEmMaiusculasNaoEBody",
         R::Xml("<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:BODY>"
                "<r><x>&lt;retorno&gt;100&lt;/retorno&gt;</x></r></e:BODY></e:Envelope>"),
         0, "", Log::Exato, kSemRetorno},
    Caso{"OutrosPrefixosEHeader",
         R::Xml("<S:Envelope xmlns:S=\"http://schemas.xmlsoap.org/soap/envelope/\"><S:Header><h:t xmlns:h=\"urn:h\" "
                "S:mustUnderstand=\"1\">x</h:t></S:Header><S:Body><m:Qualquer xmlns:m=\"urn:outro\"><m:Dado>"
                "&lt;retorno&gt;100&lt;/retorno&gt;</m:Dado></m:Qualquer></S:Body></S:Envelope>"),
         100, "<retorno>100</retorno>", Log::Exato, "Enviado! Retorno: 100  "},
    Caso{"NamespacePadrao",
         R::Xml("<Envelope xmlns=\"http://schemas.xmlsoap.org/soap/envelope/\"><Body><Resp><Result>"
                "&lt;retorno&gt;100&lt;/retorno&gt;</Result></Resp></Body></Envelope>"),
         100, "<retorno>100</retorno>", Log::Exato, "Enviado! Retorno: 100  "},
    // The result element.
    Caso{"ResultadoNil",
         R::Xml(Resposta("<SincronizaReturn xsi:type=\"xsd:string\" xsi:nil=\"TRUE\">x</SincronizaReturn>")), -1, "",
         Log::Exato, kNulo},
    Caso{"ResultadoNullUm", R::Xml(Resposta("<SincronizaReturn xsi:NULL=\"1\"/>")), -1, "", Log::Exato, kNulo},
    Caso{"ResultadoNilFalsoVazio", R::Xml(Resposta("<SincronizaReturn xsi:nil=\"false\"></SincronizaReturn>")), -1, "",
         Log::Exato, kNulo},
    Caso{"ResultadoVazio", R::Xml(Resposta("<SincronizaReturn xsi:type=\"xsd:string\"/>")), -1, "", Log::Exato, kNulo},
    Caso{"NilEmOutroNamespaceNaoConta",
         R::Xml(Resposta("<SincronizaReturn xmlns:o=\"urn:o\" o:nil=\"true\">&lt;retorno&gt;3&lt;/retorno&gt;"
                         "</SincronizaReturn>")),
         3, "<retorno>3</retorno>", Log::Exato, "Enviado! Retorno: 3  "},
    Caso{"DoisFilhosUmReturn",
         R::Xml(Resposta("<outro>&lt;retorno&gt;1&lt;/retorno&gt;</outro><RETURN>&lt;retorno&gt;100&lt;/retorno&gt;"
                         "</RETURN>")),
         100, "<retorno>100</retorno>", Log::Exato, "Enviado! Retorno: 100  "},
    Caso{"DoisFilhosPrimeiroResult",
         R::Xml(Resposta("<result>&lt;retorno&gt;5&lt;/retorno&gt;</result><Return>&lt;retorno&gt;6&lt;/retorno&gt;"
                         "</Return>")),
         5, "<retorno>5</retorno>", Log::Exato, "Enviado! Retorno: 5  "},
    Caso{"DoisFilhosSemResultNemReturn",
         R::Xml(Resposta("<a>&lt;retorno&gt;1&lt;/retorno&gt;</a><b>&lt;retorno&gt;2&lt;/retorno&gt;</b>")), 0, "",
         Log::Exato, kSemRetorno},
    Caso{"RespostaSemFilhos", R::Xml(Resposta("")), 0, "", Log::Exato, kSemRetorno},
    // libxml2 keeps every name in a dictionary; a reply of the service has a few dozen.
    Caso{"NomesDistintosAbaixoDoLimite",
         R::Xml(Resposta(NomesDistintos(1500) + "<Return>&lt;retorno&gt;100&lt;/retorno&gt;</Return>")), 100,
         "<retorno>100</retorno>", Log::Exato, "Enviado! Retorno: 100  "},
    Caso{"NomesDistintosAlemDoLimite",
         R::Xml(Resposta(NomesDistintos(8000) + "<Return>&lt;retorno&gt;100&lt;/retorno&gt;</Return>")), -1, "",
         Log::Exato, "Falha: Memory allocation failed (line 1)"},
    Caso{"NomesDistintosAlemDoLimiteDepoisDoResultado",
         R::Xml(Resposta("<Return>&lt;retorno&gt;100&lt;/retorno&gt;</Return>" + NomesDistintos(8000))), -1, "",
         Log::Exato, "Falha: Memory allocation failed (line 1)"},
    Caso{"HrefParaMultiRef",
         R::Xml(EnvelopeSoap("<ns1:SincronizaResponse xmlns:ns1=\"http://DefaultNamespace\"><SincronizaReturn "
                             "href=\"#id0\"/></ns1:SincronizaResponse><multiRef id=\"id0\" xsi:type=\"xsd:string\">"
                             "&lt;retorno&gt;100&lt;/retorno&gt;</multiRef>")),
         100, "<retorno>100</retorno>", Log::Exato, "Enviado! Retorno: 100  "},
    Caso{"HrefParaIrmao",
         R::Xml(Resposta("<Return href=\"#a\"/><item id=\"a\">&lt;retorno&gt;9&lt;/retorno&gt;</item>")), 9,
         "<retorno>9</retorno>", Log::Exato, "Enviado! Retorno: 9  "},
    Caso{"HrefParaIdAntesDoResultado",
         R::Xml(Resposta("<a/><item id=\"a\">&lt;retorno&gt;4&lt;/retorno&gt;</item><Return href=\"#a\"/>")), 4,
         "<retorno>4</retorno>", Log::Exato, "Enviado! Retorno: 4  "},
    Caso{"HrefParaFilhoDoEnvelopeAntesDoBody",
         R::Xml("<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><m id=\"x\">"
                "&lt;retorno&gt;6&lt;/retorno&gt;</m><e:Body><r><Return href=\"#x\"/></r></e:Body></e:Envelope>"),
         6, "<retorno>6</retorno>", Log::Exato, "Enviado! Retorno: 6  "},
    // The same id in every place: the response's children come first, then the Body's, then the Envelope's;
    // within a place the first element counts.
    Caso{"HrefPrefereOsFilhosDaResposta",
         R::Xml("<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><m id=\"d\">&lt;retorno&gt;3"
                "&lt;/retorno&gt;</m><e:Body><r><Return href=\"#d\"/><i id=\"d\">&lt;retorno&gt;1&lt;/retorno&gt;"
                "</i><i id=\"d\">&lt;retorno&gt;5&lt;/retorno&gt;</i></r><multiRef id=\"d\">&lt;retorno&gt;2"
                "&lt;/retorno&gt;</multiRef></e:Body></e:Envelope>"),
         1, "<retorno>1</retorno>", Log::Exato, "Enviado! Retorno: 1  "},
    Caso{"HrefPrefereOBodyAoEnvelope",
         R::Xml("<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><m id=\"d\">&lt;retorno&gt;3"
                "&lt;/retorno&gt;</m><e:Body><r><Return href=\"#d\"/></r><multiRef id=\"d\">&lt;retorno&gt;2"
                "&lt;/retorno&gt;</multiRef><multiRef id=\"d\">&lt;retorno&gt;7&lt;/retorno&gt;</multiRef>"
                "</e:Body></e:Envelope>"),
         2, "<retorno>2</retorno>", Log::Exato, "Enviado! Retorno: 2  "},
    // The first child, read as the result until a second child comes, may still be what the result names.
    Caso{"HrefParaOPrimeiroFilho",
         R::Xml(Resposta("<x id=\"a\">&lt;retorno&gt;4&lt;/retorno&gt;</x><y/><Return href=\"#a\"/>")), 4,
         "<retorno>4</retorno>", Log::Exato, "Enviado! Retorno: 4  "},
    Caso{"HrefParaSiMesmo", R::Xml(Resposta("<Return id=\"a\" href=\"#a\">&lt;retorno&gt;3&lt;/retorno&gt;</Return>")),
         3, "<retorno>3</retorno>", Log::Exato, "Enviado! Retorno: 3  "},
    Caso{"HrefParaFilhoDoEnvelopeDepoisDoBody",
         R::Xml("<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body><r><Return "
                "href=\"#x\"/></r></e:Body><m id=\"x\">&lt;retorno&gt;6&lt;/retorno&gt;</m></e:Envelope>"),
         6, "<retorno>6</retorno>", Log::Exato, "Enviado! Retorno: 6  "},
    // A result read whole and then a reply that breaks the envelope's rules: nothing of it counts.
    Caso{"ResultadoSeguidoDeDoisBodies",
         R::Xml(EnvelopeSoap("<r><x>&lt;retorno&gt;100&lt;/retorno&gt;</x></r></soapenv:Body><soapenv:Body>")), -1, "",
         Log::Exato, "Falha: Invalid SOAP response"},
    Caso{"ResultadoSeguidoDeSegundoFilho",
         R::Xml(Resposta("<SincronizaReturn>&lt;retorno&gt;100&lt;/retorno&gt;</SincronizaReturn><b/>")), 0, "",
         Log::Exato, kSemRetorno},
    Caso{"HrefSemAlvo", R::Xml(Resposta("<Return href=\"#z\"/><item id=\"y\">x</item>")), -1, "", Log::Exato,
         "Falha: Invalid SOAP response: no element with id 'z'"},
    // Replies of many children and many ids: only the result and what it refers to matter.
    Caso{"MilharesDeFilhosEUmReturn",
         R::Xml(Resposta(Repete("<a/>", 50000) + "<Return>&lt;retorno&gt;100&lt;/retorno&gt;</Return>")), 100,
         "<retorno>100</retorno>", Log::Exato, "Enviado! Retorno: 100  "},
    Caso{
        "MilharesDeIdsAntesDaReferencia",
        R::Xml(Resposta(FilhosComIds(50000, 25000, "&lt;retorno&gt;8&lt;/retorno&gt;") + "<Return href=\"#i25000\"/>")),
        8, "<retorno>8</retorno>", Log::Exato, "Enviado! Retorno: 8  "},
    Caso{
        "MilharesDeIdsDepoisDaReferencia",
        R::Xml(Resposta("<Return href=\"#i49999\"/>" + FilhosComIds(50000, 49999, "&lt;retorno&gt;9&lt;/retorno&gt;"))),
        9, "<retorno>9</retorno>", Log::Exato, "Enviado! Retorno: 9  "},
    // Whitespace-only text is dropped wherever it stands, which leaves a result without content.
    Caso{"ResultadoSoDeBrancos", R::Xml(Resposta("<SincronizaReturn>   </SincronizaReturn>")), -1, "", Log::Exato,
         kNulo},
    Caso{"ResultadoDeBrancosEComentario",
         R::Xml(Resposta("<SincronizaReturn xsi:type=\"xsd:string\">\r\n\t<!-- x -->  </SincronizaReturn>")), -1, "",
         Log::Exato, kNulo},
    Caso{"BrancosEmVoltaDoTextoFicam",
         R::Xml(Resposta("<SincronizaReturn> &lt;retorno&gt;7&lt;/retorno&gt;\t</SincronizaReturn>")), 7,
         " <retorno>7</retorno>\t", Log::Exato, "Enviado! Retorno: 7  "},
    Caso{"BrancosEmCdataFicam", R::Xml(Resposta("<SincronizaReturn> <![CDATA[  ]]> </SincronizaReturn>")), 0, "  ",
         Log::Exato, kSemRetorno},
    Caso{"CdataEReferenciasDeCaractere",
         R::Xml(Resposta("<r><![CDATA[<retorno>100</retorno>]]>&#60;mensagem&#x3E;a&amp;b&lt;/mensagem></r>")), 100,
         "<retorno>100</retorno><mensagem>a&b</mensagem>", Log::Exato, "Enviado! Retorno: 100  a&b"},
    // Line ends in CDATA become LF as in any text, also when a CR LF falls between two of libxml2's blocks of the
    // section (it hands one over in blocks of 300 bytes) or between two sections.
    Caso{"CdataComCrECrLf",
         R::Xml(Resposta("<r><![CDATA[<retorno>100</retorno>\r\n<mensagem>ok</mensagem>\r]]><![CDATA[\n\r]]></r>")),
         100, "<retorno>100</retorno>\n<mensagem>ok</mensagem>\n\n\n", Log::Exato, "Enviado! Retorno: 100  ok"},
    Caso{"CdataLongoComCrLfEntreBlocos",
         R::Xml(Resposta("<r><![CDATA[<retorno>100</retorno>" + std::string(277, 'x') + "\r\ny\r" +
                         std::string(298, 'z') + "\r\n]]></r>")),
         100, "<retorno>100</retorno>" + std::string(277, 'x') + "\ny\n" + std::string(298, 'z') + "\n", Log::Exato,
         "Enviado! Retorno: 100  "},
    // "]]>" may not stand in text, however the pieces fall; escaped it may.
    Caso{"FimDeCdataNoResultado",
         R::Xml(Resposta("<r>&lt;retorno&gt;100&lt;/retorno&gt;" + std::string(400, 'x') + "]]></r>")), -1, "",
         Log::Exato, "Falha: Sequence ']]>' not allowed in content (line 1)"},
    Caso{"FimDeCdataForaDoResultado",
         R::Xml(Resposta("<Return>&lt;retorno&gt;100&lt;/retorno&gt;</Return><b>" + std::string(400, 'x') + "]]></b>")),
         -1, "", Log::Exato, "Falha: Sequence ']]>' not allowed in content (line 1)"},
    Caso{"FimDeCdataEscapado",
         R::Xml(Resposta("<r>&lt;retorno&gt;100&lt;/retorno&gt;" + std::string(400, 'x') + "]]&gt;]]]</r>")), 100,
         "<retorno>100</retorno>" + std::string(400, 'x') + "]]>]]]", Log::Exato, "Enviado! Retorno: 100  "},
    // Nesting: the document element is level 1; a whole-body parse takes 257 levels and refuses the 258th.
    Caso{"AninhamentoNoLimite",
         R::Xml(Resposta("<r>" + Repete("<a>", 253) + "&lt;retorno&gt;100&lt;/retorno&gt;" + Repete("</a>", 253) +
                         "</r>")),
         100, "<retorno>100</retorno>", Log::Exato, "Enviado! Retorno: 100  "},
    Caso{"AninhamentoAlemDoLimite",
         R::Xml(Resposta("<r>" + Repete("<a>\n", 254) + "&lt;retorno&gt;100&lt;/retorno&gt;" + Repete("</a>", 254) +
                         "</r>")),
         -1, "", Log::Exato, "Falha: Excessive depth in document: 256 use XML_PARSE_HUGE option (line 254)"},
    Caso{"AninhamentoSemFim", R::Xml(Resposta("<r>" + Repete("<a>", 100000))), -1, "", Log::Exato,
         "Falha: Excessive depth in document: 256 use XML_PARSE_HUGE option (line 1)"},
    // Transfer and encodings.
    Caso{"Fragmentada",
         R::Fragmentada(200, "OK", {{"Content-Type", "text/xml"}, {"Set-Cookie", "s=1"}},
                        Pedacos(RespostaSoap(kAceito), 97)),
         100, kAceito, Log::Exato, "Enviado! Retorno: 100  ok"},
    Caso{"Iso88591Declarado",
         R::Http(200, "OK", {{"Content-Type", "text/xml"}},
                 "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
                 "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body><r>"
                 "<x>&lt;retorno&gt;100&lt;/retorno&gt;&lt;mensagem&gt;Opera\xE7\xE3o&lt;/mensagem&gt;</x></r>"
                 "</soapenv:Body></soapenv:Envelope>"),
         100, "<retorno>100</retorno><mensagem>Operação</mensagem>", Log::Exato, "Enviado! Retorno: 100  Operação"},
    // Encodings converted through iconv, read in whole characters (of two bytes in EUC-JP).
    Caso{"Windows1252Declarado",
         R::Http(200, "OK", {{"Content-Type", "text/xml"}},
                 "<?xml version=\"1.0\" encoding=\"windows-1252\"?>"
                 "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body><r>"
                 "<x>&lt;retorno&gt;100&lt;/retorno&gt;&lt;mensagem&gt;Opera\xE7\xE3o \x80&lt;/mensagem&gt;</x></r>"
                 "</soapenv:Body></soapenv:Envelope>"),
         100, "<retorno>100</retorno><mensagem>Operação €</mensagem>", Log::Exato, "Enviado! Retorno: 100  Operação €"},
    Caso{"EucJpDeclarado",
         R::Http(200, "OK", {{"Content-Type", "text/xml"}},
                 "<?xml version=\"1.0\" encoding=\"EUC-JP\"?>"
                 "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body><r>"
                 "<x>&lt;retorno&gt;100&lt;/retorno&gt;\xC6\xFC\xCB\xDC</x></r></soapenv:Body></soapenv:Envelope>"),
         100, "<retorno>100</retorno>日本", Log::Exato, "Enviado! Retorno: 100  "},
    Caso{"Utf16ComBom",
         XmlCom("text/xml", Utf16ComBom(Troca(RespostaSoap(kAceito), "encoding=\"UTF-8\"", "encoding=\"UTF-16\""))),
         100, kAceito, Log::Exato, "Enviado! Retorno: 100  ok"},
    Caso{"BytesForaDaCodificacaoDeclarada",
         R::Http(200, "OK", {{"Content-Type", "text/xml"}},
                 "<?xml version=\"1.0\" encoding=\"EUC-JP\"?>"
                 "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body><r>"
                 "<x>&lt;retorno&gt;100&lt;/retorno&gt;</x></r></soapenv:B\xFF\xFF\xFF\xFFody></soapenv:Envelope>"),
         -1, "", Log::Exato, "Falha: input conversion failed due to input error (line 1)"},
    Caso{"BombaDeEntidades", R::Xml(kBomba), -1, "", Log::Exato, "Falha: DOCTYPE is not allowed in a SOAP message"},
    Caso{"EntidadeExterna", R::Xml(kExterna), -1, "", Log::Exato, "Falha: DOCTYPE is not allowed in a SOAP message"},
    Caso{"CorteNoMeioDoCorpo",
         R::Bruta("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 1000\r\n\r\n" +
                  RespostaSoap(kAceito).substr(0, 60)),
         -1, "", Log::Transporte, "transfer closed with"},
    Caso{"RespostaSemCabecalho", R::Bruta("lixo\r\n\r\n"), -1, "", Log::Transporte, ""},
    // The result code of the reply text.
    Caso{"DoisRetornosValeOPrimeiro", R::Xml(RespostaSoap("<retorno>5</retorno><retorno>100</retorno>")), 5,
         "<retorno>5</retorno><retorno>100</retorno>", Log::Exato, "Enviado! Retorno: 5  "},
    Caso{"EspacoAntesConta", R::Xml(RespostaSoap("<retorno> 100</retorno>")), 100, "<retorno> 100</retorno>",
         Log::Exato, "Enviado! Retorno:  100  "},
    Caso{"EspacoDepoisDaZero", R::Xml(RespostaSoap("<retorno>100 </retorno>")), 0, "<retorno>100 </retorno>",
         Log::Exato, "Enviado! Retorno: 100   "},
    Caso{"FechamentoAntesDaAbertura", R::Xml(RespostaSoap("</retorno>100<retorno>")), 0, "</retorno>100<retorno>",
         Log::Exato, kSemRetorno},
    Caso{"TagsEmMaiusculas", R::Xml(RespostaSoap("<RETORNO>100</RETORNO><Mensagem>ok</Mensagem>")), 100,
         "<RETORNO>100</RETORNO><Mensagem>ok</Mensagem>", Log::Exato, "Enviado! Retorno: 100  ok"},
    Caso{"RetornoNaoNumerico", R::Xml(RespostaSoap("<retorno>cem</retorno>")), 0, "<retorno>cem</retorno>", Log::Exato,
         "Enviado! Retorno: cem  "},
    Caso{"RetornoNegativo", R::Xml(RespostaSoap("<retorno>-12</retorno>")), -12, "<retorno>-12</retorno>", Log::Exato,
         "Enviado! Retorno: -12  "},
    Caso{"SemRetorno", R::Xml(RespostaSoap("<mensagem>sem codigo</mensagem>")), 0, "<mensagem>sem codigo</mensagem>",
         Log::Exato, "Enviado! Retorno:   sem codigo"}};

// Combines every case with every piece size, so one new entry in the list adds four tests. Each
// entry must therefore give the same result and the same log text for all four sizes, including
// line numbers in parser messages.
INSTANTIATE_TEST_SUITE_P(Resposta, RespostaEmPedacos,
                         ::testing::Combine(::testing::ValuesIn(kRespostas),
                                            ::testing::Values(std::size_t{1}, std::size_t{7}, std::size_t{4096},
                                                              std::size_t{0})),
                         NomeEmPedacos);

// The endpoint and the connection limits.
INSTANTIATE_TEST_SUITE_P(
    Conexao, Resposta_,
    ::testing::Values(
        Caso{"SchemeEmMaiusculas", R::Xml(RespostaSoap(kAceito)), 100, kAceito, Log::Exato, "Enviado! Retorno: 100  ok",
             "HTTP://127.0.0.1:{porta}" + std::string(kCaminhoServico)},
        Caso{"Ftp", R::Xml(RespostaSoap(kAceito)), -1, "", Log::Exato,
             "Falha: Invalid url '{url}' - only supports 'http' and 'https' schemes", "ftp://127.0.0.1:{porta}/x", "",
             0},
        Caso{"SemScheme", R::Xml(RespostaSoap(kAceito)), -1, "", Log::Exato,
             "Falha: Invalid url '{url}' - only supports 'http' and 'https' schemes", "127.0.0.1:{porta}/x", "", 0},
        Caso{"UrlVazia", R::Xml(RespostaSoap(kAceito)), -1, "", Log::Exato,
             "Falha: Nenhuma URL foi definida para o serviço", "", "", 0},
        Caso{"RespostaAcimaDoLimite",
             R::Xml(RespostaSoap("<retorno>100</retorno><dados>" + std::string(1100 * 1024, 'x') + "</dados>")), -1, "",
             Log::Transporte, "Resposta maior que o limite de 1048576 bytes", "{url}",
             "[CONEXAO]\r\nlimiterespostamb=1\r\n"},
        Caso{"RespostaFragmentadaAcimaDoLimite",
             R::Fragmentada(200, "OK", {{"Content-Type", "text/xml"}},
                            Pedacos(RespostaSoap("<retorno>100</retorno><dados>" + std::string(1100 * 1024, 'x') +
                                                 "</dados>"),
                                    64 * 1024)),
             -1, "", Log::Transporte, "Resposta maior que o limite de 1048576 bytes", "{url}",
             "[CONEXAO]\r\nlimiterespostamb=1\r\n"},
        Caso{"ServidorParado", R::Silencio(), -1, "", Log::Transporte, "Nenhum dado do servidor em 1 s", "{url}",
             "[CONEXAO]\r\ntempoparado=1\r\n"},
        // Slow but never still for a second: the stall limit is not a limit on the whole reply.
        Caso{"GotejandoSemParar", EmPartes(R::Xml(RespostaSoap(kAceito)).partes[0], 64, std::chrono::milliseconds(150)),
             100, kAceito, Log::Exato, "Enviado! Retorno: 100  ok", "{url}", "[CONEXAO]\r\ntempoparado=1\r\n"},
        // Never still, but below the speed floor: cut after a few seconds more than tempoparado instead of waiting
        // for the server to finish or close.
        Caso{"GotejandoAbaixoDaVelocidadeMinima", CorpoGotejando(RespostaSoap(kAceito), std::chrono::milliseconds(250)),
             -1, "", Log::Transporte, "Less than 64 bytes/sec transferred the last 2 seconds", "{url}",
             "[CONEXAO]\r\ntempoparado=2\r\n"},
        // Interim replies are no progress, however fast they come (here 100 bytes/s for 30 s).
        Caso{"Continue100SemFim",
             EmPartes(Repete("HTTP/1.1 100 Continue\r\n\r\n", 120), 25, std::chrono::milliseconds(250)), -1, "",
             Log::Transporte, "Less than 64 bytes/sec transferred the last 2 seconds", "{url}",
             "[CONEXAO]\r\ntempoparado=2\r\n"},
        // The same steady reply of about 500 bytes/s for 3 s, under the default floor and under a higher one.
        Caso{"LentoMasAcimaDaVelocidadeMinima", EmPartes(kLentoEConstante, 50, std::chrono::milliseconds(100)), 100,
             kAceitoLongo, Log::Exato, "Enviado! Retorno: 100  " + std::string(1200, 'm'), "{url}",
             "[CONEXAO]\r\ntempoparado=2\r\n"},
        Caso{"VelocidadeMinimaConfigurada", EmPartes(kLentoEConstante, 50, std::chrono::milliseconds(100)), -1, "",
             Log::Transporte, "Less than 5000 bytes/sec transferred the last 2 seconds", "{url}",
             "[CONEXAO]\r\ntempoparado=2\r\nvelocidademinima=5000\r\n"},
        // 50 bytes/s for about 4 s, below the default floor: 0 turns the floor off.
        Caso{"VelocidadeMinimaZeroDesliga", EmPartes(kRespostaCurta, 5, std::chrono::milliseconds(100)), 100,
             "<retorno>100</retorno>", Log::Exato, "Enviado! Retorno: 100  ", "{url}",
             "[CONEXAO]\r\ntempoparado=1\r\nvelocidademinima=0\r\n"}),
    Nome);

// Nothing listens on the port: a socket bound without listen() refuses every connection.
TEST(Conexao, Recusada)
{
    // Stays open until the end of the test. While the socket holds the port no other program can
    // take it and start listening there, so the refusal is certain.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // Zeroed, so the port stays 0 and the system picks a free one when the socket is bound.
    sockaddr_in endereco{};
    endereco.sin_family = AF_INET;
    // Bound to the loopback address only, the same one the URL below uses, so no other network
    // interface is involved.
    endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Serves as input and output of getsockname: it must hold the size of the buffer before the
    // call.
    socklen_t tamanho = sizeof endereco;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco), 0);
    // Reads back the port that bind chose and overwrites the zero in endereco with it.
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&endereco), &tamanho), 0);

    AmbienteTroca amb;
    // The port is stored in network byte order; without ntohs the URL would name a different one
    // on a little-endian machine.
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(endereco.sin_port)) + "/x";
    // Points the module at the dead port in place of the fixture's own server, which gets no reply
    // queued and plays no part here.
    amb.Prepara(url);
    // Uses LOGIN where the cases above use S_COLAB, and expects the same -1 for a failure.
    EXPECT_EQ(amb.dm.EnviaComando("LOGIN", "<login>a</login><senha>b</senha>"), -1);
    EXPECT_EQ(amb.dm.RespostaAtual, "");
    const std::string linha = amb.UltimaLinhaLog();
    // Compares only the beginning, because the port number, which changes from run to run, follows
    // in the message.
    EXPECT_EQ(linha.rfind("Falha: Failed to connect to 127.0.0.1 port", 0), 0u) << linha;
    // Repeats by hand the ending that Confere checks for transfer failures, since this test does
    // not go through it.
    EXPECT_NE(linha.find(" - URL:" + url + " - SOAPAction:\"\""), std::string::npos) << linha;
    ::close(fd);
}

// The previous reply does not survive a failed command.
TEST(Conexao, FalhaLimpaARespostaAnterior)
{
    // Both commands run on one fixture, because the point is what the second leaves of the first
    // one's state.
    AmbienteTroca amb;
    amb.servidor.Enfileira(R::Xml(RespostaSoap(kAceito)));
    // A failed status together with a body that breaks off inside a tag, so there is no usable
    // text that could take the place of the old reply. The replies are used in the order in which
    // they were queued, so this one answers the second command.
    amb.servidor.Enfileira(R::Http(500, "Internal Server Error", {{"Content-Type", "text/xml"}}, "<x"));
    amb.Prepara();
    EXPECT_EQ(amb.dm.EnviaComando("S_COLAB", "a"), 100);
    // Needed for the last check to mean anything: it proves that the field was filled, so the
    // empty string at the end is the result of clearing and not merely the initial value.
    EXPECT_EQ(amb.dm.RespostaAtual, kAceito);
    // The same command and data as before, so the different outcome comes from the reply alone.
    EXPECT_EQ(amb.dm.EnviaComando("S_COLAB", "a"), -1);
    EXPECT_EQ(amb.dm.RespostaAtual, "");
}

} // namespace
