// The index of the station's templates: what it holds for each person and finger, whom it compares, and how it
// follows the enrolments of the run.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "Arquivos.h"
#include "Cadastro.h"
#include "dados.h"
#include "DiarioEnvios.h"
#include "Envelope.h"
#include "IndiceDigitais.h"
#include "PastaTemporaria.h"
#include "Processo.h"
#include "RespostaSoap.h"
#include "ServidorRoteiro.h"

namespace {

// A template told apart by its first byte.
ModeloGuardado Modelo(int semente);
std::string Payload(const std::string& id, int dedo, int semente);

// Another program of the station enrolling: the test program started again with KRV_INDICE_OUTRO set to
// "<folder>|<id>|<template>|<wait ms>", which sends finger 1 of that person and exits before main.
constexpr const char* kOutro = "KRV_INDICE_OUTRO";

int EnviaComoOutroPrograma()
{
    const char* papel = std::getenv(kOutro);
    if (papel == nullptr || *papel == '\0') {
        return 0;
    }
    std::string p = papel;
    std::vector<std::string> campos;
    for (std::size_t i; (i = p.find('|')) != std::string::npos; p.erase(0, i + 1)) {
        campos.push_back(p.substr(0, i));
    }
    campos.push_back(p);
    TdmDados dados;
    dados.DataModuleCreate(campos[0]);
    const DestinoEnvio destino{campos[1], 1, false, "000" + campos[1], "Outra Pessoa", 90};
    EnviaDigital(dados, destino, Payload(campos[1], 1, std::stoi(campos[2])),
                 std::chrono::milliseconds(std::stoi(campos[3])));
    std::exit(0);
}

const int kEnviaComoOutroPrograma = EnviaComoOutroPrograma();

void OutroProgramaEnvia(const std::string& pasta, const std::string& id, int semente, int esperaMs)
{
    apoio::DefineVariavel(kOutro, pasta + "|" + id + "|" + std::to_string(semente) + "|" + std::to_string(esperaMs));
    EXPECT_EQ(std::system(("\"" + apoio::EstePrograma() + "\"").c_str()), 0);
    apoio::DefineVariavel(kOutro, "");
}

ModeloGuardado Modelo(int semente)
{
    ModeloGuardado m{};
    for (std::size_t i = 0; i < m.size(); ++i) {
        m[i] = static_cast<unsigned char>(semente + static_cast<int>(i) * 3);
    }
    return m;
}

int Semente(const ModeloGuardado& m)
{
    return m[0];
}

std::string Payload(const std::string& id, int dedo, int semente)
{
    std::array<unsigned char, 1024> t{};
    const ModeloGuardado m = Modelo(semente);
    std::copy(m.begin(), m.end(), t.begin());
    return MontaPayloadRDig(TemplateHex(t.data()), dedo, id, false);
}

// What a station's folder holds, as the enrolments of the run leave it: the journal and the backup lines.
class Estacao
{
public:
    Estacao() { std::filesystem::create_directories(pasta.Arquivo("bkpdig")); }

    // One attempt: its journal entry, its backup line unless the program stopped before writing it, and its outcome
    // when one was written.
    void Tentativa(const std::string& id, int dedo, int semente, std::optional<int> retorno, bool comLinha = true,
                   const std::string& nome = "Bia Souza")
    {
        const std::string payload = Payload(id, dedo, semente);
        const std::string referencia = "r" + std::to_string(++m_n);
        const std::string carimbo = "15/03/2024 10:20:30," + std::to_string(100 + m_n);
        Diario(diario::Envio{referencia, id, dedo, false, carimbo, Md5Hex(payload), "000" + id, nome});
        if (comLinha) {
            GravaBackup(pasta.Caminho(), id, dedo, payload, carimbo);
        }
        if (retorno) {
            Diario(diario::Retorno{referencia, *retorno, {}});
        }
    }

    void Diario(const diario::Entrada& e) const
    {
        arquivos::Acrescenta(pasta.Arquivo("bkpdig/envios.txt"), diario::Formata(e) + "\r\n", false);
    }

