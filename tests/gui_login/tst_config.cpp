// The settings dialog over a real SISTEMA.INI: what it shows, what OK and Cancelar write, the server's address
// checked before it is written, the keys it ignores.
#include <filesystem>
#include <memory>
#include <string>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "Aplicacao.h"
#include "dados.h"
#include "MessageBox.h"
#include "PastaTemporaria.h"
#include "ServidorRoteiro.h"
#include "Teclado.h"
#include "TextoSoap.h"
#include "ufConfig.h"
#include "UsuarioComum.h"

namespace fs = std::filesystem;

namespace {

// A data module over a temporary folder, and the settings dialog on it.
struct Cenario
{
    // A null pointer means no SISTEMA.INI at all, which differs from a pointer to an empty string:
    // that would still create an empty file. The pointer is read only during construction, so
    // nothing keeps it afterwards.
    explicit Cenario(const std::string* ini)
    {
        if (ini) {
            pasta.Grava("SISTEMA.INI", *ini);
        }
        // Runs after the file is in place, so the data module starts over a folder that already
        // holds the settings of the test.
        dados.DataModuleCreate(pasta.Caminho());
    }

    // Returns null when the window does not become active in time, so each caller checks the
    // result before touching the dialog. The active window matters because the tests rely on
    // QApplication::focusWidget() and on key presses.
    std::unique_ptr<TfConfig> Abre()
    {
        auto fConfig = std::make_unique<TfConfig>(dados);
        fConfig->show();
        if (!QTest::qWaitForWindowActive(fConfig.get())) {
            return nullptr;
        }
        return fConfig;
    }

    // Declared before dados on purpose: members are destroyed in reverse order, so the folder
    // outlives the data module that works over it.
    PastaTemporaria pasta;
    TdmDados dados;
};

// Like the two helpers below, finds the widget by its object name and gives null when no child has
// it; renaming a widget in the dialog breaks the tests here.
QLineEdit* Edit1(QWidget* w)
{
    return w->findChild<QLineEdit*>(QStringLiteral("Edit1"));
}

QLineEdit* Servidor(QWidget* w)
{
    return w->findChild<QLineEdit*>(QStringLiteral("edServidor"));
}

QPushButton* Botao(QWidget* w, const char* nome)
{
    return w->findChild<QPushButton*>(QLatin1String(nome));
}

} // namespace

// Qt Test pairs each slot with the one of the same name ending in _data: the table is built first,
// then the slot runs once per row, with init and cleanup around every run.
class TestConfig : public QObject
{
    Q_OBJECT

private slots:
    // Resets the MessageBox records before every row, so the counts of 0 or 1 compared below
    // belong to that row alone.
    void init() { MessageBox::Zera(); }
    void cleanup()
    {
        MessageBox::Zera();
        // Retries instead of checking once, giving windows that are still closing time to go. The
        // dialog held by a test is a local, so it has already been destroyed when cleanup runs.
        QTRY_VERIFY2(QApplication::topLevelWidgets().isEmpty(), "a window was left behind");
    }

    void mostraValorGuardado_data();
    void mostraValorGuardado();
    void gravaComoDigitado_data();
    void gravaComoDigitado();
    void cancelarNaoGrava();
    void enterNoBotaoComFoco_data();
    void enterNoBotaoComFoco();
    void escCancela_data();
    void escCancela();
    void servidor_data();
    void servidor();
    void comandosVaoAoServidorNovo();
    void arquivoRecusado_data();
    void arquivoRecusado();
};

