// Sign-in, search, double click and a panic enrolment through the client's windows, against the reference server;
// the next search reply carries the finger.
#include <functional>
#include <memory>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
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
#include "ServidorDeTeste.h"
#include "Transporte.h"
#include "ufCadastraBio.h"
#include "ufSelecionaDedo.h"

// Drives the client's real windows in one long test, with a local server and a temporary client
// folder behind them. Calls that run a modal loop do not return until their window closes, so each
// action meant for such a window is queued with Quando beforehand and fires from inside that loop.
// Outcomes are read from the message box texts, the list's model and the client folder.
class TstCaminho : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void doLoginAoDedoNoServidor();

private:
    // Runs `acao` once `condicao` holds, polling while modal loops run.
    void Quando(std::function<bool()> condicao, std::function<void()> acao);
    // Filled through ::Quando and required to be empty in cleanup, so an entry fails the run even
    // when the test body passed.
    QStringList m_desistencias;
};

void TstCaminho::initTestCase()
{
    transporte::IniciaGlobal();
}

void TstCaminho::cleanup()
{
    // Reset first, because a failing QCOMPARE returns at once and would skip it.
    MessageBox::Zera();
    QCOMPARE(m_desistencias, QStringList{});
    QCOMPARE(JanelasEsquecidas(), QStringList{});
}

// The member hides the free function of the same name, hence the :: in the call.
void TstCaminho::Quando(std::function<bool()> condicao, std::function<void()> acao)
{
    ::Quando(this, m_desistencias, 15000, std::move(condicao), std::move(acao));
}

