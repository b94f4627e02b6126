/*
 * Checks the enrolment report against journals, histories and backup lines written by hand into a
 * temporary folder. A Tentativa is turned by Linhas into journal text and by Payload into the
 * content of a backup line; the MD5 of that payload in the entry ties the two together. The files
 * must be on disk before RelatorioCadastros::Le reads them, and the rows it yields then go through
 * Linhas of the report, Totaliza and CsvRelatorio. Several tests also compact the journal or
 * compare the report with LeEstadoEnvios, since both have to agree on what is still pending.
 */
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "Cadastro.h"
#include "DiarioEnvios.h"
#include "Envelope.h"
#include "PastaTemporaria.h"
#include "Pendencias.h"
#include "RelatorioCadastros.h"
#include "Texto.h"

namespace {

// The literals here are UTF-8, while the journal and the report's strings hold Windows-1252, so an
// expected text with accents has to be converted before it is compared.
std::string Cp(const char* utf8)
{
    return texto::Utf8ParaCp1252(utf8);
}

// Journal lines of different ages must be readable: missing trailing fields become empty or 0,
// values out of range become 0, and extra fields at the end are ignored.
TEST(DiarioEnvios, EntradasAntigasENovas)
{
    struct Caso
    {
        const char* nome;
        std::string linha;
        const char* operador;
        int qualidade;
        const char* estacao;
        const char* quando;
        const char* tambemId;
        int tambemDedo;
        const char* tambemMatricula;
    };
    // An old line stops after the name, at nine fields. In the new one the two characters "\t"
    // inside the operator are an escape and read back as a real tab. In the third, quality 101
    // reads as 0, and finger 11 discards the whole second person, so tambemId is expected empty
    // although the line says "x". In the last, "futuro" and "mais" follow the known fields and
    // change nothing.
    const std::vector<Caso> casos = {
        {"antiga", "E\tr1\t12\t3\tN\t05/03/2026 14:07:09,123\tabc\t0012\tAna", "", 0, "", "", "", 0, ""},
        {"nova",
         "E\tr1\t12\t3\tN\t05/03/2026 14:07:09,123\tabc\t0012\tAna\tana\\tx\t87\tBALCAO-2\t06/03/2026 "
         "08:00:00,000\t40\t7\t0040\tBeto",
         "ana\tx", 87, "BALCAO-2", "06/03/2026 08:00:00,000", "40", 7, "0040"},
        {"qualidade e dedo ilegiveis", "E\tr1\t12\t3\tN\tc\tabc\t0012\tAna\tana\t101\tB\t\tx\t11\t\t", "ana", 0, "B",
         "", "", 0, ""},
        {"campos de versao futura", "E\tr1\t12\t3\tN\tc\tabc\t0012\tAna\tana\t90\tB\tq\t\t\t\t\tfuturo\tmais", "ana",
         90, "B", "q", "", 0, ""},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const auto entrada = diario::LeEntrada(c.linha);
        ASSERT_TRUE(entrada);
        // An entry is either a send or an outcome; get_if gives null if the line was taken for the
        // other kind.
        const auto* e = std::get_if<diario::Envio>(&*entrada);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->nome, "Ana");
        EXPECT_EQ(e->operador, c.operador);
        EXPECT_EQ(e->qualidade, c.qualidade);
        EXPECT_EQ(e->estacao, c.estacao);
        EXPECT_EQ(e->quando, c.quando);
        EXPECT_EQ(e->tambemIdPessoa, c.tambemId);
        EXPECT_EQ(e->tambemDedo, c.tambemDedo);
        EXPECT_EQ(e->tambemMatricula, c.tambemMatricula);
        // What is written reads back the same.
        const auto outra = diario::LeEntrada(diario::Formata(*e));
        ASSERT_TRUE(outra);
        // The second writing is compared with the first, not with c.linha: a quality read as 0 or
        // a field of a future version need not come back as it was.
        EXPECT_EQ(diario::Formata(*outra), diario::Formata(*e));
    }
}