    PastaTemporaria pasta;

private:
    int m_n = 0;
};

struct Vista
{
    std::string id;
    int dedo;
    bool pendente;
    int semente;
    std::string matricula;
    std::string nome;

    bool operator==(const Vista&) const = default;
};

std::ostream& operator<<(std::ostream& s, const Vista& v)
{
    return s << v.id << "_" << v.dedo << (v.pendente ? " pendente " : " entregue ") << v.semente << " " << v.matricula
             << " " << v.nome;
}

std::vector<Vista> Vistas(const IndiceDigitais& indice)
{
    std::vector<Vista> r;
    for (const DigitalDaEstacao& d : indice.Digitais()) {
        r.push_back({d.idPessoa, d.digital.dedo, d.pendente, Semente(d.digital.modelo), d.matricula, d.nome});
    }
    return r;
}

} // namespace

TEST(IndiceDigitais, EachFingersDeliveredAndPendingTemplateByPersonAndFinger)
{
    Estacao e;
    e.Tentativa("10", 1, 60, 7, true, "Caio Dias"); // refused: still pending
    e.Tentativa("7", 2, 1, 100);
    e.Tentativa("7", 2, 2, -1); // pending over the delivered one
    e.Tentativa("7", 3, 3, 100);
    e.Tentativa("7", 3, 4, 100);                 // delivered again: the first one is no longer the server's
    e.Tentativa("7", 4, 5, std::nullopt, false); // stopped before its backup line: nothing to compare
    e.Tentativa("7", 5, 6, 100);
    e.Tentativa("7", 5, 7, std::nullopt);              // no outcome yet: pending
    e.Tentativa("7", 5, 8, 3, true, "Bia Souza Lima"); // the latest naming of the person holds for every finger
    GravaBackup(e.pasta.Caminho(), "8", 1, Payload("8", 1, 80)); // from before the journal
    GravaBackup(e.pasta.Caminho(), "8", 1, Payload("8", 1, 81)); // ... its latest line
    e.pasta.Grava("bkpdig/8_01.dig", "15/03/2024 10:20:30,100 - " + Payload("8", 1, 90) + "\r\n");
    e.pasta.Grava("bkpdig/9_2.dig", "15/03/2024 10:20:30,100 - " + Payload("9", 3, 91) + "\r\n"); // another finger's

    IndiceDigitais indice = IndiceDigitais::Le(e.pasta.Caminho());
    const std::string bia = "Bia Souza Lima";
    const std::vector<Vista> esperadas{
        {"7", 2, false, 1, "0007", bia},           {"7", 2, true, 2, "0007", bia}, {"7", 3, false, 4, "0007", bia},
        {"7", 5, false, 6, "0007", bia},           {"7", 5, true, 8, "0007", bia}, {"8", 1, false, 81, "", ""},
        {"10", 1, true, 60, "00010", "Caio Dias"},
    };
    EXPECT_EQ(Vistas(indice), esperadas);
    const std::vector<std::string> avisos = indice.TomaAvisos();
    ASSERT_EQ(avisos.size(), 1u);
    EXPECT_NE(avisos[0].find("9_2.dig"), std::string::npos) << avisos[0];
    EXPECT_TRUE(indice.TomaAvisos().empty());
}

