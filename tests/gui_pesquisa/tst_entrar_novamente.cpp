// "Entrar novamente" against the reference server as its own process: stopped, the search says so and clears the
// list; started again, it has forgotten the session (303), the window offers the sign-in again, and once it is done the
// next search lists the employees.
#include <memory>
#include <string>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "Apoio.h"
#include "dados.h"
#include "JanelasVisiveis.h"
#include "Main.h"
#include "MessageBox.h"
#include "ModeloPessoas.h"
#include "PastaTemporaria.h"
#include "ProcessoServidor.h"
#include "Quando.h"
#include "Transporte.h"

class TstEntrarNovamente : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { transporte::IniciaGlobal(); }
    void cleanup()
    {
        MessageBox::Zera();
        for (QWidget* w : QApplication::topLevelWidgets()) {
            QVERIFY2(!w->isVisible(), qPrintable(QStringLiteral("janela esquecida: ") + w->objectName()));
        }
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

    // Back on another port, as a site would point the station at it, without the sessions it held.
    QVERIFY(!servidor.Inicia().empty());
    GravaIni(cliente, servidor.Url());
    pesquisa();
    QCOMPARE(fmMain.Modelo().rowCount(), 0);
    QVERIFY2(fmMain.TextoStatus().startsWith(QStringLiteral("Pesquisa não atendida pelo servidor (retorno 303")),
             qPrintable(fmMain.TextoStatus()));
    auto* oferta = fmMain.findChild<QPushButton*>(QStringLiteral("btEntrarNovamenteStatus"));
    QVERIFY(oferta->isVisible());
    QCOMPARE(MessageBox::Contagem(), 0);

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
    QTest::mouseClick(oferta, Qt::LeftButton);
    QCOMPARE(desistencias, QStringList());
    QCOMPARE(loginMostrado, QStringLiteral("ana"));
    QCOMPARE(MessageBox::Contagem(), 0);
    QCOMPARE(fmMain.TextoStatus(), QStringLiteral("Login refeito como ana."));
    QVERIFY(!oferta->isVisible());
    QCOMPARE(fmMain.findChild<QLabel*>(QStringLiteral("lbServidor"))->text(),
             QStringLiteral("Servidor: ") + QString::fromStdString(servidor.Url()).section(QLatin1Char('/'), 2, 2));

    pesquisa();
    QCOMPARE(fmMain.Modelo().rowCount(), todos);
    QCOMPARE(fmMain.TextoStatus(), QStringLiteral("%1 colaboradores encontrados").arg(todos));
    fmMain.close();
}

QTEST_MAIN(TstEntrarNovamente)
#include "tst_entrar_novamente.moc"
