/*
 * Checks which fingerprint enrolments count as still to be sent, judged from two records under
 * bkpdig: the backup lines of each finger and the journal envios.txt, with an entry before a call
 * and another for its outcome. The first tests write both by hand and compare what LeEstadoEnvios
 * makes of them, before and after CompactaDiario, which must not change the result. The Envio
 * tests go the other way: EnviaDigital and ReenviaPendencia write the records while talking to a
 * scripted server, and the state is then read back. Each scenario works in its own temporary
 * folder, so nothing carries over but the server's request list, where cases share it, and the
 * process's environment.
 */
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "Cadastro.h"
#include "dados.h"
#include "DiarioEnvios.h"
#include "Envelope.h"
#include "PastaTemporaria.h"
#include "Pendencias.h"
#include "RespostaSoap.h"
#include "ServidorRoteiro.h"
#include "TravaDeOutro.h"

namespace {

// One line of a backup file, written as the stamp, " - " and the payload. The person and finger
// also name the file, so lines that share them land in the same one.
struct LinhaDig
{
    const char* id;
    int dedo;
    const char* carimbo;
    const char* payload; // the template's text
    bool panico = false;
    const char* idNoPayload = nullptr; // another person in the payload than the file's
};

// The argument called nome is the template's text, the value the tables keep in their payload
// field. Journal digests, backup lines and expected payloads are all built here, so they agree
// byte for byte unless a case makes them differ.
std::string Payload(const char* id, int dedo, const char* nome, bool panico = false)
{
    return MontaPayloadRDig(nome, dedo, id, panico);
}

// A journal entry before the call, naming the backup line by its time stamp and the digest of its payload.
std::string Antes(const char* ref, const char* id, int dedo, const char* carimbo, const char* payload,
                  bool panico = false, const char* nome = "Ana")
{
    // Tab-separated: E, reference, person, finger, P or N, stamp, digest, matricula, name.
    // Antes("r1", "42", 6, c1, "a") gives E, r1, 42, 6, N, 05/03/2026 14:07:09,123, the digest,
    // 042, Ana. The UTC time that a real attempt also records is left out, so these cases also
    // need entries without it to be read.
    return std::string("E\t") + ref + "\t" + id + "\t" + std::to_string(dedo) + (panico ? "\tP\t" : "\tN\t") + carimbo +
           "\t" + Md5Hex(Payload(id, dedo, payload, panico)) + "\t0" + id + "\t" + nome + "\r\n";
}

// The outcome entry repeats the reference of its attempt, and that is its one tie to a finger: it
// carries neither person nor stamp.
std::string Depois(const char* ref, int retorno, const char* mensagem = "")
{
    return std::string("R\t") + ref + "\t" + std::to_string(retorno) + "\t" + mensagem + "\r\n";
}

// The same lines as an editor that ends them with CR alone saves them.
std::string SoCR(std::string linhas)
{
    // Erasing the LF leaves p on the CR just handled, and the next search goes on from there:
    // "a\r\nb\r\n" becomes "a\rb\r".
    for (std::size_t p = 0; (p = linhas.find("\r\n", p)) != std::string::npos;) {
        linhas.erase(p + 1, 1);
    }
    return linhas;
}

// Writes the lines to bkpdig/<person>_<finger>.dig, such as bkpdig/42_6.dig. What the file already
// holds is read and written back in front, so several lines of one finger keep the order of the
// table.
void GravaBackups(const PastaTemporaria& pasta, const std::vector<LinhaDig>& linhas)
{
    std::filesystem::create_directories(pasta.Arquivo("bkpdig"));
    for (const LinhaDig& l : linhas) {
        const std::string nome = "bkpdig/" + std::string(l.id) + "_" + std::to_string(l.dedo) + ".dig";
        const std::string antes = pasta.Existe(nome) ? pasta.Le(nome) : std::string();
        // idNoPayload changes the person inside the payload but not in the file's name, which is
        // how a line that belongs to somebody else is made.
        pasta.Grava(nome, antes + l.carimbo + " - " +
                              Payload(l.idNoPayload ? l.idNoPayload : l.id, l.dedo, l.payload, l.panico) + "\r\n");
    }
}

struct Esperada
{
    const char* id;
    int dedo;
    const char* carimbo;
    const char* payload;
    // Attempts since the last 100, counting those whose backup line no longer matches.
    int tentativas;
    // True once some counted attempt got an outcome, not necessarily the newest: a refusal
    // followed by an attempt without an outcome still expects true.
    bool terminou;
    // The latest code that came among the counted attempts, with its message below; 0 while none
    // came.
    int ultimoRetorno;
    const char* mensagem;
    bool panico = false;
};

// One pair of records and the four lists they must give, compared item by item, so the order
// inside a list is part of the expectation.
struct Caso
{
    const char* nome;
    std::vector<LinhaDig> backups;
    std::string diario;
    // Ordered by each finger's first attempt. Finger 7, tried at c1 and again at c3, comes before
    // finger 6, tried at c2, though its item carries the stamp c3.
    std::vector<Esperada> pendentes;
    // Backup lines that no journal entry accounts for, including one edited after it was sent, as
    // its digest no longer matches. Persons come in numeric order: 7 and 9 stand before 42, which
    // sorting as text would reverse.
    std::vector<LinhaDig> semRegistro; // payload unused
    // Unsettled fingers for which no backup line holds what was sent. They have no payload to send
    // again.
    std::vector<Esperada> semBackup;
    // Fingers whose payload names another person than the entry and the file. The digest matches,
    // yet they are kept apart from the pending ones.
    std::vector<Esperada> alheias = {};
};

// The four stamps ascend from c1 to c4, so a higher number is always a later read.
const char* const c1 = "05/03/2026 14:07:09,123";
const char* const c2 = "05/03/2026 14:09:10,004";
const char* const c3 = "06/03/2026 08:00:00,000";
const char* const c4 = "07/03/2026 23:59:59,999";

} // namespace

