#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "IniFile.h"
#include "Servico.h"

// The server's own settings file:
//   [SERVIDOR]  endereco, porta, caminho, banco, certificado, chaveprivada, threads, limiterequisicaokb, log,
//               conexoes, conexoesporendereco, prazocabecalho, prazorequisicao, prazoocioso (seconds),
//               memoriarequisicoesmb, memoriarespostasmb, taxaminima (bytes per second)
//   [SEGURANCA] iteracoes, janelasessao (seconds), tentativas, bloqueio (seconds), bloqueiomaximo (seconds)
//   [PROTOCOLO] chave, passos, multiplicador, deslocamento: the client's values, the same in both files
struct ConfigServidor
{
    std::string endereco = "127.0.0.1";
    int porta = 8086;
    std::string caminho = "/Webquorel/webservices/KRVServices.jws";
    std::string banco;
    std::string certificado; // TLS when both files are given
    std::string chavePrivada;
    std::size_t threads = 16;                            // run the SOAP and database work; connections do not hold them
    std::size_t limiteRequisicao = std::size_t{1} << 20; // body bytes received, whatever the framing
    std::string arquivoLog;                              // empty: standard error
    // Over either limit a new connection gets 503 and is closed.
    std::size_t conexoes = 512;
    std::size_t conexoesPorEndereco = 64;
    // From a request's first byte (a new connection's accept): its headers, then the whole request, must be in.
    std::chrono::milliseconds prazoCabecalho{10000};
    std::chrono::milliseconds prazoRequisicao{30000};
    // A keep-alive connection with no request started is closed after this.
    std::chrono::milliseconds prazoOcioso{5000};
    // All request bodies held at once; past it a request gets 503.
    std::size_t memoriaRequisicoes = std::size_t{128} << 20;
    // All replies held at once; a reply past it is not built, the request gets 503.
    std::size_t memoriaRespostas = std::size_t{128} << 20;
    // A reply is cut when the client takes less than this many bytes a second over prazoOcioso of writing (or none
    // at all for that long). A quarter of a 64 KB/s link: a branch office still gets a search of 22 MB.
    std::size_t taxaMinimaResposta = 16384;
};

struct Configuracao
{
    ConfigServidor servidor;
    ConfigServico servico;
    unsigned iteracoes = 200000; // for new password hashes
};

// Throws std::invalid_argument naming the setting that is not usable. A relative database path is taken from the
// settings file's folder.
Configuracao LeConfiguracao(const IniFile& arquivo);
