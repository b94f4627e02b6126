/*
 * Runs the ENVIACOMANDO tool as a child process and checks what it prints, how it exits and,
 * through a scripted server, what it put on the wire. Replies are queued before the tool starts,
 * and a temporary folder holds the SISTEMA.INI that gives it the address. The tests expect exit 0
 * for a reply of 100, 1 for another code or a failed call, and 2 for bad usage or settings.
 */
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>

#include "Envelope.h"
#include "PastaTemporaria.h"
#include "RespostaSoap.h"
#include "ServidorRoteiro.h"
#include "uBase64.h"

namespace {

struct Saida
{
    int codigo;
    std::string texto;
};

Saida Executa(const std::string& linha)
{
    std::FILE* p = popen(linha.c_str(), "r");
    Saida s{-1, {}};
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) {
        s.texto.append(buf, n);
    }
    const int estado = pclose(p);
    s.codigo = WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
    return s;
}

std::string Resposta(const std::string& retorno)
{
    // The escape ends before the o because that is no hexadecimal digit; a letter from a to f
    // there would be read as part of it.
    return apoio::RespostaSoap("<retorno>" + retorno + "</retorno><mensagem>Jo\xC3\xA3o</mensagem>");
}

} // namespace

TEST(EnviaComando, SendsOneCommandAndPrintsTheCodeThenTheReply)
{
    ServidorRoteiro servidor;
    servidor.Enfileira(ServidorRoteiro::Xml(Resposta("100")));
    servidor.Enfileira(ServidorRoteiro::Xml(Resposta("7")));
    PastaTemporaria pasta;
    pasta.Grava("SISTEMA.INI", "[WEBSKRV]\r\nurl=" + servidor.Url("/ws") + "\r\n[EMPRESA]\r\ndocumento=99\r\n");

    const std::string base = std::string(ENVIACOMANDO) + " --pasta " + pasta.Caminho();
    const Saida ok = Executa(base + " --usuario 'José' LOGIN '<login>José</login><senha>x</senha>'");
    EXPECT_EQ(ok.codigo, 0);
    EXPECT_EQ(ok.texto, "100\n<retorno>100</retorno><mensagem>Jo\xC3\xA3o</mensagem>\n");

    // A payload of - is read from standard input. The pipeline's status is that of its last
    // command, so codigo is the tool's and not printf's.
    const Saida recusa = Executa("printf '<pesquisa>Concei\xC3\xA7\xC3\xA3o</pesquisa>' | " + base + " S_COLAB -");
    EXPECT_EQ(recusa.codigo, 1);
    EXPECT_EQ(recusa.texto.substr(0, 2), "7\n");

    const auto pedidos = servidor.Requisicoes();
    // Stops here on a wrong count, since both entries are indexed below.
    ASSERT_EQ(pedidos.size(), 2u);
    // Only the payload is folded; the user field travels as typed.
    EXPECT_NE(pedidos[0].corpo.find("&lt;usuarioautenticado&gt;Jos\xC3\xA9&lt;/usuarioautenticado&gt;"),
              std::string::npos);
    // The request's XML is carried as escaped text, and the Base64 must follow the dados tag
    // directly.
    EXPECT_NE(pedidos[0].corpo.find("&lt;dados&gt;" + uBase64::Codifica("<login>Jose</login><senha>x</senha>")),
              std::string::npos);
    EXPECT_NE(pedidos[1].corpo.find("&lt;dados&gt;" + uBase64::Codifica("<pesquisa>Conceicao</pesquisa>")),
              std::string::npos);
}

TEST(EnviaComando, FailedCallsPrintMinusOneAndBadUsageSendsNothing)
{
    PastaTemporaria pasta;
    pasta.Grava("SISTEMA.INI", "[WEBSKRV]\r\nurl=ftp://x/\r\n");
    const Saida falha = Executa(std::string(ENVIACOMANDO) + " --pasta " + pasta.Caminho() + " LOGIN x");
    EXPECT_EQ(falha.codigo, 1);
    EXPECT_EQ(falha.texto, "-1\n");

    EXPECT_EQ(Executa(std::string(ENVIACOMANDO) + " LOGIN 2>/dev/null").codigo, 2);
    pasta.Grava("SISTEMA.INI", "[PROTOCOLO]\r\npassos=0\r\n");
    const Saida config = Executa(std::string(ENVIACOMANDO) + " --pasta " + pasta.Caminho() + " LOGIN x 2>&1");
    EXPECT_EQ(config.codigo, 2);
    EXPECT_NE(config.texto.find("passos"), std::string::npos) << config.texto;
}

TEST(EnviaComando, NothingOnStandardInputIsAUsageErrorAndSendsNothing)
{
    ServidorRoteiro servidor;
    PastaTemporaria pasta;
    pasta.Grava("SISTEMA.INI", "[WEBSKRV]\r\nurl=" + servidor.Url("/ws") + "\r\n");
    const std::string base = std::string(ENVIACOMANDO) + " --pasta " + pasta.Caminho() + " --usuario ana LOGIN - ";
    // Covers end of file, a closed descriptor, a lone newline and a lone CRLF. Here-strings need
    // bash, which the shell that popen starts may not be.
    for (const char* entrada : {"</dev/null", "< /dev/null 0<&-", "<<< ''", "<<< $'\\r'"}) {
        EXPECT_EQ(Executa("bash -c \"" + base + entrada + " 2>/dev/null\"").codigo, 2) << entrada;
    }
    EXPECT_EQ(servidor.ContaConexoes(), 0u);
}
