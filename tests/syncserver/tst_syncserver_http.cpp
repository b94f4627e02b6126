// The server over real HTTP on loopback, spoken to with raw SOAP documents.
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Administracao.h"
#include "CertificadoTeste.h"
#include "ServidorDeTeste.h"

using namespace apoio;

namespace {

// A Sincroniza request with the prefixes given; the server must not care which.
std::string Requisicao(const std::string& dadosUtf8, const std::string& env = "SOAP-ENV", const std::string& op = "NS1")
{
    // The payload carries tags of its own. Escaped, they reach the server as the text of Dados
    // rather than as child elements of the SOAP document.
    const std::string dados = EscapaXml(dadosUtf8);
    return "<?xml version=\"1.0\"?><" + env + ":Envelope xmlns:" + env +
           "=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><" +
           env + ":Body " + env + ":encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><" + op +
           ":Sincroniza xmlns:" + op + "=\"http://DefaultNamespace\"><Dados xsi:type=\"xsd:string\">" + dados +
           "</Dados></" + op + ":Sincroniza></" + env + ":Body></" + env + ":Envelope>";
}

// The text of SincronizaReturn, unescaped.
std::string Retornado(const std::string& corpo)
{
    // The opening tag is matched whole, attribute included, so a reply that types its return value
    // differently counts as having none.
    const std::string abre = "<SincronizaReturn xsi:type=\"xsd:string\">";
    const std::size_t i = corpo.find(abre);
    const std::size_t f = corpo.find("</SincronizaReturn>");
    // A SOAP fault has neither tag and gives the empty string, so callers can pass in any body
    // without looking at it first.
    if (i == std::string::npos || f == std::string::npos) {
        return "";
    }
    // The text starts after the opening tag, 40 characters long, and stops at the closing one:
    // with i = 200 and f = 300 it is the 60 characters from 240 on.
    return DesescapaXml(std::string_view(corpo).substr(i + abre.size(), f - i - abre.size()));
}

// Adds 1500 employees with a matricula starting "ZZ": searching "zz" gives about 300 KB of records, which go out
// in pieces.
void AcrescentaMuitos(const ServidorDeTeste& servidor)
{
    auto pessoas = administracao::GeraPessoas(1500);
    for (auto& p : pessoas) {
        // The prefix gives one short search text that matches each generated employee, whatever
        // name or number the generator gave.
        p.matricula = "ZZ" + p.matricula;
    }
    // The rows go straight into the database file while the server is already running, so it has
    // to see rows that another connection committed after it started.
    banco::Repositorio(servidor.Pasta().Arquivo("krv.db")).ImportaPessoas(servidor.Ids().empresa, pessoas);
}

// The scan moves on by one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa". A tag such as "<pessoa>" cannot overlap itself, so there the result is the
// number of records.
std::size_t Contagem(const std::string& texto, const std::string& parte)
{
    std::size_t n = 0;
    for (std::size_t p = texto.find(parte); p != std::string::npos; p = texto.find(parte, p + 1)) {
        ++n;
    }
    return n;
}

// Google Test builds a new fixture object for each test, so each one has its own server, database,
// sessions and request log, and must sign in again before it searches or enrols.
class HttpTeste : public ::testing::Test
{
protected:
    // Posts one envelope and returns the unescaped reply envelope. It insists on status 200, so it
    // suits refusals made by the service, which travel in a normal reply, but not SOAP faults,
    // which come with 500.
    std::string Chama(httplib::Client& c, const std::string& dados)
    {
        const auto res = c.Post(kCaminhoServico, Requisicao(dados), "text/xml");
        EXPECT_TRUE(res);
        // EXPECT_TRUE does not stop the function, and ASSERT_TRUE cannot be used in one that
        // returns a value. Without this return the lines below would dereference an empty result.
        if (!res) {
            return "";
        }
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->get_header_value("Content-Type"), "text/xml; charset=utf-8");
        return Retornado(res->body);
    }