// Shows how entries are folded into one item per person and finger. A 100 settles that finger's
// attempts so far and the count starts again after it: with r1 answered 100, r2 answered 1 and r3
// answered -1, the finger is pending with 2 attempts, code -1 and the line of c3. The message
// "recusado" of r2 is gone, because a later outcome replaces code and message together.
TEST(Pendencias, JournalsGiveThePendingEnrolments)
{
    // A stamp alone does not make a line fit to resend: the digest must match as well. When r2's
    // line at c2 was edited, the item falls back to r1's line at c1 but still counts 2 attempts,
    // and the edited line is listed as unknown. The damaged journals rest on one rule, that an
    // entry which cannot be read is skipped and the others keep their meaning. An outcome cut to
    // "R, r2, 10" is thus no outcome, not a code 10.
    const Caso casos[] = {
        {"no journal: every backup line is unknown",
         {{"42", 6, c1, "a"}, {"7", 1, c2, "b"}},
         "",
         {},
         {{"7", 1, c2, ""}, {"42", 6, c1, ""}},
         {}},
        {"torn last entry without its line end",
         {{"42", 6, c1, "a"}, {"42", 7, c2, "b"}},
         Antes("r1", "42", 6, c1, "a") + Depois("r1", -1) + "E\tr2\t42\t7\tN\t05/03/2026 14:0",
         {{"42", 6, c1, "a", 1, true, -1, ""}},
         {{"42", 7, c2, ""}},
         {}},
        {"torn outcome: its attempt is pending without a code",
         {{"42", 6, c1, "a"}, {"42", 7, c2, "b"}},
         Antes("r1", "42", 6, c1, "a") + Depois("r1", 100) + Antes("r2", "42", 7, c2, "b") + "R\tr2\t10",
         {{"42", 7, c2, "b", 1, false, 0, ""}},
         {},
         {}},
        {"a last entry with fewer fields is skipped",
         {{"42", 6, c1, "a"}},
         Antes("r1", "42", 6, c1, "a") + "R\tr1\t100\r\n",
         {{"42", 6, c1, "a", 1, false, 0, ""}},
         {},
         {}},
        {"a later 100 settles the older attempts",
         {{"42", 6, c1, "a"}, {"42", 6, c2, "a"}, {"42", 6, c3, "a"}},
         Antes("r1", "42", 6, c1, "a") + Depois("r1", -1) + Antes("r2", "42", 6, c2, "a") + Depois("r2", 3, "ocupado") +
             Antes("r3", "42", 6, c3, "a") + Depois("r3", 100, "ok"),
         {},
         {},
         {}},
        {"attempts after the last 100 count alone",
         {{"42", 6, c1, "a"}, {"42", 6, c2, "b"}, {"42", 6, c3, "b"}},
         Antes("r1", "42", 6, c1, "a") + Depois("r1", 100) + Antes("r2", "42", 6, c2, "b") +
             Depois("r2", 1, "recusado") + Antes("r3", "42", 6, c3, "b") + Depois("r3", -1),
         {{"42", 6, c3, "b", 2, true, -1, ""}},
         {},
         {}},
        {"an attempt without an outcome is pending; the last code that came stays",
         {{"42", 6, c1, "a"}, {"42", 6, c2, "a"}},
         Antes("r1", "42", 6, c1, "a") + Depois("r1", 1, "recusado") + Antes("r2", "42", 6, c2, "a"),
         {{"42", 6, c2, "a", 2, true, 1, "recusado"}},
         {},
         {}},
        {"lines before the journal are unknown, never pending",
         {{"42", 6, c1, "velho"}, {"42", 6, c2, "a"}, {"9", 2, c3, "velho"}},
         Antes("r1", "42", 6, c2, "a") + Depois("r1", 7),
         {{"42", 6, c2, "a", 1, true, 7, ""}},
         {{"9", 2, c3, ""}, {"42", 6, c1, ""}},
         {}},
        {"listed in the order of each one's first attempt",
         {{"42", 7, c1, "a"}, {"42", 6, c2, "b"}, {"42", 7, c3, "a"}, {"5", 1, c4, "c"}},
         Antes("r1", "42", 7, c1, "a") + Depois("r1", -1) + Antes("r2", "42", 6, c2, "b") + Depois("r2", -1) +
             Antes("r3", "42", 7, c3, "a") + Depois("r3", -1) + Antes("r4", "5", 1, c4, "c") + Depois("r4", -1),
         {{"42", 7, c3, "a", 2, true, -1, ""}, {"42", 6, c2, "b", 1, true, -1, ""}, {"5", 1, c4, "c", 1, true, -1, ""}},
         {},
         {}},
        {"the latest attempt's line edited away: the earlier one that still matches is resent",
         {{"42", 6, c1, "a"}, {"42", 6, c2, "editado"}},
         Antes("r1", "42", 6, c1, "a") + Depois("r1", -1) + Antes("r2", "42", 6, c2, "a") + Depois("r2", -1),
         {{"42", 6, c1, "a", 2, true, -1, ""}},
         {{"42", 6, c2, ""}},
         {}},
        {"no line holds what was sent: nothing to resend",
         {{"42", 6, c1, "editado"}},
         Antes("r1", "42", 6, c1, "a") + Depois("r1", -1) + Antes("r2", "42", 8, c2, "b") + Depois("r2", -1),
         {},
         {{"42", 6, c1, ""}},
         {{"42", 6, c1, "", 1, true, -1, ""}, {"42", 8, c2, "", 1, true, -1, ""}}},
        {"the latest panic read edited away: the older normal read is resent, as normal",
         {{"42", 6, c1, "a"}, {"42", 6, c2, "editado", true}},
         Antes("r1", "42", 6, c1, "a") + Depois("r1", -1) + Antes("r2", "42", 6, c2, "b", true) + Depois("r2", -1),
         {{"42", 6, c1, "a", 2, true, -1, "", false}},
         {{"42", 6, c2, ""}},
         {}},
        {"the panic flag is the payload's, not the journal's",
         {{"42", 6, c1, "a", true}},
         Antes("r1", "42", 6, c1, "a", true) + Depois("r1", -1),
         {{"42", 6, c1, "a", 1, true, -1, "", true}},
         {},
         {}},
        {"a payload of another person is never resent",
         {{"5", 3, c1, "a", true, "7"}},
         "E\tr1\t5\t3\tP\t" + std::string(c1) + "\t" + Md5Hex(Payload("7", 3, "a", true)) + "\t05\tAna\r\n" +
             Depois("r1", -1),
         {},
         {},
         {},
         {{"5", 3, c1, "a", 1, true, -1, "", true}}},
        {"a UTF-8 byte-order mark before the first entry",
         {{"42", 6, c1, "a"}, {"42", 7, c2, "b"}},
         "\xEF\xBB\xBF" + Antes("r1", "42", 6, c1, "a") + Depois("r1", -1) + Antes("r2", "42", 7, c2, "b") +
             Depois("r2", 100),
         {{"42", 6, c1, "a", 1, true, -1, ""}},
         {},
         {}},
        {"lines ended by CR alone",
         {{"42", 6, c1, "a"}, {"42", 7, c2, "b"}, {"5", 1, c3, "c"}},
         SoCR(Antes("r1", "42", 6, c1, "a") + Depois("r1", -1) + Antes("r2", "42", 7, c2, "b") + Depois("r2", 100) +
              Antes("r3", "5", 1, c3, "c")),
         {{"42", 6, c1, "a", 1, true, -1, ""}, {"5", 1, c3, "c", 1, false, 0, ""}},
         {},
         {}},
        {"lines ended by LF alone, the last one torn",
         {{"42", 6, c1, "a"}, {"42", 7, c2, "b"}},
         "E\tr1\t42\t6\tN\t" + std::string(c1) + "\t" + Md5Hex(Payload("42", 6, "a")) + "\t042\tAna\nR\tr1\t-1\t\n" +
             "E\tr2\t42\t7\tN\t05/03/2026 14:0",
         {{"42", 6, c1, "a", 1, true, -1, ""}},
         {{"42", 7, c2, ""}},
         {}},
        {"entries that do not parse are skipped",
         {{"42", 6, c1, "a"}},
         Antes("r1", "42", 6, c1, "a") + "E\tr2\t../x\t6\tN\t" + c1 + "\tx\t1\tA\r\n" + "E\tr3\t42\t11\tN\t" + c1 +
             "\tx\t1\tA\r\n" + Depois("r9", 100) + "R\tr1\tcem\t\r\n" + Depois("r1", 2, "dois") +
             "Z\tlater\tkinds\r\n" + "S\t42\tsete\t1\r\n",
         {{"42", 6, c1, "a", 1, true, 2, "dois"}},
         {},
         {}},
    };
    // Every case read as written, then again after the journal was compacted: the same state either way.
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        PastaTemporaria pasta;
        GravaBackups(pasta, c.backups);
        // An empty text means that no journal file exists at all, which is not the same as an
        // empty file; CompactaDiario must report success in that case too.
        if (!c.diario.empty()) {
            pasta.Grava("bkpdig/envios.txt", c.diario);
        }
        // The order matters: compaction rewrites the same folder, so the journal as written has to
        // be read first.
        for (const bool compactado : {false, true}) {
            SCOPED_TRACE(compactado ? "compacted" : "as written");
            if (compactado) {
                ASSERT_TRUE(CompactaDiario(pasta.Caminho()));
            }
            const EstadoEnvios estado = LeEstadoEnvios(pasta.Caminho());
            // The quick count has to agree with the full reading, and it covers the pending list
            // alone, not the fingers without a usable line.
            EXPECT_EQ(ContaPendencias(pasta.Caminho()), c.pendentes.size());
            // An ASSERT inside the lambda ends the lambda, not the test, so the remaining lists of
            // the case are still compared. The size check comes first because the loop indexes the
            // obtained list by the expected one.
            const auto confere = [](const std::vector<Pendencia>& obtidas, const std::vector<Esperada>& esperadas,
                                    bool comPayload) {
                ASSERT_EQ(obtidas.size(), esperadas.size());
                for (std::size_t i = 0; i < esperadas.size(); ++i) {
                    const Pendencia& p = obtidas[i];
                    const Esperada& e = esperadas[i];
                    SCOPED_TRACE(i);
                    EXPECT_EQ(p.destino.idPessoa, e.id);
                    EXPECT_EQ(p.destino.dedo, e.dedo);
                    EXPECT_EQ(p.destino.panico, e.panico);
                    // Holds for these tables because their entries write the matricula as a 0 in
                    // front of the person's number.
                    EXPECT_EQ(p.destino.matricula, std::string("0") + e.id);
                    EXPECT_EQ(p.carimbo, e.carimbo);
                    // For a finger without a matching line the payload must be empty, so that an
                    // edited line cannot pass for what was sent.
                    EXPECT_EQ(p.payload, comPayload ? Payload(e.id, e.dedo, e.payload, e.panico) : "");
                    EXPECT_EQ(p.tentativas, e.tentativas);
                    EXPECT_EQ(p.terminou, e.terminou);
                    EXPECT_EQ(p.ultimoRetorno, e.ultimoRetorno);
                    EXPECT_EQ(p.ultimaMensagem, e.mensagem);
                }
            };
            confere(estado.pendentes, c.pendentes, true);
            confere(estado.semBackup, c.semBackup, false);
            ASSERT_EQ(estado.alheias.size(), c.alheias.size());
            for (std::size_t i = 0; i < c.alheias.size(); ++i) {
                EXPECT_EQ(estado.alheias[i].destino.idPessoa, c.alheias[i].id);
                EXPECT_EQ(estado.alheias[i].destino.dedo, c.alheias[i].dedo);
                // The 7 is the person inside the payload, while the entry and the file name say 5.
                // A further case in this list would need its own number here.
                EXPECT_NE(estado.alheias[i].payload.find("<idpessoa>7<"), std::string::npos);
            }
            ASSERT_EQ(estado.semRegistro.size(), c.semRegistro.size());
            for (std::size_t i = 0; i < c.semRegistro.size(); ++i) {
                EXPECT_EQ(estado.semRegistro[i].idPessoa, c.semRegistro[i].id) << i;
                EXPECT_EQ(estado.semRegistro[i].dedo, c.semRegistro[i].dedo) << i;
                EXPECT_EQ(estado.semRegistro[i].carimbo, c.semRegistro[i].carimbo) << i;
            }
        }
    }
}