void TestConfig::mostraValorGuardado_data()
{
    QTest::addColumn<QByteArray>("ini"); // empty: no file
    QTest::addColumn<QString>("mostrado");
    QTest::addColumn<QString>("servidor");

    const QString krv = QString::fromStdString(UrlPadraoKRV());
    QTest::newRow("no file: the default URLs") << QByteArray() << QString::fromStdString(UrlPadraoDLT()) << krv;
    QTest::newRow("no key: the default URL")
        << QByteArray("[WEBSKRV]\r\nurl=http://outro/\r\n") << QString::fromStdString(UrlPadraoDLT())
        << QStringLiteral("http://outro/");
    // The default replaces a missing key, not an empty one: "url=" leaves both edits blank.
    QTest::newRow("key present but empty")
        << QByteArray("[WEBSDLT]\r\nurl=\r\n[WEBSKRV]\r\nurl=\r\n") << QString() << QString();
    // The lower-case section and upper-case key must still match. Byte E7 is "ç" in the
    // single-byte code page, so the edit has to show "serviço" and not a broken UTF-8 sequence.
    QTest::newRow("any letter case, single-byte text")
        << QByteArray("[websdlt]\r\nURL=http://servi\xE7o:9/a\r\n") << QStringLiteral("http://serviço:9/a") << krv;
}

void TestConfig::mostraValorGuardado()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, mostrado);
    QFETCH(QString, servidor);

    const std::string bytes = ini.toStdString();
    // An empty column becomes a null pointer here, so a row cannot describe a file that exists
    // with no bytes in it.
    Cenario c(ini.isEmpty() ? nullptr : &bytes);
    const auto fConfig = c.Abre();
    QVERIFY(fConfig);
    QCOMPARE(Edit1(fConfig.get())->text(), mostrado);
    QCOMPARE(Servidor(fConfig.get())->text(), servidor);
    QCOMPARE(fConfig->windowTitle(), MessageBox::TituloAplicacao());
    // Fixed in size, as wide as designed.
    QCOMPARE(fConfig->width(), 546);
    QCOMPARE(fConfig->minimumSize(), fConfig->maximumSize());
    // The focus starts on the server's edit; the Tab counts in enterNoBotaoComFoco_data start from
    // there.
    QCOMPARE(QApplication::focusWidget(), Servidor(fConfig.get()));
}

void TestConfig::gravaComoDigitado_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("digitado"); // typed after clearing the edit
    QTest::addColumn<bool>("comEnter");    // Enter in the edit instead of a click on OK
    QTest::addColumn<QByteArray>("esperado");

    // The null QString() leaves the edit untouched, so OK writes the default it shows. The
    // expected file has no [WEBSKRV]: the server's default, shown but not changed, is not added.
    QTest::newRow("no file: OK writes the default, creating it")
        << QByteArray() << QString() << false
        << QByteArray("[WEBSDLT]\r\nurl=" + QByteArray::fromStdString(UrlPadraoDLT()) + "\r\n");
    QTest::newRow("an empty edit writes an empty value")
        << QByteArray("[WEBSDLT]\r\nurl=http://a/\r\n") << QStringLiteral("") << false
        << QByteArray("[WEBSDLT]\r\nurl=\r\n");
    QTest::newRow("Enter in the edit is OK, the rest of the file kept")
        << QByteArray("[CONFIG]\r\nDEBUG=0\r\n[WEBSDLT]\r\nurl=http://a/\r\n[WEBSKRV]\r\nurl=http://k/\r\n")
        << QStringLiteral("http://novo:8086/x y") << true
        << QByteArray("[CONFIG]\r\nDEBUG=0\r\n[WEBSDLT]\r\nurl=http://novo:8086/x y\r\n[WEBSKRV]\r\nurl=http://k/\r\n");
    // "ç" and "ã" become the single bytes E7 and E3, and <&> goes out without any escaping.
    QTest::newRow("written as typed, in the single-byte code page")
        << QByteArray("[WEBSDLT]\r\nurl=http://a/\r\n") << QStringLiteral("http://ação/<&>") << false
        << QByteArray("[WEBSDLT]\r\nurl=http://a\xE7\xE3o/<&>\r\n");
}

