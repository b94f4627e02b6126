// End to end: the client's own EnviaComando (envelope, SOAP binding, libcurl) against the server on loopback.
#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "Administracao.h"
#include "dados.h"
#include "Dobra.h"
#include "EstadoDigital.h"
#include "Pendencias.h"
#include "Rede.h"
#include "RespostaSoap.h"
#include "ServidorDeTeste.h"
#include "ServidorRoteiro.h"
#include "Soap.h"
#include "Transporte.h"

using namespace apoio;
using namespace std::chrono_literals;

namespace {

// Arguments for the client's objects, and texts expected from its LeTag, are CP1252, while the
// literals in this source are UTF-8.
std::string Cp(std::string_view utf8)
{
    return texto::Utf8ParaCp1252(utf8);
}

// One POST from the source address given, which the server sees as the peer.
std::string PostaDe(const char* origem, int porta, const std::string& corpo)
{
    // A failed connection gives an empty string, which the caller checks before looking at the
    // content.
    const int s = apoio::Conecta(origem, porta);
    if (s < 0) {
        return "";
    }
    // "Connection: close" matters: the loop below reads until the server closes, and a kept
    // connection would leave it waiting.
    const std::string pedido = std::string("POST ") + kCaminhoServico +
                               " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                               "text/xml\r\nConnection: close\r\nContent-Length: " +
                               std::to_string(corpo.size()) + "\r\n\r\n" + corpo;
    ::send(s, pedido.data(), pedido.size(), 0);
    std::string resposta;
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(s, buf, sizeof buf, 0)) > 0) {
        resposta.append(buf, static_cast<std::size_t>(n));
    }
    ::close(s);
    return resposta;
}

// Each test gets a new fixture, hence its own server, database, sessions and client folder.
// Members are destroyed in reverse order, so m_dm goes while its folder and the server still
// exist.
class ClienteTeste : public ::testing::Test
{
protected:
    // Once for the suite, before any test starts threads that send.
    static void SetUpTestSuite() { transporte::IniciaGlobal(); }

    void SetUp() override
    {
        // The settings must be in the folder before DataModuleCreate is pointed at it, and the
        // server must be up already, since its port is part of the URL.
        m_cliente.Grava("SISTEMA.INI", IniCliente(m_servidor.Url()));
        m_dm.DataModuleCreate(m_cliente.Caminho());
    }

    // Sets the envelope's user on each call, so a test can change login between commands. The
    // result is the server's return code, or -1 when no usable reply came.
    int Envia(std::string_view comando, std::string_view payloadUtf8, std::string_view usuario = "ana")
    {
        m_dm.UsuarioAutenticado = Cp(usuario);
        return m_dm.EnviaComando(comando, Cp(payloadUtf8));
    }

    ServidorDeTeste m_servidor;
    PastaTemporaria m_cliente;
    TdmDados m_dm;
};

TEST_F(ClienteTeste, SignsInSearchesAndEnrols)
{
    EXPECT_EQ(Envia("LOGIN", Login("ana", "errada")), 301);
    EXPECT_EQ(LeTag(m_dm.RespostaAtual, "mensagem"), Cp("Login ou senha inválidos."));
    // The refused login opened no session, so the search gets 303.
    EXPECT_EQ(Envia("S_COLAB", Busca("Maria")), 303);
    ASSERT_EQ(Envia("LOGIN", Login()), 100);

    ASSERT_EQ(Envia("S_COLAB", Busca("conceição")), 100);
    auto registros = Registros(m_dm.RespostaAtual);
    ASSERT_EQ(registros.size(), 2u);
    // LeTag gives CP1252, while the raw tags that Registros reads stay in UTF-8; hence Cp here and
    // plain literals for registros. This record comes first although Maria was imported before it.
    EXPECT_EQ(LeTag(m_dm.RespostaAtual, "nome"), Cp("Conceição Assunção"));

    ASSERT_EQ(Envia("S_COLAB", Busca("D'Ávila")), 100); // sent as "D´Avila"
    registros = Registros(m_dm.RespostaAtual);
    ASSERT_EQ(registros.size(), 1u);
    EXPECT_EQ(registros[0].nome, "Pedro D'Ávila");
    EXPECT_EQ(registros[0].digitais, "");

    // Finger 7 goes first, with panic, then finger 2 without: the "2, 7P" below shows that the
    // list is ordered by finger and that P marks panic.
    EXPECT_EQ(Envia("R_DIG", Digital(ModeloHexa('9'), "7", registros[0].id, "S")), 100);
    EXPECT_EQ(Envia("R_DIG", Digital(ModeloHexa('9'), "2", registros[0].id, "N")), 100);
    ASSERT_EQ(Envia("S_COLAB", Busca("pedro d")), 100);
    EXPECT_EQ(LeTag(m_dm.RespostaAtual, "digitais"), "2, 7P");

    // The client's own log saw the replies.
    const std::string log = m_cliente.Le("log.txt");
    EXPECT_NE(log.find("Enviado! Retorno: 100  2 colaboradores encontrados"), std::string::npos) << log;
}