TEST(IndiceDigitais, ComparesOtherPeopleOnlyAndStopsAtTheFirstMatch)
{
    Estacao e;
    e.Tentativa("7", 2, 1, 100);
    e.Tentativa("7", 2, 2, -1);
    e.Tentativa("42", 1, 3, 100);
    e.Tentativa("99", 6, 2, 100, true, "Rui Alves");
    const IndiceDigitais indice = IndiceDigitais::Le(e.pasta.Caminho());

    struct Caso
    {
        const char* pessoa;
        int procurada;
        const char* achadaId; // null: none
        int achadoDedo;
        bool pendente;
        std::vector<int> comparadas;
    };
    const Caso casos[] = {
        {"42", 2, "7", 2, true, {1, 2}},         // the pending template counts as much as the delivered one
        {"7", 2, "99", 6, false, {3, 2}},        // never the person's own fingers
        {"42", 3, nullptr, 0, false, {1, 2, 2}}, // its own finger only: no match, every other one compared
        {"1", 3, "42", 1, false, {1, 2, 3}},
    };
    for (const Caso& c : casos) {
        std::vector<int> comparadas;
        const DigitalDaEstacao* achada = indice.Procura(c.pessoa, [&](const ModeloGuardado& m) {
            comparadas.push_back(Semente(m));
            return Semente(m) == c.procurada;
        });
        SCOPED_TRACE(std::string(c.pessoa) + " " + std::to_string(c.procurada));
        EXPECT_EQ(comparadas, c.comparadas);
        ASSERT_EQ(achada != nullptr, c.achadaId != nullptr);
        if (achada) {
            EXPECT_EQ(achada->idPessoa, c.achadaId);
            EXPECT_EQ(achada->digital.dedo, c.achadoDedo);
            EXPECT_EQ(achada->pendente, c.pendente);
        }
    }
}

// The enrolments of the run reach the index through IndiceDaEstacao::Envia, over a real send.
class IndiceDaRodada : public ::testing::Test
{
protected:
    void SetUp() override
    {
        e.pasta.Grava("SISTEMA.INI", "[WEBSKRV]\r\nurl=" + servidor.Url("/ws") + "\r\n");
        dados.DataModuleCreate(e.pasta.Caminho());
    }

    ResultadoEnvio Envia(IndiceDaEstacao& indice, const std::string& id, int dedo, int semente, int retorno)
    {
        servidor.Enfileira(ServidorRoteiro::Xml(
            apoio::RespostaSoap("<retorno>" + std::to_string(retorno) + "</retorno><mensagem>m</mensagem>")));
        const DestinoEnvio destino{id, dedo, false, "000" + id, "Ana Lima", 90};
        const std::string payload = Payload(id, dedo, semente);
        return indice.Envia(destino, Modelo(semente), [&] { return EnviaDigital(dados, destino, payload); });
    }

    Estacao e;
    ServidorRoteiro servidor;
    TdmDados dados;
};

TEST_F(IndiceDaRodada, KeptUpToDateByTheRunsEnrolmentsAsTheFilesWouldBeReadAgain)
{
    e.Tentativa("7", 2, 1, 100);
    IndiceDaEstacao estacao(e.pasta.Caminho());
    estacao.Prepara();
    EXPECT_EQ(Vistas(estacao.Atual()), (std::vector<Vista>{{"7", 2, false, 1, "0007", "Bia Souza"}}));

    // Refused, then unanswered: each the finger's pending template in turn; then delivered, and none pending.
    const std::pair<int, int> envios[] = {{11, 5}, {12, -1}};
    for (const auto& [semente, retorno] : envios) {
        EXPECT_EQ(Envia(estacao, "42", 3, semente, retorno).retorno, retorno);
        EXPECT_FALSE(estacao.Atual().Desatualizado());
        EXPECT_EQ(Vistas(estacao.Atual()).back(), (Vista{"42", 3, true, semente, "00042", "Ana Lima"}));
        EXPECT_EQ(Vistas(estacao.Atual()), Vistas(IndiceDigitais::Le(e.pasta.Caminho())));
    }
    EXPECT_EQ(Envia(estacao, "7", 2, 13, 100).retorno, 100);
    EXPECT_EQ(Envia(estacao, "42", 3, 14, 100).retorno, 100);
    const std::vector<Vista> depois{{"7", 2, false, 13, "0007", "Ana Lima"}, {"42", 3, false, 14, "00042", "Ana Lima"}};
    EXPECT_EQ(Vistas(estacao.Atual()), depois);
    EXPECT_EQ(Vistas(IndiceDigitais::Le(e.pasta.Caminho())), depois);
}

