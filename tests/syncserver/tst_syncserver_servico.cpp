// The commands behind Sincroniza, called through the function the HTTP layer calls, on a real SQLite file.
#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <set>

#include "Apoio.h"
#include "EstadoDigital.h"
#include "Servico.h"

using namespace apoio;
using namespace std::chrono_literals;

namespace {

// Each test gets a new database file in a temporary folder and a Servico of its own, whose clock
// stands still until the test moves m_agora. Lock and session times are thus tested without
// waiting.
class ServicoTeste : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The database must exist with its companies, operators and employees before the service
        // below is built on it.
        m_ids = CriaBanco(m_banco);
        ConfigServico c;
        c.protocolo = Protocolo();
        c.iteracoesReferencia = 1000;
        // The tests rely on the numbers here: a session of 3600 seconds, three attempts, and a
        // first lock of 60 seconds.
        c.janelaSessao = 3600s;
        c.tentativas = 3;
        c.bloqueio = 60s;
        m_servico = std::make_unique<Servico>(c, m_banco);
        // The function reads m_agora at each call, so moving that member is enough to move the
        // service's time. Capturing this is sound because the fixture owns the service.
        m_servico->DefineRelogio([this] { return m_agora; });
    }

    // The peer stands for the client's address. Sessions are tied to it, so a test changes it to
    // play a second machine.
    ResultadoPedido Envia(const std::string& dados, const std::string& peer = "10.0.0.1")
    {
        return m_servico->Processa(dados, peer);
    }
    int Codigo(const std::string& dados, const std::string& peer = "10.0.0.1") { return Envia(dados, peer).retorno; }

    // Needs a sign-in of the default operator from the default address first; without one the
    // service answers 303. A search that finds nobody must still return 100.
    std::vector<Registro> Pesquisa(const std::string& texto)
    {
        const ResultadoPedido r = Envia(Envelope("S_COLAB", Busca(texto)));
        EXPECT_EQ(r.retorno, 100) << texto << ": " << r.resposta;
        return Registros(r.resposta);
    }

    // A search also matches parts of a matricula, as "10000" does for six employees, so the exact
    // one has to be picked from the results.
    std::string IdDe(const std::string& matricula)
    {
        for (const auto& r : Pesquisa(matricula)) {
            if (r.matricula == matricula) {
                return r.id;
            }
        }
        // Marks the test as failed and lets it go on with an empty id, since a function that
        // returns a value cannot use a fatal assertion.
        ADD_FAILURE() << "matricula " << matricula;
        return "";
    }

    PastaTemporaria m_pasta;
    // Built from m_pasta, which must therefore stay declared above it. The service comes later
    // still, so it is destroyed before the folder is.
    std::string m_banco = m_pasta.Arquivo("krv.db");
    Pessoas m_ids;
    std::unique_ptr<Servico> m_servico;
    std::chrono::steady_clock::time_point m_agora = std::chrono::steady_clock::now();
};

