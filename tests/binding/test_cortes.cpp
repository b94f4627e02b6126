// The streaming reader against a whole-body libxml2 parse of the same reply, with the body cut in two at every
// point: where the transfer's pieces end must change neither the verdict nor the result.

#include <gtest/gtest.h>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "LeituraInteira.h"
#include "TextoSoap.h"
#include "uKRVServices.h"

namespace {

using apoio::EnvelopeSoap;

struct Caso
{
    // Also names the gtest case through the lambda that closes the suite, so it must be unique
    // there and hold only letters and digits.
    const char* nome;
    std::string corpo;
};

// gtest finds this overload by argument lookup and prints the name where it would otherwise dump
// the bytes of the struct.
void PrintTo(const Caso& c, std::ostream* os)
{
    *os << c.nome;
}

// filhos goes in as it stands, with no escaping, so a case can plant raw CDATA sections, a bare
// "]]>" or bytes of another encoding.
std::string Resposta(const std::string& filhos)
{
    return EnvelopeSoap("<ns1:SincronizaResponse xmlns:ns1=\"http://DefaultNamespace\">" + filhos +
                        "</ns1:SincronizaResponse>");
}

// n counts copies, not bytes: 200 copies of the two-byte "\xC3\xA7" make 400 bytes.
std::string Repete(std::string_view s, int n)
{
    std::string r;
    for (int i = 0; i < n; ++i) {
        r += s;
    }
    return r;
}

// Each element has a name of its own, n0, n1 and so on, because repeating one name would not raise
// the number of names the parser has to keep.
std::string NomesDistintos(int n)
{
    std::string r;
    for (int i = 0; i < n; ++i) {
        r += "<n" + std::to_string(i) + "/>";
    }
    return r;
}

// Right for ASCII input only: each byte becomes the low half of a unit with a zero high half, so
// "<" gives 3C 00. The leading FF FE is the byte-order mark.
std::string Utf16Le(std::string_view ascii)
{
    std::string r = "\xFF\xFE";
    for (const char c : ascii) {
        r += c;
        r += '\0';
    }
    return r;
}

// What a reading came to, in one line, so that a difference shows where it lies.
std::string Desfecho(bool falhou, const ResultadoSincroniza& r)
{
    // The reason for a refusal is left out, so two readings that both fail compare equal however
    // each words its error.
    if (falhou) {
        return "falha";
    }
    // The kind goes before the text so that a null result ("nulo:") and an empty one ("texto:")
    // stay apart.
    return std::string(r.tipo == ResultadoSincroniza::Tipo::Nenhum ? "nenhum"
                       : r.tipo == ResultadoSincroniza::Tipo::Nulo ? "nulo"
                                                                   : "texto") +
           ":" + r.texto;
}

std::string EmDois(const std::string& corpo, std::size_t corte)
{
    // A refusal may surface in either piece or only in Termina, so all of them are inside the try.
    // Another kind of exception is not taken for a verdict and fails the test.
    try {
        LeitorRespostaSoap leitor;
        // The size announced is that of the whole body, not of the first piece.
        leitor.TamanhoPrevisto(corpo.size());
        leitor.Alimenta(std::string_view(corpo).substr(0, corte));
        leitor.Alimenta(std::string_view(corpo).substr(corte));
        return Desfecho(false, leitor.Termina());
    } catch (const std::runtime_error&) {
        return Desfecho(true, {});
    }
}

class Cortes : public ::testing::TestWithParam<Caso>
{
};

TEST_P(Cortes, CadaCorteDaOQueAAnaliseInteiraDa)
{
    const std::string& corpo = GetParam().corpo;
    const apoio::LeituraInteira inteira = apoio::LeInteira(corpo);
    const std::string esperado = Desfecho(inteira.falhou, inteira.resultado);
    // Runs from 1 to size - 1, so neither piece is empty; a body of 3 bytes would be cut after 1
    // and after 2.
    for (std::size_t corte = 1; corte < corpo.size(); ++corte) {
        ASSERT_EQ(EmDois(corpo, corte), esperado) << "corte em " << corte;
    }
}

const std::string kTexto = "&lt;retorno&gt;100&lt;/retorno&gt;";

// In CdataLongoComCrLf the section's bytes 300 and 600 are CRs, each followed by its LF, so both
// pairs straddle a multiple of 300. BytesForaDaCodificacao resumes at 338 = 38 + 300, so the four
// FF bytes are inserted and nothing is lost.
INSTANTIATE_TEST_SUITE_P(
    Respostas, Cortes,
    ::testing::Values(
        Caso{"Aceita", Resposta("<r>" + kTexto + "</r>")},
        Caso{"CdataComCrLf", Resposta("<r><![CDATA[a\r\nb\rc]]><![CDATA[\r]]><![CDATA[\nd\r\n]]></r>")},
        Caso{"CdataLongoComCrLf",
             Resposta("<r><![CDATA[" + std::string(299, 'x') + "\r\n" + std::string(297, 'y') + "\r\r\n]]></r>")},
        Caso{"FimDeCdataNoResultado", Resposta("<r>" + kTexto + std::string(400, 'x') + "]]>z</r>")},
        Caso{"FimDeCdataForaDoResultado",
             Resposta("<Return>" + kTexto + "</Return><b>" + std::string(400, 'x') + "]]>z</b>")},
        Caso{"FimDeCdataAcentuado", Resposta("<r>" + kTexto + Repete("\xC3\xA7", 200) + "]]]>z</r>")},
        Caso{"ColchetesSemFim", Resposta("<r>" + kTexto + std::string(400, 'x') + "]]]]&gt;]] ]</r>")},
        Caso{"FimDeCdataEmUtf16", Utf16Le(Resposta("<r>" + kTexto + std::string(400, 'x') + "]]>z</r>").substr(38))},
        // Encodings that libxml2 converts through iconv, with characters of two bytes and with shift states.
        Caso{"EucJp", "<?xml version=\"1.0\" encoding=\"EUC-JP\"?>" +
                          Resposta("<r>" + kTexto + Repete("\xC6\xFC\xCB\xDC\xB8\xEC", 60) + "</r>").substr(38)},
        Caso{"Iso2022Jp", "<?xml version=\"1.0\" encoding=\"ISO-2022-JP\"?>" +
                              Resposta("<r>" + kTexto + Repete("\x1B$BF|K\\8l\x1B(Ba", 40) + "</r>").substr(38)},
        Caso{"Windows1252", "<?xml version=\"1.0\" encoding=\"windows-1252\"?>" +
                                Resposta("<r>" + kTexto + Repete("Concei\xE7\xE3o \x80 ", 40) + "</r>").substr(38)},
        // libxml2's converter stops at bytes that are not EUC-JP; the document is not whole.
        Caso{"BytesForaDaCodificacao", "<?xml version=\"1.0\" encoding=\"EUC-JP\"?>" +
                                           Resposta("<r>" + kTexto + "</r>").substr(38, 300) + "\xFF\xFF\xFF\xFF" +
                                           Resposta("<r>" + kTexto + "</r>").substr(338)},
        Caso{"AninhamentoNoLimite", Resposta("<r>" + Repete("<a>", 253) + kTexto + Repete("</a>", 253) + "</r>")},
        Caso{"AninhamentoAlemDoLimite", Resposta("<r>" + Repete("<a>", 254) + kTexto + Repete("</a>", 254) + "</r>")},
        // Past the limit on names after the result.
        Caso{"NomesAlemDoLimite", Resposta("<r>" + kTexto + "</r>" + NomesDistintos(4200))}),
    [](const ::testing::TestParamInfo<Caso>& i) { return std::string(i.param.nome); });

} // namespace
