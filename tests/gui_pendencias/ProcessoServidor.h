#pragma once

#include <memory>
#include <string>

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>

#include "Apoio.h"
#include "PastaTemporaria.h"

// The reference server as its own process on a free loopback port, over one database that outlives its stops.
class ProcessoServidor
{
public:
    ProcessoServidor()
    {
        apoio::CriaBanco(m_pasta.Arquivo("krv.db"));
        const ConfigProtocolo p = apoio::Protocolo();
        m_pasta.Grava("syncserver.ini", "[SERVIDOR]\nendereco=127.0.0.1\nporta=0\nbanco=krv.db\nthreads=4\n"
                                        "log=pedidos.log\n[SEGURANCA]\niteracoes=1000\n[PROTOCOLO]\nchave=" +
                                            p.chave +
                                            "\npassos=2,3,1\nmultiplicador=" + std::to_string(p.multiplicador) +
                                            "\ndeslocamento=" + std::to_string(p.deslocamento) + "\n");
    }
    ~ProcessoServidor() { Para(); }
    ProcessoServidor(const ProcessoServidor&) = delete;
    ProcessoServidor& operator=(const ProcessoServidor&) = delete;

    // Starts it and returns its URL, read from the line it prints once it listens; empty when it did not start.
    std::string Inicia()
    {
        m_processo = std::make_unique<QProcess>();
        m_processo->setWorkingDirectory(QString::fromStdString(m_pasta.Caminho()));
        m_processo->start(QStringLiteral(KRV_SYNCSERVER), {QString::fromStdString(m_pasta.Arquivo("syncserver.ini"))});
        const QRegularExpression url(QStringLiteral("(http://\\S+)"));
        QByteArray saida;
        for (QDeadlineTimer limite(20000); !limite.hasExpired();) {
            if (!m_processo->waitForReadyRead(static_cast<int>(limite.remainingTime()))) {
                break;
            }
            saida += m_processo->readAllStandardOutput();
            if (const auto achado = url.match(QString::fromUtf8(saida)); achado.hasMatch()) {
                m_url = achado.captured(1).toStdString();
                return m_url;
            }
        }
        return {};
    }

    // Ends it the way an operator stops it; its port is closed when this returns.
    void Para()
    {
        if (m_processo && m_processo->state() != QProcess::NotRunning) {
            m_processo->terminate();
            if (!m_processo->waitForFinished(20000)) {
                m_processo->kill();
                m_processo->waitForFinished(5000);
            }
        }
        m_processo.reset();
    }

    const std::string& Url() const { return m_url; }
    std::string Banco() const { return m_pasta.Arquivo("krv.db"); }

private:
    PastaTemporaria m_pasta;
    std::unique_ptr<QProcess> m_processo;
    std::string m_url;
};