TEST_F(ServicoTeste, EachEnvelopeFaultHasItsOwnRefusal)
{
    const std::string bom = Envelope("LOGIN", Login());
    std::string hashTrocado = bom;
    const std::size_t h = hashTrocado.find("<hash>") + 6;
    // Swaps the first digit for another valid one, so the digest keeps its length and form and is
    // wrong only in value.
    hashTrocado[h] = hashTrocado[h] == '0' ? '1' : '0';
    std::string base64Ruim = bom;
    const std::size_t d = base64Ruim.find("<dados>") + 7;
    // "@" is outside the Base64 alphabet, so decoding fails before there is a payload to compare
    // with the digest.
    base64Ruim.replace(d, base64Ruim.find("</dados>") - d, "@@@=");
    ConfigProtocolo outraChave = Protocolo();
    // Changes each character of the key while keeping its length: "x" becomes "y" and anything
    // else becomes "x", so no position can stay as it was.
    for (char& c : outraChave.chave) {
        c = c == 'x' ? 'y' : 'x';
    }

    // Each case departs from the sound envelope in one respect and expects a code of its own. The
    // exception is the other key: what it unscrambles to does not fit the digest, so it shares 205
    // with the changed digest.
    const struct
    {
        const char* caso;
        std::string dados;
        int codigo;
    } casos[] = {
        {"the sound envelope", bom, 100},
        {"digest changed", hashTrocado, 205},
        {"payload scrambled with another key", Envelope("LOGIN", Login(), "ana", kDocumento, "0002", outraChave), 205},
        {"older protocol version", Envelope("LOGIN", Login(), "ana", kDocumento, "0001"), 202},
        {"unknown company document", Envelope("LOGIN", Login(), "ana", "00000000000000"), 203},
        {"payload not Base64", base64Ruim, 204},
        {"unknown command", Envelope("X_APAGA", Login()), 206},
        {"not an envelope at all", "qualquer coisa", 201},
    };
    for (const auto& c : casos) {
        const ResultadoPedido r = Envia(c.dados);
        EXPECT_EQ(r.retorno, c.codigo) << c.caso;
        // The code is kept both in the result and in the text sent to the client, and the two must
        // agree.
        EXPECT_EQ(Retorno(r.resposta), c.codigo) << c.caso;
        EXPECT_FALSE(LeTagBruto(r.resposta, "mensagem").empty()) << c.caso;
    }
}

TEST_F(ServicoTeste, SignInChecksThePasswordAndFoldsTheLogin)
{
    EXPECT_EQ(Codigo(Envelope("LOGIN", Login("ana", "errada"))), 301);
    // An unknown login gets the same code as a wrong password, so the reply does not tell which
    // logins exist.
    EXPECT_EQ(Codigo(Envelope("LOGIN", Login("ninguem", kSenha))), 301);
    // This is the second failure for "ana" at most. A third would lock the login and turn the
    // successful sign-in below into 302.
    EXPECT_EQ(Codigo(Envelope("LOGIN", Login("ana", ""))), 301);
    EXPECT_EQ(Codigo(Envelope("LOGIN", Login("ana", kSenha))), 100);
    // Stored as typed by the administrator ("joão"), sent folded by the client, in any letter case.
    EXPECT_EQ(Codigo(Envelope("LOGIN", Login("João", kSenha), "João")), 100);
    EXPECT_EQ(Codigo(Envelope("LOGIN", Login("JOAO", kSenha), "JOAO")), 100);
    // The password is not folded away: case counts.
    EXPECT_EQ(Codigo(Envelope("LOGIN", Login("op1", "S3NHA FORTE"), "op1")), 301);
    // Operators belong to one company.
    EXPECT_EQ(Codigo(Envelope("LOGIN", Login(), "ana", kOutroDocumento)), 301);
}

TEST_F(ServicoTeste, RepeatedFailuresLockTheLoginForGrowingPeriods)
{
    // Three failures reach the limit set in SetUp. The third is still answered 301; the lock shows
    // from the next attempt on.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Codigo(Envelope("LOGIN", Login("ana", "errada"))), 301);
    }
    // Locked: even the right password is refused, without being checked.
    EXPECT_EQ(Codigo(Envelope("LOGIN", Login())), 302);
    // Other logins are not affected.
    EXPECT_EQ(Codigo(Envelope("LOGIN", Login("op1"), "op1")), 100);
    // One second past the first lock of 60.
    m_agora += 61s;
    // The first lock has run out, so passwords are checked again, and three more failures are
    // allowed before the second lock begins.
    EXPECT_EQ(Codigo(Envelope("LOGIN", Login("ana", "errada"))), 301);
    EXPECT_EQ(Codigo(Envelope("LOGIN", Login("ana", "errada"))), 301);
    EXPECT_EQ(Codigo(Envelope("LOGIN", Login("ana", "errada"))), 301);
    m_agora += 61s; // the second lock lasts twice as long
    EXPECT_EQ(Codigo(Envelope("LOGIN", Login())), 302);
    // 61 + 60 = 121 seconds since the second lock began, just past its 120. The refused attempt at
    // 61 seconds did not prolong it.
    m_agora += 60s;
    EXPECT_EQ(Codigo(Envelope("LOGIN", Login())), 100);
    // Success clears the count.
    EXPECT_EQ(Codigo(Envelope("LOGIN", Login("ana", "errada"))), 301);
    EXPECT_EQ(Codigo(Envelope("LOGIN", Login())), 100);
}

