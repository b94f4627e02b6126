// The sign-in against a real loopback server: the attempts sent, what the operator is told, how it ends.
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include "Aplicacao.h"
#include "dados.h"
#include "Envelope.h"
#include "ForaDoLugar.h"
#include "Main.h"
#include "MessageBox.h"
#include "PastaTemporaria.h"
#include "RespostaSoap.h"
#include "ServidorRoteiro.h"
#include "Teclado.h"
#include "TelasOffscreen.h"
#include "Texto.h"
#include "uBase64.h"
#include "ufLogin.h"

namespace {

const QString senhaInvalida = QStringLiteral("Senha inválida!");
const QString falhaAutenticar =
    QStringLiteral("Falha ao autenticar. Verifique se possui permissão e conexão à internet.");
const QString excedidas = QStringLiteral("Tentativas de login excedidas. O sistema será abortado");
// A call that failed: the server named by host and port ("%host" in the tables), and what to check.
const QString semComunicacao = QStringLiteral("Não foi possível se comunicar com o servidor %host. Verifique a rede e "
                                              "o endereço do servidor nas configurações.");

// A scripted answer that is no SOAP reply at all (HTTP 500 with a fault): EnviaComando returns -1 for it.
constexpr int kRespostaQuebrada = std::numeric_limits<int>::min();

// Takes the code alone and leaves the envelope to the apoio function of the same name: 100 becomes
// "<retorno>100</retorno>" inside it.
std::string RespostaSoap(int retorno)
{
    return apoio::RespostaSoap("<retorno>" + std::to_string(retorno) + "</retorno>");
}

// What the server made of one LOGIN command.
struct Login
{
    std::string payload; // decoded from <dados>, Windows-1252
    std::string usuario; // <usuarioautenticado>
};

// The scripted loopback server answering LOGIN commands with the codes given, in order (then 1). It decodes
// nothing to answer; the test decodes what it received afterwards.
class ServidorLogin
{
public:
    explicit ServidorLogin(std::vector<int> respostas)
    {
        auto enviados = std::make_shared<std::size_t>(0);
        m_servidor.Responde([respostas = std::move(respostas), enviados](const ServidorRoteiro::Requisicao& r) {
            int retorno = 1;
            if (r.corpo.find("LOGIN") != std::string::npos) {
                retorno = *enviados < respostas.size() ? respostas[*enviados] : 1;
                ++*enviados;
            }
            if (retorno == kRespostaQuebrada) {
                return ServidorRoteiro::Xml("<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/"
                                            "envelope/\"><soapenv:Body><soapenv:Fault><faultcode>soapenv:Server"
                                            "</faultcode><faultstring>Erro</faultstring></soapenv:Fault></soapenv:Body>"
                                            "</soapenv:Envelope>",
                                            500, "Internal Server Error");
            }
            return ServidorRoteiro::Xml(RespostaSoap(retorno));
        });
    }

    std::string Url() const { return m_servidor.Url(apoio::kCaminhoServico); }

    std::vector<Login> Logins() const
    {
        std::vector<Login> logins;
        for (const auto& r : m_servidor.Requisicoes()) {
            // Converted to Windows-1252 before the tags are read, so that tests can compare single
            // bytes such as \xE3 for "ã".
            const std::string envelope = texto::Utf8ParaCp1252(apoio::Envelope(r.corpo));
            if (LeTagBruto(envelope, "comando") == "LOGIN") {
                // A payload that does not decode becomes a marker text, which then fails the
                // comparison in the test with something readable.
                logins.push_back({uBase64::Decodifica(LeTagBruto(envelope, "dados")).value_or("<not base64>"),
                                  std::string(LeTagBruto(envelope, "usuarioautenticado"))});
            }
        }
        return logins;
    }