// One attempt of the fixture: written as a new entry, or in the shape written before operator and quality existed.
struct Tentativa
{
    // Also the tail of the payload's data, so attempts with different references have different
    // payloads and MD5 sums even for the same finger.
    const char* ref;
    const char* id;
    int dedo;
    bool panico;
    // Written as "dd/mm/yyyy hh:mm:ss,mmm". It serves as the entry's carimbo, as its quando in new
    // entries, and as the prefix of the backup line.
    const char* quando;
    const char* operador; // nullptr: an old entry
    int qualidade;
    // In the expectations 100 is a delivery, 7 a refusal that shows the message, and -1 an attempt
    // still to be sent, like 0.
    int retorno; // 0: no outcome written
    const char* mensagem = "";
    // Id of another person who already has the same fingerprint, or nullptr for none.
    const char* tambemDe = nullptr;
};

// Used both for the MD5 in the journal entry and for the text of the backup line. The two must
// come from the same call with the same values, or the report could not match an entry to its
// backup.
std::string Payload(const Tentativa& t)
{
    return MontaPayloadRDig(std::string("AB") + t.ref, t.dedo, t.id, t.panico);
}

// Writes one attempt as journal lines: the entry and, unless retorno is 0, its outcome, each ended
// by CRLF. Leaving out the outcome stands for a send whose answer was never recorded.
std::string Linhas(const Tentativa& t)
{
    diario::Envio e;
    e.referencia = t.ref;
    e.idPessoa = t.id;
    e.dedo = t.dedo;
    e.panico = t.panico;
    e.carimbo = t.quando;
    e.resumo = Md5Hex(Payload(t));
    e.matricula = std::string("00") + t.id;
    // Person 3 gets a name with quotes and a semicolon, the characters that force quoting in the
    // CSV. The id is wrapped in std::string because comparing two char pointers would compare
    // addresses.
    e.nome = Cp(std::string(t.id) == "3" ? "José \"Zé\"; Araújo" : "Conceição Lima");
    // Formatted while operator, quality and station are still unset, which gives the old entry; it
    // is replaced below when the attempt has an operator.
    std::string r = diario::Formata(e);
    if (t.operador) {
        e.operador = t.operador;
        e.qualidade = t.qualidade;
        e.estacao = "BALCAO";
        e.quando = t.quando;
        if (t.tambemDe) {
            e.tambemIdPessoa = t.tambemDe;
            // Finger 2 is the one person 1 delivered in a1, so a6 of person 5 points back to a
            // real attempt of the fixture.
            e.tambemDedo = 2;
            e.tambemMatricula = std::string("00") + t.tambemDe;
            e.tambemNome = "Outra";
        }
        r = diario::Formata(e);
    }
    r += "\r\n";
    if (t.retorno != 0) {
        r += diario::Formata(diario::Retorno{t.ref, t.retorno, Cp(t.mensagem)}) + "\r\n";
    }
    return r;
}

// Three days of attempts split between history and journal. gtest builds a new object for each
// test, so each one gets its own folder.
class Relatorio : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::vector<Tentativa> historico = {
            {"a1", "1", 2, false, "10/03/2026 08:15:00,100", "ana", 91, 100},
            {"a2", "2", 1, true, "10/03/2026 09:00:00,000", nullptr, 0, 100},
            {"a3", "3", 5, false, "11/03/2026 10:00:00,000", "bruno", 84, -1},
        };
        // Three history entries and eight journal entries make eleven, but a3 is in both, hence
        // the ten attempts expected below. a0 falls on midnight of the 13th, just outside the
        // period that ends on the 12th, while a9 at 23:59:59 is just inside.
        const std::vector<Tentativa> diario = {
            // Left in both files by a compaction cut short.
            {"a3", "3", 5, false, "11/03/2026 10:00:00,000", "bruno", 84, -1},
            {"a4", "3", 5, false, "11/03/2026 10:05:00,000", "ana", 84, 100},
            {"a5", "4", 7, false, "11/03/2026 11:00:00,000", "bruno", 95, 7, "Funcionário inativo"},
            {"a6", "5", 1, false, "11/03/2026 12:00:00,000", "bruno", 90, 100, "", "1"},
            {"a7", "6", 3, false, "12/03/2026 07:59:59,999", "ana", 88, 0},
            {"a8", "7", 4, false, "12/03/2026 08:30:00,000", "ana", 93, -1},
            {"a9", "1", 3, true, "12/03/2026 23:59:59,000", "bruno", 99, 100},
            {"a0", "8", 1, false, "13/03/2026 00:00:00,000", "ana", 99, 100},
        };
        std::string h, d;
        for (const Tentativa& t : historico) {
            h += Linhas(t);
        }
        for (const Tentativa& t : diario) {
            d += Linhas(t);
        }
        std::filesystem::create_directories(pasta.Arquivo("bkpdig"));
        pasta.Grava("bkpdig/envios-historico.txt", h);
        // The journal ends in an entry cut off in the middle, without a line end, as an
        // interrupted write would leave it. It must not show up as an attempt.
        pasta.Grava("bkpdig/envios.txt", d + "E\tcortada\t9\t1\tN\t12/03/2026");
        // The pending finger 6/3 has its backup line; 7/4 lost its own.
        pasta.Grava("bkpdig/6_3.dig", std::string(diario[4].quando) + " - " + Payload(diario[4]) + "\r\n");
    }

    PastaTemporaria pasta;
};