// A search past 64 KB of records goes out in chunks as the socket drains; libcurl gives the client the same text a
// reply built whole would have.
TEST_F(ClienteTeste, ALongSearchSentInChunksReachesTheClientWhole)
{
    const std::string arquivo = m_servidor.Pasta().Arquivo("krv.db");
    auto pessoas = administracao::GeraPessoas(1500);
    for (auto& p : pessoas) {
        // GeraPessoas starts at 100001, and an import updates by matricula, so without the prefix
        // these people would overwrite seeded ones. It also gives a term that finds exactly the
        // 1500.
        p.matricula = "ZZ" + p.matricula;
    }
    banco::Repositorio(arquivo).ImportaPessoas(m_servidor.Ids().empresa, pessoas);
    std::string esperado;
    ASSERT_EQ(banco::Repositorio(arquivo).Pesquisa(m_servidor.Ids().empresa, dobra::ParaBusca("ZZ"), esperado), 1500u);
    // Makes sure the reply is well past the size sent in one piece; otherwise the test would pass
    // without any chunks.
    ASSERT_GT(esperado.size(), Servico::kRespostaInteira * 3);

    ASSERT_EQ(Envia("LOGIN", Login()), 100);
    ASSERT_EQ(Envia("S_COLAB", Busca("zz")), 100);
    EXPECT_EQ(LeTag(m_dm.RespostaAtual, "mensagem"), "1500 colaboradores encontrados");
    // EXPECT_TRUE rather than EXPECT_EQ, so that a failure does not print both long texts.
    EXPECT_TRUE(LeTagBruto(m_dm.RespostaAtual, "dados") == esperado) << "os registros diferem";
    // The connection is kept and serves the next request.
    ASSERT_EQ(Envia("S_COLAB", Busca("X_7")), 100);
    EXPECT_EQ(Registros(m_dm.RespostaAtual).size(), 1u);
}