// Refused is what the newest attempt got, and never a "try again later" code: an older refusal does not stick to a
// newer read that got no answer, before compaction or after it.
TEST(Pendencias, RefusedByTheNewestAttemptAloneAndNeverForTryAgainLater)
{
    struct Caso
    {
        const char* nome;
        std::string diario;
        bool recusada;
    };
    // The cases separate three kinds of code. -1 means that no server answered and is no refusal;
    // 303, 304 and 900 are answers that ask for another try; other codes such as 7 are refusals. A
    // 0, from an answer without a numeric code, counts as a refusal too.
    const Caso casos[] = {
        {"refused", Antes("r1", "42", 6, c1, "a") + Depois("r1", 7, "recusado"), true},
        {"no answer yet", Antes("r1", "42", 6, c1, "a"), false},
        {"no server", Antes("r1", "42", 6, c1, "a") + Depois("r1", -1), false},
        {"refused, then a newer read without an outcome",
         Antes("r1", "42", 6, c1, "a") + Depois("r1", 7, "recusado") + Antes("r2", "42", 6, c2, "a"), false},
        {"refused, then a newer read without a server",
         Antes("r1", "42", 6, c1, "a") + Depois("r1", 7, "recusado") + Antes("r2", "42", 6, c2, "a") + Depois("r2", -1),
         false},
        {"no answer, then refused", Antes("r1", "42", 6, c1, "a") + Antes("r2", "42", 6, c2, "a") + Depois("r2", 7),
         true},
        {"session expired", Antes("r1", "42", 6, c1, "a") + Depois("r1", 303, "sess\xE3o expirada"), false},
        {"signed in elsewhere", Antes("r1", "42", 6, c1, "a") + Depois("r1", 304), false},
        {"server busy", Antes("r1", "42", 6, c1, "a") + Depois("r1", 900), false},
        {"no numeric code", Antes("r1", "42", 6, c1, "a") + Depois("r1", 0), true},
    };
    const RetornosTemporarios padrao;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        PastaTemporaria pasta;
        // Both lines are written even for cases whose journal names c1 alone. The line of c2 is
        // then merely unknown, and the pending list still has one item.
        GravaBackups(pasta, {{"42", 6, c1, "a"}, {"42", 6, c2, "a"}});
        pasta.Grava("bkpdig/envios.txt", c.diario);
        for (const bool compactado : {false, true}) {
            SCOPED_TRACE(compactado ? "compacted" : "as written");
            if (compactado) {
                ASSERT_TRUE(CompactaDiario(pasta.Caminho()));
            }
            const EstadoEnvios estado = LeEstadoEnvios(pasta.Caminho());
            ASSERT_EQ(estado.pendentes.size(), 1u);
            EXPECT_EQ(estado.pendentes[0].Recusada(padrao), c.recusada);
        }
    }
    // The codes are the settings' choice.
    PastaTemporaria pasta;
    GravaBackups(pasta, {{"42", 6, c1, "a"}});
    pasta.Grava("bkpdig/envios.txt", Antes("r1", "42", 6, c1, "a") + Depois("r1", 7));
    const Pendencia p = LeEstadoEnvios(pasta.Caminho()).pendentes.at(0);
    // The item keeps the raw code, and whether it is a refusal is decided when asked. The same 7
    // is not refused once the settings list it as temporary, and is refused when they list 303
    // instead.
    EXPECT_FALSE(p.Recusada(RetornosTemporarios::Le(IniConteudo("[CONEXAO]\r\nretornostemporarios=7\r\n"))));
    EXPECT_TRUE(p.Recusada(RetornosTemporarios::Le(IniConteudo("[CONEXAO]\r\nretornostemporarios=303\r\n"))));
}

