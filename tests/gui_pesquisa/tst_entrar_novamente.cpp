// "Entrar novamente" against the reference server as its own process: stopped, the search says so and clears the
// list; started again, it has forgotten the session (303): a finger sent then waits in "Pendências", the window offers
// the sign-in again, and once it is done the finger is resent and the next search lists it.
#include <memory>
#include <sqlite3.h>
#include <string>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

#include "Apoio.h"
#include "Cadastro.h"
#include "dados.h"
#include "JanelasVisiveis.h"
#include "Main.h"
#include "MessageBox.h"
#include "ModeloPessoas.h"
#include "PastaTemporaria.h"
#include "Pendencias.h"
#include "ProcessoServidor.h"
#include "Quando.h"
#include "TextoQt.h"
#include "Transporte.h"
#include "ufPendencias.h"

class TstEntrarNovamente : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { transporte::IniciaGlobal(); }
    void cleanup()
    {
        MessageBox::Zera();
        QCOMPARE(JanelasEsquecidas(), QStringList{});
    }
    void aposReinicioDoServidor();

private:
    void GravaIni(PastaTemporaria& cliente, const std::string& url)
    {
        const ConfigProtocolo p = apoio::Protocolo();
        cliente.Grava("SISTEMA.INI", "[WEBSKRV]\r\nurl=" + url + "\r\n[EMPRESA]\r\ndocumento=" + apoio::kDocumento +
                                         "\r\n[PROTOCOLO]\r\nchave=" + p.chave +
                                         "\r\npassos=2,3,1\r\nmultiplicador=" + std::to_string(p.multiplicador) +
                                         "\r\ndeslocamento=" + std::to_string(p.deslocamento) + "\r\n");
    }
};