void TestConfig::gravaComoDigitado()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, digitado);
    QFETCH(bool, comEnter);
    QFETCH(QByteArray, esperado);

    const std::string bytes = ini.toStdString();
    Cenario c(ini.isEmpty() ? nullptr : &bytes);
    const auto fConfig = c.Abre();
    QVERIFY(fConfig);
    // Tests isNull and not isEmpty, to tell "leave the edit alone" from "clear it and type
    // nothing".
    if (!digitado.isNull()) {
        Edit1(fConfig.get())->clear();
        Digita(Edit1(fConfig.get()), digitado);
    }
    if (comEnter) {
        QTest::keyClick(Edit1(fConfig.get()), Qt::Key_Return);
    } else {
        QTest::mouseClick(Botao(fConfig.get(), "Button1"), Qt::LeftButton);
    }
    QTRY_VERIFY(!fConfig->isVisible());
    QCOMPARE(fConfig->result(), int(QDialog::Accepted));
    // Compares the whole file byte for byte, so a change in line ends, section order or encoding
    // fails as well as a wrong value.
    QCOMPARE(QByteArray::fromStdString(c.pasta.Le("SISTEMA.INI")), esperado);
    QCOMPARE(MessageBox::Contagem(), 0);
}

void TestConfig::cancelarNaoGrava()
{
    const std::string ini = "[WEBSDLT]\r\nurl=http://guardado/\r\n";
    Cenario c(&ini);
    {
        // The block destroys the first dialog before another one is opened over the same data
        // module.
        const auto fConfig = c.Abre();
        QVERIFY(fConfig);
        QTest::keyClicks(Edit1(fConfig.get()), QStringLiteral("mudado"));
        QTest::mouseClick(Botao(fConfig.get(), "Button2"), Qt::LeftButton);
        QTRY_VERIFY(!fConfig->isVisible());
        QCOMPARE(fConfig->result(), int(QDialog::Rejected));
    }
    QCOMPARE(c.pasta.Le("SISTEMA.INI"), ini);
    // The file alone would not show a value kept in memory; a second dialog on the same data
    // module must show the stored address again.
    const auto deNovo = c.Abre();
    QVERIFY(deNovo);
    QCOMPARE(Edit1(deNovo.get())->text(), QStringLiteral("http://guardado/"));
}

void TestConfig::enterNoBotaoComFoco_data()
{
    QTest::addColumn<int>("tabs"); // Tab presses from the URL edit
    QTest::addColumn<QString>("foco");
    QTest::addColumn<int>("tecla");
    QTest::addColumn<bool>("grava");

    // Tab goes from edServidor to Edit1 (1), Button1 (2), Button2 (3) and back to edServidor (4).
    QTest::newRow("Tab to the URL, Enter is OK") << 1 << QStringLiteral("Edit1") << int(Qt::Key_Return) << true;
    QTest::newRow("Tab to OK, Enter") << 2 << QStringLiteral("Button1") << int(Qt::Key_Return) << true;
    QTest::newRow("Tab to Cancelar, Enter") << 3 << QStringLiteral("Button2") << int(Qt::Key_Return) << false;
    // Qt has a separate key code for the keypad's Enter, so it gets its own row; the test sends it
    // with the keypad modifier.
    QTest::newRow("Tab to Cancelar, keypad Enter") << 3 << QStringLiteral("Button2") << int(Qt::Key_Enter) << false;
    QTest::newRow("back to the server's edit, Enter is OK again")
        << 4 << QStringLiteral("edServidor") << int(Qt::Key_Return) << true;
}

