// Two senders of one station at once, against the reference server run as a child process: the pendencias tool while
// the enrolment's sending path holds the station, and two tools side by side. The older read of a finger never goes
// out after a newer attempt, and no finger goes twice.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QDeadlineTimer>
#include <QProcess>
#include <QtTest>

#include "Apoio.h"
#include "Cadastro.h"
#include "dados.h"
#include "EstadoDigital.h"
#include "PastaTemporaria.h"
#include "Pendencias.h"
#include "ProcessoServidor.h"
#include "Texto.h"
#include "Transporte.h"
#include "Trava.h"

namespace {

// The tool resending, its password given on standard input.
std::unique_ptr<QProcess> IniciaReenvio(const std::string& pasta)
{
    auto p = std::make_unique<QProcess>();
    p->start(QStringLiteral(PENDENCIAS),
             {QStringLiteral("reenvia"), QStringLiteral("--pasta"), QString::fromStdString(pasta),
              QStringLiteral("--usuario"), QStringLiteral("ana")});
    p->write(QByteArray(apoio::kSenha) + '\n');
    p->closeWriteChannel();
    return p;
}

QStringList Linhas(QProcess& p)
{
    return QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

class TstEnviosSimultaneos : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void ferramentaDuranteOEnvioDoCadastro();
    void duasFerramentas();

private:
    void GravaIni();
    // Leaves the fingers pending: sent while the server is stopped.
    void DeixaPendentes(const std::vector<std::pair<int, bool>>& dedos, char modelo);

    std::unique_ptr<ProcessoServidor> m_servidor;
    std::unique_ptr<PastaTemporaria> m_cliente;
    std::unique_ptr<TdmDados> m_dados;
    std::string m_id; // Maria's
};

void TstEnviosSimultaneos::initTestCase()
{
    transporte::IniciaGlobal();
}

void TstEnviosSimultaneos::init()
{
    m_servidor = std::make_unique<ProcessoServidor>();
    m_cliente = std::make_unique<PastaTemporaria>();
    QVERIFY(!m_servidor->Inicia().empty());
    GravaIni();
    m_dados = std::make_unique<TdmDados>();
    m_dados->DataModuleCreate(m_cliente->Caminho());
    m_dados->UsuarioAutenticado = "ana";
    QCOMPARE(m_dados->EnviaComando("LOGIN", apoio::Login()), 100);
    QCOMPARE(m_dados->EnviaComando("S_COLAB", apoio::Busca("100001")), 100);
    const auto registros = apoio::Registros(m_dados->RespostaAtual);
    QVERIFY(!registros.empty());
    m_id = registros.at(0).id;
}

void TstEnviosSimultaneos::cleanup()
{
    m_dados.reset();
    m_servidor.reset();
    m_cliente.reset();
}

void TstEnviosSimultaneos::GravaIni()
{
    const ConfigProtocolo p = apoio::Protocolo();
    m_cliente->Grava("SISTEMA.INI", "[WEBSKRV]\r\nurl=" + m_servidor->Url() + "\r\n[EMPRESA]\r\ndocumento=" +
                                        apoio::kDocumento + "\r\n[PROTOCOLO]\r\nchave=" + p.chave +
                                        "\r\npassos=2,3,1\r\nmultiplicador=" + std::to_string(p.multiplicador) +
                                        "\r\ndeslocamento=" + std::to_string(p.deslocamento) + "\r\n");
}

void TstEnviosSimultaneos::DeixaPendentes(const std::vector<std::pair<int, bool>>& dedos, char modelo)
{
    m_servidor->Para();
    for (const auto& [dedo, panico] : dedos) {
        const DestinoEnvio d{m_id, dedo, panico, "100001", texto::Utf8ParaCp1252("Maria da Conceição")};
        QCOMPARE(EnviaDigital(*m_dados, d, MontaPayloadRDig(apoio::ModeloHexa(modelo), dedo, m_id, panico)).retorno,
                 -1);
    }
    QVERIFY(!m_servidor->Inicia().empty());
    GravaIni();
    m_dados->UsuarioAutenticado = "ana";
    QCOMPARE(m_dados->EnviaComando("LOGIN", apoio::Login()), 100);
}

void TstEnviosSimultaneos::ferramentaDuranteOEnvioDoCadastro()
{
    // Finger 3 is pending as panic, read as 'A'.
    DeixaPendentes({{3, true}}, 'A');

    // The enrolment's send holds the station while the tool signs in and reads its list.
    Trava envio = Trava::Tenta(m_cliente->Arquivo("bkpdig/envios.trava"), std::chrono::milliseconds(0));
    QVERIFY(envio);
    const auto ferramenta = IniciaReenvio(m_cliente->Caminho());
    QByteArray erros;
    for (QDeadlineTimer limite(20000); !erros.contains("aguardando") && !limite.hasExpired();) {
        ferramenta->waitForReadyRead(100);
        erros += ferramenta->readAllStandardError();
    }
    QVERIFY2(erros.contains("aguardando"), erros.constData());

    // Meanwhile the operator enrols finger 3 again, as normal, read as 'B', and the server takes it.
    const DestinoEnvio normal{m_id, 3, false, "100001", texto::Utf8ParaCp1252("Maria da Conceição")};
    QCOMPARE(EnviaDigital(*m_dados, normal, MontaPayloadRDig(apoio::ModeloHexa('B'), 3, m_id, false)).retorno, 100);
    envio.Libera();

    QVERIFY(ferramenta->waitForFinished(30000));
    QCOMPARE(ferramenta->exitCode(), 0);
    QCOMPARE(Linhas(*ferramenta), QStringList{QString::fromStdString(m_id) +
                                              QStringLiteral("\t3\tP\t-\tsuperada por um envio mais recente")});
    const EstadoDigital tres = LeEstadoDigital(m_servidor->Banco(), m_id, 3);
    QCOMPARE(tres.modeloHexa, apoio::ModeloHexa('B'));
    QCOMPARE(tres.panico, 0);
    QCOMPARE(tres.historico, 1);
    QCOMPARE(ContaPendencias(m_cliente->Caminho()), std::size_t{0});
}

void TstEnviosSimultaneos::duasFerramentas()
{
    DeixaPendentes({{1, false}, {2, true}, {6, false}}, 'C');
    const auto primeira = IniciaReenvio(m_cliente->Caminho());
    const auto segunda = IniciaReenvio(m_cliente->Caminho());
    QVERIFY(primeira->waitForFinished(30000));
    QVERIFY(segunda->waitForFinished(30000));
    QCOMPARE(primeira->exitCode(), 0);
    QCOMPARE(segunda->exitCode(), 0);

    // Each finger went once, from one of the two; the other passed it by.
    std::map<QString, int> entregas;
    for (QProcess* p : {primeira.get(), segunda.get()}) {
        for (const QString& linha : Linhas(*p)) {
            const QStringList campos = linha.split(QLatin1Char('\t'));
            QCOMPARE(campos.size(), 5);
            QVERIFY2(campos[3] == QStringLiteral("100") || campos[3] == QStringLiteral("-"), qPrintable(linha));
            entregas[campos[1]] += campos[3] == QStringLiteral("100") ? 1 : 0;
        }
    }
    QCOMPARE(entregas,
             (std::map<QString, int>{{QStringLiteral("1"), 1}, {QStringLiteral("2"), 1}, {QStringLiteral("6"), 1}}));
    for (const int dedo : {1, 2, 6}) {
        const EstadoDigital e = LeEstadoDigital(m_servidor->Banco(), m_id, dedo);
        QCOMPARE(e.historico, 1);
        QCOMPARE(e.panico, dedo == 2 ? 1 : 0);
    }
    QCOMPARE(ContaPendencias(m_cliente->Caminho()), std::size_t{0});
}

QTEST_GUILESS_MAIN(TstEnviosSimultaneos)
#include "tst_envios_simultaneos.moc"