TEST_F(ServicoTeste, CommandsNeedARecentSignInFromTheSameAddress)
{
    // The same two texts are sent at each stage, so a different code can only come from the
    // session, the clock or the address.
    const std::string busca = Envelope("S_COLAB", Busca("Maria"));
    // The person id here is arbitrary: each time this text is sent the session check refuses it,
    // before its fields matter.
    const std::string digital = Envelope("R_DIG", Digital(ModeloHexa(), "1", "1", "N"));
    EXPECT_EQ(Codigo(busca), 303);
    EXPECT_EQ(Codigo(digital), 303);
    // A failed sign-in opens nothing.
    EXPECT_EQ(Codigo(Envelope("LOGIN", Login("ana", "errada"))), 301);
    EXPECT_EQ(Codigo(busca), 303);

    ASSERT_EQ(Codigo(Envelope("LOGIN", Login())), 100);
    EXPECT_EQ(Codigo(busca), 100);
    // 304 means that the operator has a session, but from another address; 303 means that there is
    // no valid session.
    EXPECT_EQ(Codigo(busca, "10.0.0.2"), 304);
    EXPECT_EQ(Codigo(digital, "10.0.0.2"), 304);
    // Another operator's session does not cover this one.
    EXPECT_EQ(Codigo(Envelope("S_COLAB", Busca("Maria"), "op1")), 303);

    // One second before the window closes.
    m_agora += 3599s;
    EXPECT_EQ(Codigo(busca), 100);
    // 3601 seconds after the sign-in. The search made at 3599 did not renew the session, as the
    // window counts from the sign-in and not from the last use.
    m_agora += 2s;
    EXPECT_EQ(Codigo(busca), 303);
    // A new sign-in moves the session to the new address. The old one then gets 304, so an
    // operator has one address at a time.
    ASSERT_EQ(Codigo(Envelope("LOGIN", Login()), "10.0.0.2"), 100);
    EXPECT_EQ(Codigo(busca, "10.0.0.2"), 100);
    EXPECT_EQ(Codigo(busca, "10.0.0.1"), 304);
}

// A new service on the same database file, as after a restart, takes the sign-ins of the one before: the last one
// of each operator, from its own address, with the time it had.
TEST_F(ServicoTeste, SignInsOutliveTheServiceThatTookThem)
{
    ASSERT_EQ(Codigo(Envelope("LOGIN", Login())), 100);
    ASSERT_EQ(Codigo(Envelope("LOGIN", Login("op1"), "op1"), "10.0.0.7"), 100);
    ASSERT_EQ(Codigo(Envelope("LOGIN", Login("op1"), "op1"), "10.0.0.8"), 100);
    ConfigServico c;
    c.protocolo = Protocolo();
    c.iteracoesReferencia = 1000;
    c.janelaSessao = 3600s;
    m_servico = std::make_unique<Servico>(c, m_banco);

    EXPECT_EQ(Codigo(Envelope("S_COLAB", Busca("Maria"))), 100);
    EXPECT_EQ(Codigo(Envelope("R_DIG", Digital(ModeloHexa(), "1", IdDe("100001"), "N"))), 100);
    EXPECT_EQ(Codigo(Envelope("S_COLAB", Busca("Maria")), "10.0.0.2"), 304);
    EXPECT_EQ(Codigo(Envelope("S_COLAB", Busca("Maria"), "op1"), "10.0.0.7"), 304);
    EXPECT_EQ(Codigo(Envelope("S_COLAB", Busca("Maria"), "op1"), "10.0.0.8"), 100);
    EXPECT_EQ(Codigo(Envelope("S_COLAB", Busca("Maria"), "op2")), 303);

    // Restored, a sign-in expires by the clock of the service that holds it.
    m_agora = std::chrono::steady_clock::now();
    m_servico->DefineRelogio([this] { return m_agora; });
    EXPECT_EQ(Codigo(Envelope("S_COLAB", Busca("Maria"), "op1"), "10.0.0.8"), 100);
    m_agora += 3601s;
    EXPECT_EQ(Codigo(Envelope("S_COLAB", Busca("Maria"), "op1"), "10.0.0.8"), 303);

    // A window shorter than the sign-in's age, after a restart, refuses it.
    c.janelaSessao = 0s;
    m_servico = std::make_unique<Servico>(c, m_banco);
    EXPECT_EQ(Codigo(Envelope("S_COLAB", Busca("Maria"))), 303);
}