TEST_F(Relatorio, LinhasETotaisDeTresDiasEDoisOperadores)
{
    const RelatorioCadastros r = RelatorioCadastros::Le(pasta.Caminho());
    ASSERT_EQ(r.Tentativas().size(), 10u);

    // Joins a row's cells with "|" in UTF-8 so that a whole row is compared at once. Inside the
    // lambda texto:: still means the namespace, because a name before :: is not looked up among
    // variables.
    const auto texto = [](const CadastroRelatado& c) {
        std::string s;
        for (std::size_t i = 0; i < ColunasRelatorio().size(); ++i) {
            s += (i ? "|" : "") + texto::Cp1252ParaUtf8(CelulaRelatorio(c, i));
        }
        return s;
    };
    struct Periodo
    {
        const char* nome;
        Dia de, ate;
        // When true, a finger gives one row, its latest attempt in the period: on the 11th a3
        // disappears and a4 stays, still numbered attempt 2.
        bool porDedo;
        std::vector<std::string> linhas;
        TotaisRelatorio totais;
    };
    const std::string ze = "José \"Zé\"; Araújo";
    // The totals read people, fingers, panic fingers, pending. Over three days people 1 to 7 have
    // eight fingers, since person 1 has fingers 2 and 3. Two are panic fingers, 2/1 and 1/3. Three
    // count as pending: 4/7 refused, 6/3 waiting and 7/4 without backup. Finger 3/5 does not,
    // because a4 delivered it after a3 failed.
    const std::vector<Periodo> periodos = {
        {"tres dias, por tentativa",
         {2026, 3, 10},
         {2026, 3, 12},
         false,
         {
             "10/03/2026 08:15:00|ana|001|Conceição Lima|2|Normal|91|1|Enviada",
             "10/03/2026 09:00:00||002|Conceição Lima|1|Pânico||1|Enviada",
             "11/03/2026 10:00:00|bruno|003|" + ze +
                 "|5|Normal|84|1|Não enviada; enviada pela tentativa de 11/03/2026 10:05:00",
             "11/03/2026 10:05:00|ana|003|" + ze + "|5|Normal|84|2|Enviada",
             "11/03/2026 11:00:00|bruno|004|Conceição Lima|7|Normal|95|1|Recusada: Funcionário inativo",
             "11/03/2026 12:00:00|bruno|005|Conceição Lima|1|Normal|90|1|Enviada (digital também de 001)",
             "12/03/2026 07:59:59|ana|006|Conceição Lima|3|Normal|88|1|Pendente",
             "12/03/2026 08:30:00|ana|007|Conceição Lima|4|Normal|93|1|Sem backup",
             "12/03/2026 23:59:59|bruno|001|Conceição Lima|3|Pânico|99|1|Enviada",
         },
         {7, 8, 2, 3}},
        {"um dia, por dedo",
         {2026, 3, 11},
         {2026, 3, 11},
         true,
         {
             "11/03/2026 10:05:00|ana|003|" + ze + "|5|Normal|84|2|Enviada",
             "11/03/2026 11:00:00|bruno|004|Conceição Lima|7|Normal|95|1|Recusada: Funcionário inativo",
             "11/03/2026 12:00:00|bruno|005|Conceição Lima|1|Normal|90|1|Enviada (digital também de 001)",
         },
         {3, 3, 0, 1}},
        {"um dia sem cadastros", {2026, 3, 9}, {2026, 3, 9}, true, {}, {0, 0, 0, 0}},
    };
    for (const Periodo& p : periodos) {
        SCOPED_TRACE(p.nome);
        const auto linhas = r.Linhas(p.de, p.ate, p.porDedo);
        std::vector<std::string> obtidas;
        for (const CadastroRelatado* c : linhas) {
            obtidas.push_back(texto(*c));
        }
        EXPECT_EQ(obtidas, p.linhas);
        const TotaisRelatorio t = Totaliza(linhas);
        EXPECT_EQ(t.pessoas, p.totais.pessoas);
        EXPECT_EQ(t.dedos, p.totais.dedos);
        EXPECT_EQ(t.dedosPanico, p.totais.dedosPanico);
        EXPECT_EQ(t.pendentes, p.totais.pendentes);
        // The totals are the same per attempt and per finger.
        const TotaisRelatorio outra = Totaliza(r.Linhas(p.de, p.ate, !p.porDedo));
        EXPECT_EQ(outra.dedos, t.dedos);
        EXPECT_EQ(outra.pendentes, t.pendentes);
    }
}