namespace {

// Fixture for real sends: a scripted server on this machine, a temporary folder and a data module
// that takes the server's address from that folder's SISTEMA.INI.
class Envio : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Written before DataModuleCreate, which is handed this folder and needs the address in
        // place.
        pasta.Grava("SISTEMA.INI", "[WEBSKRV]\r\nurl=" + servidor.Url("/ws") + "\r\n");
        dados.DataModuleCreate(pasta.Caminho());
    }

    // The message is given in UTF-8, as it travels in the answer. What the journal gives back is
    // in the single-byte code page, so tests with accents expect other bytes than they send.
    static std::string Resposta(const std::string& retorno, const std::string& mensagemUtf8)
    {
        return apoio::RespostaSoap("<retorno>" + retorno + "</retorno><mensagem>" + mensagemUtf8 + "</mensagem>");
    }

    ServidorRoteiro servidor; // without a script it closes every connection unanswered
    PastaTemporaria pasta;
    TdmDados dados;
};

} // namespace

// Follows two fingers of one person from a failed send, through a refused and an accepted resend,
// to the single finger left over. The replies are queued in the order of the resends, so finger 3
// gets the 1 and finger 8 the 100.
TEST_F(Envio, TwoPendingFingersOfOnePersonFirstRefusedThenAccepted)
{
    // A name that tries to forge journal fields and lines.
    const std::string nome = "Jo\xE3o\tda Silva\r\nR\tx\t100\t\\";
    const DestinoEnvio tres{"42", 3, false, "0042", nome};
    const DestinoEnvio oito{"42", 8, true, "0042", nome};
    const std::string payload3 = MontaPayloadRDig("0A1B", 3, "42", false);
    const std::string payload8 = MontaPayloadRDig("FFEE", 8, "42", true);
    // Nothing is queued yet, so the server closes the connection and the result is -1. Both
    // records must have been written by then.
    EXPECT_EQ(EnviaDigital(dados, tres, payload3).retorno, -1);
    EXPECT_EQ(EnviaDigital(dados, oito, payload8).retorno, -1);

    EstadoEnvios estado = LeEstadoEnvios(pasta.Caminho());
    EXPECT_EQ(ContaPendencias(pasta.Caminho()), 2u);
    ASSERT_EQ(estado.pendentes.size(), 2u);
    EXPECT_TRUE(estado.semRegistro.empty());
    // Holds references to the locals above, in the order of sending, which is also the order the
    // pending list must have.
    const struct
    {
        const DestinoEnvio& destino;
        const std::string& payload;
    } enviados[] = {{tres, payload3}, {oito, payload8}};
    for (std::size_t i = 0; i < 2; ++i) {
        const Pendencia& p = estado.pendentes[i];
        EXPECT_EQ(p.destino.dedo, enviados[i].destino.dedo);
        EXPECT_EQ(p.destino.panico, enviados[i].destino.panico);
        // The tab, the line break and the backslash must come back unchanged. Written raw, this
        // name would end its entry and add a line that looks like an outcome of 100.
        EXPECT_EQ(p.destino.nome, nome);
        EXPECT_EQ(p.destino.matricula, "0042");
        EXPECT_EQ(p.payload, enviados[i].payload);
        EXPECT_EQ(p.ultimoRetorno, -1);
        // The stamp of the item must be the very text that opens the backup line; without that
        // match the line could not be found for a resend.
        EXPECT_EQ(pasta.Le("bkpdig/42_" + std::to_string(p.destino.dedo) + ".dig").substr(0, p.carimbo.size()),
                  p.carimbo);
    }

    const std::string recusa = "Digital recusada: dedo j\xC3\xA1 cadastrado";
    servidor.Enfileira(ServidorRoteiro::Xml(Resposta("1", recusa)));
    servidor.Enfileira(ServidorRoteiro::Xml(Resposta("100", "OK")));
    std::vector<int> codigos;
    // Walks the list taken before the first resend. The resend of finger 3 adds entries to the
    // journal, yet finger 8's item must still go: an item is superseded by attempts of its own
    // finger, not by others.
    for (const Pendencia& p : estado.pendentes) {
        const ResultadoEnvio r = ReenviaPendencia(dados, p);
        // Enviado tells that an answer came, not that it was favourable: the refusal with code 1
        // has it too.
        EXPECT_EQ(r.situacao, ResultadoEnvio::Situacao::Enviado);
        codigos.push_back(r.retorno);
    }
    EXPECT_EQ(codigos, (std::vector<int>{1, 100}));

    const auto pedidos = servidor.Requisicoes();
    // A lower bound, since the earlier unanswered sends may or may not be in the list; the two
    // resends are therefore read from its end.
    ASSERT_GE(pedidos.size(), 2u);
    EXPECT_EQ(apoio::Comando(pedidos[pedidos.size() - 2].corpo), "R_DIG");
    EXPECT_EQ(apoio::Payload(pedidos[pedidos.size() - 2].corpo), payload3);
    EXPECT_EQ(apoio::Payload(pedidos.back().corpo), payload8);

    estado = LeEstadoEnvios(pasta.Caminho());
    EXPECT_EQ(ContaPendencias(pasta.Caminho()), 1u);
    ASSERT_EQ(estado.pendentes.size(), 1u);
    const Pendencia& p = estado.pendentes[0];
    EXPECT_EQ(p.destino.dedo, 3);
    // The first send without an answer and the refused resend; both count, as no 100 came for
    // finger 3.
    EXPECT_EQ(p.tentativas, 2);
    EXPECT_EQ(p.ultimoRetorno, 1);
    // The accented letter was sent as the UTF-8 pair C3 A1 and must be kept as the single byte E1.
    EXPECT_EQ(p.ultimaMensagem, "Digital recusada: dedo j\xE1 cadastrado");
    EXPECT_EQ(p.payload, payload3);
    EXPECT_TRUE(estado.semRegistro.empty());
    // The resend added no backup line: the journal names the line of the read.
    EXPECT_EQ(pasta.Le("bkpdig/42_3.dig"), p.carimbo + " - " + payload3 + "\r\n");
}