TEST_F(ServicoTeste, SearchIgnoresCaseAccentsAndApostrophes)
{
    ASSERT_EQ(Codigo(Envelope("LOGIN", Login())), 100);
    // Each text is listed with all the employees it must find, so both a missing and a surplus
    // match fail. An empty set still requires a successful search.
    const struct
    {
        const char* texto;
        std::set<std::string> matriculas;
    } casos[] = {
        {"Conceicao", {"100001", "100007"}},
        {"CONCEIÇÃO", {"100001", "100007"}},
        {"conceição", {"100001", "100007"}},
        {"D'Ávila", {"100002"}},
        {"d´avila", {"100002"}},
        {"D'AVILA", {"100002"}},
        {"josé antônio", {"100003"}},
        {"simoes", {"100003"}},
        {"tecnico de seg", {"100002"}},                                          // job title
        {"10000", {"100001", "100002", "100003", "100004", "100005", "100007"}}, // matricula
        {"  Brandão ", {"X_7"}},                                                 // blanks around the text do not count
        {"sá", {"100005"}}, // two letters: the scan without the index
        {"Sa", {"100005"}},
        {"x_", {"X_7"}},
        {"_", {"X_7"}}, // literal, not a LIKE wildcard
        {"%", {}},
        {"%%", {}},
        {"%' OR 1=1 --", {}},
        {"\" OR \"a", {}}, // index query syntax, taken literally
        {"NEAR(a b)", {}},
        {"Maria*", {}},
        {"'; DROP TABLE pessoa; --", {}},
        {"Outra", {}}, // the other company's employee
    };
    for (const auto& c : casos) {
        // Sets make the comparison independent of the order of the records, which another test
        // checks.
        std::set<std::string> achadas;
        for (const auto& r : Pesquisa(c.texto)) {
            achadas.insert(r.matricula);
        }
        EXPECT_EQ(achadas, c.matriculas) << c.texto;
    }
    // The table is still there after the injection-shaped texts.
    EXPECT_EQ(Pesquisa("Maria").size(), 1u);
}