TEST_F(Relatorio, CsvParaPlanilha)
{
    const RelatorioCadastros r = RelatorioCadastros::Le(pasta.Caminho());
    const std::string csv = CsvRelatorio(r.Linhas({2026, 3, 11}, {2026, 3, 11}, false));
    // The byte order mark comes first so that a spreadsheet reads the file as UTF-8. A field
    // holding a semicolon or a quote is wrapped in quotes and its inner quotes are doubled, which
    // applies to the name and to the first situation.
    EXPECT_EQ(csv, "\xEF\xBB\xBF"
                   "Data e hora;Operador;Matrícula;Nome;Dedo;Tipo;Qualidade;Tentativas;Situação\r\n"
                   "11/03/2026 10:00:00;bruno;003;\"José \"\"Zé\"\"; Araújo\";5;Normal;84;1;"
                   "\"Não enviada; enviada pela tentativa de 11/03/2026 10:05:00\"\r\n"
                   "11/03/2026 10:05:00;ana;003;\"José \"\"Zé\"\"; Araújo\";5;Normal;84;2;Enviada\r\n"
                   "11/03/2026 11:00:00;bruno;004;Conceição Lima;7;Normal;95;1;Recusada: Funcionário inativo\r\n"
                   "11/03/2026 12:00:00;bruno;005;Conceição Lima;1;Normal;90;1;Enviada (digital também de 001)\r\n");

    // Text from outside that a spreadsheet would run as a formula stays text.
    CadastroRelatado c;
    // The same instant as dataHora in digits: year, month, day, hour, minute, second and
    // milliseconds.
    c.quando = 20260311100000000;
    c.dataHora = "11/03/2026 10:00:00";
    c.nome = "=HYPERLINK(\"http://x\";\"y\")";
    c.operador = "@soma";
    c.matricula = "-1";
    c.dedo = 1;
    c.situacao = SituacaoCadastro::Enviada;
    // CsvRelatorio({}) is just the mark and the header, so cutting off its length leaves the data
    // row. An apostrophe goes before a cell starting with "=", "@" or "-", so even the number -1
    // is kept as text. Quality 0 gives an empty cell.
    EXPECT_EQ(CsvRelatorio({&c}).substr(CsvRelatorio({}).size()),
              "11/03/2026 10:00:00;'@soma;'-1;\"'=HYPERLINK(\"\"http://x\"\";\"\"y\"\")\";1;Normal;;0;Enviada\r\n");
    // So does one behind a leading tab or carriage return; inside a text they are left alone.
    c.operador = "\t=1+1";
    c.matricula = "\r@x";
    c.nome = "Ana\tMaria";
    // The message begins with a tab and "+", but its cell begins with "Recusada: ", so no
    // apostrophe is added. The carriage return in the registration forces quotes around that
    // field, while a tab alone does not.
    c.situacao = SituacaoCadastro::Recusada;
    c.mensagem = "\t+cmd";
    EXPECT_EQ(CsvRelatorio({&c}).substr(CsvRelatorio({}).size()),
              "11/03/2026 10:00:00;'\t=1+1;\"'\r@x\";Ana\tMaria;1;Normal;;0;Recusada: \t+cmd\r\n");
}