TEST_F(Envio, ATornJournalIsContinuedOnALineOfItsOwn)
{
    std::filesystem::create_directories(pasta.Arquivo("bkpdig"));
    // Stops inside the stamp and has no line end. An entry appended right behind it would run into
    // this text and be lost with it, so the sender must begin a new line first.
    pasta.Grava("bkpdig/envios.txt", "E\tcortada\t42\t3\tN\t05/03/2026 14:0");
    servidor.Enfileira(ServidorRoteiro::Xml(Resposta("5", "fora do ar")));
    const std::string payload = MontaPayloadRDig("AB", 4, "42", false);
    EXPECT_EQ(EnviaDigital(dados, {"42", 4, false, "1", "Ana"}, payload).retorno, 5);
    const EstadoEnvios estado = LeEstadoEnvios(pasta.Caminho());
    // Just finger 4 is pending: the cut entry for finger 3 is not taken for an attempt.
    ASSERT_EQ(estado.pendentes.size(), 1u);
    EXPECT_EQ(estado.pendentes[0].destino.dedo, 4);
    EXPECT_EQ(estado.pendentes[0].ultimoRetorno, 5);
    EXPECT_EQ(estado.pendentes[0].ultimaMensagem, "fora do ar");
}

// Holds the sender to its order: both records have to be on disk before anything goes out. A
// folder standing where the file should be makes the write fail, even for a user whom file
// permissions would not stop.
TEST_F(Envio, NothingIsSentWhenTheBackupOrTheJournalCannotBeWritten)
{
    const struct
    {
        const char* nome;
        const char* caminho; // made a folder, so that it cannot be written as a file
        bool link;
    } casos[] = {
        {"backup file", "bkpdig/42_3.dig", false},
        {"journal", "bkpdig/envios.txt", false},
#ifndef _WIN32
        {"journal planted as a link", "bkpdig/envios.txt", true},
#endif
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        PastaTemporaria outra;
        outra.Grava("SISTEMA.INI", "[WEBSKRV]\r\nurl=" + servidor.Url("/ws") + "\r\n");
        TdmDados d;
        d.DataModuleCreate(outra.Caminho());
        std::filesystem::create_directories(outra.Arquivo("bkpdig"));
        if (c.link) {
            outra.Grava("alheio.txt", "x");
            // The link leads from bkpdig to a file outside it. The sender must refuse to write
            // through it, so that file has to keep its "x".
            std::filesystem::create_symlink("../alheio.txt", outra.Arquivo(c.caminho));
        } else {
            std::filesystem::create_directories(outra.Arquivo(c.caminho));
        }
        EXPECT_THROW(EnviaDigital(d, {"42", 3, false, "1", "Ana"}, MontaPayloadRDig("AB", 3, "42", false)),
                     std::exception);
        if (c.link) {
            EXPECT_EQ(outra.Le("alheio.txt"), "x");
        }
    }
    // Counted after the loop on the server the cases share, so a single connection in any of them
    // fails the test.
    EXPECT_EQ(servidor.ContaConexoes(), 0u);
}

namespace {

// The request bodies of R_DIG that reached the server.
std::vector<std::string> EnviosRDig(const ServidorRoteiro& servidor)
{
    std::vector<std::string> r;
    for (const auto& pedido : servidor.Requisicoes()) {
        // Other commands the server may have received are left out, so the counts below speak of
        // fingerprint sends alone.
        if (apoio::Comando(pedido.corpo) == "R_DIG") {
            r.push_back(apoio::Payload(pedido.corpo));
        }
    }
    return r;
}

} // namespace