    // Looks for the word in the raw body, without unwrapping it. The tests compare both this and
    // the size of Logins() with the expected number, so a command that cannot be unwrapped shows
    // up too.
    int Comandos() const
    {
        int n = 0;
        for (const auto& r : m_servidor.Requisicoes()) {
            n += r.corpo.find("LOGIN") != std::string::npos;
        }
        return n;
    }

private:
    ServidorRoteiro m_servidor;
};

// A loopback URL on which nothing listens any more.
std::string UrlFechada()
{
    // The return value is built before s is destroyed, so the URL names a port that was in use
    // until just now.
    ServidorRoteiro s;
    return s.Url(apoio::kCaminhoServico);
}

// Plays the operator: each time fLogin is shown, the next line of the script runs on it. A line is a list of steps
// separated by "|": "login:<text>" and "senha:<text>" type into the edits, "enter-login", "enter-senha",
// "esc-login", "esc-senha" press keys, "config" opens the settings dialog and closes it with Cancelar,
// "foco:<name>" checks where the focus is.
class Operador final : public QObject
{
public:
    // A filter on the application object sees the events of all its widgets, so the dialog need
    // not exist yet when the operator is created.
    explicit Operador(QStringList roteiro) : m_roteiro(std::move(roteiro)) { qApp->installEventFilter(this); }
    ~Operador() override { qApp->removeEventFilter(this); }

    QStringList erros;
    // Counts showings past the end of the script as well; comparing it with the number of lines
    // also catches a dialog shown too few times.
    int vezesMostrado = 0;

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override
    {
        if (evento->type() == QEvent::Show && objeto->objectName() == QLatin1String("fLogin")) {
            auto* fLogin = static_cast<QDialog*>(objeto);
            ++vezesMostrado;
            // The Show event arrives while the dialog is still being shown, so the steps wait for
            // the next turn of the event loop. With this as context, the timer is dropped if the
            // operator is destroyed first.
            QTimer::singleShot(0, this, [this, fLogin] { Age(fLogin); });
        }
        // Never consumes the event; the dialog has to receive its own Show.
        return false;
    }

private:
    void Age(QDialog* fLogin)
    {
        // Without the reject, a dialog shown once too often would wait for input for ever and the
        // test would hang instead of failing.
        if (m_roteiro.isEmpty()) {
            erros << QStringLiteral("fLogin shown more times than scripted");
            fLogin->reject();
            return;
        }
        // Only recorded: the steps still run, so that the dialog can come to its end.
        if (!QTest::qWaitForWindowActive(fLogin)) {
            erros << QStringLiteral("fLogin not active");
        }
        auto* edLogin = fLogin->findChild<QLineEdit*>(QStringLiteral("edLogin"));
        auto* edSenha = fLogin->findChild<QLineEdit*>(QStringLiteral("edSenha"));
        // takeFirst uses the line up, so the next showing gets the next one. As "|" separates
        // steps, typed text cannot contain it.
        const QStringList passos = m_roteiro.takeFirst().split(QLatin1Char('|'));
        for (const QString& passo : passos) {
            if (passo.startsWith(QLatin1String("login:"))) {
                // "login:" and "senha:" are both six characters long, "foco:" five, so "login:ana"
                // types "ana".
                Digita(edLogin, passo.mid(6));
            } else if (passo.startsWith(QLatin1String("senha:"))) {
                Digita(edSenha, passo.mid(6));
            } else if (passo.startsWith(QLatin1String("foco:"))) {
                const QWidget* foco = QApplication::focusWidget();
                if (!foco || foco->objectName() != passo.mid(5)) {
                    erros << passo + QStringLiteral(" but focus is on ") + (foco ? foco->objectName() : "nothing");
                }
            } else if (passo == QLatin1String("config")) {
                // Queued before the button is clicked, because the click opens a modal dialog and
                // returns only when that is closed.
                QTimer::singleShot(0, this, [this] {
                    auto* fConfig = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                    if (!fConfig || fConfig->objectName() != QLatin1String("fConfig")) {
                        erros << QStringLiteral("fConfig not shown");
                        return;
                    }
                    // Changes a field first, so that leaving with Button2 has something to
                    // discard.
                    fConfig->findChild<QLineEdit*>(QStringLiteral("Edit1"))->setText(QStringLiteral("x"));
                    QTest::mouseClick(fConfig->findChild<QPushButton*>(QStringLiteral("Button2")), Qt::LeftButton);
                });
                QTest::mouseClick(fLogin->findChild<QToolButton*>(QStringLiteral("SpeedButton1")), Qt::LeftButton);
            } else if (const QStringList partes = passo.split(QLatin1Char('-'));
                       partes.size() == 2 &&
                       (partes[0] == QLatin1String("enter") || partes[0] == QLatin1String("esc")) &&
                       (partes[1] == QLatin1String("login") || partes[1] == QLatin1String("senha"))) {
                // The condition has let through just enter or esc with login or senha, so testing
                // one word of each pair is enough here.
                QTest::keyClick(partes[1] == QLatin1String("login") ? edLogin : edSenha,
                                partes[0] == QLatin1String("enter") ? Qt::Key_Return : Qt::Key_Escape);
            } else {
                // A mistyped step must not pass for Esc, which ends most scripts anyway.
                erros << QStringLiteral("unknown step: ") + passo;
                fLogin->reject();
                return;
            }
        }
    }