void TstEntrarNovamente::aposReinicioDoServidor()
{
    ProcessoServidor servidor;
    PastaTemporaria cliente;
    QVERIFY(!servidor.Inicia().empty());
    GravaIni(cliente, servidor.Url());
    TdmDados dados;
    dados.DataModuleCreate(cliente.Caminho());
    dados.UsuarioAutenticado = "ana";
    QCOMPARE(dados.EnviaComando("LOGIN", apoio::Login()), 100);

    TfmMain fmMain(dados);
    fmMain.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fmMain));
    auto* edit = fmMain.findChild<QLineEdit*>(QStringLiteral("edPesquisa"));
    const auto pesquisa = [edit] {
        edit->setText(QStringLiteral("100"));
        QTest::keyClick(edit, Qt::Key_Return);
    };
    pesquisa();
    const int todos = fmMain.Modelo().rowCount();
    QVERIFY(todos > 1);
    const std::int32_t primeiro = fmMain.Modelo().Id(0);
    const std::string matricula = textoqt::ParaCp1252(fmMain.Modelo().Texto(0, ModeloPessoas::Matricula));
    const QString dedosAntes = fmMain.Modelo().Texto(0, ModeloPessoas::Dedos);
    QCOMPARE(fmMain.TextoStatus(), QStringLiteral("%1 colaboradores encontrados").arg(todos));

    // Stopped: the list of before goes, and the status bar names the server to check.
    servidor.Para();
    pesquisa();
    QCOMPARE(fmMain.Modelo().rowCount(), 0);
    const QString host = QString::fromStdString(servidor.Url()).section(QLatin1Char('/'), 2, 2);
    QCOMPARE(fmMain.TextoStatus(),
             QStringLiteral("Pesquisa não realizada. Não foi possível se comunicar com o servidor %1. Verifique a rede "
                            "e o endereço do servidor nas configurações.")
                 .arg(host));
    QVERIFY(!fmMain.findChild<QPushButton*>(QStringLiteral("btEntrarNovamenteStatus"))->isVisible());

    // Back on another port, as a site would point the station at it, and the sign-in past the session window (the
    // server keeps sign-ins across restarts, so only their age ends them).
    {
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(servidor.Banco().c_str(), &db), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db, "UPDATE sessao SET entrada = entrada - 46800000", nullptr, nullptr, nullptr),
                 SQLITE_OK);
        const int mudadas = sqlite3_changes(db);
        sqlite3_close(db);
        QCOMPARE(mudadas, 1);
    }
    QVERIFY(!servidor.Inicia().empty());
    GravaIni(cliente, servidor.Url());
    pesquisa();
    QCOMPARE(fmMain.Modelo().rowCount(), 0);
    QVERIFY2(fmMain.TextoStatus().endsWith(QStringLiteral("(retorno 303)")), qPrintable(fmMain.TextoStatus()));
    auto* oferta = fmMain.findChild<QPushButton*>(QStringLiteral("btEntrarNovamenteStatus"));
    QVERIFY(oferta->isVisible());
    QCOMPARE(MessageBox::Contagem(), 0);

    // An enrolment sent now is answered 303 too, and waits.
    const DestinoEnvio destino{std::to_string(primeiro), 4, false, matricula, "Primeiro"};
    const ResultadoEnvio envio =
        EnviaDigital(dados, destino, MontaPayloadRDig(apoio::ModeloHexa(), destino.dedo, destino.idPessoa, false));
    QCOMPARE(envio.retorno, 303);
    QCOMPARE(ContaPendencias(cliente.Caminho()), std::size_t{1});

    QStringList desistencias;
    QString loginMostrado;
    Quando(
        &fmMain, desistencias, 20000, [] { return JanelaVisivel(QStringLiteral("fLogin")) != nullptr; },
        [&loginMostrado] {
            QWidget* fLogin = JanelaVisivel(QStringLiteral("fLogin"));
            loginMostrado = fLogin->findChild<QLineEdit*>(QStringLiteral("edLogin"))->text();
            auto* edSenha = fLogin->findChild<QLineEdit*>(QStringLiteral("edSenha"));
            QTest::keyClicks(edSenha, QString::fromUtf8(apoio::kSenha));
            QTest::keyClick(edSenha, Qt::Key_Return);
        });
    // Signed in again, the window offers to resend and opens "Pendências", whose "Reenviar todas" sends the finger
    // that the server answered 303 (a code of "try again later"), and the dialog is left.
    MessageBox::ProximaResposta(QMessageBox::Yes);
    const std::string pasta = cliente.Caminho();
    bool reenviou = false;
    const auto dialogo = [] { return Visivel<TfPendencias>(); };
    Quando(
        &fmMain, desistencias, 20000,
        [dialogo, pasta] { return dialogo() && !dialogo()->Reenviando() && ContaPendencias(pasta) == 0; },
        [&reenviou, dialogo] {
            reenviou = true;
            dialogo()->findChild<QPushButton*>(QStringLiteral("btFechar"))->click();
        });
    QTest::mouseClick(oferta, Qt::LeftButton);
    QCOMPARE(desistencias, QStringList());
    QCOMPARE(loginMostrado, QStringLiteral("ana"));
    QCOMPARE(MessageBox::Textos(),
             QStringList{QStringLiteral("Há 1 digital pendente de envio. Deseja reenviá-la agora?")});
    QVERIFY(reenviou);
    QCOMPARE(ContaPendencias(cliente.Caminho()), std::size_t{0});
    QCOMPARE(fmMain.TextoStatus(), QStringLiteral("Login refeito como ana."));
    QVERIFY(!oferta->isVisible());
    QCOMPARE(fmMain.findChild<QLabel*>(QStringLiteral("lbServidor"))->text(),
             QStringLiteral("Servidor: ") + QString::fromStdString(servidor.Url()).section(QLatin1Char('/'), 2, 2));

    pesquisa();
    QCOMPARE(fmMain.Modelo().rowCount(), todos);
    QCOMPARE(fmMain.TextoStatus(), QStringLiteral("%1 colaboradores encontrados").arg(todos));
    const int linha = fmMain.Modelo().LinhaDoId(primeiro);
    QVERIFY(linha >= 0);
    QCOMPARE(fmMain.Modelo().Texto(linha, ModeloPessoas::Dedos),
             dedosAntes.isEmpty() ? QStringLiteral("4") : dedosAntes + QStringLiteral(", 4"));
    fmMain.close();
}

QTEST_MAIN(TstEntrarNovamente)
#include "tst_entrar_novamente.moc"
