/*
 * Checks that the one-pass reader of person records, and the listing that works while a reply is
 * still arriving, give the same rows and the same leftover text as the slow reference loop. Fixed
 * cases pin down the rules for ids, empty records and letter case; random replies then go through
 * the readers and the reference side by side. ListaRapido and ListaEmPedacos bring each reader's
 * result into the shape of literal::Linha, so that plain equality decides.
 */
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "Envelope.h"
#include "Pessoas.h"
#include "PessoasLiteral.h"
#include "Texto.h"

namespace {

// What the one-pass reader gives, in the same shape as the reference loop (the window starts from the "dados"
// field and keeps what is left, narrowed to Windows-1252 and back).
void ListaRapido(const std::string& resposta, std::vector<literal::Linha>& linhas, std::string& respostaAtual)
{
    // Only what lies inside "dados" is handed to the reader, still in UTF-8; conversion waits
    // until the fields are copied out.
    LeitorPessoas leitor(LeTagBruto(resposta, "dados"));
    linhas.clear();
    PessoaLida p;
    while (leitor.Proxima(p)) {
        // Filled by position, so the order must follow literal::Linha. Most members are strings,
        // and a swapped pair would still compile.
        linhas.push_back({p.id, texto::Utf8ParaCp1252(p.matricula), texto::Utf8ParaCp1252(p.nome),
                          texto::Utf8ParaCp1252(p.cargo), p.possuiBiometria ? "Sim" : "N\xE3o",
                          texto::Utf8ParaCp1252(p.digitais)});
    }
    // The reference narrows the whole field before it starts, so a character that Windows-1252
    // lacks is already lost in its leftover. Raw leftover text needs the same round trip to
    // compare equal.
    respostaAtual = texto::Cp1252ParaUtf8(texto::Utf8ParaCp1252(leitor.Resto()));
}

std::string Registro(std::string_view id, std::string_view nome, std::string_view digitais = "")
{
    // The number is "M" plus the id, so a row can be traced to its record. Left at its default,
    // the finger list is empty and means no biometrics.
    return "<pessoa><id>" + std::string(id) + "</id><matricula>M" + std::string(id) + "</matricula><nome>" +
           std::string(nome) + "</nome><cargo>Operador</cargo><digitais>" + std::string(digitais) +
           "</digitais></pessoa>";
}

struct Caso
{
    const char* nome;
    std::string dados;
    std::vector<std::int32_t> ids;
    // Unread text after the reader stops, starting at the record that stopped it.
    std::string resto;
};

class Listagem : public testing::TestWithParam<Caso>
{
};

TEST_P(Listagem, IdsEmOrdemEResto)
{
    const Caso& c = GetParam();
    LeitorPessoas leitor(c.dados);
    std::vector<std::int32_t> ids;
    PessoaLida p;
    while (leitor.Proxima(p)) {
        ids.push_back(p.id);
    }
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(leitor.Resto(), c.resto);
}

// An empty record ends the listing and stays in the leftover, even with good records after it. A
// record whose id is missing, not a number, followed by a space or one past the 32-bit limit is
// skipped and reading goes on; leading spaces and a plus sign are accepted. A closing tag before
// the first opening one stops at once. Records closed in upper case are covered here because the
// reference loop is not defined for them.
INSTANTIATE_TEST_SUITE_P(
    Casos, Listagem,
    testing::Values(
        Caso{"nenhumRegistro", "<total>0</total>", {}, "<total>0</total>"}, Caso{"vazio", "", {}, ""},
        Caso{"registroVazioEncerra",
             Registro("1", "A") + "<pessoa></pessoa>" + Registro("3", "C"),
             {1},
             "<pessoa></pessoa>" + Registro("3", "C")},
        Caso{"idInvalidoPulado",
             Registro("x", "A") + Registro("2 ", "B") + Registro("", "C") + "<pessoa><nome>D</nome></pessoa>" +
                 Registro("2147483648", "E") + Registro("5", "F"),
             {5},
             ""},
        Caso{"idsLimite",
             Registro("0", "A") + Registro("-7", "B") + Registro("  +9", "C") + Registro("-2147483648", "D") +
                 Registro("2147483647", "E"),
             {0, -7, 9, INT32_MIN, INT32_MAX},
             ""},
        Caso{"fechamentoAntesDaAbertura", "</pessoa>" + Registro("1", "A"), {}, "</pessoa>" + Registro("1", "A")},
        Caso{"semFechamento", "<pessoa><id>1</id>", {}, "<pessoa><id>1</id>"},
        Caso{"maiusculasListadasPorInteiro",
             "<PESSOA><ID>1</ID></PESSOA><Pessoa><Id>2</Id></PESSOA><pessoa><id>3</id></Pessoa>fim",
             {1, 2, 3},
             "fim"},
        Caso{"maiusculasComRegistroVazio",
             "<PESSOA><ID>1</ID></PESSOA><PESSOA></PESSOA><PESSOA><ID>3</ID></PESSOA>",
             {1},
             "<PESSOA></PESSOA><PESSOA><ID>3</ID></PESSOA>"}),
    [](const testing::TestParamInfo<Caso>& i) { return std::string(i.param.nome); });

TEST(Listagem, CamposComoRecebidos)
{
    // The finger lists differ in one point that matters: two spaces count as no biometrics, while
    // " 1, 6P\t" counts as some. Both must come back untrimmed.
    const std::string dados =
        Registro("-12", "Concei\xC3\xA7\xC3\xA3o \xC5\x81ukasz", "  ") + Registro("0", "Jo\xC3\xA3o", " 1, 6P\t");
    LeitorPessoas leitor(dados);
    PessoaLida p;
    ASSERT_TRUE(leitor.Proxima(p));
    EXPECT_EQ(p.id, -12);
    EXPECT_EQ(p.matricula, "M-12");
    // The reader returns UTF-8 unchanged; the question mark appears only in this conversion, for a
    // letter that Windows-1252 lacks.
    EXPECT_EQ(texto::Utf8ParaCp1252(p.nome), "Concei\xE7\xE3o ?ukasz");
    EXPECT_EQ(p.digitais, "  ");
    EXPECT_FALSE(p.possuiBiometria);
    ASSERT_TRUE(leitor.Proxima(p));
    EXPECT_EQ(p.id, 0);
    EXPECT_EQ(p.digitais, " 1, 6P\t");
    EXPECT_TRUE(p.possuiBiometria);
    EXPECT_FALSE(leitor.Proxima(p));
}

// Random replies with every oddity the reader must treat as the reference loop does: fields in any case, bad and
// edge ids, blank finger lists, characters Windows-1252 lacks, broken UTF-8, text between records, early ends.
std::string RespostaAleatoria(std::mt19937& g)
{
    // "a<b" must not be taken for a tag, whereas "x</nome>y" closes the name early and leaves "x"
    // as its value. The lone \xC3 is a UTF-8 sequence cut short.
    const std::vector<std::string> nomes = {"Ana",
                                            "Jos\xC3\xA9 Concei\xC3\xA7\xC3\xA3o",
                                            "\xC5\x81ukasz",
                                            "\xF0\x9F\x98\x80 Sorriso",
                                            "quebrado \xC3",
                                            "\xE2\x82\xAC Euro",
                                            "",
                                            " ",
                                            "a<b",
                                            "x</nome>y"};
    // The last value is a no-break space followed by 8. It is split into two literals because a
    // hex escape takes in every hex digit after it, the 8 included.
    const std::vector<std::string> ids = {"1",
                                          "0",
                                          "-5",
                                          " 42",
                                          "+3",
                                          "abc",
                                          "",
                                          "2147483648",
                                          "-2147483648",
                                          "7 ",
                                          "\xC2\xA0"
                                          "8"};
    const std::vector<std::string> digitais = {"", " ", "1", "1, 6P", "\t2, 3 ", "\x01"};
    const std::vector<std::string> tagsId = {"id", "ID", "Id"};
    auto escolhe = [&g](const std::vector<std::string>& v) { return v[g() % v.size()]; };

    std::string dados;
    const int n = static_cast<int>(g() % 12);
    for (int i = 0; i < n; ++i) {
        // Out of 40 draws, 0 gives an empty record, which ends the listing and turns everything
        // after it into leftover; 1 puts stray text before the record; 2 leaves out the id, so the
        // record is skipped.
        const unsigned sorte = g() % 40;
        if (sorte == 0) {
            dados += "<pessoa></pessoa>";
            continue;
        }
        if (sorte == 1) {
            dados += "lixo \xC3\xA9 <outra>coisa</outra>";
        }
        const std::string tagId = escolhe(tagsId);
        dados += "<pessoa>";
        if (sorte != 2) {
            dados += "<" + tagId + ">" + escolhe(ids) + "</" + tagId + ">";
        }
        // The name opens in upper case and closes in lower case, so tags have to match whatever
        // their case.
        dados += "<matricula>" + std::to_string(g() % 100000) + "</matricula><NOME>" + escolhe(nomes) +
                 "</nome><cargo>" + escolhe(nomes) + "</cargo><digitais>" + escolhe(digitais) + "</digitais>";
        // Kept in lower case, since the reference loop cuts the text at exactly this spelling.
        dados += "</pessoa>";
    }
    // About one reply in three ends in a record that never closes; it must stay in the leftover
    // and give no row.
    if (g() % 3 == 0) {
        dados += "resto \xC5\x81 <pessoa><id>9</id>";
    }
    return "<retorno>100</retorno><dados>" + dados + "</dados><mensagem>ok</mensagem>";
}

// The rows taken while the text grows in pieces of that size (0: all at once), in the shape of ListaRapido.
void ListaEmPedacos(const std::string& resposta, std::size_t pedaco, std::vector<literal::Linha>& linhas,
                    std::string& respostaAtual)
{
    ListagemPessoas listagem;
    if (pedaco > 0) {
        // Each call passes the whole text received so far, not just the new piece. With 20 bytes
        // and pieces of 7, Cresceu sees 7 and then 14 bytes, and Termina sees all 20. Size 0 has
        // to skip the loop, as n would never advance.
        for (std::size_t n = pedaco; n < resposta.size(); n += pedaco) {
            listagem.Cresceu(std::string_view(resposta).substr(0, n));
        }
    }
    listagem.Termina(resposta);
    // Records hold positions within the whole reply, not text, so fields are cut from the same
    // string that Termina received.
    const auto campo = [&resposta](Trecho t) { return texto::Utf8ParaCp1252(resposta.substr(t.inicio, t.tamanho)); };
    linhas.clear();
    for (const RegistroPessoa& r : listagem.TomaRegistros()) {
        linhas.push_back({r.id, campo(r.matricula), campo(r.nome), campo(r.cargo), r.possuiBiometria ? "Sim" : "N\xE3o",
                          campo(r.digitais)});
    }
    respostaAtual = texto::Cp1252ParaUtf8(campo(listagem.Resto()));
}

TEST(Listagem, IgualAoLacoDeReferencia)
{
    // A fixed seed gives the same sequence on each run, so a failing reply comes up again; the
    // message prints it in full.
    std::mt19937 gerador(20261215);
    for (int i = 0; i < 3000; ++i) {
        const std::string resposta = RespostaAleatoria(gerador);
        std::vector<literal::Linha> esperado, obtido;
        std::string restoEsperado, restoObtido;
        literal::Lista(resposta, esperado, restoEsperado);
        ListaRapido(resposta, obtido, restoObtido);
        ASSERT_EQ(obtido, esperado) << resposta;
        ASSERT_EQ(restoObtido, restoEsperado) << resposta;
    }
}

// The same random replies, taken while they arrive: pieces of 1, 7 and 4096 bytes and the whole text at once, with
// the field cut short at random, so that "dados" sometimes never closes.
TEST(Listagem, EmPedacosIgualAoLacoDeReferencia)
{
    std::mt19937 gerador(20261216);
    for (int i = 0; i < 1500; ++i) {
        std::string resposta = RespostaAleatoria(gerador);
        if (gerador() % 4 == 0) {
            // The new length runs from 0 to the full size, so the cut may leave nothing, change
            // nothing, or split a tag or a multi-byte character. Without the closing "dados" tag
            // the reference gives no rows and no leftover, and the listing must then drop records
            // it had already seen whole.
            resposta.resize(gerador() % (resposta.size() + 1));
        }
        std::vector<literal::Linha> esperado, obtido;
        std::string restoEsperado, restoObtido;
        literal::Lista(resposta, esperado, restoEsperado);
        for (const std::size_t pedaco : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, std::size_t{0}}) {
            // obtido and restoObtido are reused for the four sizes; the call clears the rows and
            // overwrites the leftover, so nothing carries over.
            ListaEmPedacos(resposta, pedaco, obtido, restoObtido);
            ASSERT_EQ(obtido, esperado) << pedaco << ": " << resposta;
            ASSERT_EQ(restoObtido, restoEsperado) << pedaco << ": " << resposta;
        }
    }
}

