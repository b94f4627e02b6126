#pragma once

#include <cstddef>
#include <string>

#include "IniFile.h"
#include "Servico.h"

// The server's own settings file:
//   [SERVIDOR]  endereco, porta, caminho, banco, certificado, chaveprivada, threads, limiterequisicaokb, log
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
    std::size_t threads = 64; // a keep-alive connection holds one thread
    std::size_t limiteRequisicao = std::size_t{1} << 20;
    std::string arquivoLog;   // empty: standard error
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
