// The client's road on a Windows station, run as a Windows program against the reference server from outside
// (tests/windows/estacao.sh prepares both): installed in a folder with an accented name, the scanner's libraries in
// another accented folder on PATH, a planted library in the current folder. Signs in, searches, enrols a finger
// through the windows with the stand-in, finds the backup beside the program and the finger in the next search;
// saves the settings over a SISTEMA.INI whose attributes must survive.
//
// Environment: KRV_ESTACAO_LOGIN, KRV_ESTACAO_SENHA (the operator), KRV_ESTACAO_PESSOA (a search text that finds
// exactly one person), KRV_ESTACAO_NOME (that person's name, UTF-8), KRV_ESTACAO_LEITOR (the scanner's folder).
#include <functional>
#include <memory>
#include <string>
#include <windows.h>
#undef MessageBox // windows.h's macro would rename the client's MessageBox wrapper

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTreeView>
#include <QtTest>

#include "Aplicacao.h"
#include "Biometria.h"
#include "dados.h"
#include "JanelasVisiveis.h"
#include "Main.h"
#include "MessageBox.h"
#include "ModeloPessoas.h"
#include "Quando.h"
#include "TextoQt.h"
#include "Transporte.h"
#include "ufCadastraBio.h"
#include "ufConfig.h"
#include "ufSelecionaDedo.h"

namespace {

QString Variavel(const char* nome)
{
    return qEnvironmentVariable(nome);
}

// The program's own folder, where an installed client keeps SISTEMA.INI, log.txt and bkpdig.
QString PastaDoPrograma()
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/');
}

} // namespace

class TstEstacao : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void doLoginAoDedoNoServidor();
    void configuracaoGuardaOsAtributosDoArquivo();

private:
    void Quando(std::function<bool()> condicao, std::function<void()> acao);
    QStringList m_desistencias;
};

void TstEstacao::initTestCase()
{
    transporte::IniciaGlobal();
    for (const char* nome :
         {"KRV_ESTACAO_LOGIN", "KRV_ESTACAO_SENHA", "KRV_ESTACAO_PESSOA", "KRV_ESTACAO_NOME", "KRV_ESTACAO_LEITOR"}) {
        QVERIFY2(!Variavel(nome).isEmpty(), nome);
    }
    // Installed, not run from the build: the folder's name carries letters beyond ASCII, and the scanner's
    // libraries are not beside the program.
    QVERIFY2(PastaDoPrograma().contains(QStringLiteral("ção")), qPrintable(PastaDoPrograma()));
    QVERIFY(!QFile::exists(PastaDoPrograma() + QStringLiteral("UFScanner.dll")));
    QVERIFY(QFile::exists(QDir::currentPath() + QStringLiteral("/UFScanner.dll")));
    // Qt's own Windows platform and its default style, as the operator's client runs.
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("windows"));
    QCOMPARE(QApplication::style()->name(), QStringLiteral("windowsvista"));
}

void TstEstacao::cleanup()
{
    MessageBox::Zera();
    QCOMPARE(m_desistencias, QStringList{});
    for (QWidget* w : QApplication::topLevelWidgets()) {
        QVERIFY2(!w->isVisible(), qPrintable(QStringLiteral("janela esquecida: ") + w->objectName()));
    }
}

void TstEstacao::Quando(std::function<bool()> condicao, std::function<void()> acao)
{
    ::Quando(this, m_desistencias, 30000, std::move(condicao), std::move(acao));
}

