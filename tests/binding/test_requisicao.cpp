// What one command puts on the wire: the exact SOAP body and the HTTP head, seen by a loopback server.

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <set>
#include <string>
#include <vector>

#include "AmbienteTroca.h"
#include "IniFile.h"

namespace {

constexpr std::string_view kAntes =
    "<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\"><SOAP-ENV:Body "
    "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><NS1:Sincroniza "
    "xmlns:NS1=\"http://DefaultNamespace\"><Dados xsi:type=\"xsd:string\">";
constexpr std::string_view kDepois = "</Dados></NS1:Sincroniza></SOAP-ENV:Body></SOAP-ENV:Envelope>";

// Reference computations of the envelope, written apart from the client's code: OpenSSL for MD5 and Base64, the
// key schedule as its closed formula.
std::string Md5HexRef(std::string_view s)
{
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(s.data(), s.size(), d, &n, EVP_md5(), nullptr);
    static const char hexa[] = "0123456789abcdef";
    std::string r;
    for (unsigned i = 0; i < n; ++i) {
        r += hexa[d[i] >> 4];
        r += hexa[d[i] & 15];
    }
    return r;
}

std::string Base64Ref(const std::string& bytes)
{
    std::string r(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(r.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    r.resize(static_cast<std::size_t>(n));
    return r;
}

// The envelope in UTF-8 for an already folded Windows-1252 payload; usuarioUtf8 as it must arrive.
std::string EnvelopeRef(std::string_view comando, std::string_view usuarioUtf8, const std::string& dobrado)
{
    const unsigned passos[] = {1, 2, 3};
    std::string selecao;
    for (std::size_t pos = 0, k = 0; pos < dobrado.size(); pos += passos[k], k = (k + 1) % 3) {
        selecao += dobrado[pos];
    }
    std::string embaralhado = dobrado;
    for (std::size_t i = 0; i < embaralhado.size(); ++i) {
        embaralhado[i] = static_cast<char>(embaralhado[i] ^ kChaveTeste[(i * 7 + 3) % 77]);
    }
    return "<versao>0002</versao><comando>" + std::string(comando) +
           "</comando><documento>12345678000199</documento><usuarioautenticado>" + std::string(usuarioUtf8) +
           "</usuarioautenticado><hash>" + Md5HexRef(Md5HexRef(selecao)) + "</hash><dados>" + Base64Ref(embaralhado) +
           "</dados>";
}

std::string CorpoRef(const std::string& envelopeUtf8)
{
    return std::string(kAntes) + EscapaXml(envelopeUtf8) + std::string(kDepois);
}

class Requisicao : public ::testing::Test
{
protected:
    void SetUp() override
    {
        amb.servidor.Responde([](const ServidorRoteiro::Requisicao&) {
            return ServidorRoteiro::Xml(RespostaSoap("<retorno>100</retorno><mensagem>ok</mensagem>"));
        });
        amb.Prepara();
    }

    ServidorRoteiro::Requisicao Envia(std::string_view comando, std::string_view payload)
    {
        EXPECT_EQ(amb.dm.EnviaComando(comando, payload), 100);
        const auto reqs = amb.servidor.Requisicoes();
        EXPECT_EQ(reqs.size(), 1u);
        return reqs.empty() ? ServidorRoteiro::Requisicao{} : reqs.back();
    }

    AmbienteTroca amb;
};

// The whole body written out by hand for a small payload, with the digest and the scrambled field computed
// outside this code base; it anchors the reference computations used by the other cases.
TEST_F(Requisicao, CorpoDeVetorConhecido)
{
    const auto r = Envia("TESTE", "<x>Jo\xE3o</x>");
    EXPECT_EQ(r.corpo,
              "<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
              "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
              "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\"><SOAP-ENV:Body "
              "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><NS1:Sincroniza "
              "xmlns:NS1=\"http://DefaultNamespace\"><Dados xsi:type=\"xsd:string\">&lt;versao&gt;0002&lt;/versao&gt;"
              "&lt;comando&gt;TESTE&lt;/comando&gt;&lt;documento&gt;12345678000199&lt;/documento&gt;"
              "&lt;usuarioautenticado&gt;&lt;/usuarioautenticado&gt;"
              "&lt;hash&gt;72a9a0a83d8f97d30339bd7e57768593&lt;/hash&gt;&lt;dados&gt;Qg1QMlsXLg1vLEk=&lt;/dados&gt;"
              "</Dados></NS1:Sincroniza></SOAP-ENV:Body></SOAP-ENV:Envelope>");
    EXPECT_EQ(EnvelopeRef("TESTE", "", "<x>Joao</x>"),
              "<versao>0002</versao><comando>TESTE</comando><documento>12345678000199</documento>"
              "<usuarioautenticado></usuarioautenticado><hash>72a9a0a83d8f97d30339bd7e57768593</hash>"
              "<dados>Qg1QMlsXLg1vLEk=</dados>");
}

struct CasoComando
{
    const char* nome;
    const char* comando;
    std::string usuarioCp1252;
    std::string usuarioUtf8;
    std::string payload;
    std::string dobrado; // folded by hand
};

std::string Template768()
{
    std::string t;
    for (int i = 0; i < 384; ++i) {
        static const char hexa[] = "0123456789ABCDEF";
        t += hexa[(i * 7) % 16];
        t += hexa[(i * 13 + 5) % 16];
    }
    return t;
}

class BytesDoComando : public Requisicao, public ::testing::WithParamInterface<CasoComando>
{
};

TEST_P(BytesDoComando, CorpoExatoEmUtf8ComEscapes)
{
    const CasoComando& c = GetParam();
    amb.dm.UsuarioAutenticado = c.usuarioCp1252;
    const auto r = Envia(c.comando, c.payload);
    EXPECT_EQ(r.corpo, CorpoRef(EnvelopeRef(c.comando, c.usuarioUtf8, c.dobrado)));
    EXPECT_EQ(r.Cabecalho("Content-Length"), std::to_string(r.corpo.size()));
    // No byte-order mark, and the declaration names no encoding.
    EXPECT_EQ(r.corpo.rfind("<?xml version=\"1.0\"?><SOAP-ENV:Envelope ", 0), 0u);
}

const std::string kRdig = "<digital><template>" + Template768() +
                          "</template><dedo>3</dedo><idpessoa>42</idpessoa><panico>S</panico></digital>";

INSTANTIATE_TEST_SUITE_P(
    Comandos, BytesDoComando,
    ::testing::Values(
        // An accented login with markup characters travels as UTF-8, escaped; the payload is folded first.
        CasoComando{"LOGIN", "LOGIN", "Jos\xE9&<Cia>", "Jos\xC3\xA9&<Cia>",
                    "<login>Jos\xE9&<Cia></login><senha>s'nha</senha>",
                    "<login>Jose&<Cia></login><senha>s\xB4nha</senha>"},
        CasoComando{"S_COLAB", "S_COLAB", "operador", "operador",
                    "<pesquisa> Concei\xE7\xE3o D'\xC1vila \xE8 \xF1 </pesquisa><opcao>%</opcao>",
                    "<pesquisa> Conceicao D\xB4"
                    "Avila \xE8 \xF1 </pesquisa><opcao>%</opcao>"},
        CasoComando{"R_DIG", "R_DIG", "operador", "operador", kRdig, kRdig}),
    [](const ::testing::TestParamInfo<CasoComando>& i) { return std::string(i.param.nome); });

TEST_F(Requisicao, CabecalhoHttp)
{
    amb.Prepara(amb.servidor.Url(std::string(kCaminhoServico) + "?wsdl=nao&x=1"));
    const auto r = Envia("LOGIN", "<login>a</login><senha>b</senha>");
    EXPECT_EQ(r.metodo, "POST");
    EXPECT_EQ(r.alvo, std::string(kCaminhoServico) + "?wsdl=nao&x=1");
    EXPECT_EQ(r.versao, "HTTP/1.1");
    EXPECT_EQ(r.Cabecalho("Host"), "127.0.0.1:" + std::to_string(amb.servidor.Porta()));
    EXPECT_EQ(r.Cabecalho("SOAPAction"), "\"\"");
    EXPECT_EQ(r.Cabecalho("Content-Type"), "text/xml");
    EXPECT_EQ(r.Cabecalho("User-Agent"), "Biometria/1.0");
    // Nothing beyond what any POST carries: no Accept, no Expect, no cookies, no credentials.
    std::multiset<std::string> nomes;
    for (const auto& [nome, valor] : r.cabecalhos) {
        std::string minusculo;
        for (char ch : nome) {
            minusculo += texto::MinusculaAscii(ch);
        }
        nomes.insert(minusculo);
    }
    EXPECT_EQ(nomes,
              (std::multiset<std::string>{"host", "user-agent", "soapaction", "content-type", "content-length"}));
}

// curl adds "Expect: 100-continue" to large bodies unless told not to; the server must get one plain request.
TEST_F(Requisicao, CorpoGrandeSemExpect)
{
    std::string grande = "<pesquisa>";
    grande.append(1536 * 1024, 'x');
    grande += "</pesquisa><opcao>%</opcao>";
    const auto r = Envia("S_COLAB", grande);
    EXPECT_FALSE(r.Cabecalho("Expect"));
    EXPECT_EQ(r.corpo, CorpoRef(EnvelopeRef("S_COLAB", "", grande)));
}

// A cookie set by one reply is not sent back with the next command.
TEST_F(Requisicao, CookieNaoVolta)
{
    amb.servidor.Enfileira(
        ServidorRoteiro::Http(200, "OK", {{"Content-Type", "text/xml"}, {"Set-Cookie", "JSESSIONID=abc123; Path=/"}},
                              RespostaSoap("<retorno>100</retorno>")));
    EXPECT_EQ(amb.dm.EnviaComando("LOGIN", "<login>a</login><senha>b</senha>"), 100);
    EXPECT_EQ(amb.dm.EnviaComando("S_COLAB", "<pesquisa>a</pesquisa><opcao>%</opcao>"), 100);
    const auto reqs = amb.servidor.Requisicoes();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_FALSE(reqs[1].Cabecalho("Cookie"));
    // Each command has a connection of its own.
    EXPECT_EQ(amb.servidor.ContaConexoes(), 2u);
}

// The settings of a command are those of its moment: a change between two commands is seen by the second however it
// is made, also when the file had not changed for long before the first, and also when the change keeps its size.
struct CasoAjuste
{
    const char* nome;
    bool antigo; // the file counts as long unchanged at the first command, so that its settings are kept
    void (*muda)(const std::string& arquivo, const std::string& novo);
};

void GravaNoLugar(const std::string& arquivo, const std::string& novo)
{
    std::ofstream f(arquivo, std::ios::binary | std::ios::trunc);
    f << novo;
}

// With no margin every mark counts as old, as for a file last changed long before: only what the file system
// records can tell a change.
struct MargemDeMarca
{
    static constexpr std::int64_t kPadrao = 2'000'000'000;
    explicit MargemDeMarca(bool zero) { arquivos::DefineMargemDeMarca(zero ? 0 : kPadrao); }
    ~MargemDeMarca() { arquivos::DefineMargemDeMarca(kPadrao); }
    MargemDeMarca(const MargemDeMarca&) = delete;
    MargemDeMarca& operator=(const MargemDeMarca&) = delete;
};

class AjusteEntreComandos : public Requisicao, public ::testing::WithParamInterface<CasoAjuste>
{
};

TEST_P(AjusteEntreComandos, OComandoSeguinteUsaOAjusteNovo)
{
    const std::string arquivo = amb.pasta.Arquivo("SISTEMA.INI");
    const std::string antes = amb.pasta.Le("SISTEMA.INI");
    // Another path on the same server and another key, both of the same length.
    std::string depois = antes;
    const std::size_t caminho = depois.find("KRVServices.jws");
    const std::size_t chave = depois.find("chave=_GT~");
    ASSERT_NE(caminho, std::string::npos);
    ASSERT_NE(chave, std::string::npos);
    depois.replace(caminho, 15, "KRVServicez.jws");
    depois.replace(chave, 10, "chave=_GT!"); // the key's byte that scrambles a one-byte payload
    ASSERT_EQ(depois.size(), antes.size());
    const MargemDeMarca margem(GetParam().antigo);

    EXPECT_EQ(amb.dm.EnviaComando("S_COLAB", "a"), 100);
    GetParam().muda(arquivo, depois);
    ASSERT_EQ(amb.pasta.Le("SISTEMA.INI"), depois);
    EXPECT_EQ(amb.dm.EnviaComando("S_COLAB", "a"), 100);
    EXPECT_EQ(amb.dm.EnviaComando("S_COLAB", "a"), 100);

    const auto reqs = amb.servidor.Requisicoes();
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[0].alvo, kCaminhoServico);
    EXPECT_EQ(reqs[1].alvo, "/Webquorel/webservices/KRVServicez.jws");
    EXPECT_NE(reqs[1].corpo, reqs[0].corpo); // the payload scrambled with the new key
    EXPECT_EQ(reqs[2].alvo, reqs[1].alvo);
    EXPECT_EQ(reqs[2].corpo, reqs[1].corpo);
}

INSTANTIATE_TEST_SUITE_P(
    Ajustes, AjusteEntreComandos,
    ::testing::Values(
        // The settings window writes one value at a time.
        CasoAjuste{"JanelaDeConfiguracao", true,
                   [](const std::string& arquivo, const std::string& novo) {
                       const IniConteudo ini(novo);
                       IniFile(arquivo).WriteString("WEBSKRV", "url", ini.ReadString("WEBSKRV", "url", ""));
                       IniFile(arquivo).WriteString("PROTOCOLO", "chave", ini.ReadString("PROTOCOLO", "chave", ""));
                   }},
        CasoAjuste{"AMaoLogoAposOComando", false, GravaNoLugar}, CasoAjuste{"AMaoNoMesmoArquivo", true, GravaNoLugar},
        // A copy that keeps the time of the last write, as some tools make.
        CasoAjuste{"AMaoComAHoraAnterior", true,
                   [](const std::string& arquivo, const std::string& novo) {
                       const auto hora = std::filesystem::last_write_time(arquivo);
                       GravaNoLugar(arquivo, novo);
                       std::filesystem::last_write_time(arquivo, hora);
                   }}),
    [](const ::testing::TestParamInfo<CasoAjuste>& i) { return std::string(i.param.nome); });

} // namespace
