// The pendencias tool against the reference server on loopback, on a client folder whose failed sends were made by
// the client's own code.
#include <cstdio>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "Cadastro.h"
#include "dados.h"
#include "EstadoDigital.h"
#include "PastaTemporaria.h"
#include "Pendencias.h"
#include "RespostaSoap.h"
#include "Servico.h"
#include "ServidorDeTeste.h"
#include "ServidorRoteiro.h"
#include "Texto.h"
#include "Transporte.h"

using namespace apoio;

namespace {

struct Saida
{
    int codigo;
    std::vector<std::string> linhas;
};

// Runs the line through the shell and splits its standard output into lines. When a password is
// piped in, the tool is the last command of the pipeline, so the code returned is the tool's; an
// end by signal gives -1.
Saida Executa(const std::string& linha)
{
    std::FILE* p = popen(linha.c_str(), "r");
    std::string texto;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) {
        texto.append(buf, n);
    }
    const int estado = pclose(p);
    Saida s{WIFEXITED(estado) ? WEXITSTATUS(estado) : -1, {}};
    std::istringstream in(texto);
    // The final newline adds no empty entry: "a\nb\n" gives two lines, and no output gives none.
    for (std::string l; std::getline(in, l);) {
        s.linhas.push_back(l);
    }
    return s;
}

// Builds an expected row by joining the fields with tabs. The separator depends on `r` having text
// already, so the first field must not be empty; an empty last field still leaves its tab, as
// {"x", ""} gives "x\t".
std::string Linha(std::initializer_list<std::string> campos)
{
    std::string r;
    for (const std::string& c : campos) {
        r += (r.empty() ? "" : "\t") + c;
    }
    return r;
}

} // namespace