// Pending fingers with and without their backup lines, before and after a compaction moves their earlier attempts
// to the history and leaves summaries and file sizes in the journal: each attempt keeps its situation.
TEST(RelatorioPendentes, SemBackupAntesEDepoisDaCompactacao)
{
    const std::vector<Tentativa> tentativas = {
        {"p1", "1", 1, false, "10/03/2026 08:00:00,000", "ana", 90, -1},
        {"p2", "1", 1, false, "10/03/2026 08:01:00,000", "ana", 90, -1}, // its line lost: p1's is resent
        {"q1", "2", 1, false, "10/03/2026 08:02:00,000", "ana", 90, -1},
        {"q2", "2", 1, false, "10/03/2026 08:03:00,000", "ana", 90, -1}, // no file at all
        {"r1", "3", 2, false, "10/03/2026 08:04:00,000", "ana", 90, 100},
        {"r2", "3", 2, false, "10/03/2026 08:05:00,000", "ana", 90, 0}, // delivered before, lost now
        {"s1", "4", 1, false, "10/03/2026 08:06:00,000", "ana", 90, -1},
        {"s2", "4", 1, false, "10/03/2026 08:07:00,000", "ana", 90, 100}, // lost, but delivered since
        {"t1", "5", 3, false, "10/03/2026 08:08:00,000", "ana", 90, 7, "Inativo"},
    };
    // The attempts whose backup line is on disk, at most one for each finger; the others count as
    // lost.
    const char* const comLinha[] = {"p1", "r1", "t1"};
    // With nothing left to resend, only the finger's latest attempt reads "Sem backup", as q2 does
    // while q1 stays "Pendente". For person 1 the older line of p1 is enough to keep both pending.
    // For person 3 the line on file belongs to r1, already delivered, so it does not help r2. For
    // person 4 the delivery of s2 settles s1, whether or not a line exists.
    const std::vector<std::string> esperadas = {"p1 Pendente",
                                                "p2 Pendente",
                                                "q1 Pendente",
                                                "q2 Sem backup",
                                                "r1 Enviada",
                                                "r2 Sem backup",
                                                Cp("s1 Não enviada; enviada pela tentativa de 10/03/2026 08:07:00"),
                                                "s2 Enviada",
                                                "t1 Recusada: Inativo"};
    // The same expectations hold for both rounds, because compaction may move entries but must not
    // change what the report says about them.
    for (const bool compacta : {false, true}) {
        SCOPED_TRACE(compacta ? "compactado" : "inteiro");
        PastaTemporaria pasta;
        std::filesystem::create_directories(pasta.Arquivo("bkpdig"));
        std::string d;
        for (const Tentativa& t : tentativas) {
            d += Linhas(t);
            for (const char* ref : comLinha) {
                if (std::string(ref) == t.ref) {
                    const std::string arquivo = "bkpdig/" + std::string(t.id) + "_" + std::to_string(t.dedo) + ".dig";
                    pasta.Grava(arquivo, std::string(t.quando) + " - " + Payload(t) + "\r\n");
                }
            }
        }
        pasta.Grava("bkpdig/envios.txt", d);
        if (compacta) {
            ASSERT_TRUE(CompactaDiario(pasta.Caminho()));
            ASSERT_TRUE(pasta.Existe("bkpdig/envios-historico.txt"));
        }
        const RelatorioCadastros relatorio = RelatorioCadastros::Le(pasta.Caminho());
        std::vector<std::string> obtidas;
        for (const CadastroRelatado& c : relatorio.Tentativas()) {
            // The registration is "00" plus the id, so cutting two characters leaves the person:
            // "001" becomes "1".
            obtidas.push_back(c.matricula.substr(2) + " " + c.Situacao());
        }
        std::vector<std::string> comReferencia;
        for (std::size_t i = 0; i < esperadas.size(); ++i) {
            // The report does not give back the journal reference, so the two letters of "p1
            // Pendente" are swapped for the person's id, giving "1 Pendente". The order of the
            // rows then tells the attempts of one person apart.
            comReferencia.push_back(std::string(tentativas[i].id) + esperadas[i].substr(2));
        }
        EXPECT_EQ(obtidas, comReferencia);
    }
}

