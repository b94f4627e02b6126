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
#include "Pendencias.h"
#include "Servico.h"
#include "ServidorDeTeste.h"
#include "ServidorRoteiro.h"
#include "Transporte.h"

using namespace apoio;

namespace {

struct Saida
{
    int codigo;
    std::vector<std::string> linhas;
};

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
    for (std::string l; std::getline(in, l);) {
        s.linhas.push_back(l);
    }
    return s;
}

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
        cliente.Grava("SISTEMA.INI", IniCliente(mudo.Url(apoio::kCaminhoServico)));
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
            ASSERT_EQ(EnviaDigital(dm, e.destino, payload), -1);
        }
    }
    cliente.Grava("SISTEMA.INI", IniCliente(servidor.Url()));
    const EstadoEnvios antes = LeEstadoEnvios(cliente.Caminho());
    ASSERT_EQ(antes.pendentes.size(), 3u);

    const std::string ferramenta = std::string(PENDENCIAS) + " ";
    const std::string pasta = " --pasta " + cliente.Caminho();
    const Saida lista = Executa(ferramenta + "lista" + pasta + " 2>/dev/null");
    EXPECT_EQ(lista.codigo, 0);
    EXPECT_EQ(lista.linhas,
              (std::vector<std::string>{
                  Linha({simoes, "2", "N", antes.pendentes[0].carimbo, "1", "100003", "JOSÉ ANTÔNIO SIMÕES"}),
                  Linha({"999999", "4", "N", antes.pendentes[1].carimbo, "1", "0", "Ninguém"}),
                  Linha({rosa, "7", "P", antes.pendentes[2].carimbo, "1", "100005", "Rosa Sá"}),
              }));

    // A refused sign-in sends nothing.
    const std::string reenvia = ferramenta + "reenvia" + pasta + " --usuario ana 2>/dev/null";
    const Saida recusada = Executa("printf 'errada\\n' | " + reenvia);
    EXPECT_EQ(recusada.codigo, 3);
    EXPECT_TRUE(recusada.linhas.empty());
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
    EXPECT_EQ(resta.linhas[0].substr(0, 9), "999999\t4\t");
}

TEST(Pendencias, UsageAndArgumentsNeverCarryThePassword)
{
    PastaTemporaria pasta;
    const struct
    {
        const char* argumentos;
        int codigo;
    } casos[] = {
        {"", 2},
        {"apaga", 2},
        {"lista --usuario ana", 2},
        {"reenvia", 2},
        {"reenvia --usuario ana --senha x", 2},
        {"lista --pasta", 2},
        {"lista extra", 2},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(Executa(std::string(PENDENCIAS) + " " + c.argumentos + " </dev/null 2>/dev/null").codigo, c.codigo)
            << c.argumentos;
    }
    // Nothing pending: nothing to sign in for.
    EXPECT_EQ(Executa(std::string(PENDENCIAS) + " reenvia --pasta " + pasta.Caminho() +
                      " --usuario ana </dev/null 2>/dev/null")
                  .codigo,
              0);
}