// Enter presses the focused button; elsewhere it presses OK. The tab order follows the screen.
void TestConfig::enterNoBotaoComFoco()
{
    QFETCH(int, tabs);
    QFETCH(QString, foco);
    QFETCH(int, tecla);
    QFETCH(bool, grava);

    const std::string ini = "[WEBSDLT]\r\nurl=http://guardado/\r\n";
    Cenario c(&ini);
    const auto fConfig = c.Abre();
    QVERIFY(fConfig);
    // setText changes the value without moving the focus, so the Tab count still starts at the
    // server's edit.
    Edit1(fConfig.get())->setText(QStringLiteral("http://novo/"));
    for (int i = 0; i < tabs; ++i) {
        // The focused widget is asked for again on each turn, because every Tab moves the focus.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    // Checked before the key is pressed, so a wrong tab order is reported as such and not as a
    // wrong result of Enter.
    QCOMPARE(QApplication::focusWidget()->objectName(), foco);
    QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(tecla),
                    tecla == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    QTRY_VERIFY(!fConfig->isVisible());
    QCOMPARE(fConfig->result(), int(grava ? QDialog::Accepted : QDialog::Rejected));
    QCOMPARE(c.pasta.Le("SISTEMA.INI"), grava ? std::string("[WEBSDLT]\r\nurl=http://novo/\r\n") : ini);
}

void TestConfig::escCancela_data()
{
    QTest::addColumn<QString>("foco");

    QTest::newRow("in the server's edit") << QStringLiteral("edServidor");
    QTest::newRow("in the URL edit") << QStringLiteral("Edit1");
    QTest::newRow("on OK") << QStringLiteral("Button1");
}

// Esc is Cancelar wherever the focus is: the dialog closes and writes nothing, whatever was typed.
void TestConfig::escCancela()
{
    QFETCH(QString, foco);

    Cenario c(nullptr);
    const auto fConfig = c.Abre();
    QVERIFY(fConfig);
    // Both edits get values that OK would accept, so the missing file at the end is due to Esc and
    // not to a refused address.
    Servidor(fConfig.get())->setText(QStringLiteral("http://mudado/"));
    Edit1(fConfig.get())->setText(QStringLiteral("http://mudado/"));
    // Looks for a plain QWidget because the rows name both edits and a button.
    auto* alvo = fConfig->findChild<QWidget*>(foco);
    alvo->setFocus();
    QTest::keyClick(alvo, Qt::Key_Escape);
    QTRY_VERIFY(!fConfig->isVisible());
    QCOMPARE(fConfig->result(), int(QDialog::Rejected));
    QVERIFY(!c.pasta.Existe("SISTEMA.INI"));
    QCOMPARE(MessageBox::Contagem(), 0);
}

void TestConfig::servidor_data()
{
    QTest::addColumn<QString>("digitado");
    QTest::addColumn<QString>("erro"); // the start of the error box's text; empty: accepted
    QTest::addColumn<QByteArray>("gravado");

    // The first line break ends the blank line and not the server's line, which brings its own.
    // The expected order is therefore [WEBSKRV], a blank line, then [WEBSDLT].
    const QByteArray dlt = "\r\n[WEBSDLT]\r\nurl=http://dlt/\r\n"; // a new section after a blank line
    QTest::newRow("http with port and path")
        << QStringLiteral("http://10.0.0.5:8086/Webquorel/webservices/KRVServices.jws") << QString()
        << QByteArray("[WEBSKRV]\r\nurl=http://10.0.0.5:8086/Webquorel/webservices/KRVServices.jws\r\n" + dlt);
    QTest::newRow("https, blanks of a paste trimmed")
        << QStringLiteral("  https://ponto.empresa.com.br/ws  ") << QString()
        << QByteArray("[WEBSKRV]\r\nurl=https://ponto.empresa.com.br/ws\r\n" + dlt);
    // The scheme is matched in any letter case but stored as typed, not lowered.
    QTest::newRow("scheme in capitals") << QStringLiteral("HTTPS://ponto/") << QString()
                                        << QByteArray("[WEBSKRV]\r\nurl=HTTPS://ponto/\r\n" + dlt);
    QTest::newRow("empty") << QString() << QStringLiteral("Informe o endereço") << QByteArray();
    // In URL syntax the part before the colon could itself pass for a scheme, since dots are
    // allowed there; the row expects the same message as for ftp.
    QTest::newRow("no scheme") << QStringLiteral("ponto.empresa.com.br:8086/ws")
                               << QStringLiteral("O endereço do servidor de sincronismo deve começar com http://")
                               << QByteArray();
    QTest::newRow("another scheme") << QStringLiteral("ftp://ponto/")
                                    << QStringLiteral("O endereço do servidor de sincronismo deve começar com http://")
                                    << QByteArray();
    // Nothing stands between the second and third slash, so the host is empty although the scheme
    // is right.
    QTest::newRow("no host") << QStringLiteral("http:///ws")
                             << QStringLiteral("O endereço do servidor de sincronismo não tem o nome") << QByteArray();
    // Trimming covers only the ends of the text; a blank in the middle makes the address invalid.
    QTest::newRow("a blank inside the host")
        << QStringLiteral("http://ponto empresa/")
        << QStringLiteral("O endereço do servidor de sincronismo não é uma URL") << QByteArray();
    QTest::newRow("port not a number") << QStringLiteral("http://ponto:80a/")
                                       << QStringLiteral("O endereço do servidor de sincronismo não é uma URL")
                                       << QByteArray();
}

// The server's address is written only when it is an http or https URL; otherwise an error box says what is wrong,
// nothing is written (neither key), and the dialog stays open on the address.
void TestConfig::servidor()
{
    QFETCH(QString, digitado);
    QFETCH(QString, erro);
    QFETCH(QByteArray, gravado);

    Cenario c(nullptr);
    const auto fConfig = c.Abre();
    QVERIFY(fConfig);
    Servidor(fConfig.get())->clear();
    Digita(Servidor(fConfig.get()), digitado);
    // A changed URL is waiting to be written too, so the refused rows can show that a bad server
    // address holds back both keys.
    Edit1(fConfig.get())->setText(QStringLiteral("http://dlt/"));
    // Set before the click, because the answer must be ready when OK raises its box. The accepted
    // rows raise none.
    MessageBox::ProximaResposta(QMessageBox::Ok);
    QTest::mouseClick(Botao(fConfig.get(), "Button1"), Qt::LeftButton);
    if (erro.isEmpty()) {
        QTRY_VERIFY(!fConfig->isVisible());
        QCOMPARE(fConfig->result(), int(QDialog::Accepted));
        QCOMPARE(MessageBox::Contagem(), 0);
        QCOMPARE(QByteArray::fromStdString(c.pasta.Le("SISTEMA.INI")), gravado);
        return;
    }
    // No retry is needed here: the click returns after its handler has run, so the box has already
    // been counted.
    QCOMPARE(MessageBox::Contagem(), 1);
    QCOMPARE(MessageBox::UltimoTipo(), MessageBox::Tipo::Erro);
    QVERIFY2(MessageBox::UltimoTexto().startsWith(erro), qPrintable(MessageBox::UltimoTexto()));
    QVERIFY(fConfig->isVisible());
    QCOMPARE(QApplication::focusWidget(), Servidor(fConfig.get()));
    QVERIFY(!c.pasta.Existe("SISTEMA.INI"));
    fConfig->close();
}

// The point of the field: the next command, sent without a restart, goes to the server typed here.
void TestConfig::comandosVaoAoServidorNovo()
{
    ServidorRoteiro antigo;
    ServidorRoteiro novo;
    // Both servers give the same reply, so the returned 100 cannot tell which one answered; the
    // request counts do.
    for (ServidorRoteiro* s : {&antigo, &novo}) {
        s->Responde([](const ServidorRoteiro::Requisicao&) {
            return ServidorRoteiro::Xml(apoio::RespostaSoap("<retorno>100</retorno>"));
        });
    }
    const std::string ini = "[WEBSKRV]\r\nurl=" + antigo.Url(apoio::kCaminhoServico) + "\r\n";
    Cenario c(&ini);
    // Sent before the dialog opens, so the data module has already used the old address. An
    // address held on to from this first command would show up in the counts below.
    QCOMPARE(c.dados.EnviaComando("LOGIN", "<login>a</login><senha>b</senha>"), 100);
    QCOMPARE(antigo.ContaRequisicoes(), std::size_t(1));
    {
        const auto fConfig = c.Abre();
        QVERIFY(fConfig);
        Servidor(fConfig.get())->setText(QString::fromStdString(novo.Url(apoio::kCaminhoServico)));
        QTest::keyClick(Servidor(fConfig.get()), Qt::Key_Return);
        QTRY_VERIFY(!fConfig->isVisible());
    }
    // Goes through the same data module as before. The new server must count 1 and the old one
    // stay at 1; a command sent to the old address would give 0 and 2.
    QCOMPARE(c.dados.EnviaComando("LOGIN", "<login>a</login><senha>b</senha>"), 100);
    QCOMPARE(novo.ContaRequisicoes(), std::size_t(1));
    QCOMPARE(antigo.ContaRequisicoes(), std::size_t(1));
}

void TestConfig::arquivoRecusado_data()
{
    QTest::addColumn<bool>("somenteLeitura"); // else a file that its user cannot read
    QTest::addColumn<QString>("motivo");

    QTest::newRow("read-only file") << true << QStringLiteral("Não foi possível gravar em");
#ifdef __linux__
    QTest::newRow("a file its user cannot read") << false << QStringLiteral("Não foi possível ler");
#endif
}

// A file that cannot be written or read: a real error box naming the file; the dialog stays open with the edit as it
// was, and the file keeps every other setting.
void TestConfig::arquivoRecusado()
{
    QFETCH(bool, somenteLeitura);
    QFETCH(QString, motivo);

    const std::string ini = "[WEBSDLT]\r\nurl=http://guardado/\r\n[WEBSKRV]\r\nurl=http://servidor/\r\n";
    Cenario c(&ini);
    const fs::path arquivo = c.pasta.Arquivo("SISTEMA.INI");
    // Replaces the whole mode and does so only after Cenario has written the file, since the setup
    // itself needs to write it.
    fs::permissions(arquivo, somenteLeitura ? fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read
                                            : fs::perms::none);
    const auto fConfig = c.Abre();
    QVERIFY(fConfig);
    Edit1(fConfig.get())->setText(QStringLiteral("http://novo/"));

    QString texto;
    QMessageBox::Icon icone = QMessageBox::NoIcon;
    // Queued before the click because a modal box blocks it: the click does not return until the
    // box closes, so the lambda has to run inside the box's own event loop. It copies the text and
    // icon out before pressing Ok, as the box is not there to ask afterwards.
    QTimer::singleShot(0, this, [&] {
        QTRY_VERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
        auto* caixa = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        texto = caixa->text();
        icone = caixa->icon();
        QTest::mouseClick(caixa->button(QMessageBox::Ok), Qt::LeftButton);
    });
    {
#ifdef __linux__
        // A superuser is not held back by permission bits, so an unreadable mode alone might
        // refuse nothing. The switch lasts for the click only: the dialog is opened before it, and
        // the object is gone before the file is checked.
        std::unique_ptr<UsuarioComum> usuario;
        if (!somenteLeitura) {
            usuario = std::make_unique<UsuarioComum>(c.pasta.Caminho());
            QVERIFY2(usuario->Ativo(), "no switch to an ordinary user");
        }
#endif
        QTest::mouseClick(Botao(fConfig.get(), "Button1"), Qt::LeftButton);
    }

    QCOMPARE(icone, QMessageBox::Critical);
    QVERIFY2(texto.startsWith(motivo), qPrintable(texto));
    // The message must carry the full path, not just the file name.
    QVERIFY2(texto.contains(QString::fromStdString(arquivo.string())), qPrintable(texto));
    QCOMPARE(MessageBox::UltimoTipo(), MessageBox::Tipo::Erro);
    QVERIFY(fConfig->isVisible());
    QCOMPARE(Edit1(fConfig.get())->text(), QStringLiteral("http://novo/"));
    // Gives the owner access again so that the next line can read the file; the add option keeps
    // the bits already set.
    fs::permissions(arquivo, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
    QCOMPARE(c.pasta.Le("SISTEMA.INI"), ini);
    // A failed save must not leave its temporary file beside the real one.
    QVERIFY(!c.pasta.Existe("SISTEMA.INI.tmp"));
}

// QTEST_MAIN creates a QApplication, which the widgets need. The .moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestConfig)
#include "tst_config.moc"