void TstEstacao::doLoginAoDedoNoServidor()
{
    using ms = std::chrono::milliseconds;
    TfCadastraBio::Tempos() = TemposCadastro{ms(20), ms(60), ms(40), ms(20), ms(100)};
    MessageBox::RespostaAutomatica(QMessageBox::Ok);

    TdmDados dmDados;
    dmDados.DataModuleCreate();
    // The core's texts are Windows-1252, the station's code page.
    QCOMPARE(QDir::fromNativeSeparators(textoqt::DeCp1252(dmDados.PastaExecutavel)), PastaDoPrograma());

    Quando([] { return JanelaVisivel(QStringLiteral("fLogin")) != nullptr; },
           [] {
               QWidget* fLogin = JanelaVisivel(QStringLiteral("fLogin"));
               QTest::keyClicks(fLogin->findChild<QLineEdit*>(QStringLiteral("edLogin")),
                                Variavel("KRV_ESTACAO_LOGIN"));
               auto* edSenha = fLogin->findChild<QLineEdit*>(QStringLiteral("edSenha"));
               QTest::keyClicks(edSenha, Variavel("KRV_ESTACAO_SENHA"));
               QTest::keyClick(edSenha, Qt::Key_Return);
           });
    const std::unique_ptr<TfmMain> fmMain = Autentica(dmDados);
    QVERIFY(fmMain);
    QVERIFY2(MessageBox::Textos().isEmpty(), qPrintable(MessageBox::Textos().join(QLatin1Char('|'))));

    auto* edPesquisa = fmMain->findChild<QLineEdit*>(QStringLiteral("edPesquisa"));
    const auto pesquisa = [&] {
        edPesquisa->clear();
        QTest::keyClicks(edPesquisa, Variavel("KRV_ESTACAO_PESSOA"));
        QTest::keyClick(edPesquisa, Qt::Key_Return);
    };
    pesquisa();
    const ModeloPessoas& modelo = fmMain->Modelo();
    QCOMPARE(modelo.rowCount(), 1);
    QCOMPARE(modelo.Texto(0, ModeloPessoas::Nome), Variavel("KRV_ESTACAO_NOME"));
    QCOMPARE(modelo.Texto(0, ModeloPessoas::Dedos), QString());

    // A normal enrolment of the left index finger.
    auto* lista = fmMain->findChild<QTreeView*>(QStringLiteral("ListView1"));
    const QPoint linha = lista->visualRect(modelo.index(0, 1)).center();
    QTest::mouseClick(lista->viewport(), Qt::LeftButton, {}, linha);
    const auto dialogo = [&fmMain] { return fmMain->findChild<TfCadastraBio*>(); };
    Quando([&] { return dialogo() && dialogo()->findChild<QPushButton*>(QStringLiteral("Button1"))->isEnabled(); },
           [&] {
               Quando([] { return Visivel<TfSelecionaDedo>() != nullptr; },
                      [] { QTest::keyClick(Visivel<TfSelecionaDedo>(), Qt::Key_7); });
               QTest::mouseClick(dialogo()->findChild<QPushButton*>(QStringLiteral("Button1")), Qt::LeftButton);
           });
    Quando([&] { return MessageBox::Contagem() == 1 && !dialogo()->Enviando(); }, [&] { dialogo()->close(); });
    QTest::mouseDClick(lista->viewport(), Qt::LeftButton, {}, linha);
    QCOMPARE(MessageBox::Textos().last(), QStringLiteral("Digital enviada com sucesso!"));
    QCOMPARE(modelo.Texto(0, ModeloPessoas::Dedos), QStringLiteral("7"));

    // The libraries came from the scanner's folder on PATH: not from the current folder, which holds another.
    const QString leitor = QDir::fromNativeSeparators(QDir::cleanPath(Variavel("KRV_ESTACAO_LEITOR")));
    const QString origem =
        QDir::fromNativeSeparators(textoqt::DeCp1252(biometria::Biometria::Global().OrigemDoLeitor()));
    QVERIFY2(origem.startsWith(leitor, Qt::CaseInsensitive), qPrintable(origem + QStringLiteral(" ~ ") + leitor));

    // The backup beside the program, and the finger in the server's next reply.
    const QString backup = PastaDoPrograma() + QStringLiteral("bkpdig/%1_7.dig").arg(modelo.Id(0));
    QVERIFY2(QFile::exists(backup), qPrintable(backup));
    pesquisa();
    QCOMPARE(modelo.rowCount(), 1);
    QCOMPARE(modelo.Texto(0, ModeloPessoas::Dedos), QStringLiteral("7"));
    QCOMPARE(modelo.Texto(0, ModeloPessoas::PossuiBiometria), QStringLiteral("Sim"));
    fmMain->close();
}

void TstEstacao::configuracaoGuardaOsAtributosDoArquivo()
{
    TdmDados dmDados;
    dmDados.DataModuleCreate();
    const std::wstring ini = QDir::toNativeSeparators(PastaDoPrograma() + QStringLiteral("SISTEMA.INI")).toStdWString();
    const DWORD antes = GetFileAttributesW(ini.c_str());
    QVERIFY(antes != INVALID_FILE_ATTRIBUTES);
    QVERIFY(SetFileAttributesW(ini.c_str(), antes | FILE_ATTRIBUTE_HIDDEN));

    TfConfig fConfig(dmDados);
    fConfig.show();
    auto* edit = fConfig.findChild<QLineEdit*>(QStringLiteral("Edit1"));
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("http://sincronismo.exemplo:8080/dlt"));
    QTest::mouseClick(fConfig.findChild<QPushButton*>(QStringLiteral("Button1")), Qt::LeftButton);
    QCOMPARE(fConfig.result(), int(QDialog::Accepted));

    // Written whole into place by ReplaceFileW, which keeps the file's attributes (a rename would not).
    const DWORD depois = GetFileAttributesW(ini.c_str());
    SetFileAttributesW(ini.c_str(), antes);
    QVERIFY(depois != INVALID_FILE_ATTRIBUTES);
    QVERIFY((depois & FILE_ATTRIBUTE_HIDDEN) != 0);
    QCOMPARE(QString::fromStdString(dmDados.IniSistema->ReadString("WEBSDLT", "url", "")),
             QStringLiteral("http://sincronismo.exemplo:8080/dlt"));
}

QTEST_MAIN(TstEstacao)
#include "tst_estacao.moc"