// Breaks one write at a time and checks what the operator is left with. The journal entry comes
// first, the backup line second, then the call, then the outcome. A failed first write leaves no
// trace, a failed second one leaves an entry without a line, and a failed last one leaves a finger
// that can be sent again.
TEST_F(Envio, EachWriteFailedInTurnLeavesTheFingerPendingOrListedForANewReading)
{
    // The writes of one attempt in their order; the one failed is made a folder at its moment, so that it cannot be
    // written as a file, and then put back.
    const struct
    {
        const char* nome;
        const char* caminho;
        bool duranteAChamada; // failed only once the command is out
        bool enviada;
        bool reenviavel; // false: listed as pending without its copy, to be read again
    } casos[] = {
        {"journal entry before the call", "bkpdig/envios.txt", false, false, false},
        {"backup line", "bkpdig/42_3.dig", false, false, false},
        {"journal entry of the outcome", "bkpdig/envios.txt", true, true, true},
    };
    const std::string payload = MontaPayloadRDig("0A1B", 3, "42", false);
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        // Hides the fixture's server on purpose: each case needs its own handler and a send count
        // that starts at zero.
        ServidorRoteiro servidor;
        PastaTemporaria outra;
        outra.Grava("SISTEMA.INI", "[WEBSKRV]\r\nurl=" + servidor.Url("/ws") + "\r\n");
        TdmDados d;
        d.DataModuleCreate(outra.Caminho());
        std::filesystem::create_directories(outra.Arquivo("bkpdig"));
        // Puts an existing file aside as "guardado" before a folder takes its place, so its
        // content survives the failure and can be restored for the reading afterwards.
        const auto quebra = [&] {
            if (outra.Existe(c.caminho)) {
                std::filesystem::rename(outra.Arquivo(c.caminho), outra.Arquivo("guardado"));
            }
            std::filesystem::create_directories(outra.Arquivo(c.caminho));
        };
        // Runs when the request has arrived, which is after the entry and the backup line were
        // written and before the outcome is. Breaking the journal here hits the outcome alone.
        servidor.Responde([&](const ServidorRoteiro::Requisicao&) {
            if (c.duranteAChamada) {
                quebra();
            }
            return ServidorRoteiro::Xml(Resposta("-5", "fora"));
        });
        if (!c.duranteAChamada) {
            quebra();
        }
        try {
            EnviaDigital(d, {"42", 3, false, "0042", "Ana"}, payload);
        } catch (const std::exception&) {
            // An exception is accepted when nothing was sent. Once the command went out, failing
            // to note the outcome must not surface as an error, or the operator would take a
            // delivered read for a failed one.
            EXPECT_FALSE(c.enviada);
        }
        std::filesystem::remove(outra.Arquivo(c.caminho));
        if (outra.Existe("guardado")) {
            std::filesystem::rename(outra.Arquivo("guardado"), outra.Arquivo(c.caminho));
        }
        EXPECT_EQ(EnviosRDig(servidor).size(), c.enviada ? 1u : 0u);
        const EstadoEnvios estado = LeEstadoEnvios(outra.Caminho());
        EXPECT_TRUE(estado.semRegistro.empty());
        // Turned into a std::string because comparing two char pointers would compare addresses,
        // not texts.
        if (std::string(c.nome) == "journal entry before the call") {
            // Nothing was written: the dialog shows the error, and the operator reads the finger again.
            EXPECT_FALSE(outra.Existe("bkpdig/42_3.dig"));
            EXPECT_TRUE(estado.pendentes.empty());
            continue;
        }
        // The finger must be in exactly one of the two lists. With the backup line broken it is in
        // semBackup, since its entry was already written; with the outcome broken it is pending
        // with its payload.
        ASSERT_EQ(estado.pendentes.size() + estado.semBackup.size(), 1u);
        EXPECT_EQ(estado.pendentes.size(), c.reenviavel ? 1u : 0u);
        if (c.reenviavel) {
            EXPECT_EQ(estado.pendentes[0].payload, payload);
            // The server did answer -5, but that entry could not be written, so the attempt counts
            // as one without an outcome.
            EXPECT_FALSE(estado.pendentes[0].terminou);
        }
    }
}