TEST(Pendencias, ListsAndResendsAgainstTheReferenceServer)
{
    transporte::IniciaGlobal();
    ServidorDeTeste servidor;
    PastaTemporaria cliente;
    // The server's own database, read directly below to see what was really stored, whatever the
    // tool prints.
    const std::string banco = servidor.Pasta().Arquivo("krv.db");

    // The ids the server gave, through a search as the client makes it.
    TdmDados dm;
    cliente.Grava("SISTEMA.INI", IniCliente(servidor.Url()));
    dm.DataModuleCreate(cliente.Caminho());
    dm.UsuarioAutenticado = "ana";
    ASSERT_EQ(dm.EnviaComando("LOGIN", Login()), 100);
    ASSERT_EQ(dm.EnviaComando("S_COLAB", Busca("simoes")), 100);
    const std::string simoes = Registros(dm.RespostaAtual).at(0).id;
    ASSERT_EQ(dm.EnviaComando("S_COLAB", Busca("rosa sa")), 100);
    const std::string rosa = Registros(dm.RespostaAtual).at(0).id;

    // Three enrolments fail (the server unreachable), among them one of a person the server does not know; one
    // backup line predates the journal.
    GravaBackup(cliente.Caminho(), rosa, 1, Digital(ModeloHexa('1'), "1", rosa, "N"));
    {
        ServidorRoteiro mudo; // closes every connection unanswered
        // Only the settings file changes while `dm` stays signed in as before; the -1 expected
        // below depends on the sends going to this new address.
        cliente.Grava("SISTEMA.INI", IniCliente(mudo.Url(apoio::kCaminhoServico)));
        // Each send has its own letter, repeated 768 times as the model, so a model found in the
        // database can be traced to the send it came from.
        const struct
        {
            DestinoEnvio destino;
            char modelo;
        } envios[] = {
            {{simoes, 2, false, "100003", texto::Utf8ParaCp1252("JOSÉ ANTÔNIO SIMÕES")}, 'A'},
            {{"999999", 4, false, "0", texto::Utf8ParaCp1252("Ninguém")}, 'B'},
            {{rosa, 7, true, "100005", texto::Utf8ParaCp1252("Rosa Sá")}, 'C'},
        };
        for (const auto& e : envios) {
            const std::string payload =
                MontaPayloadRDig(std::string(768, e.modelo), e.destino.dedo, e.destino.idPessoa, e.destino.panico);
            // -1 stands for a send that got no answer, as opposed to a code returned by the
            // server.
            ASSERT_EQ(EnviaDigital(dm, e.destino, payload).retorno, -1);
        }
    }
    // Back to the reference server before the tool runs, since the tool takes its settings from
    // this folder.
    cliente.Grava("SISTEMA.INI", IniCliente(servidor.Url()));
    const EstadoEnvios antes = LeEstadoEnvios(cliente.Caminho());
    // Three, not four: the backup line of finger 1 has no journal entry. The check must stop the
    // test here, as the entries are indexed below.
    ASSERT_EQ(antes.pendentes.size(), 3u);

    const std::string ferramenta = std::string(PENDENCIAS) + " ";
    const std::string pasta = " --pasta " + cliente.Caminho();
    const Saida lista = Executa(ferramenta + "lista" + pasta + " 2>/dev/null");
    EXPECT_EQ(lista.codigo, 0);
    // The stamps were set when the sends failed, so they are taken from the journal. Names were
    // stored in code page 1252 and must be printed in UTF-8; the panic finger shows P instead of
    // N.
    EXPECT_EQ(lista.linhas,
              (std::vector<std::string>{
                  Linha({simoes, "2", "N", antes.pendentes[0].carimbo, "1", "100003", "JOSÉ ANTÔNIO SIMÕES", "-1", ""}),
                  Linha({"999999", "4", "N", antes.pendentes[1].carimbo, "1", "0", "Ninguém", "-1", ""}),
                  Linha({rosa, "7", "P", antes.pendentes[2].carimbo, "1", "100005", "Rosa Sá", "-1", ""}),
              }));

    // A refused sign-in sends nothing.
    const std::string reenvia = ferramenta + "reenvia" + pasta + " --usuario ana 2>/dev/null";
    // The password goes in by standard input, never as an argument.
    const Saida recusada = Executa("printf 'errada\\n' | " + reenvia);
    EXPECT_EQ(recusada.codigo, 3);
    EXPECT_TRUE(recusada.linhas.empty());
    // Checks the two pending fingers of known people and also finger 1, which exists only in the
    // backup; none may have a record in the database.
    for (const auto& [id, dedo] : {std::pair{simoes, 2}, std::pair{rosa, 7}, std::pair{rosa, 1}}) {
        EXPECT_EQ(LeEstadoDigital(banco, id, dedo).historico, 0) << id << " " << dedo;
    }
    EXPECT_EQ(ContaPendencias(cliente.Caminho()), 3u);

    // Resent in the order they were read; the unknown person stays pending, so the exit says so.
    const Saida feita = Executa("printf 's3nha forte\\n' | " + reenvia);
    EXPECT_EQ(feita.codigo, 1);
    ASSERT_EQ(feita.linhas.size(), 3u);
    EXPECT_EQ(feita.linhas[0], Linha({simoes, "2", "N", "100", "Digital registrada."}));
    EXPECT_EQ(feita.linhas[1],
              Linha({"999999", "4", "N", std::to_string(retorno::kPessoa), "Colaborador não encontrado."}));
    EXPECT_EQ(feita.linhas[2], Linha({rosa, "7", "P", "100", "Digital registrada."}));
    // The stored model must be the one captured at the failed send: 768 times 'A' for finger 2,
    // and 'C' for finger 7 with its panic mark kept.
    const EstadoDigital dois = LeEstadoDigital(banco, simoes, 2);
    EXPECT_EQ(dois.atuais, 1);
    EXPECT_EQ(dois.modeloHexa, std::string(768, 'A'));
    const EstadoDigital sete = LeEstadoDigital(banco, rosa, 7);
    EXPECT_EQ(sete.modeloHexa, std::string(768, 'C'));
    EXPECT_EQ(sete.panico, 1);
    // The line written before the journal is never resent on its own.
    EXPECT_EQ(LeEstadoDigital(banco, rosa, 1).historico, 0);

    const Saida resta = Executa(ferramenta + "lista" + pasta + " 2>/dev/null");
    EXPECT_EQ(resta.codigo, 0);
    ASSERT_EQ(resta.linhas.size(), 1u);
    // Nine characters cover the id, the finger and their tabs: 6 + 1 + 1 + 1.
    EXPECT_EQ(resta.linhas[0].substr(0, 9), "999999\t4\t");
}