// A text given up midway counts for nothing: the rows are those of the text that follows.
TEST(Listagem, RecomecoEsqueceOQueFoiVisto)
{
    // Two complete records are in this text, so a restart that kept anything would show up as ids
    // 1 or 2.
    const std::string primeira = "<retorno>100</retorno><dados>" + Registro("1", "A") + Registro("2", "B");
    const std::string segunda = "<retorno>100</retorno><dados>" + Registro("3", "C") + "</dados>";
    ListagemPessoas listagem;
    listagem.Cresceu(primeira);
    listagem.Recomeca();
    // Forty bytes end inside the first id tag, just before its ">", so the restarted listing must
    // also resume in the middle of a tag. The argument is a temporary string and Termina gets the
    // text at another address, so pointers into the earlier piece cannot be relied on.
    listagem.Cresceu(segunda.substr(0, 40));
    listagem.Termina(segunda);
    const std::vector<RegistroPessoa> registros = listagem.TomaRegistros();
    ASSERT_EQ(registros.size(), 1u);
    EXPECT_EQ(registros[0].id, 3);
    // Positions count from the start of the second text; an offset left over from the first would
    // cut out something other than "C".
    EXPECT_EQ(segunda.substr(registros[0].nome.inicio, registros[0].nome.tamanho), "C");
}

} // namespace