    // One request written as given on a fresh connection; everything the server sends until it closes.
    std::string Bruto(const std::string& pedido)
    {
        // A plain socket lets the caller decide each byte of the framing, which httplib would
        // otherwise write itself. As the reply is read up to the close, the request should be one
        // after which the server closes, by "Connection: close" or HTTP/1.0.
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in e{};
        e.sin_family = AF_INET;
        e.sin_port = htons(static_cast<std::uint16_t>(m_servidor.Porta()));
        e.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Ten seconds without data end the read, so a connection the server leaves open delays the
        // test instead of hanging it.
        timeval tempo{10, 0};
        ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tempo, sizeof tempo);
        std::string resposta;
        // If the connection fails, the reply stays empty and the caller's comparison fails.
        if (::connect(s, reinterpret_cast<sockaddr*>(&e), sizeof e) == 0) {
            ::send(s, pedido.data(), pedido.size(), MSG_NOSIGNAL);
            char buf[4096];
            ssize_t n;
            // recv gives 0 when the server closes and -1 on a timeout or error. Both end the loop,
            // and what arrived before is kept.
            while ((n = ::recv(s, buf, sizeof buf, 0)) > 0) {
                resposta.append(buf, static_cast<std::size_t>(n));
            }
        }
        ::close(s);
        return resposta;
    }

    // Must stay declared before m_cliente, whose initialiser asks it for the port: members are
    // built in the order of declaration and destroyed in reverse, so the client also goes first.
    ServidorDeTeste m_servidor;
    httplib::Client m_cliente{"127.0.0.1", m_servidor.Porta()};
};

TEST_F(HttpTeste, SignsInAndSearchesWhateverThePrefixes)
{
    // "soap" and "tns" replace the default prefixes that the other requests use; only the
    // namespaces they are bound to stay the same.
    const auto res = m_cliente.Post(kCaminhoServico, Requisicao(Envelope("LOGIN", Login()), "soap", "tns"), "text/xml");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    // The reply keeps its own prefixes, soapenv and ns1, even though the request used others.
    EXPECT_NE(res->body.find("<ns1:SincronizaResponse soapenv:encodingStyle=\"http://schemas.xmlsoap.org/soap/"
                             "encoding/\" xmlns:ns1=\"http://DefaultNamespace\">"),
              std::string::npos);
    EXPECT_EQ(Retorno(Retornado(res->body)), 100);

    // The session opened by the sign-in above also covers this request, which comes with the
    // default prefixes.
    const std::string resposta = Chama(m_cliente, Envelope("S_COLAB", Busca("conceição")));
    EXPECT_EQ(Retorno(resposta), 100);
    const auto registros = Registros(resposta);
    ASSERT_EQ(registros.size(), 2u);
    EXPECT_EQ(registros[0].nome, "Conceição Assunção"); // UTF-8 on the wire
    EXPECT_EQ(registros[1].nome, "Maria da Conceição");
}