TEST(Pendencias, UsageAndArgumentsNeverCarryThePassword)
{
    PastaTemporaria pasta;
    // Wrong command lines: no action, an unknown one, resend options given to `lista`, a missing
    // user, a password as an argument, an option without its value and a stray word.
    const struct
    {
        const char* argumentos;
        int codigo;
    } casos[] = {
        {"", 2},
        {"apaga", 2},
        {"lista --usuario ana", 2},
        {"lista --inclui-recusadas", 2},
        {"reenvia", 2},
        {"reenvia --usuario ana --senha x", 2},
        {"lista --pasta", 2},
        {"lista extra", 2},
    };
    for (const auto& c : casos) {
        // Input comes from /dev/null, so a case that went on to read a password would meet the end
        // of input instead of waiting on the terminal.
        EXPECT_EQ(Executa(std::string(PENDENCIAS) + " " + c.argumentos + " </dev/null 2>/dev/null").codigo, c.codigo)
            << c.argumentos;
    }
    // Nothing pending: nothing to sign in for.
    EXPECT_EQ(Executa("echo x | " + std::string(PENDENCIAS) + " reenvia --pasta " + pasta.Caminho() +
                      " --usuario ana 2>/dev/null")
                  .codigo,
              0);
}

namespace {

// A client folder on a scripted server with one finger pending; `nome` and `mensagem` as the journal keeps them.
struct UmaPendencia
{
    ServidorRoteiro servidor;
    PastaTemporaria cliente;
    std::size_t conexoes = 0; // those made to leave it pending

    // `nome` goes to the journal as given, so callers convert it to code page 1252 first. An empty
    // `retorno` queues no answer and the send fails for lack of one; otherwise the server refuses
    // the finger with that code and message.
    UmaPendencia(const std::string& nome, const std::string& retorno, const std::string& mensagem)
    {
        cliente.Grava("SISTEMA.INI", "[WEBSKRV]\r\nurl=" + servidor.Url("/ws") + "\r\n");
        // Local to the constructor: by the time a test runs the tool, only the folder and the
        // server remain.
        TdmDados dm;
        dm.DataModuleCreate(cliente.Caminho());
        if (!retorno.empty()) {
            servidor.Enfileira(ServidorRoteiro::Xml(
                RespostaSoap("<retorno>" + retorno + "</retorno><mensagem>" + mensagem + "</mensagem>")));
        }
        EnviaDigital(dm, {"42", 3, false, "0042", nome}, MontaPayloadRDig(std::string(768, 'A'), 3, "42", false));
        // Taken after the failed send, so a test that finds the same count later knows the tool
        // opened no connection.
        conexoes = servidor.ContaConexoes();
    }
};

} // namespace

TEST(Pendencias, NoPasswordIsAUsageErrorAndNothingIsTried)
{
    UmaPendencia p("Ana", "", "");
    const std::string reenvia =
        std::string(PENDENCIAS) + " reenvia --pasta " + p.cliente.Caminho() + " --usuario ana 2>/dev/null";
    // Three forms of no password: no input at all, an empty line, and a line with just a carriage
    // return. The `<<<` and `$'...'` forms belong to bash, hence the explicit `bash -c` inside the
    // shell that popen starts.
    for (const char* entrada : {"</dev/null", "<<< ''", "<<< $'\\r'"}) {
        EXPECT_EQ(Executa("bash -c \"" + reenvia + " " + entrada + "\"").codigo, 2) << entrada;
    }
    // An unchanged count shows that not even a sign-in was tried.
    EXPECT_EQ(p.servidor.ContaConexoes(), p.conexoes);
    EXPECT_EQ(ContaPendencias(p.cliente.Caminho()), 1u);
}

TEST(Pendencias, ANameOrMessageNeverAddsAFieldOrALine)
{
    // Holds a whole forged row after a line break, plus a literal backslash before an x and a 0x01
    // byte.
    const std::string nome = texto::Utf8ParaCp1252("Jo\tão\r\n42\t3\tN\tforjada\\x\x01");
    UmaPendencia p(nome, "7", "recusada\tpor\nfalta\x7F");
    const Saida lista = Executa(std::string(PENDENCIAS) + " lista --pasta " + p.cliente.Caminho() + " 2>/dev/null");
    EXPECT_EQ(lista.codigo, 0);
    ASSERT_EQ(lista.linhas.size(), 1u);
    std::vector<std::string> campos;
    std::istringstream in(lista.linhas[0]);
    // Splitting on tabs would miss an empty last field; the message is not empty here, so all nine
    // fields are counted.
    for (std::string c; std::getline(in, c, '\t');) {
        campos.push_back(c);
    }
    ASSERT_EQ(campos.size(), 9u) << lista.linhas[0];
    // The literal backslash is doubled, which keeps the typed `\x` apart from the `\x01` that
    // stands for the control byte.
    EXPECT_EQ(campos[6], "Jo\\tão\\r\\n42\\t3\\tN\\tforjada\\\\x\\x01");
    EXPECT_EQ(campos[7], "7");
    EXPECT_EQ(campos[8], "recusada\\tpor\\nfalta\\x7F");
}