    QStringList m_roteiro;
};

} // namespace

class TestAutentica : public QObject
{
    Q_OBJECT

public:
    static void initMain() { telas::Configura(); }

private slots:
    void initTestCase()
    {
        telas::Remove();
        QVERIFY(CarregaTraducoes(*qApp));
    }
    void init() { MessageBox::Zera(); }
    void cleanup()
    {
        MessageBox::Zera();
        QTRY_VERIFY2(QApplication::topLevelWidgets().isEmpty(), "a window was left behind");
    }

    void tentativas_data();
    void tentativas();
    void payloadComoDigitado_data();
    void payloadComoDigitado();
    void caixaDeMensagemReal();
    void focoInicialESenhaMascarada();
    void botoesEmPortugues();
    void dialogoNaTela_data();
    void dialogoNaTela();
};

void TestAutentica::tentativas_data()
{
    QTest::addColumn<QList<int>>("respostas");
    QTest::addColumn<bool>("servidorNoAr");
    QTest::addColumn<bool>("logBloqueado");
    QTest::addColumn<QStringList>("roteiro");
    QTest::addColumn<int>("comandos");
    QTest::addColumn<QStringList>("mensagens");
    QTest::addColumn<bool>("entra");

    const QString digita = QStringLiteral("login:ana|enter-login|foco:edSenha|senha:x1|enter-senha");
    const QString enter = QStringLiteral("enter-senha");
    QTest::newRow("three refusals end the run after exactly three commands")
        << QList<int>{1, -1, 0} << true << false << QStringList{digita, enter, enter} << 3
        << QStringList{senhaInvalida, senhaInvalida, senhaInvalida, excedidas} << false;
    QTest::newRow("a refusal then a success opens the main window")
        << QList<int>{7, 100} << true << false << QStringList{digita, enter} << 2 << QStringList{senhaInvalida} << true;
    QTest::newRow("success on the third attempt")
        << QList<int>{1, 1, 100} << true << false << QStringList{digita, enter, enter} << 3
        << QStringList{senhaInvalida, senhaInvalida} << true;
    // A server that answers "retorno" -1 refused: only a call that failed says the server was not reached.
    QTest::newRow("unreachable server: every attempt names the server, three still end the run")
        << QList<int>{} << false << false << QStringList{digita, enter, enter} << 0
        << QStringList{semComunicacao, semComunicacao, semComunicacao, excedidas} << false;
    QTest::newRow("a broken reply, a refusal, then a success")
        << QList<int>{kRespostaQuebrada, 1, 100} << true << false << QStringList{digita, enter, enter} << 3
        << QStringList{semComunicacao, senhaInvalida} << true;
    QTest::newRow("two broken replies and a refusal are the three attempts")
        << QList<int>{kRespostaQuebrada, kRespostaQuebrada, 1} << true << false << QStringList{digita, enter, enter}
        << 3 << QStringList{semComunicacao, semComunicacao, senhaInvalida, excedidas} << false;
    QTest::newRow("Esc in the password after one refusal ends silently")
        << QList<int>{1} << true << false << QStringList{digita, QStringLiteral("esc-senha")} << 1
        << QStringList{senhaInvalida} << false;
    QTest::newRow("Esc in the login after two refusals ends silently")
        << QList<int>{1, 1} << true << false << QStringList{digita, enter, QStringLiteral("esc-login")} << 2
        << QStringList{senhaInvalida, senhaInvalida} << false;
    QTest::newRow("Enter in the login only moves the focus")
        << QList<int>{100} << true << false
        << QStringList{QStringLiteral("login:ana|enter-login|foco:edSenha|enter-login|esc-login")} << 0 << QStringList{}
        << false;
    QTest::newRow("the settings dialog between attempts counts nothing and keeps the texts")
        << QList<int>{1, 1, 1} << true << false
        << QStringList{digita, QStringLiteral("config|enter-senha"), QStringLiteral("config|config|enter-senha")} << 3
        << QStringList{senhaInvalida, senhaInvalida, senhaInvalida, excedidas} << false;
    QTest::newRow("DEBUG on with an unwritable log: authentication failure")
        << QList<int>{100, 100, 100} << true << true << QStringList{digita, enter, enter} << 3
        << QStringList{falhaAutenticar, falhaAutenticar, falhaAutenticar, excedidas} << false;
}