TEST_F(ServicoTeste, SearchReplyIsSafeTaggedTextInNameOrder)
{
    ASSERT_EQ(Codigo(Envelope("LOGIN", Login())), 100);
    // A single letter that occurs in the record of each employee of this company, so the reply
    // holds all seven.
    const ResultadoPedido r = Envia(Envelope("S_COLAB", Busca("a")));
    ASSERT_EQ(r.retorno, 100);
    const auto registros = Registros(r.resposta);
    ASSERT_EQ(registros.size(), 7u);
    std::vector<std::string> nomes;
    for (const auto& p : registros) {
        // The records are tagged text, and a "<" or "&" left in a name could be taken for markup
        // by the client that reads them.
        EXPECT_EQ(p.nome.find_first_of("<>&"), std::string::npos) << p.nome;
        std::int32_t id = 0;
        // The client sends this id back when it enrols a finger, so it must be a plain number that
        // fits in 32 bits.
        EXPECT_TRUE(texto::LeInteiro32(p.id, id)) << p.id;
        EXPECT_EQ(p.digitais, "");
        nomes.push_back(p.nome);
    }
    // The bytes E2 80 B9 and E2 80 BA are the single angle quotes that take the place of "<" and
    // ">", and "+" takes that of "&". The literal is split before "b" because a hex escape would
    // otherwise take that letter as a further digit.
    EXPECT_EQ(nomes.front(), "Ana \xE2\x80\xB9"
                             "b\xE2\x80\xBA+\xE2\x80\xB9/b\xE2\x80\xBA Souza");
    EXPECT_EQ(nomes[1], "Conceição Assunção");
    EXPECT_EQ(nomes.back(), "Rosa Sá");
    // Only the seven records and their fields: the markup of the name did not open a tag.
    EXPECT_EQ(r.resposta.find("<b>"), std::string::npos);
    EXPECT_EQ(Pesquisa("Maria").front().cargo, "Analista de Recursos Humanos");
}

// A short request gives up a search that takes long work and answers nothing; the same request without the limit
// answers it whole, and a search with little work is answered within the limit.
TEST_F(ServicoTeste, ALongSearchIsGivenUpByAShortRequestOnly)
{
    auto pessoas = administracao::GeraPessoas(3000);
    for (auto& p : pessoas) {
        // Sets the generated employees apart from those already there, some of whom have the same
        // numbers: "100003" finds two people, "zz100003" only the generated one.
        p.matricula = "ZZ" + p.matricula;
    }
    banco::Repositorio(m_banco).ImportaPessoas(m_ids.empresa, pessoas);
    ASSERT_EQ(Codigo(Envelope("LOGIN", Login())), 100);

    // Both long cases match all 3000 generated employees, one by scanning and one through the
    // index, so the work counts and not the way the rows are found.
    const struct
    {
        const char* texto;
        bool longa;
        std::size_t registros; // without the limit, before the rest of a long search
    } casos[] = {
        {"ZZ", true, 3000},     // a scan of the whole company
        {"zz1", true, 3000},    // the index finds everyone
        {"zz100003", false, 1}, // the index finds one
        {"100003", false, 2},
    };
    for (const auto& c : casos) {
        const std::string dados = Envelope("S_COLAB", Busca(c.texto));
        // The third argument makes this a short request. The same text goes out again without it,
        // so the two results can be compared.
        const ResultadoPedido curta = m_servico->Processa(dados, "10.0.0.1", true);
        EXPECT_EQ(curta.longa, c.longa) << c.texto;
        const ResultadoPedido inteira = m_servico->Processa(dados, "10.0.0.1");
        EXPECT_FALSE(inteira.longa) << c.texto;
        ASSERT_EQ(inteira.retorno, 100) << c.texto;
        // The tag in front pins the number to the start of the message, so 3000 cannot match
        // inside 13000. The word is cut short so that it fits both singular and plural.
        EXPECT_NE(inteira.resposta.find("<mensagem>" + std::to_string(c.registros) + " colabora"), std::string::npos)
            << c.texto;
        if (c.longa) {
            // A search that was given up leaves code 0, no text and no rest to fetch: the caller
            // has to look at longa before using the result.
            EXPECT_EQ(curta.retorno, 0) << c.texto;
            EXPECT_TRUE(curta.resposta.empty() && !curta.resto) << c.texto;
        } else {
            EXPECT_EQ(curta.resposta, inteira.resposta) << c.texto;
        }
    }
}

