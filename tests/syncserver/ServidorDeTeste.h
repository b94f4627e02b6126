/*
 * Runs a ServidorSincronismo inside the test process, for tests that reach it over HTTP. The
 * constructor seeds the database, fills the configuration, calls Liga and only then starts the
 * thread that runs Atende. The destructor calls Para and joins that thread before any member is
 * destroyed.
 */
#pragma once

#include <httplib.h>
#include <string>
#include <thread>

#include "Apoio.h"
#include "ServidorHttp.h"
#include "TextoSoap.h"

// The server on a free loopback port, on a temporary database, serving from a thread of the test.
class ServidorDeTeste
{
public:
    explicit ServidorDeTeste(std::size_t limiteRequisicao = std::size_t{1} << 20, std::string certificado = {},
                             std::string chave = {})
    {
        m_ids = apoio::CriaBanco(m_pasta.Arquivo("krv.db"));
        Configuracao c;
        c.servidor.endereco = "127.0.0.1";
        // Port 0 lets the system pick a free one; Liga returns the number it got.
        c.servidor.porta = 0;
        c.servidor.banco = m_pasta.Arquivo("krv.db");
        c.servidor.arquivoLog = m_pasta.Arquivo("pedidos.log");
        c.servidor.threads = 16;
        c.servidor.limiteRequisicao = limiteRequisicao;
        c.servidor.certificado = std::move(certificado);
        c.servidor.chavePrivada = std::move(chave);
        c.servico.protocolo = apoio::Protocolo();
        c.servico.iteracoesReferencia = 1000;
        m_servidor = std::make_unique<ServidorSincronismo>(c);
        m_porta = m_servidor->Liga();
        m_thread = std::thread([this] { m_servidor->Atende(); });
    }
    ~ServidorDeTeste()
    {
        m_servidor->Para();
        m_thread.join();
    }

    int Porta() const { return m_porta; }
    std::string Url() const { return m_servidor->Url(); }
    const PastaTemporaria& Pasta() const { return m_pasta; }
    const apoio::Pessoas& Ids() const { return m_ids; }
    Servico& Servicos() { return m_servidor->Servicos(); }

private:
    // Declared first, so destroyed last: the folder with the database and the log outlives the
    // server using them.
    PastaTemporaria m_pasta;
    apoio::Pessoas m_ids;
    std::unique_ptr<ServidorSincronismo> m_servidor;
    int m_porta = 0;
    std::thread m_thread;
};