TEST(Pendencias, ARefusedFingerGoesOnlyWhenAskedFor)
{
    UmaPendencia p("Ana", "7", "recusada");
    const std::string reenvia =
        "echo senha | " + std::string(PENDENCIAS) + " reenvia --pasta " + p.cliente.Caminho() + " --usuario ana";
    // A scheduled run leaves it alone: no sign-in, nothing sent, and it is still pending.
    const Saida pulada = Executa(reenvia + " 2>/dev/null");
    // 1 because a finger is still pending, although nothing failed in this run.
    EXPECT_EQ(pulada.codigo, 1);
    EXPECT_TRUE(pulada.linhas.empty());
    EXPECT_EQ(p.servidor.ContaConexoes(), p.conexoes);

    // Two answers, one for the sign-in and one for the finger.
    p.servidor.Enfileira(ServidorRoteiro::Xml(RespostaSoap("<retorno>100</retorno><mensagem>ok</mensagem>")));
    p.servidor.Enfileira(ServidorRoteiro::Xml(RespostaSoap("<retorno>100</retorno><mensagem>ok</mensagem>")));
    const Saida pedida = Executa(reenvia + " --inclui-recusadas 2>/dev/null");
    EXPECT_EQ(pedida.codigo, 0);
    EXPECT_EQ(pedida.linhas, std::vector<std::string>{"42\t3\tN\t100\tok"});
    EXPECT_EQ(ContaPendencias(p.cliente.Caminho()), 0u);
}

// "Try again later" answers are resent by every run, like -1; which codes those are is the settings' choice.
TEST(Pendencias, TryAgainLaterCodesAreResentByEveryRun)
{
    struct Caso
    {
        const char* retorno;
        const char* ajuste; // [CONEXAO] retornostemporarios; nullptr: none
        bool reenviada;
    };
    // Without the setting, 303, 304 and 900 count as temporary and 7 does not. The setting
    // replaces that list instead of adding to it: with "7", a 303 is no longer resent. A blank
    // after the comma is accepted.
    const Caso casos[] = {
        {"303", nullptr, true}, {"304", nullptr, true}, {"900", nullptr, true},
        {"7", nullptr, false},  {"7", "7, 8", true},    {"303", "7", false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.retorno) + " / " + (c.ajuste ? c.ajuste : "padrão"));
        UmaPendencia p("Ana", c.retorno, "tente mais tarde");
        // Written after the refusal is in the journal, so the choice is made when resending, by
        // the settings of that moment. The url is repeated because the file is written whole.
        if (c.ajuste != nullptr) {
            p.cliente.Grava("SISTEMA.INI", "[WEBSKRV]\r\nurl=" + p.servidor.Url("/ws") +
                                               "\r\n[CONEXAO]\r\nretornostemporarios=" + c.ajuste + "\r\n");
        }
        const std::string reenvia =
            "echo senha | " + std::string(PENDENCIAS) + " reenvia --pasta " + p.cliente.Caminho() + " --usuario ana";
        // Queued even for the cases that expect no resend; there the unchanged connection count
        // proves that the answers were not used.
        p.servidor.Enfileira(ServidorRoteiro::Xml(RespostaSoap("<retorno>100</retorno><mensagem>ok</mensagem>")));
        p.servidor.Enfileira(ServidorRoteiro::Xml(RespostaSoap("<retorno>100</retorno><mensagem>ok</mensagem>")));
        const Saida s = Executa(reenvia + " 2>/dev/null");
        if (c.reenviada) {
            EXPECT_EQ(s.codigo, 0);
            EXPECT_EQ(s.linhas, std::vector<std::string>{"42\t3\tN\t100\tok"});
            EXPECT_EQ(ContaPendencias(p.cliente.Caminho()), 0u);
        } else {
            EXPECT_EQ(s.codigo, 1);
            EXPECT_TRUE(s.linhas.empty());
            EXPECT_EQ(p.servidor.ContaConexoes(), p.conexoes);
        }
    }
}