TEST_F(ServicoTeste, EnrolmentIsStoredAndShownByTheNextSearch)
{
    ASSERT_EQ(Codigo(Envelope("LOGIN", Login())), 100);
    const std::string id = IdDe("100002");
    // 22 digits in both letter cases plus 746 times "F" make the 768 required, and show that small
    // hexadecimal letters are accepted too.
    const std::string modelo = "0123456789ABCDEFabcdef" + std::string(768 - 22, 'F');
    EXPECT_EQ(Codigo(Envelope("R_DIG", Digital(modelo, "3", id, "N"))), 100);
    EXPECT_EQ(Pesquisa("d'avila").at(0).digitais, "3");
    EXPECT_EQ(Codigo(Envelope("R_DIG", Digital(ModeloHexa(), "6", id, "S"))), 100);
    // Fingers are listed by number, and a "P" marks one enrolled as a panic finger.
    EXPECT_EQ(Pesquisa("d'avila").at(0).digitais, "3, 6P");
    // Enrolling a finger again replaces its current state and keeps the history.
    EXPECT_EQ(Codigo(Envelope("R_DIG", Digital(ModeloHexa('0'), "3", id, "S"))), 100);
    EXPECT_EQ(Codigo(Envelope("R_DIG", Digital(ModeloHexa('1'), "10", id, "N"))), 100);
    // Finger 3 has become a panic finger in its old place, and 10 comes after 6, so the order is
    // by number and not by text.
    EXPECT_EQ(Pesquisa("d'avila").at(0).digitais, "3P, 6P, 10");

    // A fresh connection (another process would see the same) finds the committed rows.
    banco::Repositorio outro(m_banco);
    // false lists the current state and true the whole history: four enrolments on three fingers
    // give 3 and 4 rows.
    const auto atual = outro.ListaDigitais(m_ids.empresa, false);
    const auto historico = outro.ListaDigitais(m_ids.empresa, true);
    ASSERT_EQ(atual.size(), 3u);
    EXPECT_EQ(historico.size(), 4u);
    EXPECT_TRUE(atual[0].panico);
    // The operator comes from the login in the envelope, and the origin below from the peer
    // address given to Envia.
    EXPECT_EQ(atual[0].operador, "ana");
    EXPECT_EQ(historico[0].origem, "10.0.0.1");
}