void TestAutentica::tentativas()
{
    QFETCH(QList<int>, respostas);
    QFETCH(bool, servidorNoAr);
    QFETCH(bool, logBloqueado);
    QFETCH(QStringList, roteiro);
    QFETCH(int, comandos);
    QFETCH(QStringList, mensagens);
    QFETCH(bool, entra);

    std::unique_ptr<ServidorLogin> servidor;
    if (servidorNoAr) {
        servidor = std::make_unique<ServidorLogin>(std::vector<int>(respostas.begin(), respostas.end()));
    }
    PastaTemporaria pasta;
    const std::string url = servidor ? servidor->Url() : UrlFechada();
    std::string ini = "[WEBSKRV]\r\nurl=" + url + "\r\n";
    if (logBloqueado) {
        ini += "[CONFIG]\r\nDEBUG=1\r\n";
        QVERIFY(QDir().mkdir(QString::fromStdString(pasta.Arquivo("log.txt"))));
    }
    pasta.Grava("SISTEMA.INI", ini);
    TdmDados dados;
    dados.DataModuleCreate(pasta.Caminho());
    MessageBox::RespostaAutomatica(QMessageBox::Ok);

    Operador operador(roteiro);
    const QString porta = QString::fromStdString(url).section(QLatin1Char(':'), 2).section(QLatin1Char('/'), 0, 0);
    mensagens.replaceInStrings(QStringLiteral("%host"), QStringLiteral("127.0.0.1:") + porta);
    const std::unique_ptr<TfmMain> fmMain = Autentica(dados);

    QCOMPARE(operador.erros, QStringList{});
    QCOMPARE(operador.vezesMostrado, roteiro.size());
    QCOMPARE(MessageBox::Textos(), mensagens);
    if (!mensagens.isEmpty()) {
        QCOMPARE(MessageBox::UltimoTipo(), MessageBox::Tipo::Informacao);
    }
    QCOMPARE(fmMain != nullptr, entra);
    if (fmMain) {
        QVERIFY(fmMain->isVisible());
    }
    if (servidor) {
        QCOMPARE(servidor->Comandos(), comandos);
        QCOMPARE(servidor->Logins().size(), std::size_t(comandos));
        // The edits keep what was typed, so every attempt sends the same payload.
        for (const Login& login : servidor->Logins()) {
            QCOMPARE(login.payload, std::string("<login>ana</login><senha>x1</senha>"));
        }
    }
    if (comandos > 0) {
        QCOMPARE(dados.UsuarioAutenticado, std::string("ana"));
    }
}

void TestAutentica::payloadComoDigitado_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("senha");
    QTest::addColumn<QByteArray>("payload"); // Windows-1252, as the server decodes it
    QTest::addColumn<QByteArray>("usuario");

    // No text step is scripted for an empty field, so just Enter is pressed and the empty tags are
    // still sent.
    QTest::newRow("empty login and password are sent")
        << QString() << QString() << QByteArray("<login></login><senha></senha>") << QByteArray();
    // The payload gets no XML escaping: "<" stays bare, and a typed "&lt;" arrives as those same
    // four characters.
    QTest::newRow("< and & pass unchanged, blanks kept")
        << QStringLiteral(" a<b&c ") << QStringLiteral("&lt;<senha>")
        << QByteArray("<login> a<b&c </login><senha>&lt;<senha></senha>") << QByteArray(" a<b&c ");
    // In the payload "João" becomes "Joao" and "ação" becomes "acao", while "ñ" is kept as \xF1
    // and the apostrophe turns into \xB4.
    QTest::newRow("accents fold, the apostrophe becomes an acute accent")
        << QStringLiteral("João") << QStringLiteral("ação'ñ")
        << QByteArray("<login>Joao</login><senha>acao\xB4\xF1</senha>") << QByteArray("Jo\xE3o");
}