// Attempts that found no server, delivered later by a resend (a journal entry of its own naming the read's line) or a
// new read: none stays "Pendente", each says which attempt delivered its finger; the totals and the pending sends
// agree that nothing is left.
TEST(RelatorioPendentes, EntreguesPorTentativaPosterior)
{
    struct Caso
    {
        const char* nome;
        std::vector<Tentativa> tentativas; // of person 1, finger 2
        std::vector<std::string> situacoes;
        std::size_t pendentes;
    };
    // Fixes person 1, finger 2, so the attempts of a case differ in time, outcome and message
    // alone.
    const auto t = [](const char* ref, const char* quando, int retorno, const char* mensagem = "") {
        return Tentativa{ref, "1", 2, false, quando, "ana", 90, retorno, mensagem};
    };
    const std::string depois = "Não enviada; enviada pela tentativa de ";
    // An undelivered attempt names the first delivery after it, not the last: in the fourth case a
    // points to b at 08:01 and c to d at 08:03, while e has none after it and stays pending. A
    // refusal got an answer, so it remains "Recusada" even when a later attempt delivers the
    // finger.
    const std::vector<Caso> casos = {
        {"sem servidor, depois reenviada",
         {t("a", "10/03/2026 08:00:00,000", -1), t("b", "10/03/2026 09:30:00,000", 100)},
         {depois + "10/03/2026 09:30:00", "Enviada"},
         0},
        {"sem resposta escrita e sem servidor, depois enviada",
         {t("a", "10/03/2026 08:00:00,000", 0), t("b", "10/03/2026 08:01:00,000", -1),
          t("c", "11/03/2026 07:00:00,000", 100)},
         {depois + "11/03/2026 07:00:00", depois + "11/03/2026 07:00:00", "Enviada"},
         0},
        {"uma recusa no meio continua recusada",
         {t("a", "10/03/2026 08:00:00,000", -1), t("b", "10/03/2026 08:01:00,000", 7, "Inativo"),
          t("c", "10/03/2026 08:02:00,000", 100)},
         {depois + "10/03/2026 08:02:00", "Recusada: Inativo", "Enviada"},
         0},
        {"cada entrega responde pelas suas",
         {t("a", "10/03/2026 08:00:00,000", -1), t("b", "10/03/2026 08:01:00,000", 100),
          t("c", "10/03/2026 08:02:00,000", -1), t("d", "10/03/2026 08:03:00,000", 100),
          t("e", "10/03/2026 08:04:00,000", -1)},
         {depois + "10/03/2026 08:01:00", "Enviada", depois + "10/03/2026 08:03:00", "Enviada", "Pendente"},
         1},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        PastaTemporaria pasta;
        std::filesystem::create_directories(pasta.Arquivo("bkpdig"));
        std::string d;
        for (const Tentativa& x : c.tentativas) {
            d += Linhas(x);
            // The latest attempt has its line on file, so the open one in the last case must read
            // "Pendente" and not "Sem backup".
            pasta.Grava("bkpdig/1_2.dig", std::string(x.quando) + " - " + Payload(x) + "\r\n");
        }
        pasta.Grava("bkpdig/envios.txt", d);
        const RelatorioCadastros r = RelatorioCadastros::Le(pasta.Caminho());
        std::vector<std::string> obtidas;
        for (const CadastroRelatado& x : r.Tentativas()) {
            obtidas.push_back(texto::Cp1252ParaUtf8(x.Situacao()));
        }
        EXPECT_EQ(obtidas, c.situacoes);
        // The report and the list of sends to repeat are computed by separate calls and must give
        // the same number. Both count the finger once, however many of its attempts failed.
        EXPECT_EQ(Totaliza(r.Linhas({2026, 3, 10}, {2026, 3, 11}, false)).pendentes, c.pendentes);
        EXPECT_EQ(LeEstadoEnvios(pasta.Caminho()).pendentes.size(), c.pendentes);
    }

    // Ten fingers sent while the server was down, all resent an hour later in one batch.
    PastaTemporaria pasta;
    std::filesystem::create_directories(pasta.Arquivo("bkpdig"));
    std::string d;
    for (int dedo = 1; dedo <= 10; ++dedo) {
        char quando[32];
        std::snprintf(quando, sizeof quando, "10/03/2026 08:%02d:00,000", dedo);
        const std::string ref = "q" + std::to_string(dedo);
        // Tentativa keeps bare pointers, so ref and quando must outlive leitura; a temporary
        // string in place of ref would leave it dangling.
        const Tentativa leitura{ref.c_str(), "7", dedo, dedo == 10, quando, "ana", 90, -1};
        d += Linhas(leitura);
        pasta.Grava("bkpdig/7_" + std::to_string(dedo) + ".dig",
                    std::string(quando) + " - " + Payload(leitura) + "\r\n");
    }
    // All ten readings are already in the journal before the first resend, so each resend has to
    // find its own finger's reading across the entries of the others.
    for (int dedo = 1; dedo <= 10; ++dedo) {
        diario::Envio e;
        e.referencia = "reenvio" + std::to_string(dedo);
        e.idPessoa = "7";
        e.dedo = dedo;
        e.panico = dedo == 10;
        char carimbo[32], quando[32];
        // A resend keeps the time of the reading in carimbo and puts its own time in quando. For
        // finger 3 these are 08:03:00 and 09:00:03, and the report must quote the second.
        std::snprintf(carimbo, sizeof carimbo, "10/03/2026 08:%02d:00,000", dedo);
        std::snprintf(quando, sizeof quando, "10/03/2026 09:00:%02d,000", dedo);
        e.carimbo = carimbo;
        e.quando = quando;
        // The MD5 is that of the original reading's payload, rebuilt from reference "q3" for
        // finger 3, and not one made from "reenvio3". The temporary string behind c_str() lives
        // until the end of this statement, long enough for Payload to use it.
        e.resumo =
            Md5Hex(Payload({("q" + std::to_string(dedo)).c_str(), "7", dedo, dedo == 10, carimbo, nullptr, 0, 0}));
        e.operador = "bruno";
        e.estacao = "BALCAO";
        d += diario::Formata(e) + "\r\n" + diario::Formata(diario::Retorno{e.referencia, 100, ""}) + "\r\n";
    }
    pasta.Grava("bkpdig/envios.txt", d);
    const RelatorioCadastros r = RelatorioCadastros::Le(pasta.Caminho());
    const auto linhas = r.Linhas({2026, 3, 10}, {2026, 3, 10}, false);
    ASSERT_EQ(linhas.size(), 20u);
    for (int i = 0; i < 10; ++i) {
        char esperada[80];
        // The situation is in Windows-1252, where 0xE3 is "ã"; the hex escape ends at the "o",
        // which is not a hex digit. Rows 0 to 9 are the readings and 10 to 19 the resends, so row
        // 2 must quote 09:00:03.
        std::snprintf(esperada, sizeof esperada, "N\xE3o enviada; enviada pela tentativa de 10/03/2026 09:00:%02d",
                      i + 1);
        EXPECT_EQ(linhas[static_cast<std::size_t>(i)]->Situacao(), esperada);
        EXPECT_EQ(linhas[static_cast<std::size_t>(i) + 10]->Situacao(), "Enviada");
    }
    EXPECT_EQ(Totaliza(linhas).pendentes, 0u);
    EXPECT_TRUE(LeEstadoEnvios(pasta.Caminho()).pendentes.empty());
}