TEST_F(ServicoTeste, ARepeatedEnrolmentIsAcceptedAndKeepsOneCurrentState)
{
    // A client whose reply was lost sends the same finger again: harmless, and the history shows both.
    ASSERT_EQ(Codigo(Envelope("LOGIN", Login())), 100);
    // The two cases differ in template, panic flag and number of repeats, so a fixed value in the
    // stored row could not pass both.
    const struct
    {
        const char* caso;
        const char* matricula;
        const char* busca;
        const char* dedo;
        const char* panico;
        char modelo;
        int vezes;
        const char* digitais;
    } casos[] = {
        {"normal finger sent twice", "100003", "simoes", "4", "N", 'C', 2, "4"},
        {"panic finger sent three times", "100005", "rosa sa", "9", "S", '7', 3, "9P"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        const std::string id = IdDe(c.matricula);
        for (int i = 0; i < c.vezes; ++i) {
            const ResultadoPedido r = Envia(Envelope("R_DIG", Digital(ModeloHexa(c.modelo), c.dedo, id, c.panico)));
            EXPECT_EQ(r.retorno, 100) << r.resposta;
        }
        // Reads the stored rows from the database file, so the check does not depend on how a
        // search presents them.
        const EstadoDigital e = LeEstadoDigital(m_banco, id, std::stoi(c.dedo));
        // However often the finger was sent there is one current row, while the history grows by
        // one with each request.
        EXPECT_EQ(e.atuais, 1);
        EXPECT_EQ(e.modeloHexa, std::string(768, c.modelo));
        EXPECT_EQ(e.panico, std::string(c.panico) == "S" ? 1 : 0);
        EXPECT_EQ(e.historico, c.vezes);
        EXPECT_EQ(Pesquisa(c.busca).at(0).digitais, c.digitais);
    }
}

TEST_F(ServicoTeste, MalformedEnrolmentsAreRefused)
{
    ASSERT_EQ(Codigo(Envelope("LOGIN", Login())), 100);
    const std::string id = IdDe("100001");
    std::string outraEmpresa;
    {
        // Goes to the repository directly, because a search through the service sees only the
        // operator's own company and could never give this id.
        banco::Repositorio r(m_banco);
        std::string s;
        r.Pesquisa(m_ids.outraEmpresa, "outra", s);
        // The repository yields bare records. Wrapped in the tag they have in a reply, they can be
        // read by the same helper.
        outraEmpresa = Registros("<dados>" + s + "</dados>").at(0).id;
    }
    // Each payload has a single fault and is otherwise valid, so the code shows which field was
    // refused. "G0" after 766 digits keeps the length at 768, which leaves the letter as the only
    // reason, and "1a" must not be read as finger 1.
    const struct
    {
        const char* caso;
        std::string payload;
        int codigo;
    } casos[] = {
        {"767 digits", Digital(ModeloHexa().substr(1), "1", id, "N"), 501},
        {"769 digits", Digital(ModeloHexa() + "A", "1", id, "N"), 501},
        {"not hexadecimal", Digital(std::string(766, 'A') + "G0", "1", id, "N"), 501},
        {"no template", Digital("", "1", id, "N"), 501},
        {"finger 0", Digital(ModeloHexa(), "0", id, "N"), 502},
        {"finger 11", Digital(ModeloHexa(), "11", id, "N"), 502},
        {"finger not a number", Digital(ModeloHexa(), "1a", id, "N"), 502},
        {"panic in small letter", Digital(ModeloHexa(), "1", id, "s"), 504},
        {"panic missing", Digital(ModeloHexa(), "1", id, ""), 504},
        {"person of another company", Digital(ModeloHexa(), "1", outraEmpresa, "N"), 503},
        {"person that does not exist", Digital(ModeloHexa(), "1", "999999", "N"), 503},
        {"person not a number", Digital(ModeloHexa(), "1", "1 OR 1=1", "N"), 503},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(Codigo(Envelope("R_DIG", c.payload)), c.codigo) << c.caso;
    }
    banco::Repositorio r(m_banco);
    // The history is read rather than the current state, as it would keep a trace of any enrolment
    // accepted by mistake. The other company is checked as well, since one case names its
    // employee.
    EXPECT_TRUE(r.ListaDigitais(m_ids.empresa, true).empty());
    EXPECT_TRUE(r.ListaDigitais(m_ids.outraEmpresa, true).empty());
}

} // namespace

namespace {

TEST_F(ServicoTeste, ADatabaseFailureIsNeverReportedAsSuccess)
{
    ASSERT_EQ(Codigo(Envelope("LOGIN", Login())), 100);
    const std::string id = IdDe("100005");
    // The table is dropped only after the sign-in and the search, so the enrolment is the first
    // request to meet the failure. The temporary connection closes at the end of this statement.
    banco::Conexao(m_banco).Executa("DROP TABLE digital_historico");
    const ResultadoPedido r = Envia(Envelope("R_DIG", Digital(ModeloHexa(), "4", id, "N")));
    EXPECT_EQ(r.retorno, 900);
    // The database's own message is kept apart from the reply, in erroInterno, and names the table
    // that was missing.
    EXPECT_NE(r.erroInterno.find("digital_historico"), std::string::npos) << r.erroInterno;
    // Nothing of the failed enrolment is left, and the connection that failed serves the next request.
    EXPECT_EQ(Pesquisa("rosa").at(0).digitais, "");
    // Only the current state can be listed, as the history table is gone. Its being empty shows
    // that an enrolment is stored in both places or in neither.
    EXPECT_TRUE(banco::Repositorio(m_banco).ListaDigitais(m_ids.empresa, false).empty());
}

} // namespace