TEST_F(ClienteTeste, AReplyLostAfterTheServerStoredTheFingerLeavesItPendingAndTheResendIsHarmless)
{
    ASSERT_EQ(Envia("LOGIN", Login()), 100);
    ASSERT_EQ(Envia("S_COLAB", Busca("simoes")), 100);
    const std::string id = Registros(m_dm.RespostaAtual).at(0).id;

    // Between the client and the server: forwards the request, lets the server answer, and drops the connection
    // without passing the reply on.
    ServidorRoteiro corta;
    std::atomic<int> repassados{0};
    corta.Responde([&](const ServidorRoteiro::Requisicao& q) {
        httplib::Client servidor("127.0.0.1", m_servidor.Porta());
        httplib::Headers cabecalhos;
        for (const auto& [nome, valor] : q.cabecalhos) {
            // Host and Content-Length belong to this second connection and are left to httplib;
            // Content-Type goes as Post's own argument. The rest is passed on unchanged.
            if (nome != "Host" && nome != "Content-Length" && nome != "Content-Type") {
                cabecalhos.emplace(nome, valor);
            }
        }
        const auto r = servidor.Post(q.alvo, cabecalhos, q.corpo, q.Cabecalho("Content-Type").value_or("text/xml"));
        // Counts only a stored finger: HTTP 200 and code 100. The result sits escaped inside the
        // SOAP body, so it is unescaped before the tag is read.
        repassados += r && r->status == 200 && Retorno(apoio::DesescapaXml(r->body)) == 100;
        return ServidorRoteiro::Bruta("");
    });
    const std::string ini = m_cliente.Le("SISTEMA.INI");
    const std::string url = m_servidor.Url();
    std::string viaCorte = ini;
    // Only the address changes. The client follows it on the next send without another
    // DataModuleCreate, and the session still holds because the forwarded request also comes from
    // loopback.
    viaCorte.replace(viaCorte.find(url), url.size(), corta.Url(apoio::kCaminhoServico));
    m_cliente.Grava("SISTEMA.INI", viaCorte);

    const DestinoEnvio destino{id, 5, false, "100003", Cp("JOSÉ ANTÔNIO SIMÕES")};
    const std::string payload = Cp(Digital(ModeloHexa('E'), "5", id, "N"));
    // The client sees -1 although the server has stored the finger: one current row and one in the
    // history. One request passed on means the client did not retry by itself.
    EXPECT_EQ(EnviaDigital(m_dm, destino, payload).retorno, -1);
    EXPECT_EQ(repassados.load(), 1);
    EstadoDigital e = LeEstadoDigital(m_servidor.Pasta().Arquivo("krv.db"), id, 5);
    EXPECT_EQ(e.atuais, 1);
    EXPECT_EQ(e.historico, 1);

    EstadoEnvios estado = LeEstadoEnvios(m_cliente.Caminho());
    ASSERT_EQ(estado.pendentes.size(), 1u);
    EXPECT_EQ(estado.pendentes[0].ultimoRetorno, -1);
    EXPECT_EQ(estado.pendentes[0].payload, payload);

    // Back to the direct address, so that the resend gets its reply.
    m_cliente.Grava("SISTEMA.INI", ini);
    EXPECT_EQ(ReenviaPendencia(m_dm, estado.pendentes[0]).retorno, 100);
    EXPECT_EQ(ContaPendencias(m_cliente.Caminho()), 0u);
    e = LeEstadoDigital(m_servidor.Pasta().Arquivo("krv.db"), id, 5);
    // The resend replaced the current row instead of adding one, while the history gained a second
    // entry.
    EXPECT_EQ(e.atuais, 1);
    EXPECT_EQ(e.modeloHexa, ModeloHexa('E'));
    EXPECT_EQ(e.panico, 0);
    EXPECT_EQ(e.historico, 2);
    ASSERT_EQ(Envia("S_COLAB", Busca("simoes")), 100);
    EXPECT_EQ(LeTag(m_dm.RespostaAtual, "digitais"), "5");
}

TEST_F(ClienteTeste, EnvelopeRefusalsReachTheClient)
{
    // Signs in first, so that the codes below come from the envelope and not from a missing
    // session.
    ASSERT_EQ(Envia("LOGIN", Login()), 100);
    m_dm.VersaoProtocolo = "0003";
    EXPECT_EQ(Envia("S_COLAB", Busca("Maria")), 202);
    // The version is put right before the document is spoiled, so each refusal has a single cause.
    m_dm.VersaoProtocolo = "0002";
    m_dm.DocumentoEmpresa = "00000000000000";
    EXPECT_EQ(Envia("S_COLAB", Busca("Maria")), 203);
    m_dm.DocumentoEmpresa = kDocumento;

    IniFile ini(m_cliente.Arquivo("SISTEMA.INI"));
    // "1" in place of "2,3,1": the client now builds envelopes with steps the server does not use.
    ini.WriteString("PROTOCOLO", "passos", "1");
    EXPECT_EQ(Envia("S_COLAB", Busca("Maria")), 205);
    ini.WriteString("PROTOCOLO", "chave", "outra chave qualquer, do mesmo tamanho ou nao, com a qual nada confere!!");
    EXPECT_EQ(Envia("LOGIN", Login()), 205);
    // With key and steps both wrong, LOGIN and an unknown command get the same 205 as a search:
    // the envelope is refused before the command matters.
    EXPECT_EQ(Envia("X_APAGA", Login()), 205);
}

TEST_F(ClienteTeste, InjectionShapedSearchesFindOnlyLiteralMatches)
{
    ASSERT_EQ(Envia("LOGIN", Login()), 100);
    const struct
    {
        const char* texto;
        // Expected matches when the text is taken literally. Read as a LIKE wildcard, "_" would
        // match all seven people; here it finds only X_7, and "x_" finds the same row regardless
        // of case. No match is still code 100.
        std::size_t quantos;
    } casos[] = {{"%' OR 1=1 --", 0}, {"%", 0}, {"_", 1}, {"\" OR 1=1 OR \"", 0}, {"' OR ''='", 0}, {"x_", 1}};
    for (const auto& c : casos) {
        ASSERT_EQ(Envia("S_COLAB", Busca(c.texto)), 100) << c.texto;
        EXPECT_EQ(Registros(m_dm.RespostaAtual).size(), c.quantos) << c.texto;
    }
}

