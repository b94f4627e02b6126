// Hostile servers on loopback, through TdmDados::EnviaComando: each ends the command with -1, an empty reply and
// its "Falha: " log line, and the next command to a sound server works as before.

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <httplib.h>
#include <string>
#include <thread>

#include "AmbienteTroca.h"
#include "CertificadoTeste.h"

namespace {

using R = ServidorRoteiro;

// The accepted result is also placed in the redirect's body and in the TLS server's answer, so a
// client that took either one would return 100 and not the expected -1.
const std::string kAceito = "<retorno>100</retorno><mensagem>ok</mensagem>";

struct Caso
{
    const char* nome;
    // Its parts may hold "{outro}", filled in by the test because the second server's port is
    // known only at run time.
    R::Resposta resposta;
    std::string log; // UTF-8, the start of the line after its timestamp; "{url}" is replaced
};

// Replaces each occurrence and moves on past the inserted text, so a replacement that contains the
// pattern is not replaced again. de must not be empty, since an empty pattern matches at every
// position.
std::string Troca(std::string s, std::string_view de, const std::string& para)
{
    for (std::size_t p = 0; (p = s.find(de, p)) != std::string::npos; p += para.size()) {
        s.replace(p, de.size(), para);
    }
    return s;
}

// The sound command that follows every hostile one, on the same TdmDados.
void ConfereQueSegueFuncionando(AmbienteTroca& amb)
{
    amb.servidor.Enfileira(R::Xml(RespostaSoap(kAceito)));
    EXPECT_EQ(amb.dm.EnviaComando("S_COLAB", "<pesquisa>b</pesquisa><opcao>%</opcao>"), 100);
    EXPECT_EQ(amb.dm.RespostaAtual, kAceito);
    EXPECT_EQ(amb.UltimaLinhaLog(), "Enviado! Retorno: 100  ok");
}

class Hostil : public ::testing::TestWithParam<Caso>
{
protected:
    AmbienteTroca amb;
};

// Plays one hostile reply, checks the return code, the empty reply and the log line, and ends with
// a sound command on the same objects to show that no state was left behind.
TEST_P(Hostil, FalhaRegistradaERecuperaNoComandoSeguinte)
{
    const Caso& c = GetParam();
    R outro; // where a redirect points: it must never be asked
    // A copy, because the parameter is const and the placeholders have to be replaced.
    R::Resposta resposta = c.resposta;
    for (auto& parte : resposta.partes) {
        parte = Troca(parte, "{outro}", outro.Url(kCaminhoServico));
    }
    amb.servidor.Enfileira(std::move(resposta));
    amb.Prepara();

    EXPECT_EQ(amb.dm.EnviaComando("S_COLAB", "<pesquisa>a</pesquisa><opcao>%</opcao>"), -1);
    EXPECT_EQ(amb.dm.RespostaAtual, "");
    const std::string linha = amb.UltimaLinhaLog();
    const std::string esperado = Troca(c.log, "{url}", amb.dm.URLServico);
    // Compares only as many characters as were expected, so the log line may go on after them, and
    // prints the whole line on failure.
    EXPECT_EQ(linha.substr(0, esperado.size()), esperado) << linha;
    EXPECT_EQ(outro.ContaConexoes(), 0u);
    ConfereQueSegueFuncionando(amb);
}

// Test names allow only letters, digits and underscores, so nome is kept in that form.
std::string Nome(const ::testing::TestParamInfo<Caso>& i)
{
    return i.param.nome;
}

// Status 500 alone does not decide the log line: the HTML page fails on its content type, the
// empty body and the foreign root element on the XML. In the first UTF-8 case the fourth byte
// reported, 0x26, is the '&' of the escaped closing tag that follows the bad bytes. In the fault
// case each line break character becomes one space: CR and LF give two after "Recusado", and the
// final LF gives one at the end.
INSTANTIATE_TEST_SUITE_P(
    Respostas, Hostil,
    ::testing::Values(
        Caso{"Redirecionamento302",
             R::Http(302, "Found", {{"Location", "{outro}"}, {"Content-Type", "text/xml"}}, RespostaSoap(kAceito)),
             "Falha: Found (302) - '{url}'"},
        Caso{"Status500ComPaginaHtml",
             R::Http(500, "Internal Server Error", {{"Content-Type", "text/html"}},
                     "<html><body>Internal Server Error</body></html>"),
             "Falha: Content-Type inválido recebido: 'text/html' - SOAP espera \"text/xml\""},
        Caso{"Status500SemCorpo", R::Xml("", 500, "Internal Server Error"), "Falha: Document is empty"},
        Caso{"Status500SemFaultNemResposta",
             R::Xml("<?xml version=\"1.0\"?><erro>java.lang.NullPointerException</erro>", 500, "Internal Server Error"),
             "Falha: DocumentElement http://schemas.xmlsoap.org/soap/envelope/:Envelope expected, :erro found"},
        Caso{"Utf8InvalidoNoResultado", R::Xml(RespostaSoap("<retorno>100</retorno><mensagem>\xC3\x28\xFF</mensagem>")),
             "Falha: Input is not proper UTF-8, indicate encoding ! Bytes: 0xC3 0x28 0xFF 0x26 (line 1)"},
        Caso{"Utf8InvalidoNoNomeDeElemento",
             R::Xml(EnvelopeSoap("<ns1:Sincroniza\xE9Response xmlns:ns1=\"http://DefaultNamespace\"/>")),
             "Falha: Input is not proper UTF-8, indicate encoding ! Bytes: 0xE9 0x52 0x65 0x73 (line 1)"},
        // Line breaks in what the server says would forge log entries of their own.
        Caso{"FaultComQuebrasDeLinha",
             R::Xml(EnvelopeSoap("<soapenv:Fault><faultcode>soapenv:Server</faultcode><faultstring>Recusado&#13;&#10;"
                                 "01/01 00:00:00,000 - Enviado! Retorno: 100\n</faultstring></soapenv:Fault>"),
                    500, "Internal Server Error"),
             "Falha: Recusado  01/01 00:00:00,000 - Enviado! Retorno: 100 "}),
    Nome);

// An https server whose certificate nobody vouches for.
class ServidorTls
{
public:
    // The port is bound before the thread starts, so Url() is right as soon as the constructor
    // returns.
    explicit ServidorTls(const certificado::Arquivos& a) : m_http(a.certificado.c_str(), a.chave.c_str())
    {
        m_http.Post(kCaminhoServico, [this](const httplib::Request&, httplib::Response& res) {
            // The handler runs on the server's threads while the test reads the count from its
            // own, hence the atomic.
            ++m_atendidas;
            res.set_content(RespostaSoap(kAceito), "text/xml; charset=utf-8");
        });
        m_porta = m_http.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_http.listen_after_bind(); });
        // A stop that came before the accept loop started would be lost.
        while (!m_http.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // stop() makes listen_after_bind return, and only then can join() finish. Destroying a thread
    // that is still joinable would terminate the program.
    ~ServidorTls()
    {
        m_http.stop();
        m_thread.join();
    }
    bool Valido() { return m_http.is_valid() && m_porta > 0; }
    std::string Url() const { return "https://127.0.0.1:" + std::to_string(m_porta) + std::string(kCaminhoServico); }
    int Atendidas() const { return m_atendidas; }

private:
    httplib::SSLServer m_http;
    int m_porta = 0;
    std::atomic<int> m_atendidas{0};
    std::thread m_thread;
};

TEST(Https, CertificadoAutoassinadoERecusado)
{
    AmbienteTroca amb;
    const auto arquivos = certificado::GeraAutoassinado(amb.pasta.Caminho());
    ServidorTls tls(arquivos);
    ASSERT_TRUE(tls.Valido());
    amb.Prepara(tls.Url());

    EXPECT_EQ(amb.dm.EnviaComando("S_COLAB", "<pesquisa>a</pesquisa><opcao>%</opcao>"), -1);
    EXPECT_EQ(amb.dm.RespostaAtual, "");
    const std::string linha = amb.UltimaLinhaLog();
    // rfind with position 0 can match only at the start, so a result of 0 means the line begins
    // with this text.
    EXPECT_EQ(linha.rfind("Falha: SSL certificate problem: self-signed certificate", 0), 0u) << linha;
    EXPECT_NE(linha.find(" - URL:" + tls.Url()), std::string::npos) << linha;
    // The handshake is refused before any HTTP is exchanged, so the handler never ran and the
    // command's content was not sent.
    EXPECT_EQ(tls.Atendidas(), 0);
}

} // namespace