void TestAutentica::payloadComoDigitado()
{
    QFETCH(QString, login);
    QFETCH(QString, senha);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, usuario);

    ServidorLogin servidor({100});
    PastaTemporaria pasta;
    pasta.Grava("SISTEMA.INI", "[WEBSKRV]\r\nurl=" + servidor.Url() + "\r\n");
    TdmDados dados;
    dados.DataModuleCreate(pasta.Caminho());

    QStringList passos;
    if (!login.isEmpty()) {
        passos << QStringLiteral("login:") + login;
    }
    if (!senha.isEmpty()) {
        passos << QStringLiteral("senha:") + senha;
    }
    passos << QStringLiteral("enter-senha");
    // The joined steps make a single script line, so a second showing of the dialog would be
    // reported in erros.
    Operador operador({passos.join(QLatin1Char('|'))});
    const std::unique_ptr<TfmMain> fmMain = Autentica(dados);

    QCOMPARE(operador.erros, QStringList{});
    QVERIFY(fmMain);
    const std::vector<Login> logins = servidor.Logins();
    QCOMPARE(logins.size(), std::size_t{1});
    QCOMPARE(logins[0].payload, payload.toStdString());
    // The login travels unfolded in the envelope's header field.
    QCOMPARE(logins[0].usuario, usuario.toStdString());
    QCOMPARE(MessageBox::Contagem(), 0);
}

// The operator sees a real information box, in front, with an OK button and the application's title.
void TestAutentica::caixaDeMensagemReal()
{
    // The refusal brings up the box under test; the second answer then lets the sign-in end.
    ServidorLogin servidor({1, 100});
    PastaTemporaria pasta;
    pasta.Grava("SISTEMA.INI", "[WEBSKRV]\r\nurl=" + servidor.Url() + "\r\n");
    TdmDados dados;
    dados.DataModuleCreate(pasta.Caminho());

    QString texto, titulo, botao;
    QMessageBox::Icon icone = QMessageBox::NoIcon;
    QTimer vigia;
    // The box runs its own event loop inside Autentica, so a repeating timer is what can reach it.
    // No automatic answer is set here, since init cleared it.
    connect(&vigia, &QTimer::timeout, this, [&] {
        auto* caixa = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // On most ticks the modal widget is the login dialog or there is none; those are passed
        // over.
        if (!caixa || !caixa->isVisible()) {
            return;
        }
        texto = caixa->text();
        titulo = caixa->windowTitle();
        icone = caixa->icon();
        const auto botoes = caixa->buttons();
        // A wrong number of buttons is turned into text, so that the comparison with "OK" fails
        // and shows the number.
        botao = botoes.size() == 1 ? botoes.first()->text() : QStringLiteral("%1 buttons").arg(botoes.size());
        // Has to close the box, or Autentica would not go on to the second attempt.
        QTest::mouseClick(caixa->button(QMessageBox::Ok), Qt::LeftButton);
    });
    vigia.start(10);

    Operador operador({QStringLiteral("login:ana|senha:x|enter-senha"), QStringLiteral("enter-senha")});
    const std::unique_ptr<TfmMain> fmMain = Autentica(dados);
    vigia.stop();

    QCOMPARE(operador.erros, QStringList{});
    QVERIFY(fmMain);
    QCOMPARE(texto, senhaInvalida);
    QCOMPARE(icone, QMessageBox::Information);
    QCOMPARE(botao, QStringLiteral("OK"));
    QCOMPARE(titulo, MessageBox::TituloAplicacao());
    QCOMPARE(servidor.Comandos(), 2);
}