// A listing can be old by the time its item is resent. ReenviaPendencia has to look at the journal
// again and answer Superado when the finger has a newer attempt, whether that one failed or was
// accepted.
TEST_F(Envio, AResendGoesOnlyWhileItsItemIsTheLatestAttempt)
{
    // The two reads differ in template and in panic flag, so the later checks can tell which of
    // them was sent and which stayed pending.
    const std::string antigo = MontaPayloadRDig("A1", 3, "42", true);
    const std::string novo = MontaPayloadRDig("B2", 3, "42", false);
    const struct
    {
        const char* nome;
        const char* retornoNovo; // the newer attempt's outcome; empty: the newer read's line was cut off
    } casos[] = {
        {"a newer attempt that failed", "-5"},
        {"a later 100", "100"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        PastaTemporaria outra;
        outra.Grava("SISTEMA.INI", "[WEBSKRV]\r\nurl=" + servidor.Url("/ws") + "\r\n");
        TdmDados d;
        d.DataModuleCreate(outra.Caminho());
        EXPECT_EQ(EnviaDigital(d, {"42", 3, true, "0042", "Ana"}, antigo).retorno, -1);
        const EstadoEnvios listado = LeEstadoEnvios(outra.Caminho());
        ASSERT_EQ(listado.pendentes.size(), 1u);

        // Another sender enrols the finger again between the listing and the resend.
        servidor.Enfileira(ServidorRoteiro::Xml(Resposta(c.retornoNovo, "")));
        EXPECT_EQ(EnviaDigital(d, {"42", 3, false, "0042", "Ana"}, novo).retorno, std::stoi(c.retornoNovo));
        // Taken as a baseline because the server is shared by the cases and already holds earlier
        // sends.
        const std::size_t antes = EnviosRDig(servidor).size();
        EXPECT_EQ(ReenviaPendencia(d, listado.pendentes[0]).situacao, ResultadoEnvio::Situacao::Superado);
        // The newer read is the last that went out: the older one was not sent after it.
        EXPECT_EQ(EnviosRDig(servidor).size(), antes);
        EXPECT_EQ(EnviosRDig(servidor).back(), novo);
        const EstadoEnvios depois = LeEstadoEnvios(outra.Caminho());
        if (std::string(c.retornoNovo) == "100") {
            EXPECT_TRUE(depois.pendentes.empty());
        } else {
            // After a failed newer attempt the finger stays pending with the newer read, normal
            // and not panic; nothing of the older one is left to send.
            ASSERT_EQ(depois.pendentes.size(), 1u);
            EXPECT_EQ(depois.pendentes[0].payload, novo);
            EXPECT_FALSE(depois.pendentes[0].destino.panico);
        }
    }
}

TEST_F(Envio, ARefusedFingerDoesNotGrowItsFilesAndTheJournalIsCompactedPastItsLimit)
{
    const std::string payload = MontaPayloadRDig(std::string(768, 'C'), 3, "42", false);
    servidor.Responde(
        [](const ServidorRoteiro::Requisicao&) { return ServidorRoteiro::Xml(Resposta("7", "recusada")); });
    ASSERT_EQ(EnviaDigital(dados, {"42", 3, false, "0042", "Ana"}, payload).retorno, 7);
    const std::string backup = pasta.Le("bkpdig/42_3.dig");
    // Refused items may still be resent by hand. Twenty resends after the first send make the 21
    // attempts expected further down, while the backup file must stay byte for byte the same.
    for (int i = 0; i < 20; ++i) {
        const EstadoEnvios e = LeEstadoEnvios(pasta.Caminho());
        ASSERT_EQ(e.pendentes.size(), 1u);
        EXPECT_TRUE(e.pendentes[0].Recusada(dados.Temporarios()));
        ASSERT_EQ(ReenviaPendencia(dados, e.pendentes[0]).retorno, 7);
    }
    EXPECT_EQ(pasta.Le("bkpdig/42_3.dig"), backup);

    // A journal grown past its limit (as a station that resent for months) is compacted by the next sender.
    std::string grande = pasta.Le("bkpdig/envios.txt");
    // Adds pairs of an attempt and its -1 outcome behind the current journal until the text passes
    // kLimiteDiario. They belong to finger 1 of person 9, for whom no backup line exists.
    for (int i = 0; grande.size() <= kLimiteDiario; ++i) {
        grande += "E\tvelha" + std::to_string(i) + "\t9\t1\tN\t01/01/2020 00:00:00,000\t0\t1\tVelho\r\nR\tvelha" +
                  std::to_string(i) + "\t-1\t\r\n";
    }
    // The old entries are the older ones.
    pasta.Grava("bkpdig/envios.txt",
                grande.substr(pasta.Le("bkpdig/envios.txt").size()) + pasta.Le("bkpdig/envios.txt"));
    const EstadoEnvios antes = LeEstadoEnvios(pasta.Caminho());
    ASSERT_EQ(antes.pendentes.size(), 1u);
    EXPECT_EQ(antes.pendentes[0].tentativas, 21);
    ASSERT_EQ(antes.semBackup.size(), 1u); // person 9's finger: never written
    // This one resend has to do two things: compact the oversized journal and record its own
    // attempt.
    ASSERT_EQ(ReenviaPendencia(dados, antes.pendentes[0]).retorno, 7);
    EXPECT_LT(pasta.Le("bkpdig/envios.txt").size(), 4096u);
    // What compaction takes out is moved to the history file, not dropped; the journal itself
    // shrinks to under 4096 bytes.
    EXPECT_GT(pasta.Le("bkpdig/envios-historico.txt").size(), kLimiteDiario / 2);
    const EstadoEnvios depois = LeEstadoEnvios(pasta.Caminho());
    ASSERT_EQ(depois.pendentes.size(), 1u);
    // 21 from before plus the resend. The count must outlive the entries it was made from, and so
    // must the count for person 9 checked below.
    EXPECT_EQ(depois.pendentes[0].tentativas, 22);
    EXPECT_EQ(depois.pendentes[0].ultimoRetorno, 7);
    EXPECT_EQ(depois.pendentes[0].ultimaMensagem, "recusada");
    EXPECT_EQ(depois.pendentes[0].payload, payload);
    ASSERT_EQ(depois.semBackup.size(), 1u);
    EXPECT_EQ(depois.semBackup[0].tentativas, antes.semBackup[0].tentativas);
    EXPECT_TRUE(depois.semRegistro.empty());
}

TEST_F(Envio, TheGuardComparesWithWhatTheServerHoldsAndWhatIsPending)
{
    // Finger 1 delivered as X, then read again as Y and not delivered: both must stop X and Y under another number.
    const std::string x(768, 'A');
    const std::string y(768, 'B');
    servidor.Enfileira(ServidorRoteiro::Xml(Resposta("100", "ok")));
    // The one queued reply goes to X, so X is settled with 100. The next send finds no reply and Y
    // stays pending with -1.
    ASSERT_EQ(EnviaDigital(dados, {"42", 1, false, "0042", "Ana"}, MontaPayloadRDig(x, 1, "42", false)).retorno, 100);
    ASSERT_EQ(EnviaDigital(dados, {"42", 1, false, "0042", "Ana"}, MontaPayloadRDig(y, 1, "42", false)).retorno, -1);
    // Finger 2: enrolled before the journal existed.
    GravaBackup(pasta.Caminho(), "42", 2, MontaPayloadRDig(std::string(768, 'D'), 2, "42", true));

    std::vector<std::string> avisos;
    // Asks for what finger 3 of person 42 has to be compared with, so the person's other fingers
    // come back, from delivered, pending and unrecorded reads alike.
    const auto lidas =
        DigitaisParaComparar(pasta.Caminho(), "42", 3, [&](const std::string& m) { avisos.push_back(m); });
    std::vector<std::pair<int, unsigned char>> vistas;
    for (const DigitalGuardada& g : lidas) {
        // The first byte is enough to tell the templates apart: the text is hexadecimal, so a run
        // of A gives 0xAA, B gives 0xBB and D gives 0xDD.
        vistas.emplace_back(g.dedo, g.modelo[0]);
    }
    EXPECT_EQ(vistas, (std::vector<std::pair<int, unsigned char>>{{1, 0xAA}, {1, 0xBB}, {2, 0xDD}}));
    EXPECT_TRUE(avisos.empty());
    // The finger being enrolled is not compared with itself.
    for (const DigitalGuardada& g : DigitaisParaComparar(pasta.Caminho(), "42", 1, [](const std::string&) {})) {
        EXPECT_NE(g.dedo, 1);
    }
}

// Both locks held past the wait by other programs (a sender, and a compaction stopped in the middle): the new read is
// still kept pending, its backup line and journal entries written, and nothing is sent.
TEST_F(Envio, AReadIsNeverLostBecauseTheJournalIsBusy)
{
    std::vector<std::FILE*> outros;
    for (const char* trava : {"bkpdig/envios.trava", "bkpdig/envios-diario.trava"}) {
        std::filesystem::create_directories(pasta.Arquivo("bkpdig"));
        apoio::DefinePapelDoOutro(std::string("segura:") + pasta.Arquivo(trava));
        // Starts this same test program again in the role just set, to hold the lock from another
        // process. The quotes keep a path with spaces in one piece for the shell.
        outros.push_back(popen(("\"" + apoio::EstePrograma() + "\"").c_str(), "w"));
        // Cleared as soon as the child has been started, so that the role does not stay set in
        // this process.
        apoio::DefinePapelDoOutro("");
        ASSERT_NE(outros.back(), nullptr);
    }
    // Held once the lock's own test fails from here.
    for (const char* trava : {"bkpdig/envios.trava", "bkpdig/envios-diario.trava"}) {
        // Polls for up to 5 s (500 times 10 ms) until taking the lock fails, which shows that the
        // child has it. What Tenta returns is a temporary that ends with the condition, before the
        // sleep, so a lock taken by the probe is not kept from the child.
        for (int i = 0; i < 500 && Trava::Tenta(pasta.Arquivo(trava), std::chrono::milliseconds(0)); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    const std::string payload = MontaPayloadRDig(std::string(768, 'D'), 5, "42", false);
    const ResultadoEnvio r =
        EnviaDigital(dados, {"42", 5, false, "0042", "Ana"}, payload, std::chrono::milliseconds(300));
    for (std::FILE* f : outros) {
        // Closes the child's input and waits for it to end. This comes before the checks, so that
        // a failed ASSERT leaves no process holding a lock, and the state is read with the locks
        // free.
        EXPECT_EQ(pclose(f), 0);
    }
    // Ocupado is a result, not an exception: the read is recorded and pending, but no connection
    // was made.
    EXPECT_EQ(r.situacao, ResultadoEnvio::Situacao::Ocupado);
    EXPECT_EQ(servidor.ContaConexoes(), 0u);
    const EstadoEnvios e = LeEstadoEnvios(pasta.Caminho());
    ASSERT_EQ(e.pendentes.size(), 1u);
    EXPECT_EQ(e.pendentes[0].payload, payload);
}

// Each new attempt records its time twice: the local one the operator sees, and the same instant in UTC, which the
// time zone and daylight saving do not move.
TEST_F(Envio, EachAttemptRecordsItsTimeInUtcBesideTheLocalOne)
{
    const char* antes = std::getenv("TZ");
    // Copied at once because setenv may invalidate the pointer getenv returned. From here on,
    // antes serves just to tell whether TZ was set at all.
    const std::string tzAntes = antes ? antes : "";
    struct Caso
    {
        const char* tz;
        int minutos; // local minus UTC
    };
    // A zone behind UTC, UTC itself and one ahead with a half-hour offset; the last would expose
    // an offset rounded to whole hours.
    for (const Caso& c : {Caso{"America/Sao_Paulo", -180}, Caso{"UTC", 0}, Caso{"Asia/Kolkata", 330}}) {
        SCOPED_TRACE(c.tz);
        ::setenv("TZ", c.tz, 1);
        ::tzset();
        PastaTemporaria outra;
        outra.Grava("SISTEMA.INI", "[WEBSKRV]\r\nurl=" + servidor.Url("/ws") + "\r\n");
        TdmDados d;
        d.DataModuleCreate(outra.Caminho());
        EnviaDigital(d, {"42", 5, false, "0042", "Ana"}, MontaPayloadRDig(std::string(768, 'E'), 5, "42", false));
        // The first line of a fresh journal is the entry written before the call, cut here at its
        // CR. The send itself gets no answer, which does not matter for the times.
        const std::string linha = outra.Le("bkpdig/envios.txt").substr(0, outra.Le("bkpdig/envios.txt").find('\r'));
        const auto e = diario::LeEntrada(linha);
        ASSERT_TRUE(e);
        const auto* envio = std::get_if<diario::Envio>(&*e);
        ASSERT_NE(envio, nullptr);
        std::tm local{};
        std::tm utc{};
        int msLocal = 0;
        int msUtc = 0;
        // Day first, then month and year, with a comma before the milliseconds. The count of 7
        // makes sure that every part was read.
        ASSERT_EQ(std::sscanf(envio->quando.c_str(), "%d/%d/%d %d:%d:%d,%d", &local.tm_mday, &local.tm_mon,
                              &local.tm_year, &local.tm_hour, &local.tm_min, &local.tm_sec, &msLocal),
                  7)
            << envio->quando;
        ASSERT_EQ(std::sscanf(envio->utc.c_str(), "%d-%d-%dT%d:%d:%d.%dZ", &utc.tm_year, &utc.tm_mon, &utc.tm_mday,
                              &utc.tm_hour, &utc.tm_min, &utc.tm_sec, &msUtc),
                  7)
            << envio->utc;
        // The form is yyyy-mm-ddThh:mm:ss.mmmZ: 10 + 1 + 8 + 1 + 3 + 1 = 24 characters. The length
        // is checked apart because sscanf's count does not tell whether the closing Z was there.
        EXPECT_EQ(envio->utc.size(), 24u) << envio->utc;
        // struct tm counts years from 1900 and months from 0, so March 2026 becomes 126 and 2.
        for (std::tm* t : {&local, &utc}) {
            t->tm_year -= 1900;
            t->tm_mon -= 1;
        }
        // Equal milliseconds show that both texts come from one reading of the clock, not from two
        // taken moments apart.
        EXPECT_EQ(msLocal, msUtc);
        // timegm reads both as if they were UTC, so the difference is the zone's offset: 14:07
        // local beside 17:07 UTC gives -10800 s, or -180 minutes. Going through full dates keeps
        // this right when the two fall on different days.
        EXPECT_EQ((::timegm(&local) - ::timegm(&utc)) / 60, c.minutos) << envio->quando << " " << envio->utc;
        // The backup line keeps its local stamp, as the journal's entry names it.
        EXPECT_EQ(outra.Le("bkpdig/42_5.dig").rfind(envio->carimbo + " - ", 0), 0u);
    }
    // A variable that was not set is removed instead of set to an empty text, since an empty TZ
    // means UTC and not the system's own zone.
    if (antes) {
        ::setenv("TZ", tzAntes.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}