// A folder with no bkpdig inside, as before the first enrolment, gives an empty report and not an
// error.
TEST(RelatorioVazio, SemRegistroDeEnvios)
{
    PastaTemporaria pasta;
    const RelatorioCadastros r = RelatorioCadastros::Le(pasta.Caminho());
    EXPECT_TRUE(r.Tentativas().empty());
    EXPECT_EQ(Totaliza(r.Linhas({2026, 1, 1}, {2026, 12, 31}, false)).pessoas, 0u);
}

// A finger's attempts in the journal's order, not the clock's: after daylight saving ended in Sao Paulo (clocks went
// from 00:00 back to 23:00 on 16/02/2019) and after a clock set back an hour, the later pending read is the finger's
// latest, as written, after compaction (the history then holds them), and once more with a newer attempt of another
// finger after a second compaction.
TEST(RelatorioOrdem, ADoRegistroENaoADoRelogio)
{
    struct Caso
    {
        const char* nome;
        // First in the journal although its clock reads later than that of the pending attempt.
        Tentativa entregue;
        Tentativa pendente;
        Dia dia;
    };
    // Sorted by the clock, v2 would come before v1 and pass for delivered by it. One case leaves
    // the outcome out and the other writes -1, so both kinds of pending attempt are covered.
    const Caso casos[] = {
        {"fim do horario de verao",
         {"v1", "1", 1, false, "16/02/2019 23:50:00,000", "ana", 90, 100},
         {"v2", "1", 1, false, "16/02/2019 23:10:00,000", "ana", 91, 0},
         {2019, 2, 16}},
        {"relogio atrasado",
         {"v1", "1", 1, false, "10/03/2026 10:00:00,000", "ana", 90, 100},
         {"v2", "1", 1, false, "10/03/2026 09:00:00,000", "ana", 91, -1},
         {2026, 3, 10}},
    };
    for (const Caso& c : casos) {
        for (int compactacoes = 0; compactacoes <= 2; ++compactacoes) {
            SCOPED_TRACE(std::string(c.nome) + ", compactado " + std::to_string(compactacoes) + " vez(es)");
            PastaTemporaria pasta;
            std::filesystem::create_directories(pasta.Arquivo("bkpdig"));
            for (const Tentativa* t : {&c.entregue, &c.pendente}) {
                const std::string arquivo = "bkpdig/1_1.dig";
                // The existing content is read and written back with the new line behind it, so
                // both attempts have their backup lines, in journal order.
                pasta.Grava(arquivo, (pasta.Existe(arquivo) ? pasta.Le(arquivo) : std::string()) + t->quando + " - " +
                                         Payload(*t) + "\r\n");
            }
            pasta.Grava("bkpdig/envios.txt", Linhas(c.entregue) + Linhas(c.pendente));
            std::vector<std::string> esperadas = {"v1 Enviada", "v2 Pendente"};
            // Each round compacts first and then adds an attempt of person 2, so the newest entry
            // is in the journal while the older ones have been through compaction. Its date,
            // 01/01/2019, is earlier than the others, yet it is expected last, because the
            // journal's order decides. With two rounds the second compaction also handles w1.
            for (int k = 0; k < compactacoes; ++k) {
                ASSERT_TRUE(CompactaDiario(pasta.Caminho()));
                const Tentativa outra{k == 0 ? "w1" : "w2",      "2",   1,      false,
                                      "01/01/2019 00:00:00,000", "ana", 80 + k, 100};
                pasta.Grava("bkpdig/2_1.dig", std::string(outra.quando) + " - " + Payload(outra) + "\r\n");
                pasta.Grava("bkpdig/envios.txt", pasta.Le("bkpdig/envios.txt") + Linhas(outra));
                esperadas.push_back(std::string(outra.ref) + " Enviada");
            }
            const RelatorioCadastros r = RelatorioCadastros::Le(pasta.Caminho());
            std::vector<std::string> obtidas;
            // Each attempt told apart by its quality.
            for (const CadastroRelatado& t : r.Tentativas()) {
                // Qualities are 90 and 91 for the case's own attempts and 80 + k for the added
                // ones, so whatever is left over here is 81, w2.
                const char* ref = t.qualidade == 90 ? "v1" : t.qualidade == 91 ? "v2" : t.qualidade == 80 ? "w1" : "w2";
                obtidas.push_back(std::string(ref) + " " + t.Situacao());
            }
            EXPECT_EQ(obtidas, esperadas);
            // The added attempts are dated outside c.dia, which leaves the single finger of person
            // 1.
            const auto porDedo = r.Linhas(c.dia, c.dia, true);
            ASSERT_EQ(porDedo.size(), 1u);
            EXPECT_EQ(porDedo[0]->Situacao(), "Pendente");
            // The pending read is attempt 1: the delivered v1 before it is not added to the count,
            // whereas in the fixture above the undelivered a3 makes a4 attempt 2.
            EXPECT_EQ(porDedo[0]->tentativas, 1);
            EXPECT_EQ(Totaliza(porDedo).pendentes, 1u);
            EXPECT_EQ(Totaliza(r.Linhas(c.dia, c.dia, false)).pendentes, 1u);
            // The list of sends to repeat must follow the journal's order too; going by the clock,
            // the finger would look delivered and never be sent again.
            ASSERT_EQ(LeEstadoEnvios(pasta.Caminho()).pendentes.size(), 1u);
        }
    }
}

} // namespace