TEST_F(ClienteTeste, SessionExpiresAndIsBoundToTheAddress)
{
    ASSERT_EQ(Envia("LOGIN", Login()), 100);
    ASSERT_EQ(Envia("S_COLAB", Busca("Maria")), 100);
    // The same login's commands from another loopback address are refused.
    const std::string deOutro =
        PostaDe("127.0.0.2", m_servidor.Porta(), MontaRequisicaoSoap(Envelope("S_COLAB", Busca("Maria"))));
    ASSERT_FALSE(deOutro.empty());
    // The raw HTTP reply is searched, so the tags inside the SOAP result are still escaped.
    EXPECT_NE(deOutro.find("&lt;retorno&gt;304&lt;/retorno&gt;"), std::string::npos) << deOutro;
    // The refusal did not end the session of the first address.
    EXPECT_EQ(Envia("S_COLAB", Busca("Maria")), 100);

    const auto inicio = std::chrono::steady_clock::now();
    // The session was opened and last used before inicio, so by this clock it is more than 12
    // hours old without any waiting.
    m_servidor.Servicos().DefineRelogio([inicio] { return inicio + 12h + 1s; });
    EXPECT_EQ(Envia("S_COLAB", Busca("Maria")), 303);
    EXPECT_EQ(Envia("R_DIG", Digital(ModeloHexa(), "1", "1", "N")), 303);
    ASSERT_EQ(Envia("LOGIN", Login()), 100);
    EXPECT_EQ(Envia("S_COLAB", Busca("Maria")), 100);
}

TEST_F(ClienteTeste, OversizedCommandFailsAndTheServerGoesOn)
{
    ASSERT_EQ(Envia("LOGIN", Login()), 100);
    // 3 << 20 is 3145728 letters, against the 1048576 bytes that ServidorDeTeste allows by
    // default.
    EXPECT_EQ(Envia("S_COLAB", Busca(std::string(std::size_t{3} << 20, 'a'))), -1);
    EXPECT_NE(m_cliente.Le("log.txt").find("Falha: "), std::string::npos);
    EXPECT_EQ(Envia("S_COLAB", Busca("Maria")), 100);
}

TEST_F(ClienteTeste, SeveralClientsAtOnce)
{
    constexpr int kClientes = 4;
    std::atomic<int> certos{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kClientes; ++i) {
        // i is captured by value because the loop goes on changing it while the threads run. Each
        // thread has its own TdmDados and operator but shares the settings file.
        threads.emplace_back([&, i] {
            TdmDados dm;
            dm.DataModuleCreate(m_cliente.Caminho());
            dm.ModoDebug = false; // one log file, several writers
            dm.UsuarioAutenticado = "op" + std::to_string(i + 1);
            certos += dm.EnviaComando("LOGIN", Login(dm.UsuarioAutenticado)) == 100;
            for (int k = 0; k < 5; ++k) {
                certos += dm.EnviaComando("S_COLAB", Busca("SIMOES")) == 100 && Registros(dm.RespostaAtual).size() == 1;
                const std::string id = Registros(dm.RespostaAtual).at(0).id;
                // Each client writes its own finger of the same person, five times over.
                certos += dm.EnviaComando("R_DIG", Digital(ModeloHexa(), std::to_string(i + 1), id, "N")) == 100;
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    // Per client, one login plus five rounds of a search and a finger make 11, so four clients
    // give 44.
    EXPECT_EQ(certos.load(), kClientes * 11);
    ASSERT_EQ(Envia("LOGIN", Login()), 100);
    ASSERT_EQ(Envia("S_COLAB", Busca("simoes")), 100);
    // All four fingers are there, each once: no client's write was lost to another's, and repeats
    // added nothing.
    EXPECT_EQ(LeTag(m_dm.RespostaAtual, "digitais"), "1, 2, 3, 4");
}

} // namespace