TEST_F(HttpTeste, MalformedRequestsGetAFaultAndTheServerGoesOn)
{
    const std::string bom = Requisicao(Envelope("LOGIN", Login()));
    // Most cases are well-formed XML with one thing wrong for this service. The entity case
    // expands to just 10 times 10 characters, so its refusal cannot come from the size of the
    // text.
    const struct
    {
        const char* caso;
        std::string corpo;
    } casos[] = {
        {"not XML", "isto não é XML"},
        {"truncated", bom.substr(0, bom.size() / 2)},
        {"SOAP 1.2 envelope", "<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\"><e:Body><Sincroniza>"
                              "<Dados>x</Dados></Sincroniza></e:Body></e:Envelope>"},
        {"no Body", "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"/>"},
        {"another operation", "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body><Apaga>"
                              "<Dados>x</Dados></Apaga></e:Body></e:Envelope>"},
        {"no Dados", "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body><Sincroniza>"
                     "<Outro>x</Outro></Sincroniza></e:Body></e:Envelope>"},
        {"entity expansion", "<?xml version=\"1.0\"?><!DOCTYPE e [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
                             "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/"
                             "soap/envelope/\"><e:Body><Sincroniza><Dados>&b;</Dados></Sincroniza></e:Body>"
                             "</e:Envelope>"},
        {"external entity", "<?xml version=\"1.0\"?><!DOCTYPE e [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                            "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body><Sincroniza>"
                            "<Dados>&x;</Dados></Sincroniza></e:Body></e:Envelope>"},
    };
    for (const auto& c : casos) {
        // All cases go through the same client, so each answer also shows that the malformed
        // request before it did not stop the server.
        const auto res = m_cliente.Post(kCaminhoServico, c.corpo, "text/xml");
        ASSERT_TRUE(res) << c.caso;
        EXPECT_EQ(res->status, 500) << c.caso;
        EXPECT_NE(res->body.find("<faultcode>soapenv:Client</faultcode>"), std::string::npos) << c.caso;
        // Lines of /etc/passwd usually start with "root:", so finding it here would mean that the
        // external entity had been read and echoed.
        EXPECT_EQ(res->body.find("root:"), std::string::npos) << c.caso;
    }

    // Over the size limit: refused before it is parsed, in SOAP too.
    const std::string enorme = Requisicao(Envelope("S_COLAB", Busca(std::string(std::size_t{2} << 20, 'a'))));
    // The search text alone is 2 << 20 = 2097152 characters, before the envelope and the SOAP
    // document are put around it. Status 413 tells this refusal from the 500 of the faults above.
    const auto grande = m_cliente.Post(kCaminhoServico, enorme, "text/xml");
    ASSERT_TRUE(grande);
    EXPECT_EQ(grande->status, 413);
    EXPECT_NE(grande->body.find("<soapenv:Fault>"), std::string::npos);

    // A new client means a new connection, so this sign-in does not depend on what became of the
    // one that carried the oversized request.
    httplib::Client novo("127.0.0.1", m_servidor.Porta());
    EXPECT_EQ(Retorno(Chama(novo, Envelope("LOGIN", Login()))), 100);
}

TEST_F(HttpTeste, PayloadThatIsNotBase64IsRefusedWithItsCode)
{
    std::string dados = Envelope("LOGIN", Login());
    // 7 is the length of "<dados>", so d is where the payload begins and only the text between the
    // two tags is replaced. The asterisk is outside the Base64 alphabet.
    const std::size_t d = dados.find("<dados>") + 7;
    dados.replace(d, dados.find("</dados>") - d, "bm/o*base64");
    // The SOAP document itself is sound here, so the refusal comes as code 204 inside a reply with
    // status 200, which Chama checks.
    const std::string resposta = Chama(m_cliente, dados);
    EXPECT_EQ(Retorno(resposta), 204);
    EXPECT_EQ(LeTagBruto(resposta, "mensagem"), "Dados mal codificados.");
}

TEST_F(HttpTeste, PublishesItsWsdl)
{
    const auto res = m_cliente.Get(std::string(kCaminhoServico) + "?wsdl");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // Only the parts a client generator depends on are compared. The location must carry the port
    // of this very server, since that is the address a generated client would call.
    for (const std::string& parte : std::vector<std::string>{
             "<wsdl:service name=\"KRVServicesService\">", "name=\"KRVServices\">",
             "<wsdl:operation name=\"Sincroniza\"", "<wsdl:part name=\"Dados\" type=\"xsd:string\"/>",
             "use=\"encoded\"",
             "location=\"http://127.0.0.1:" + std::to_string(m_servidor.Porta()) + kCaminhoServico + "\""}) {
        EXPECT_NE(res->body.find(parte), std::string::npos) << parte;
    }
    // The query alone is not enough: the same "?wsdl" on another path finds nothing.
    const auto outro = m_cliente.Get("/outro/caminho?wsdl");
    ASSERT_TRUE(outro);
    EXPECT_EQ(outro->status, 404);
}

TEST_F(HttpTeste, ServesConcurrentClients)
{
    constexpr int kClientes = 6;
    constexpr int kRodadas = 10;
    std::string id;
    {
        Chama(m_cliente, Envelope("LOGIN", Login()));
        // The id is fetched once and shared by all threads, so their enrolments compete for the
        // same person. If the search finds nobody, at(0) throws and the test fails there.
        id = Registros(Chama(m_cliente, Envelope("S_COLAB", Busca("100003")))).at(0).id;
    }
    // Atomic because all threads add to it. Each check below adds 1 when it holds and 0 when it
    // does not.
    std::atomic<int> sucessos{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kClientes; ++i) {
        // i is captured by value because the loop goes on changing it. The rest is captured by
        // reference, which holds because the threads are joined before those variables go away.
        threads.emplace_back([&, i] {
            httplib::Client c("127.0.0.1", m_servidor.Porta());
            // Each thread signs in as an operator of its own, op1 to op6, with its own client and
            // so its own connection.
            const std::string login = "op" + std::to_string(i + 1);
            sucessos += Retorno(Chama(c, Envelope("LOGIN", Login(login), login))) == 100;
            for (int k = 0; k < kRodadas; ++k) {
                // Ten rounds take a thread through all ten fingers once, starting at a different
                // one per thread: i = 5 begins with finger 6, and its last round, k = 9, gives 1 +
                // 14 % 10 = 5.
                const std::string dedo = std::to_string(1 + (i + k) % 10);
                sucessos += Retorno(Chama(c, Envelope("R_DIG", Digital(ModeloHexa(), dedo, id, "N"), login))) == 100;
                const auto r = Registros(Chama(c, Envelope("S_COLAB", Busca("SIMOES"), login)));
                // This thread has enrolled at least one finger by now, so the record can no longer
                // show an empty list.
                sucessos += r.size() == 1 && !r[0].digitais.empty();
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    // One sign-in and two checks per round for each client: 6 * (1 + 2 * 10) = 126.
    EXPECT_EQ(sucessos.load(), kClientes * (1 + 2 * kRodadas));
    banco::Repositorio r(m_servidor.Pasta().Arquivo("krv.db"));
    // The history keeps all 60 enrolments, while the current state below has one entry for each of
    // the ten fingers, though each was enrolled by six clients.
    EXPECT_EQ(r.ListaDigitais(m_servidor.Ids().empresa, true).size(), std::size_t{kClientes * kRodadas});
    EXPECT_EQ(r.ListaDigitais(m_servidor.Ids().empresa, false).size(), 10u);
}

TEST_F(HttpTeste, RequestLogNamesCommandAndLoginButNoSecret)
{
    // 6 + 762 = 768 digits, a length the server accepts, with a beginning that is easy to search
    // for in the log.
    const std::string modelo = "C0FFEE" + std::string(762, '7');
    Chama(m_cliente, Envelope("LOGIN", Login("ana", "errada")));
    Chama(m_cliente, Envelope("LOGIN", Login()));
    const std::string id = Registros(Chama(m_cliente, Envelope("S_COLAB", Busca("100001")))).at(0).id;
    Chama(m_cliente, Envelope("R_DIG", Digital(modelo, "2", id, "S")));
    // An unfinished tag never yields an envelope, so there is no command or login to log and
    // dashes stand in their place.
    m_cliente.Post(kCaminhoServico, "<lixo", "text/xml");

    // Read as soon as the last reply is in, so an entry has to be in the file by the time its
    // client has the answer.
    const std::string log = m_servidor.Pasta().Le("pedidos.log");
    // The newline right after the code makes sure that nothing else follows it on the line. What
    // stands before the address is not compared.
    EXPECT_NE(log.find(" 127.0.0.1 LOGIN ana 301\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" 127.0.0.1 LOGIN ana 100\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" 127.0.0.1 S_COLAB ana 100\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" 127.0.0.1 R_DIG ana 100\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" 127.0.0.1 - - falha SOAP\n"), std::string::npos) << log;
    // Neither the right password, nor the wrong one of the failed sign-in, nor the template may
    // show up, even though each was part of a logged request.
    EXPECT_EQ(log.find(kSenha), std::string::npos);
    EXPECT_EQ(log.find("errada"), std::string::npos);
    EXPECT_EQ(log.find("C0FFEE"), std::string::npos);
}

// Framings and encodings the HTTP side must tell apart, on raw connections.
TEST_F(HttpTeste, BodyFramingsAndEncodings)
{
    const std::string login = Requisicao(Envelope("LOGIN", Login()));
    char tamanho[24];
    // Chunk sizes are written in hexadecimal: a document of 1001 bytes splits into 500, written
    // 1f4, and 501, written 1f5.
    std::snprintf(tamanho, sizeof tamanho, "%zx", login.size() / 2);
    const std::string chunked =
        tamanho + std::string("\r\n") + login.substr(0, login.size() / 2) + "\r\n" + std::to_string(0) + "\r\n\r\n";
    // Taken as the rest rather than as half again, so that an odd length loses no byte.
    std::snprintf(tamanho, sizeof tamanho, "%zx", login.size() - login.size() / 2);
    // The 5 characters cut off are the closing chunk, "0\r\n\r\n". The second half follows in its
    // place, and then a closing chunk of its own.
    const std::string emDois = std::string(chunked, 0, chunked.size() - 5) + tamanho + "\r\n" +
                               login.substr(login.size() / 2) + "\r\n0\r\n\r\n";
    // "Connection: close" lets Bruto return as soon as the reply is complete instead of waiting
    // for its timeout. The blank line that ends the header is left to each case, which adds its
    // own fields first.
    const std::string cabeca =
        std::string("POST ") + kCaminhoServico + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    const std::string tamanhoTodo = "Content-Length: " + std::to_string(login.size()) + "\r\n";
    // The bodies announced as deflate or gzip are in fact plain text, so the header alone has to
    // bring about the refusal.
    const struct
    {
        const char* caso;
        std::string pedido;
        const char* inicio; // of the reply
    } casos[] = {
        {"chunked in two pieces", cabeca + "Transfer-Encoding: chunked\r\n\r\n" + emDois, "HTTP/1.1 200 OK\r\n"},
        {"expect 100-continue", cabeca + "Expect: 100-continue\r\n" + tamanhoTodo + "\r\n" + login,
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n"},
        {"identity encoding", cabeca + "Content-Encoding: identity\r\n" + tamanhoTodo + "\r\n" + login,
         "HTTP/1.1 200 OK\r\n"},
        {"deflate", cabeca + "Content-Encoding: deflate\r\n" + tamanhoTodo + "\r\n" + login,
         "HTTP/1.1 415 Unsupported Media Type\r\n"},
        {"gzip among others", cabeca + "Content-Encoding: identity, gzip\r\n" + tamanhoTodo + "\r\n" + login,
         "HTTP/1.1 415 Unsupported Media Type\r\n"},
        {"gzip transfer coding", cabeca + "Transfer-Encoding: gzip, chunked\r\n\r\n" + emDois,
         "HTTP/1.1 501 Not Implemented\r\n"},
        {"101 header fields",
         cabeca +
             [] {
                 std::string h;
                 for (int i = 0; i < 101; ++i) {
                     h += "X-" + std::to_string(i) + ": a\r\n";
                 }
                 return h;
             }() +
             tamanhoTodo + "\r\n" + login,
         "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
        {"malformed request line", "POST\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
    };
    for (const auto& c : casos) {
        const std::string resposta = Bruto(c.pedido);
        // Only the start of the reply is compared. For the Expect case that covers both the
        // interim 100 and the final 200, in that order.
        EXPECT_EQ(resposta.substr(0, std::strlen(c.inicio)), c.inicio) << c.caso << "\n" << resposta.substr(0, 300);
        // Only the accepted requests carry a return value. Its code shows that the body was put
        // together whole, not just that the header was accepted.
        if (std::string_view(c.inicio).find("200 OK") != std::string_view::npos) {
            EXPECT_EQ(Retorno(Retornado(resposta)), 100) << c.caso;
        }
    }
}

// HTTP/1.1 gets a long search chunked, on a connection that serves the next request; HTTP/1.0 the same bytes up to
// the close.
TEST_F(HttpTeste, ALongSearchGoesOutInPiecesWhateverTheVersion)
{
    AcrescentaMuitos(m_servidor);
    ASSERT_EQ(Retorno(Chama(m_cliente, Envelope("LOGIN", Login()))), 100);
    // Kept in a variable because the same bytes are sent twice, first by httplib and then over the
    // raw socket.
    const std::string pedido = Requisicao(Envelope("S_COLAB", Busca("zz")));
    const auto res = m_cliente.Post(kCaminhoServico, pedido, "text/xml");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->get_header_value("Transfer-Encoding"), "chunked");
    EXPECT_FALSE(res->has_header("Content-Length"));
    const std::string texto = Retornado(res->body);
    EXPECT_EQ(LeTagBruto(texto, "mensagem"), "1500 colaboradores encontrados");
    EXPECT_EQ(Contagem(texto, "<pessoa>"), 1500u);
    EXPECT_EQ(Retorno(Chama(m_cliente, Envelope("S_COLAB", Busca("X_7")))), 100);

    // HTTP/1.0 has no chunked coding and this reply has no length known beforehand, so only the
    // close can mark its end. The server therefore has to turn down the keep-alive asked for here.
    const std::string resposta = Bruto(std::string("POST ") + kCaminhoServico +
                                       " HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n"
                                       "Content-Length: " +
                                       std::to_string(pedido.size()) + "\r\n\r\n" + pedido);
    const std::size_t corpo = resposta.find("\r\n\r\n");
    ASSERT_NE(corpo, std::string::npos);
    const std::string cabecalho = resposta.substr(0, corpo);
    EXPECT_EQ(cabecalho.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << cabecalho;
    EXPECT_NE(cabecalho.find("Connection: close"), std::string::npos) << cabecalho;
    EXPECT_EQ(cabecalho.find("Transfer-Encoding"), std::string::npos) << cabecalho;
    // Skips the 4 characters of the blank line and compares the rest with the body httplib had put
    // together from the chunks. EXPECT_EQ would print both texts, some 300 KB each, on a mismatch.
    EXPECT_TRUE(resposta.substr(corpo + 4) == res->body) << "o corpo difere";
}

// Stands outside the fixture because its server needs a certificate and key when it is built.
TEST(HttpsTeste, ServesOverTlsWithTheGivenCertificate)
{
    // Declared before the server, so the folder with the certificate and key is removed only after
    // the server is gone.
    PastaTemporaria pasta;
    const certificado::Arquivos a = certificado::GeraAutoassinado(pasta.Caminho());
    ServidorDeTeste servidor(std::size_t{1} << 20, a.certificado, a.chave);
    EXPECT_EQ(servidor.Url().rfind("https://127.0.0.1:", 0), 0u) << servidor.Url();
    httplib::SSLClient c("127.0.0.1", servidor.Porta());
    // A self-signed certificate is its own issuer, so naming it as the CA lets verification
    // succeed for this certificate and no other.
    c.set_ca_cert_path(a.certificado.c_str());
    c.enable_server_certificate_verification(true);
    const auto res = c.Post(kCaminhoServico, Requisicao(Envelope("LOGIN", Login())), "text/xml");
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(Retorno(Retornado(res->body)), 100);
    AcrescentaMuitos(servidor);
    // The long reply goes over TLS too, where the pieces must still add up to all 1500 records.
    const auto longa = c.Post(kCaminhoServico, Requisicao(Envelope("S_COLAB", Busca("zz"))), "text/xml");
    ASSERT_TRUE(longa);
    EXPECT_EQ(Contagem(Retornado(longa->body), "<pessoa>"), 1500u);
    const auto wsdl = c.Get(std::string(kCaminhoServico) + "?wsdl");
    ASSERT_TRUE(wsdl);
    // The published address has to follow the scheme in use, or clients generated from it would
    // speak plain HTTP to this port.
    EXPECT_NE(wsdl->body.find("location=\"https://127.0.0.1:" + std::to_string(servidor.Porta())), std::string::npos);

    // Plain HTTP to the TLS port gets no answer in the clear.
    httplib::Client claro("127.0.0.1", servidor.Porta());
    // The server may simply wait for a TLS handshake that never comes, so the client gives up
    // after 5 seconds.
    claro.set_read_timeout(5);
    const auto r = claro.Get(std::string(kCaminhoServico) + "?wsdl");
    // A dropped connection and an error status are both accepted; only a normal answer is a
    // failure.
    EXPECT_TRUE(!r || r->status != 200);
}

} // namespace