void TstCaminho::doLoginAoDedoNoServidor()
{
    ServidorDeTeste servidor;
    PastaTemporaria cliente;
    const ConfigProtocolo p = apoio::Protocolo();
    std::string passos;
    // Joins with commas and no leading one: 3, 1, 2 gives "3,1,2".
    for (const auto v : p.passos) {
        passos += (passos.empty() ? "" : ",") + std::to_string(v);
    }
    cliente.Grava("SISTEMA.INI", "[WEBSKRV]\r\nurl=" + servidor.Url() + "\r\n[EMPRESA]\r\ndocumento=" +
                                     apoio::kDocumento + "\r\n[PROTOCOLO]\r\nchave=" + p.chave +
                                     "\r\npassos=" + passos + "\r\nmultiplicador=" + std::to_string(p.multiplicador) +
                                     "\r\ndeslocamento=" + std::to_string(p.deslocamento) + "\r\n");
    const QString antes = QDir::currentPath();
    QVERIFY(QDir::setCurrent(QString::fromStdString(cliente.Caminho())));
    cliente.Grava("cenario.txt", "qualidade = 88, 93\n");
    qputenv("UFS_CENARIO", QByteArray::fromStdString(cliente.Arquivo("cenario.txt")));
    biometria::Biometria::Global().Reinicia();
    biometria::Biometria::Global().DefinePasta(KRV_PASTA_SIMULADOR);
    using ms = std::chrono::milliseconds;
    TfCadastraBio::Tempos() = TemposCadastro{ms(20), ms(60), ms(40), ms(20), ms(100)};
    MessageBox::RespostaAutomatica(QMessageBox::Ok);

    TdmDados dmDados;
    dmDados.DataModuleCreate(cliente.Caminho());

    // The operator signs in.
    Quando([] { return JanelaVisivel(QStringLiteral("fLogin")) != nullptr; },
           [] {
               QWidget* fLogin = JanelaVisivel(QStringLiteral("fLogin"));
               QTest::keyClicks(fLogin->findChild<QLineEdit*>(QStringLiteral("edLogin")), QStringLiteral("ana"));
               auto* edSenha = fLogin->findChild<QLineEdit*>(QStringLiteral("edSenha"));
               QTest::keyClicks(edSenha, QString::fromUtf8(apoio::kSenha));
               QTest::keyClick(edSenha, Qt::Key_Return);
           });
    // Returns only when the sign-in is over, so the wait above must already be queued. Declared
    // after dmDados, the window is destroyed before the data it was built from.
    const std::unique_ptr<TfmMain> fmMain = Autentica(dmDados);
    QVERIFY(fmMain);
    QVERIFY(MessageBox::Textos().isEmpty());

    // searches,
    auto* edPesquisa = fmMain->findChild<QLineEdit*>(QStringLiteral("edPesquisa"));
    // keyClicks adds to the text already there; without the clear, the second search would look
    // for "RosaRosa".
    const auto pesquisa = [&] {
        edPesquisa->clear();
        QTest::keyClicks(edPesquisa, QStringLiteral("Rosa"));
        QTest::keyClick(edPesquisa, Qt::Key_Return);
    };
    pesquisa();
    const ModeloPessoas& modelo = fmMain->Modelo();
    QCOMPARE(modelo.rowCount(), 1);
    QCOMPARE(modelo.Texto(0, ModeloPessoas::Nome), QStringLiteral("Rosa Sá"));
    QCOMPARE(modelo.Texto(0, ModeloPessoas::Dedos), QString());

    // double-clicks the person and enrols the right middle finger as a panic finger.
    auto* lista = fmMain->findChild<QTreeView*>(QStringLiteral("ListView1"));
    // visualRect is in viewport coordinates, so the clicks go to the viewport and not to the tree
    // view.
    const QPoint linha = lista->visualRect(modelo.index(0, 1)).center();
    // An item view accepts a double click only on the item last pressed, hence the single click
    // first.
    QTest::mouseClick(lista->viewport(), Qt::LeftButton, {}, linha);
    // Looked up afresh on each call, since the dialog does not exist until the double click below.
    const auto dialogo = [&fmMain] { return fmMain->findChild<TfCadastraBio*>(); };
    Quando([&] { return dialogo() && dialogo()->findChild<QPushButton*>(QStringLiteral("Button2"))->isEnabled(); },
           [&] {
               // Yes is for the confirmation alone; the outcome box gets the automatic Ok. The
               // chooser's wait is queued before the click that opens it.
               MessageBox::ProximaResposta(QMessageBox::Yes);
               Quando([] { return Visivel<TfSelecionaDedo>() != nullptr; },
                      [] { QTest::keyClick(Visivel<TfSelecionaDedo>(), Qt::Key_3); });
               QTest::mouseClick(dialogo()->findChild<QPushButton*>(QStringLiteral("Button2")), Qt::LeftButton);
           });
    // The count is tested first, so dialogo() is not dereferenced before the dialog has shown its
    // boxes.
    Quando([&] { return MessageBox::Contagem() == 2 && !dialogo()->Enviando(); }, // the confirmation, the outcome
           [&] { dialogo()->close(); });
    QTest::mouseDClick(lista->viewport(), Qt::LeftButton, {}, linha);
    QCOMPARE(MessageBox::Textos().last(), QStringLiteral("Digital enviada com sucesso!"));
    // Key 3 and the panic button give "3P", read here before any new search.
    QCOMPARE(modelo.Texto(0, ModeloPessoas::Dedos), QStringLiteral("3P"));
    QCOMPARE(modelo.Texto(0, ModeloPessoas::PossuiBiometria), QStringLiteral("Sim")); // with the list, at once

    // The server's next search reply has the finger.
    pesquisa();
    QCOMPARE(modelo.rowCount(), 1);
    QCOMPARE(modelo.Texto(0, ModeloPessoas::Dedos), QStringLiteral("3P"));
    QCOMPARE(modelo.Texto(0, ModeloPessoas::PossuiBiometria), QStringLiteral("Sim"));
    const std::string id = std::to_string(modelo.Id(0));
    // The backup's name has the finger number without the P: id 42 would give bkpdig/42_3.dig.
    QVERIFY(cliente.Existe("bkpdig/" + id + "_3.dig"));

    fmMain->close();
    // The current directory and the environment belong to the process and outlive the locals, so
    // they are put back by hand.
    QDir::setCurrent(antes);
    qunsetenv("UFS_CENARIO");
}

QTEST_MAIN(TstCaminho)
#include "tst_caminho.moc"