void TestAutentica::focoInicialESenhaMascarada()
{
    PastaTemporaria pasta;
    TdmDados dados;
    dados.DataModuleCreate(pasta.Caminho());
    TfLogin fLogin(dados);
    fLogin.show();
    QVERIFY(QTest::qWaitForWindowActive(&fLogin));
    auto* edLogin = fLogin.findChild<QLineEdit*>(QStringLiteral("edLogin"));
    auto* edSenha = fLogin.findChild<QLineEdit*>(QStringLiteral("edSenha"));
    QCOMPARE(QApplication::focusWidget(), edLogin);
    // Centred on the screen, to the pixel that an even size leaves open.
    QVERIFY(ForaDoCentro(fLogin) <= 2);

    Digita(edSenha, QStringLiteral("sé<1"));
    QCOMPARE(edSenha->displayText(), QStringLiteral("####"));
    QCOMPARE(fLogin.Senha(), QStringLiteral("sé<1"));
    // Tab goes from login to password and back, never to the settings button.
    QTest::keyClick(edLogin, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), edSenha);
    QTest::keyClick(edSenha, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), edLogin);
}

// Qt's own Portuguese texts name the standard buttons.
void TestAutentica::botoesEmPortugues()
{
    QStringList textos;
    // Scheduled before Confirmacao, which does not return until the box is answered.
    QTimer::singleShot(0, this, [&] {
        QTRY_VERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
        auto* caixa = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        for (auto* b : caixa->buttons()) {
            // The "&" marks the shortcut letter and is not part of the label the operator reads.
            textos << b->text().remove(QLatin1Char('&'));
        }
        // Pressing No is what makes Confirmacao return false in the check below.
        QTest::mouseClick(caixa->button(QMessageBox::No), Qt::LeftButton);
    });
    QVERIFY(!MessageBox::Confirmacao(nullptr, QStringLiteral("Confirma?")));
    // The order of the buttons depends on the platform's style, so both lists are compared sorted.
    textos.sort();
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(textos, (QStringList{QStringLiteral("Não"), QStringLiteral("Sim")}));

    // Never shown: the button has its text as soon as the box is built.
    QDialogButtonBox botoes(QDialogButtonBox::Cancel);
    QCOMPARE(botoes.button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&')), QStringLiteral("Cancelar"));
}

void TestAutentica::dialogoNaTela_data()
{
    telas::LinhasPorTela();
}

// Centred on the screen it opens on, inside its available area, every control inside the panel and clear of the
// others, each label as wide as its text.
void TestAutentica::dialogoNaTela()
{
    QFETCH(QString, tela);
    QScreen* s = telas::Chamada(tela);
    if (!s) {
        QSKIP("the platform did not take the screens' configuration");
    }
    PastaTemporaria pasta;
    TdmDados dados;
    dados.DataModuleCreate(pasta.Caminho());
    TfLogin fLogin(dados);
    fLogin.move(s->geometry().topLeft());
    fLogin.setScreen(s);
    fLogin.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fLogin));
    const QRect area = s->availableGeometry();
    QCOMPARE(ForaDaTela(fLogin, area), QString());
    QVERIFY(ForaDoCentro(fLogin, area) <= 2);
    QCOMPARE(fLogin.size(), QSize(402, 179));

    const QWidget* painel = fLogin.findChild<QWidget*>(QStringLiteral("Panel1"));
    QCOMPARE(painel->geometry(), fLogin.rect());
    QCOMPARE(fLogin.findChild<QWidget*>(QStringLiteral("Image1"))->geometry(), QRect(1, 1, 400, 177));
    QList<QRect> ocupados;
    for (const char* nome : {"Label1", "Label2", "edLogin", "edSenha", "SpeedButton1"}) {
        const QWidget* w = fLogin.findChild<QWidget*>(QLatin1String(nome));
        QVERIFY2(painel->rect().contains(w->geometry()), nome);
        for (const QRect& r : ocupados) {
            QVERIFY2(!r.intersects(w->geometry()), nome);
        }
        ocupados << w->geometry();
        QVERIFY2(!qobject_cast<const QLabel*>(w) || w->width() >= w->sizeHint().width(), nome);
    }
    // Where the design puts them, give or take what the fonts ask.
    QCOMPARE(fLogin.findChild<QWidget*>(QStringLiteral("edLogin"))->geometry(), QRect(96, 43, 214, 28));
    QCOMPARE(fLogin.findChild<QWidget*>(QStringLiteral("edSenha"))->geometry(), QRect(96, 85, 214, 28));
    QCOMPARE(fLogin.findChild<QWidget*>(QStringLiteral("SpeedButton1"))->geometry(), QRect(375, 151, 23, 22));
}

QTEST_MAIN(TestAutentica)
#include "tst_autentica.moc"