TEST_F(IndiceDaRodada, ReadAgainWhenTheJournalChangedOtherwise)
{
    IndiceDaEstacao estacao(e.pasta.Caminho());
    EXPECT_TRUE(estacao.Atual().Digitais().empty());
    // A resend from the pending sends, or another program of the station, wrote to the journal.
    e.Tentativa("7", 2, 1, 100);
    EXPECT_TRUE(estacao.Atual().Digitais().size() == 1);
    e.Tentativa("7", 2, 2, -1);
    // The index is out of date when the run's enrolment is sent: it takes the files as they are afterwards.
    EXPECT_EQ(Envia(estacao, "42", 3, 11, 100).retorno, 100);
    EXPECT_EQ(Vistas(estacao.Atual()), (std::vector<Vista>{{"7", 2, false, 1, "0007", "Bia Souza"},
                                                           {"7", 2, true, 2, "0007", "Bia Souza"},
                                                           {"42", 3, false, 11, "00042", "Ana Lima"}}));
}

// Two programs of the station enrolling at once (the dialog and the tool, or two clients): the other one's finger,
// written while this run's attempt was under way or before it, is in the index afterwards, and a new read that
// matches it is caught.
TEST_F(IndiceDaRodada, AnotherProgramsEnrolmentMeanwhileIsRead)
{
    for (const bool duranteOEnvio : {true, false}) {
        SCOPED_TRACE(duranteOEnvio ? "during this run's call" : "before this run's call");
        Estacao estacao;
        estacao.pasta.Grava("SISTEMA.INI", "[WEBSKRV]\r\nurl=" + servidor.Url("/ws") + "\r\n");
        TdmDados d;
        d.DataModuleCreate(estacao.pasta.Caminho());
        estacao.Tentativa("7", 2, 1, 100);
        IndiceDaEstacao indice(estacao.pasta.Caminho());
        ASSERT_EQ(indice.Atual().Digitais().size(), 1u);
        const auto envia = [&](int dedo, int semente) {
            const DestinoEnvio destino{"42", dedo, false, "00042", "Ana Lima", 90};
            return indice.Envia(destino, Modelo(semente),
                                [&] { return EnviaDigital(d, destino, Payload("42", dedo, semente)); });
        };
        servidor.Enfileira(ServidorRoteiro::Xml(apoio::RespostaSoap("<retorno>100</retorno><mensagem>m</mensagem>")));
        ASSERT_EQ(envia(3, 10).retorno, 100);
        EXPECT_FALSE(indice.Atual().Desatualizado()); // it follows its own run
        if (duranteOEnvio) {
            // The other program finds this run's lock held and keeps its read pending, all within this run's call.
            servidor.Responde([&](const ServidorRoteiro::Requisicao&) {
                OutroProgramaEnvia(estacao.pasta.Caminho(), "77", 20, 100);
                return ServidorRoteiro::Xml(apoio::RespostaSoap("<retorno>100</retorno><mensagem>m</mensagem>"));
            });
        } else {
            servidor.Enfileira(
                ServidorRoteiro::Xml(apoio::RespostaSoap("<retorno>-1</retorno><mensagem>m</mensagem>")));
            OutroProgramaEnvia(estacao.pasta.Caminho(), "77", 20, 5000);
            servidor.Enfileira(
                ServidorRoteiro::Xml(apoio::RespostaSoap("<retorno>100</retorno><mensagem>m</mensagem>")));
        }
        EXPECT_EQ(envia(4, 11).retorno, 100);
        const DigitalDaEstacao* outra =
            indice.Atual().Procura("42", [](const ModeloGuardado& m) { return Semente(m) == 20; });
        ASSERT_NE(outra, nullptr);
        EXPECT_EQ(outra->idPessoa, "77");
        EXPECT_EQ(Vistas(indice.Atual()), Vistas(IndiceDigitais::Le(estacao.pasta.Caminho())));
    }
}
