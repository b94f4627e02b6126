// The enrolment dialog against the real stand-in scanner libraries and a scripted loopback server.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

#include "Biometria.h"
#include "BotaoComFoco.h"
#include "Cadastro.h"
#include "dados.h"
#include "DialogoDeCadastro.h"
#include "ForaDoLugar.h"
#include "Main.h"
#include "MessageBox.h"
#include "ModeloPessoas.h"
#include "PastaTemporaria.h"
#include "Pendencias.h"
#include "Plataforma.h"
#include "Quando.h"
#include "RelatorioCadastros.h"
#include "RespostaSoap.h"
#include "ServidorRoteiro.h"
#include "TelasOffscreen.h"
#include "Texto.h"
#include "TravaDeOutro.h"
#include "ufCadastraBio.h"
#include "ufSelecionaDedo.h"

namespace {

// tentativaSemEnvio appends names such as "sem-captura" straight onto this value, so any separator
// between the two has to come from the macro itself.
const std::string PastaSimulador = KRV_PASTA_SIMULADOR;

// These texts are compared whole with the boxes shown. Falha ends in a space on purpose of the
// comparison: the same constant is also the start of the prompt after a failed send, where
// desfechoDaTentativa and estadoAposEnvio append the cause to it.
const QString Sucesso = QStringLiteral("Digital enviada com sucesso!");
const QString Falha = QStringLiteral("Falha ao enviar digital. ");
const QString Enviando = QStringLiteral("Digital cadastrada com sucesso. Enviando...");
const QString NaoConferem = QStringLiteral("Digitais não conferem");
const QString LeituraFalhou = QStringLiteral("Leitura falhou");
const QString SemFuncao = QStringLiteral("Função não disponível na DLL!");
const QString Recadastra1 = QStringLiteral("O dedo 1 já está cadastrado. Cadastrar novamente?");

// Failures in text: dark enough on white for 4.5:1.
const QColor Vermelho(0xC0, 0, 0);
// The prompt's colour for every step that is not a failure, a closed chooser included; the tests
// tell an outcome by this colour together with the text.
const QColor Azul(0, 0, 255);

// The prompt after a send the server took.
QString Enviado(int dedo, bool panico = false)
{
    // Both texts carry a single %1, so the one arg() call after the choice fills whichever was
    // picked.
    return (panico ? QStringLiteral("Digital de pânico do dedo %1 enviada ao servidor.")
                   : QStringLiteral("Digital do dedo %1 enviada ao servidor."))
        .arg(dedo);
}

// Builds one person of a server answer as listaDevolvidaALinha feeds it to the search. The pieces
// go in as they are, with no escaping, so a caller must pass text that is already valid inside
// XML.
std::string Registro(std::string_view id, std::string_view matricula, std::string_view nome, std::string_view cargo,
                     std::string_view digitais)
{
    return "<pessoa><id>" + std::string(id) + "</id><matricula>" + std::string(matricula) + "</matricula><nome>" +
           std::string(nome) + "</nome><cargo>" + std::string(cargo) + "</cargo><digitais>" + std::string(digitais) +
           "</digitais></pessoa>";
}

// The stand-in's templates carry their virtual finger in byte 5.
int DedoVirtual(const std::string& payload)
{
    // The template travels as hexadecimal, two characters to a byte, so byte 5 is at characters 10
    // and 11 and at least 12 characters are needed. "07" there gives 7 and "0A" gives 10. A
    // payload without a template, or with a shorter one, gives -1, which matches no finger the
    // tests expect.
    const std::string_view hex = LeTagBruto(payload, "template");
    return hex.size() < 12 ? -1 : std::stoi(std::string(hex.substr(10, 2)), nullptr, 16);
}

// The gauge as it is drawn: the colour in the middle of its filled part, and the one near its empty end.
std::pair<QColor, QColor> CoresDoMedidor(QProgressBar& medidor)
{
    // The sizes are those of the grabbed image, so the sampling follows the drawing at any scale.
    // With an image 200 wide and a value of 80 out of 100, the filled part is 160 wide: the first
    // colour is read at x = 80 and the second at x = 196. The gauge must not be nearly full, or
    // the second point falls inside the filled part; at 94 the fill ends at 188, still left of it.
    const QImage imagem = medidor.grab().toImage();
    const int y = imagem.height() / 2;
    const int cheio = imagem.width() * medidor.value() / medidor.maximum();
    return {imagem.pixelColor(cheio / 2, y), imagem.pixelColor(imagem.width() - 4, y)};
}

// Sets the application's style for one test and puts the previous one back.
class EstiloDaAplicacao
{
public:
    // The name of the current style is saved before anything changes. A name is kept and not the
    // pointer, because QApplication owns its style and drops the old object when another is set.
    // An empty name leaves the style as it is, and the destructor then sets the same style again.
    explicit EstiloDaAplicacao(const QString& nome) : m_anterior(QApplication::style()->name())
    {
        if (!nome.isEmpty()) {
            QApplication::setStyle(nome);
        }
    }
    ~EstiloDaAplicacao() { QApplication::setStyle(m_anterior); }
    // A copy would put the earlier style back a second time, possibly while the original object is
    // still meant to be in force.
    EstiloDaAplicacao(const EstiloDaAplicacao&) = delete;
    EstiloDaAplicacao& operator=(const EstiloDaAplicacao&) = delete;

private:
    QString m_anterior;
};

} // namespace

// QtTest calls the private slots: each test runs once per row of the slot with the same name plus
// "_data", or once if there is none, with init() and cleanup() around every run. A test usually
// sets the scenario, opens the dialog, waits for Prontos(), starts an attempt and then checks four
// places against each other: the dialog, the message boxes, the server's payloads and the files of
// the temporary folder. Answers to questions are queued before the click that raises them, since
// that click does not return while a modal window is open.
class TstCadastro : public TesteDoCadastro
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void cadastroCompleto_data();
    void cadastroCompleto();
    void qualidade_data();
    void qualidade();
    void medidorEmCadaEstilo_data();
    void medidorEmCadaEstilo();
    void templateEscolhido_data();
    void templateEscolhido();
    void esperasPrecisas();
    void tentativaSemEnvio_data();
    void tentativaSemEnvio();
    void preparacaoFalha_data();
    void preparacaoFalha();
    void naoAoPanico();
    void seletorFechado();
    void enterNoBotaoComFoco_data();
    void enterNoBotaoComFoco();
    void cliqueDuranteAPausa();
    void cliqueAntesDaComparacao();
    void novaTentativaNaEspera_data();
    void novaTentativaNaEspera();
    void backupInacessivel_data();
    void backupInacessivel();
    void doisEnviosMesmoDedo();
    void estacaoOcupada();
    void listaDevolvidaALinha_data();
    void listaDevolvidaALinha();
    void botaoPanico();
    void dedoJaCadastrado_data();
    void dedoJaCadastrado();
    void avisoNaCaixaReal();
    void mesmaDigitalRecusada_data();
    void mesmaDigitalRecusada();
    void backupsForaDaComparacao_data();
    void backupsForaDaComparacao();
    void digitalDeOutraPessoa_data();
    void digitalDeOutraPessoa();
    void perguntaNaCaixaReal();
    void confirmacaoDoPanico_data();
    void confirmacaoDoPanico();
    void desfechoDaTentativa_data();
    void desfechoDaTentativa();
    void enterAposLeituraFalhou();
    void estadoAposEnvio_data();
    void estadoAposEnvio();
    void molduraDoFoco_data();
    void molduraDoFoco();
    void contrasteDoErro();
    void naEscala();
    void escalas_data();
    void escalas();

private:
    // Once a real message box shows: notes its text and default button, and presses Enter on it.
    void EnterNaCaixa(QString& texto, QMessageBox::StandardButton& padrao);
    // The default id is the one the dialog carries after Abre(). A missing file gives an empty
    // string, so this alone does not tell an absent backup from an empty one; tests that need the
    // difference ask Existe().
    std::string Backup(int dedo, const std::string& id = "42") const;
    QColor CorPrompt() const { return Filho<QLabel>("Label4")->palette().color(QPalette::WindowText); }
    bool Visivel(const char* nome) const { return Filho<QWidget>(nome)->isVisible(); }
    // Timer1 holds the wait for the second read, so while it is active an attempt is still alive
    // even though the buttons are enabled.
    bool Timer1Ativo() const { return m_dlg->findChild<QTimer*>(QStringLiteral("Timer1"))->isActive(); }
    // No attempt under way: nothing sending, no timer of the reads pending.
    bool Parado() const
    {
        // The three timers carry the attempt from the first read to the second, to the comparison
        // and to the send. Prontos() alone is not enough, because the buttons stay enabled between
        // these steps: novaTentativaNaEspera starts a new attempt in just such a gap.
        for (const char* nome : {"Timer1", "Timer2", "Timer3"}) {
            if (m_dlg->findChild<QTimer*>(QLatin1String(nome))->isActive()) {
                return false;
            }
        }
        return !m_dlg->Enviando() && Prontos();
    }
    bool Faixa() const { return Visivel("pnPanico"); }
    QPushButton* Normal() const { return Filho<QPushButton>("Button1"); }
};

void TstCadastro::init()
{
    Prepara("", PastaSimulador);
}

void TstCadastro::cleanup()
{
    Encerra();
}

// Must be called before the box opens, since whatever opens it is blocked until it closes. The
// action is stored and runs later, so both arguments have to outlive it. Until then the text stays
// empty, which is what perguntaNaCaixaReal waits on.
void TstCadastro::EnterNaCaixa(QString& texto, QMessageBox::StandardButton& padrao)
{
    Quando([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; },
           [&texto, &padrao] {
               auto* caixa = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
               texto = caixa->text();
               padrao = caixa->standardButton(caixa->defaultButton());
               QTest::keyClick(caixa, Qt::Key_Return);
           });
}

std::string TstCadastro::Backup(int dedo, const std::string& id) const
{
    // Finger 3 of person 42 is in "bkpdig/42_3.dig"; a negative id keeps its sign, as in
    // "-7_3.dig".
    const std::string nome = "bkpdig/" + id + "_" + std::to_string(dedo) + ".dig";
    return m_pasta->Existe(nome) ? m_pasta->Le(nome) : std::string();
}

// A backup line: the local time, " - ", the payload as sent, CRLF.
static bool LinhaDeBackup(const std::string& linha, const std::string& payload)
{
    static const QRegularExpression carimbo(QStringLiteral("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d,\\d{3}$"));
    // The stamp takes 23 characters, as "01/02/2024 03:04:05,678" does, and " - " three more, so a
    // line with a payload is longer than 26. The size is tested first so that the substr calls
    // stay within the text. The rest must equal the payload and CRLF exactly: a file holding two
    // lines fails here, and doisEnviosMesmoDedo therefore splits it before calling.
    return linha.size() > 26 && carimbo.match(QString::fromLatin1(linha.substr(0, 23))).hasMatch() &&
           linha.substr(23) == " - " + payload + "\r\n";
}

void TstCadastro::cadastroCompleto_data()
{
    QTest::addColumn<bool>("panico");
    QTest::addColumn<QByteArray>("lista");
    QTest::addColumn<int>("dedo");
    QTest::addColumn<QByteArray>("estendida");

    // The panic row starts from a list that already has entries, so it also shows the separator
    // and the P suffix being added: "1, 6P" becomes "1, 6P, 10P".
    QTest::newRow("normal") << false << QByteArray() << 3 << QByteArray("3");
    QTest::newRow("panico") << true << QByteArray("1, 6P") << 10 << QByteArray("1, 6P, 10P");
}

// Follows one successful attempt from the opening of the dialog to the files it leaves. The same
// finger, id and panic flag must turn up in the payload the server received, in the backup line
// and in the list of fingers.
void TstCadastro::cadastroCompleto()
{
    QFETCH(bool, panico);
    QFETCH(QByteArray, lista);
    QFETCH(int, dedo);
    QFETCH(QByteArray, estendida);

    Abre(lista.toStdString());
    // Has to come before the first wait. The preparation of the scanner runs on a timer, and
    // QTRY_VERIFY below lets the event loop fire it; until then the buttons are disabled and the
    // progress bar is up.
    QVERIFY(!Prontos());
    QVERIFY(Visivel("ProgressBar1"));
    QTRY_VERIFY(Prontos());
    QVERIFY(m_dados->LeitorPreparado);
    QVERIFY(!Visivel("ProgressBar1"));
    QCOMPARE(Filho<QProgressBar>("ProgressBar1")->value(), 4);
    QVERIFY(Filho<QPushButton>("Button1")->isDefault());

    if (panico) {
        // The panic question comes up inside the click further down, so its answer must be waiting
        // beforehand. Queued answers are used in the order in which the boxes appear.
        MessageBox::ProximaResposta(QMessageBox::Yes);
    }
    RespondeSeletor(dedo, true);
    QTest::mouseClick(Filho<QPushButton>(panico ? "Button2" : "Button1"), Qt::LeftButton);
    // The tooltip of Label1 tells how far the click went: "9" once the chooser has been reached,
    // even if it was closed without a finger, and "2" where the panic question was declined before
    // it.
    QCOMPARE(Filho<QLabel>("Label1")->toolTip(), QStringLiteral("9"));
    // No wait is needed here: the first read happens inside the click, so when mouseClick returns
    // the image is on the dialog and the prompt already asks for the finger to be lifted before
    // the second read.
    QCOMPARE(Prompt(), QStringLiteral("Remova a digital do sensor"));
    QVERIFY(Visivel("imgNaoLendo"));
    QVERIFY(!Visivel("imgLendo"));
    QVERIFY(!Filho<QLabel>("pbImageFrame")->pixmap().isNull());

    QTRY_VERIFY(MessageBox::Textos().contains(Sucesso));
    QTRY_VERIFY(Prontos());
    QVERIFY(!m_dlg->Enviando());
    QCOMPARE(MessageBox::UltimoTipo(), MessageBox::Tipo::Informacao);

    // The expected payload is rebuilt from the template the dialog kept of the first read, then
    // compared whole. A change in any field, or a second request at the server, breaks the
    // equality with the one-element vector.
    const std::string payload = MontaPayloadRDig(TemplateHex(m_dlg->Template1().data()), dedo, "42", panico);
    QCOMPARE(Payloads(), std::vector<std::string>{payload});
    QVERIFY2(LinhaDeBackup(Backup(dedo), payload), Backup(dedo).c_str());
    QCOMPARE(QByteArray::fromStdString(m_dlg->ListaDedos()), estendida);
    QCOMPARE(Prompt(), Enviado(dedo, panico));
    QCOMPARE(CorPrompt(), Azul);
    QVERIFY(Visivel("imgOK"));
    QVERIFY(!Visivel("imgLendo") && !Visivel("imgNaoLendo") && !Visivel("imgNaoConfere"));

    QCOMPARE(Chamadas(), ChamadasDeUmCadastro());
    QVERIFY(m_pasta->Le("registro.txt").find("UFM_SetParameter comparador=valido parametro=301 valor=4 -> 0") !=
            std::string::npos);
}

void TstCadastro::qualidade_data()
{
    QTest::addColumn<int>("q");
    QTest::addColumn<QColor>("cor");
    QTest::addColumn<bool>("aceita");

    // The rows sit on both sides of each limit: 79 is red and refused while 80 is yellow and
    // accepted, and 89 is still yellow while 90 turns green. Moving either limit by one point
    // fails a row.
    QTest::newRow("79") << 79 << QColor(255, 0, 0) << false;
    QTest::newRow("80") << 80 << QColor(255, 255, 0) << true;
    QTest::newRow("85") << 85 << QColor(255, 255, 0) << true;
    QTest::newRow("89") << 89 << QColor(255, 255, 0) << true;
    QTest::newRow("90") << 90 << QColor(0, 128, 0) << true;
    QTest::newRow("94") << 94 << QColor(0, 128, 0) << true;
}

// Under the default style of the platform (the Windows run names the one it expects in KRV_ESTILO_ESPERADO).
void TstCadastro::qualidade()
{
    QFETCH(int, q);
    QFETCH(QColor, cor);
    QFETCH(bool, aceita);

    if (const QString esperado = qEnvironmentVariable("KRV_ESTILO_ESPERADO"); !esperado.isEmpty()) {
        QCOMPARE(QApplication::style()->name(), esperado);
    }
    Cenario("qualidade = " + std::to_string(q) + "\n");
    Abre();
    QTRY_VERIFY(Prontos());
    QVERIFY(!Visivel("Panel21"));
    // The first read is complete when this returns, so the checks that follow look at its result
    // directly. They must come before any wait, because the second read would change the prompt
    // and the images.
    Inicia("Button1", 4);

    QVERIFY(Visivel("Panel21"));
    QCOMPARE(Filho<QLabel>("Label5")->text(), QStringLiteral("Qualidade: %1%").arg(q));
    QCOMPARE(Filho<QProgressBar>("Gauge1")->value(), q);
    const auto [preenchido, vazio] = CoresDoMedidor(*Filho<QProgressBar>("Gauge1"));
    QCOMPARE(preenchido, cor);
    QCOMPARE(vazio, QColor(Qt::white));
    QCOMPARE(m_dlg->PrimeiraLeitura(), aceita);
    QCOMPARE(Prompt(), aceita ? QStringLiteral("Remova a digital do sensor") : LeituraFalhou);
    QCOMPARE(CorPrompt(), aceita ? Azul : Vermelho);
    QCOMPARE(Visivel("imgNaoConfere"), !aceita);
    QCOMPARE(Visivel("imgNaoLendo"), aceita);
    QVERIFY(MessageBox::Textos().isEmpty());
    // An accepted read goes on by itself to the second read and the send. Without this wait the
    // row would end with the attempt still under way.
    if (aceita) {
        QTRY_VERIFY(MessageBox::Textos().contains(Sucesso));
    }
}

void TstCadastro::medidorEmCadaEstilo_data()
{
    QTest::addColumn<QString>("estilo");
    QTest::addColumn<int>("q");
    QTest::addColumn<QColor>("cor");

    // The names are spelled as QApplication::style()->name() reports them, since
    // medidorEmCadaEstilo compares the two for equality.
    QStringList estilos{QStringLiteral("fusion"), QStringLiteral("windows")};
    // The Windows build's own default, whose native bar ignores the palette.
    if (QStyleFactory::keys().contains(QStringLiteral("windowsvista"), Qt::CaseInsensitive)) {
        estilos << QStringLiteral("windowsvista");
    }
    for (const QString& estilo : estilos) {
        for (const auto& [q, cor] :
             {std::pair{79, QColor(255, 0, 0)}, std::pair{85, QColor(255, 255, 0)}, std::pair{94, QColor(0, 128, 0)}}) {
            // Each style is crossed with one quality per colour, giving rows such as "fusion-79"
            // and "windows-94".
            QTest::addRow("%s-%d", qPrintable(estilo), q) << estilo << q << cor;
        }
    }
}

void TstCadastro::medidorEmCadaEstilo()
{
    QFETCH(QString, estilo);
    QFETCH(int, q);
    QFETCH(QColor, cor);

    // Created before the dialog, so that the dialog is built under this style. Being a named local
    // it lives to the end of the test, and it also puts the old style back when a failed check
    // returns early.
    const EstiloDaAplicacao aplicado(estilo);
    QCOMPARE(QApplication::style()->name(), estilo);
    Cenario("qualidade = " + std::to_string(q) + "\n");
    Abre();
    QTRY_VERIFY(Prontos());
    Inicia("Button1", 4);

    QVERIFY(Visivel("Panel21"));
    const auto [preenchido, vazio] = CoresDoMedidor(*Filho<QProgressBar>("Gauge1"));
    QCOMPARE(preenchido, cor);
    QCOMPARE(vazio, QColor(Qt::white));
}

void TstCadastro::templateEscolhido_data()
{
    QTest::addColumn<QByteArray>("qualidades");
    QTest::addColumn<int>("enviada");
    QTest::addColumn<int>("qualidade");

    // The better of the two reads is sent, and on equal quality the first: 85 and 85 send the
    // first, 85 and 86 the second, 95 and 90 the first again.
    QTest::newRow("iguais") << QByteArray("85, 85") << 1 << 85;
    QTest::newRow("segundaMelhor") << QByteArray("85, 86") << 2 << 86;
    QTest::newRow("primeiraMelhor") << QByteArray("95, 90") << 1 << 95;
}

void TstCadastro::templateEscolhido()
{
    QFETCH(QByteArray, qualidades);
    QFETCH(int, enviada);
    QFETCH(int, qualidade);

    // Two different virtual fingers that the matcher is told to accept: each template shows whose read it is.
    Cenario("qualidade = " + qualidades.toStdString() + "\ndedo = 3, 7\nconfere = 1\n");
    // Set before the attempt, because the journal entry checked at the end must carry this
    // operator.
    m_dados->UsuarioAutenticado = "operadora";
    Abre();
    QTRY_VERIFY(Prontos());
    Inicia("Button1", 2);
    QTRY_COMPARE(Payloads().size(), std::size_t{1});
    QCOMPARE(DedoVirtual(Payloads()[0]), enviada == 1 ? 3 : 7);
    // The template is taken from the dialog itself, so the payload is proved to hold the whole
    // chosen read and not just a byte that names the right virtual finger.
    const auto& escolhido = enviada == 1 ? m_dlg->Template1() : m_dlg->Template2();
    QCOMPARE(Payloads()[0], MontaPayloadRDig(TemplateHex(escolhido.data()), 2, "42", false));
    QCOMPARE(m_dlg->Escolha(), enviada);
    // The journal names who sent it and how good the read sent was.
    QTRY_COMPARE(RelatorioCadastros::Le(m_pasta->Caminho()).Tentativas().size(), std::size_t{1});
    // Taking element 0 relies on the wait just above, which passes once exactly one attempt has
    // been read back from the journal.
    const CadastroRelatado c = RelatorioCadastros::Le(m_pasta->Caminho()).Tentativas()[0];
    QCOMPARE(c.operador, std::string("operadora"));
    QCOMPARE(c.qualidade, qualidade);
    // The journal holds its texts in Windows-1252 and the computer's name comes in UTF-8, so the
    // name is converted before the two are compared; a name with an accent would otherwise differ.
    QCOMPARE(c.estacao, texto::Utf8ParaCp1252(plataforma::NomeDoComputador()));
    QVERIFY(!c.estacao.empty());
}

// Qt's coarse timers may fire up to 5% early: every wait of the dialog runs on a precise timer, the pause included.
void TstCadastro::esperasPrecisas()
{
    // Tempos() returns a reference to values that belong to the class and not to one dialog. They
    // are changed before Abre() because the dialog's timers take their intervals from them, as the
    // loop below checks.
    TemposCadastro& t = TfCadastraBio::Tempos();
    t.pausa = std::chrono::milliseconds(300);
    Abre();
    const std::pair<const char*, std::chrono::milliseconds> esperas[] = {
        {"tmPreparaBio", t.preparacao}, {"Timer1", t.segundaLeitura}, {"Timer2", t.comparacao}, {"Timer3", t.envio}};
    // A timer is looked up by its object name, so renaming one in the dialog makes findChild
    // return null and fails here with the name in the message.
    for (const auto& [nome, intervalo] : esperas) {
        const auto* timer = m_dlg->findChild<QTimer*>(QLatin1String(nome));
        QVERIFY2(timer, nome);
        QCOMPARE(timer->timerType(), Qt::PreciseTimer);
        QCOMPARE(timer->intervalAsDuration(), intervalo);
    }
    QTRY_VERIFY(Prontos());

    // The pause exists only while it runs: caught from inside it.
    bool ativa = false;
    // These start with values other than the expected ones, so that the checks at the end fail if
    // the watcher never ran. The checks are made out there because a failing QCOMPARE inside the
    // lambda would return from the lambda only, and the test would carry on.
    Qt::TimerType tipo = Qt::CoarseTimer;
    std::chrono::milliseconds intervalo{};
    Quando([this] { return m_dlg->Enviando() && Prompt() == Enviando && m_dlg->findChild<QTimer*>("tmPausa"); },
           [&] {
               const auto* timer = m_dlg->findChild<QTimer*>(QStringLiteral("tmPausa"));
               ativa = timer->isActive();
               tipo = timer->timerType();
               intervalo = timer->intervalAsDuration();
           });
    Inicia("Button1", 8);
    QTRY_VERIFY(MessageBox::Textos().contains(Sucesso));
    QVERIFY(ativa);
    QCOMPARE(tipo, Qt::PreciseTimer);
    QCOMPARE(intervalo, t.pausa);
}

void TstCadastro::tentativaSemEnvio_data()
{
    QTest::addColumn<QString>("pasta");
    QTest::addColumn<QByteArray>("cenario");
    QTest::addColumn<QStringList>("mensagens");
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<bool>("lendoVisivel");
    QTest::addColumn<bool>("medidor");

    const QStringList nenhuma;
    // A failure of the first read ends in LeituraFalhou, and one of the second read or of the
    // comparison ends in NaoConferem. With a poor second read the comparison is not reached and
    // the reading image stays up, so that row alone expects it visible.
    QTest::newRow("naoConferem") << QString() << QByteArray("dedo = 2, 5\n") << nenhuma << NaoConferem << false << true;
    QTest::newRow("segundaLeituraRuim") << QString() << QByteArray("qualidade = 90, 40\n") << nenhuma << NaoConferem
                                        << true << true;
    QTest::newRow("comparacaoFalha") << QString() << QByteArray("status.UFM_Verify = 3\n") << nenhuma << NaoConferem
                                     << false << true;
    QTest::newRow("capturaFalha") << QString() << QByteArray("status.UFS_CaptureSingleImage = 7\n")
                                  << QStringList{QStringLiteral("Falha ao capturar digital!")} << LeituraFalhou << false
                                  << false;
    QTest::newRow("extracaoFalha") << QString() << QByteArray("status.UFS_Extract = 5\n") << nenhuma << LeituraFalhou
                                   << false << true;
    QTest::newRow("semCaptura") << QStringLiteral("sem-captura") << QByteArray() << nenhuma << LeituraFalhou << false
                                << false;
    QTest::newRow("semExtract") << QStringLiteral("sem-extract") << QByteArray() << nenhuma << LeituraFalhou << false
                                << false;
    QTest::newRow("semVerify") << QStringLiteral("sem-verify") << QByteArray() << QStringList{SemFuncao} << NaoConferem
                               << false << true;
}

void TstCadastro::tentativaSemEnvio()
{
    QFETCH(QString, pasta);
    QFETCH(QByteArray, cenario);
    QFETCH(QStringList, mensagens);
    QFETCH(QString, prompt);
    QFETCH(bool, lendoVisivel);
    QFETCH(bool, medidor);

    if (!pasta.isEmpty()) {
        // The folder has to be set before the dialog opens, as the preparation of the scanner
        // loads the libraries from it. With an empty name, the folder given in init() stays in
        // force.
        biometria::Biometria::Global().DefinePasta(PastaSimulador + pasta.toStdString());
    }
    Cenario(cenario.toStdString());
    Abre();
    QTRY_VERIFY(Prontos());
    Inicia("Button1", 6);
    // The prompt is the first thing to settle, so it is waited for; the rest is then read at once.
    // NaoConferem comes only after the timers of the second read and of the comparison, so it
    // cannot be checked straight after the click.
    QTRY_COMPARE(Prompt(), prompt);
    QCOMPARE(CorPrompt(), Vermelho);
    QVERIFY(Visivel("imgNaoConfere"));
    QCOMPARE(Visivel("imgLendo"), lendoVisivel);
    QVERIFY(!Visivel("imgNaoLendo"));
    QCOMPARE(Visivel("Panel21"), medidor);
    QVERIFY(Prontos());
    QCOMPARE(MessageBox::Textos(), mensagens);
    QVERIFY(!m_dlg->Enviando());
    // The backup is written before the send, so a missing bkpdig folder proves more than an empty
    // list at the server: the attempt stopped before the sending stage was entered at all.
    QVERIFY(Payloads().empty());
    QVERIFY(!m_pasta->Existe("bkpdig"));
}

void TstCadastro::preparacaoFalha_data()
{
    QTest::addColumn<QByteArray>("cenario");
    QTest::addColumn<QString>("pastaSemLeitor"); // null: the stand-in's folder; else a new folder of that name
    QTest::addColumn<bool>("leitorInvalido");    // that folder holds a scanner library that is not a library
    QTest::addColumn<QString>("mensagem");
    QTest::addColumn<std::vector<std::string>>("chamadas");

    const QString leitor = QString::fromLatin1(biometria::ArquivoLeitor);
    // Each list of calls ends at the step that fails, which also fixes the order of the
    // preparation: initialise, count the scanners, take the handle, create the matcher, set its
    // parameter. A null message means that the failure shows no box.
    QTest::newRow("semLeitor") << QByteArray("leitores = 0\n") << QString() << false
                               << QStringLiteral("Nenhum leitor localizado!")
                               << std::vector<std::string>{"UFS_Init", "UFS_GetScannerNumber"};
    QTest::newRow("initFalha") << QByteArray("status.UFS_Init = 9\n") << QString() << false << QString()
                               << std::vector<std::string>{"UFS_Init"};
    QTest::newRow("parametroFalha") << QByteArray("status.UFM_SetParameter = 2\n") << QString() << false << QString()
                                    << std::vector<std::string>{"UFS_Init", "UFS_GetScannerNumber",
                                                                "UFS_GetScannerHandle", "UFM_Create",
                                                                "UFM_SetParameter"};
    QTest::newRow("bibliotecaAusente") << QByteArray() << QStringLiteral("vazia") << false << leitor
                                       << std::vector<std::string>{};
    // The system's text names the file, in UTF-8: the accents arrive intact.
    QTest::newRow("bibliotecaInvalidaPastaAcentuada")
        << QByteArray() << QStringLiteral("Leitor ação") << true << QStringLiteral("Leitor ação/") + leitor
        << std::vector<std::string>{};
}

void TstCadastro::preparacaoFalha()
{
    QFETCH(QByteArray, cenario);
    QFETCH(QString, pastaSemLeitor);
    QFETCH(bool, leitorInvalido);
    QFETCH(QString, mensagem);
    QFETCH(std::vector<std::string>, chamadas);
#ifdef _WIN32
    // Windows always searches the program's folder for a bare name, and the stand-in sits beside this program; the
    // fixture below names folders in UTF-8, not in the code page. The road of tests/windows loads the libraries
    // from an accented folder on PATH instead.
    if (!pastaSemLeitor.isNull()) {
        QSKIP("pasta sem as bibliotecas: só fora do Windows");
    }
#endif

    PastaTemporaria temporaria;
    const bool semBibliotecas = !pastaSemLeitor.isNull();
    if (semBibliotecas) {
        QVERIFY(QDir(QString::fromStdString(temporaria.Caminho())).mkdir(pastaSemLeitor));
        const std::string pasta = pastaSemLeitor.toStdString() + "/";
        if (leitorInvalido) {
            // The file has the library's name but holds plain text, so the system finds it and
            // refuses to load it. Its error text then carries the path, accents included, which
            // the row looks for.
            temporaria.Grava(pasta + biometria::ArquivoLeitor, "isto não é uma biblioteca");
        }
        biometria::Biometria::Global().DefinePasta(temporaria.Caminho() + pasta);
    }
    Cenario(cenario.toStdString());
    Abre();
    QTRY_VERIFY(!Visivel("ProgressBar1"));
    QTRY_COMPARE(Chamadas(), chamadas);
    QVERIFY(!Filho<QPushButton>("Button1")->isEnabled());
    QVERIFY(!Filho<QPushButton>("Button2")->isEnabled());
    // Set even though the preparation failed. That is why the next dialog, further down, does not
    // prepare again and comes up with its buttons enabled.
    QVERIFY(m_dados->LeitorPreparado);
    if (mensagem.isEmpty()) {
        QVERIFY(MessageBox::Textos().isEmpty());
    } else {
        QCOMPARE(MessageBox::Contagem(), 1);
        QVERIFY2(MessageBox::UltimoTexto().contains(mensagem), qPrintable(MessageBox::UltimoTexto()));
        QCOMPARE(MessageBox::UltimoTipo(), semBibliotecas ? MessageBox::Tipo::Erro : MessageBox::Tipo::Simples);
    }

    // The next dialog of the run does not prepare again: its buttons are enabled at once.
    m_dlg.reset();
    MessageBox::Zera();
    // Zera() also drops the automatic answer, as other tests use it to get the real box. Without
    // this line a box raised by the second dialog would wait for someone to press a button.
    MessageBox::RespostaAutomatica(QMessageBox::Ok);
    Abre();
    QVERIFY(Prontos());
    QVERIFY(!Visivel("ProgressBar1"));
    if (semBibliotecas) {
        // Nothing to read with: the read fails at once, without a message.
        Inicia("Button1", 1);
        QCOMPARE(Prompt(), LeituraFalhou);
        QVERIFY(MessageBox::Textos().isEmpty());
    }
    // The list is the same as after the first dialog: neither the second opening nor, without
    // libraries, the attempted read added a call.
    QCOMPARE(Chamadas(), chamadas);
}

void TstCadastro::naoAoPanico()
{
    Abre();
    QTRY_VERIFY(Prontos());
    MessageBox::Zera(); // the real box this time
    QString texto;
    // The click below does not return while the box is open, so the answer must come from the
    // event loop the box runs. QTRY_VERIFY inside the lambda covers the time until the box is
    // there.
    QTimer::singleShot(0, this, [&texto] {
        QTRY_VERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
        auto* caixa = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        texto = caixa->text();
        QTest::mouseClick(caixa->button(QMessageBox::No), Qt::LeftButton);
    });
    QTest::mouseClick(Filho<QPushButton>("Button2"), Qt::LeftButton);
    QCOMPARE(texto, QStringLiteral("Você deseja realmente cadastrar uma digital de pânico? \nEssa digital irá "
                                   "disparar um alarme silencioso quando utilizada pelo colaborador.\n\nTem certeza?"));
    QCOMPARE(MessageBox::UltimoTipo(), MessageBox::Tipo::Confirmacao);
    // "2" and not "9": declining the question ends the attempt before the chooser opens. The
    // prompt stays hidden for the same reason.
    QCOMPARE(Filho<QLabel>("Label1")->toolTip(), QStringLiteral("2"));
    QVERIFY(!Visivel("Label4"));
    QCOMPARE(Chamadas().size(), std::size_t{5}); // the preparation only: no read
    QVERIFY(Prontos());
}

void TstCadastro::seletorFechado()
{
    // The poor first read leaves its failure on the dialog. Opening the chooser again and closing
    // it must clear that failure without a new read, so the good second quality goes unused.
    Cenario("qualidade = 50, 90\n");
    Abre();
    QTRY_VERIFY(Prontos());
    Inicia("Button1", 1);
    QVERIFY(Visivel("imgNaoConfere"));
    const std::size_t chamadas = Chamadas().size();

    // Finger 0 closes the chooser without a choice. The number of calls noted above must still
    // hold afterwards.
    Inicia("Button1", 0);
    QCOMPARE(Filho<QLabel>("Label1")->toolTip(), QStringLiteral("9"));
    QVERIFY(!Visivel("imgNaoConfere"));
    QVERIFY(!Visivel("imgOK"));
    QVERIFY(!Visivel("imgLendo"));
    QCOMPARE(CorPrompt(), Azul);
    QCOMPARE(Chamadas().size(), chamadas);
    QVERIFY(Prontos());
}

void TstCadastro::enterNoBotaoComFoco_data()
{
    QTest::addColumn<QString>("botao"); // reached with Tab
    QTest::addColumn<bool>("panico");

    QTest::newRow("panic button: the confirmation first") << QStringLiteral("Button2") << true;
    QTest::newRow("normal button") << QStringLiteral("Button1") << false;
}

// Enter on a focused button presses that button, not the default one.
void TstCadastro::enterNoBotaoComFoco()
{
    QFETCH(QString, botao);
    QFETCH(bool, panico);

    Abre();
    QTRY_VERIFY(Prontos());
    // Tab moves the focus and Enter acts on it only in the active window, so the test cannot start
    // before the window is active.
    QVERIFY(QTest::qWaitForWindowActive(m_dlg.get()));
    // Falls back to the dialog when no widget has the focus, so that there is always a target for
    // the key.
    const auto foco = [this] {
        QWidget* f = QApplication::focusWidget();
        return f ? f : static_cast<QWidget*>(m_dlg.get());
    };
    // At most four presses. If the button is not reached by then the loop simply ends, and the
    // comparison after it reports where the focus stopped.
    for (int i = 0; i < 4 && foco()->objectName() != botao; ++i) {
        QTest::keyClick(foco(), Qt::Key_Tab);
    }
    QCOMPARE(foco()->objectName(), botao);
    // Queued for both rows. In the normal one it has to stay unused: Contagem() must be 0 there,
    // which shows that Enter did not reach the panic button.
    MessageBox::ProximaResposta(QMessageBox::Yes);
    RespondeSeletor(0); // both paths end in the chooser, closed without a finger
    QTest::keyClick(foco(), Qt::Key_Return);
    QCOMPARE(Filho<QLabel>("Label1")->toolTip(), QStringLiteral("9"));
    QCOMPARE(m_dlg->Panico(), panico);
    QCOMPARE(MessageBox::Contagem(), panico ? 1 : 0);
    if (panico) {
        QCOMPARE(MessageBox::UltimoTipo(), MessageBox::Tipo::Confirmacao);
    }
    QVERIFY(Prontos());
}

void TstCadastro::cliqueDuranteAPausa()
{
    // The first attempt (finger 2) reads virtual finger 4 twice; the one started during its pause (finger 5) reads
    // virtual finger 9 twice.
    Cenario("dedo = 4, 4, 9\n");
    TfCadastraBio::Tempos().pausa = std::chrono::milliseconds(400);
    // The pause lasts 400 ms and the new attempt's second read comes 800 ms after its first. The
    // first attempt's send therefore goes out while the dialog already holds finger 5, panic and a
    // first read of virtual finger 9. Its payload must still say finger 2, not panic, virtual
    // finger 4: what is sent has to be fixed before the pause begins.
    TfCadastraBio::Tempos().segundaLeitura = std::chrono::milliseconds(800);
    Abre();
    QTRY_VERIFY(Prontos());
    // Handlers run inside the pause's own event loop, so the operator's clicks come from there.
    bool fechou = true;
    // Both are noted inside the watcher and checked after the attempt. fechou starts as true, so a
    // watcher that never ran fails the test.
    bool prontos = false;
    Quando([this] { return Prompt() == Enviando && m_dlg->Enviando(); },
           [&] {
               // The dialog stays while its send is under way.
               m_dlg->close();
               // The window's close and the Esc key are two separate ways out of a dialog; both
               // are tried before its visibility is noted.
               QTest::keyClick(m_dlg.get(), Qt::Key_Escape);
               fechou = !m_dlg->isVisible();
               prontos = Prontos();
               // The answer to the panic question that Button2 raises. It is queued here and not
               // at the start, so that the first attempt's boxes cannot take it.
               MessageBox::ProximaResposta(QMessageBox::Yes);
               Inicia("Button2", 5);
           });
    Inicia("Button1", 2);
    // Waits until the second attempt has taken over the dialog, which shows that the watcher did
    // run, before the values it noted are checked.
    QTRY_COMPARE_WITH_TIMEOUT(m_dlg->Dedo(), 5, 5000);
    QVERIFY(!fechou);
    QVERIFY(prontos);
    QVERIFY(m_dlg->Panico());

    QTRY_COMPARE_WITH_TIMEOUT(Payloads().size(), std::size_t{2}, 8000);
    const std::vector<std::string> payloads = Payloads();
    QCOMPARE(LeTagBruto(payloads[0], "dedo"), std::string_view("2"));
    QCOMPARE(LeTagBruto(payloads[0], "panico"), std::string_view("N"));
    QCOMPARE(DedoVirtual(payloads[0]), 4);
    QCOMPARE(LeTagBruto(payloads[1], "dedo"), std::string_view("5"));
    QCOMPARE(LeTagBruto(payloads[1], "panico"), std::string_view("S"));
    QCOMPARE(DedoVirtual(payloads[1]), 9);
    QVERIFY(LinhaDeBackup(Backup(2), payloads[0]));
    QVERIFY(LinhaDeBackup(Backup(5), payloads[1]));
    QTRY_COMPARE(MessageBox::Textos().count(Sucesso), 2);
    // Each send adds its own finger and kind: "2" from the first attempt and "5P" from the second,
    // in the order in which the server accepted them.
    QCOMPARE(m_dlg->ListaDedos(), std::string("2, 5P"));
}

void TstCadastro::cliqueAntesDaComparacao()
{
    // Both reads of the first attempt are in and its comparison is pending when a new attempt starts: that
    // comparison would pair the new first read with the old second one, and the matcher here accepts anything.
    Cenario("dedo = 4, 4, 9, 9\nconfere = 1\n");
    // Timeline: the first attempt's second read comes 2000 ms after its first and its comparison
    // is due 1000 ms later. The new attempt starts right after that second read, and its own
    // second read is 2000 ms away. The old comparison, if still pending, would thus fire midway,
    // with the new first read and the old second one in place.
    TfCadastraBio::Tempos().segundaLeitura = std::chrono::milliseconds(2000);
    TfCadastraBio::Tempos().comparacao = std::chrono::milliseconds(1000);
    Abre();
    QTRY_VERIFY(Prontos());
    // Counts the extractions, one for each read here, so the watcher below fires when the first
    // attempt has both reads and the final wait knows that all four were made.
    const auto leituras = [this] {
        const std::vector<std::string> c = Chamadas();
        return std::count(c.begin(), c.end(), std::string("UFS_Extract"));
    };
    Quando([&] { return leituras() == 2; }, [this] { Inicia("Button1", 7); });
    Inicia("Button1", 2);
    // The new attempt's second read puts its prompt up; only its own match brings the sending state back.
    QTRY_VERIFY_WITH_TIMEOUT(leituras() == 4 && Prompt() == Enviado(7) && !m_dlg->Enviando(), 10000);
    // The abandoned attempt sends nothing. The single payload must belong to finger 7 and come
    // from virtual finger 9, the one read after the restart.
    QCOMPARE(Payloads().size(), std::size_t{1});
    const std::string payload = Payloads()[0];
    QCOMPARE(LeTagBruto(payload, "dedo"), std::string_view("7"));
    QCOMPARE(DedoVirtual(payload), 9);
    const std::vector<std::string> c = Chamadas();
    // One comparison in all: the pending one was dropped, and not merely run with its result
    // ignored.
    QCOMPARE(std::count(c.begin(), c.end(), std::string("UFM_Verify")), 1);
}

void TstCadastro::novaTentativaNaEspera_data()
{
    QTest::addColumn<QByteArray>("qualidades"); // first read, the new attempt's first read, the old second read
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<bool>("lendoVisivel");

    // The first quality is good, so the second read is scheduled. The new attempt's first read,
    // 40, fails at once. The scheduled read then still happens with the third quality: a good one
    // leaves the failure on show, a poor one replaces it with its own.
    QTest::newRow("old second read good: the new attempt's failure stands")
        << QByteArray("90, 40, 90") << LeituraFalhou << false;
    QTest::newRow("old second read poor") << QByteArray("90, 40, 40") << NaoConferem << true;
}

// A new attempt starts while the first one waits for the finger to be lifted, and its first read fails; the first
// attempt's second read still comes. Whatever it gives, the dialog ends in an outcome the operator can read.
void TstCadastro::novaTentativaNaEspera()
{
    QFETCH(QByteArray, qualidades);
    QFETCH(QString, prompt);
    QFETCH(bool, lendoVisivel);

    Cenario("qualidade = " + qualidades.toStdString() + "\n");
    // Long enough for the new attempt to start and fail before the first attempt's second read is
    // due.
    TfCadastraBio::Tempos().segundaLeitura = std::chrono::milliseconds(800);
    Abre();
    QTRY_VERIFY(Prontos());
    const auto conta = [this](const char* chamada) {
        const std::vector<std::string> c = Chamadas();
        return std::count(c.begin(), c.end(), std::string(chamada));
    };
    Quando([this] { return Prompt() == QStringLiteral("Remova a digital do sensor"); },
           [this] { Inicia("Button1", 7); });
    Inicia("Button1", 2);
    // The third extraction is the late read of the first attempt. Waiting for it matters, because
    // in the first row the expected prompt is already up before that read and would be accepted
    // too early.
    QTRY_COMPARE(conta("UFS_Extract"), 3);
    QTRY_COMPARE(Prompt(), prompt);
    QCOMPARE(CorPrompt(), Vermelho);
    QVERIFY(Visivel("imgNaoConfere"));
    QCOMPARE(Visivel("imgLendo"), lendoVisivel);
    QVERIFY(!Visivel("imgNaoLendo"));
    QVERIFY(Prontos());
    // There is no valid pair of reads, so nothing may be compared, not even when the late read is
    // good.
    QCOMPARE(conta("UFM_Verify"), 0);
    QVERIFY(!m_dlg->Enviando());
    QVERIFY(Payloads().empty());
}

void TstCadastro::backupInacessivel_data()
{
    QTest::addColumn<QString>("arquivo");
    QTest::addColumn<QString>("pasta");

    // Two ways to make the backup fail: a plain file where the folder bkpdig should be, so that
    // the folder cannot be created, and a folder with the name of the backup file, so that the
    // file cannot be opened.
    QTest::newRow("bkpdigArquivo") << QStringLiteral("bkpdig") << QString();
    QTest::newRow("digPasta") << QString() << QStringLiteral("bkpdig/42_3.dig");
}

void TstCadastro::backupInacessivel()
{
    QFETCH(QString, arquivo);
    QFETCH(QString, pasta);

    if (!arquivo.isEmpty()) {
        m_pasta->Grava(arquivo.toStdString(), "x");
    } else {
        QVERIFY(QDir().mkpath(QString::fromStdString(m_pasta->Caminho()) + pasta));
    }
    Abre();
    QTRY_VERIFY(Prontos());
    Inicia("Button1", 3);
    QTRY_COMPARE(MessageBox::Contagem(), 1);
    QCOMPARE(MessageBox::UltimoTipo(), MessageBox::Tipo::Erro);
    // Which path the error names depends on the step that failed, the folder or the file inside
    // it, so either name will do.
    QVERIFY2(MessageBox::UltimoTexto().contains(QStringLiteral("42_3.dig")) ||
                 MessageBox::UltimoTexto().contains(QStringLiteral("bkpdig")),
             qPrintable(MessageBox::UltimoTexto()));
    QVERIFY(!m_dlg->Enviando());
    // The backup comes before the request, and a read that could not be kept must not go out;
    // hence no request at all, and not one that failed.
    QCOMPARE(m_servidor->ContaRequisicoes(), std::size_t{0});
    QVERIFY(Prontos());
    // Nothing went out, and the dialog says so rather than keep "Enviando...".
    QCOMPARE(Prompt(), QStringLiteral("Digital não enviada: não foi possível gravá-la nesta estação."));
    QCOMPARE(CorPrompt(), Vermelho);
    QVERIFY(Visivel("imgNaoConfere"));
    QVERIFY(!Visivel("imgOK") && !Visivel("imgLendo"));
    QCOMPARE(m_dlg->focusWidget(), static_cast<QWidget*>(Normal()));
    QVERIFY(m_dlg->ListaDedos().empty());
}

void TstCadastro::doisEnviosMesmoDedo()
{
    // The first send is accepted, the second refused: both leave their line in the same backup file.
    m_servidor->Enfileira(ServidorRoteiro::Xml(apoio::RespostaSoap("<retorno>100</retorno>")));
    // Queued answers are served in order, so this one goes to the second request.
    m_servidor->Enfileira(
        ServidorRoteiro::Xml(apoio::RespostaSoap("<retorno>7</retorno><mensagem>recusado</mensagem>")));
    // The blanks are part of the case. The finger must still be recognised as enrolled, yet the
    // list keeps its text as it came: the accepted send appends ", 1" and gives " 1 , 1".
    Abre(" 1 ");
    QTRY_VERIFY(Prontos());
    MessageBox::ProximaResposta(QMessageBox::Yes); // finger 1 is enrolled: enrol it again
    Inicia("Button1", 1);
    QTRY_VERIFY(MessageBox::Textos().contains(Sucesso));
    QTRY_VERIFY(Prontos());
    MessageBox::ProximaResposta(QMessageBox::Yes);
    Inicia("Button1", 1);
    QTRY_VERIFY(MessageBox::Textos().contains(Falha));
    QTRY_VERIFY(Prontos());
    QCOMPARE(MessageBox::Textos(), (QStringList{Recadastra1, Sucesso, Recadastra1, Falha}));

    const std::vector<std::string> payloads = Payloads();
    QCOMPARE(payloads.size(), std::size_t{2});
    const std::string backup = Backup(1);
    // The start of the second line, just past the first CRLF. Each part is then compared on its
    // own with the payload of its send, which also proves the order and that nothing stands
    // between the lines.
    const std::size_t fim = backup.find("\r\n") + 2;
    QVERIFY(LinhaDeBackup(backup.substr(0, fim), payloads[0]));
    QVERIFY(LinhaDeBackup(backup.substr(fim), payloads[1]));
    // One entry was added and not two: the refused send leaves the list alone.
    QCOMPARE(m_dlg->ListaDedos(), std::string(" 1 , 1"));

    // The refused send is pending, journalled with the person as the dialog showed it; the accepted one is not.
    const EstadoEnvios estado = LeEstadoEnvios(m_pasta->Caminho());
    QCOMPARE(estado.pendentes.size(), std::size_t{1});
    const Pendencia& p = estado.pendentes[0];
    QCOMPARE(p.destino.idPessoa, std::string("42"));
    QCOMPARE(p.destino.dedo, 1);
    QCOMPARE(p.destino.matricula, std::string("0042"));
    QCOMPARE(p.destino.nome, std::string("Ana Lima"));
    // The count covers the refused send only. The accepted one for the same finger before it does
    // not appear as an attempt of this pending entry.
    QCOMPARE(p.tentativas, 1);
    QCOMPARE(p.ultimoRetorno, 7);
    QCOMPARE(p.ultimaMensagem, std::string("recusado"));
    QCOMPARE(p.payload, payloads[1]);
    // The pending entry carries the same stamp as the second backup line, which ties the entry to
    // the payload kept there.
    QCOMPARE(p.carimbo, backup.substr(fim, p.carimbo.size()));
}

void TstCadastro::estacaoOcupada()
{
    // Another program of the station (a resend by the tool, say) holds the senders' lock past the dialog's wait.
    TfCadastraBio::Tempos().trava = std::chrono::milliseconds(200);
    // The folder is not there before the first backup, and the other process needs it for the lock
    // file.
    QVERIFY(QDir().mkpath(QString::fromStdString(m_pasta->Arquivo("bkpdig"))));
    // The other program is this same executable, started with a variable that tells it to hold the
    // lock at the given path. A separate process is used so that the dialog meets the lock as it
    // would meet one held by another program.
    QProcess outro;
    QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
    ambiente.insert(QString::fromLatin1(apoio::kTravaDeOutro),
                    QStringLiteral("segura:") + QString::fromStdString(m_pasta->Arquivo("bkpdig/envios.trava")));
    outro.setProcessEnvironment(ambiente);
    outro.start(QCoreApplication::applicationFilePath(), {});
    // The child prints "travado" when it has the lock. Opening the dialog before that would let
    // the send go through and the test would check nothing.
    QVERIFY(outro.waitForReadyRead(20000));
    QCOMPARE(outro.readAll().trimmed(), QByteArray("travado"));
    Abre();
    QTRY_VERIFY(Prontos());
    Inicia("Button1", 2);
    const QString aviso = QStringLiteral("Outro envio está em andamento nesta estação. A digital foi guardada e ficou "
                                         "pendente: reenvie-a em Pendências.");
    QTRY_VERIFY(MessageBox::Textos().contains(aviso));
    QTRY_VERIFY(Prontos());
    QCOMPARE(Prompt(), QStringLiteral("Digital não enviada: outro envio está em andamento nesta estação. A digital "
                                      "aguarda em Pendências."));
    QVERIFY(Visivel("imgNaoConfere") && !Visivel("imgOK"));
    QCOMPARE(m_dlg->focusWidget(), static_cast<QWidget*>(Normal()));
    // The end of its input lets it go.
    outro.closeWriteChannel();
    QVERIFY(outro.waitForFinished(20000));

    // Nothing went out, nothing was lost: the finger waits in the list, its read kept.
    QVERIFY(Payloads().empty());
    const EstadoEnvios estado = LeEstadoEnvios(m_pasta->Caminho());
    QCOMPARE(estado.pendentes.size(), std::size_t{1});
    QCOMPARE(estado.pendentes[0].destino.dedo, 2);
    QVERIFY(LinhaDeBackup(Backup(2), estado.pendentes[0].payload));
    // The list shows what the server accepted, so a finger that is merely kept on the station is
    // not in it.
    QCOMPARE(m_dlg->ListaDedos(), std::string());
}

void TstCadastro::listaDevolvidaALinha_data()
{
    QTest::addColumn<QByteArray>("lista");
    QTest::addColumn<bool>("panico");
    QTest::addColumn<int>("dedo");
    QTest::addColumn<QString>("esperada");

    // The first row starts from a person without fingers and the second from one who has finger 1,
    // so the second also raises the question about enrolling again.
    QTest::newRow("3P") << QByteArray() << true << 3 << QStringLiteral("3P");
    QTest::newRow("1, 1") << QByteArray("1") << false << 1 << QStringLiteral("1, 1");
}

void TstCadastro::listaDevolvidaALinha()
{
    QFETCH(QByteArray, lista);
    QFETCH(bool, panico);
    QFETCH(int, dedo);
    QFETCH(QString, esperada);

    // Two people are returned so that the row used is not the first. The second has a negative id,
    // which must reach the payload and the name of the backup file with its sign.
    m_servidor->Enfileira(ServidorRoteiro::Xml(
        apoio::RespostaSoap("<retorno>100</retorno><dados>" + Registro("9", "0009", "Bia Souza", "Gerente", "") +
                            Registro("-7", "0007", "Caio Dias", "Estoquista", lista.toStdString()) + "</dados>")));
    TfmMain fmMain(*m_dados);
    fmMain.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fmMain));
    auto* edit = fmMain.findChild<QLineEdit*>(QStringLiteral("edPesquisa"));
    QTest::keyClicks(edit, QStringLiteral("a"));
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(fmMain.Modelo().rowCount(), 2);

    QCOMPARE(fmMain.Modelo().Texto(1, ModeloPessoas::PossuiBiometria),
             lista.isEmpty() ? QStringLiteral("Não") : QStringLiteral("Sim"));
    auto* lista1 = fmMain.findChild<QTreeView*>(QStringLiteral("ListView1"));
    // The click is aimed at the middle of the cell and sent to the viewport, the widget that
    // receives the mouse events of a Qt item view.
    const QPoint linha = lista1->visualRect(fmMain.Modelo().index(1, 1)).center();
    QTest::mouseClick(lista1->viewport(), Qt::LeftButton, {}, linha);

    QStringList vistos;
    // Looked up afresh on every use: the dialog exists from the double click until it closes and
    // is destroyed then, so a pointer kept from before would not do.
    const auto dialogo = [&fmMain] { return fmMain.findChild<TfCadastraBio*>(); };
    // This watcher and the next one are armed before the double click, which does not return until
    // the modal dialog has closed. The first plays the operator once the preparation is over, the
    // second closes the dialog after the send.
    Quando(
        [&] {
            return dialogo() && dialogo()->isVisible() && dialogo()->findChild<QPushButton*>("Button1")->isEnabled();
        },
        [&] {
            TfCadastraBio* d = dialogo();
            for (const char* nome : {"Label1", "Label2", "Label3"}) {
                vistos << d->findChild<QLabel*>(QLatin1String(nome))->text();
            }
            vistos << QString::fromStdString(d->IdPessoa()) << QString::fromStdString(d->ListaDedos());
            vistos << (d->isModal() ? QStringLiteral("modal") : QStringLiteral("não modal"));
            if (panico) {
                // Two queued answers would be used in the order of the boxes: the panic question
                // on the click, then the one about the finger once the chooser has closed.
                MessageBox::ProximaResposta(QMessageBox::Yes);
            }
            if (!lista.isEmpty()) {
                MessageBox::ProximaResposta(QMessageBox::Yes); // the finger is enrolled: enrol it again
            }
            RespondeSeletor(dedo);
            QTest::mouseClick(d->findChild<QPushButton*>(panico ? "Button2" : "Button1"), Qt::LeftButton);
        });
    // The order of the two conditions matters: dialogo() is dereferenced only after the success
    // message has shown that the dialog is there. Waiting for Enviando() to end is needed too, as
    // the dialog refuses to close while it is sending.
    Quando([&] { return MessageBox::Textos().contains(Sucesso) && !dialogo()->Enviando(); },
           [&] { dialogo()->close(); });
    QTest::mouseDClick(lista1->viewport(), Qt::LeftButton, {}, linha);

    QCOMPARE(vistos, (QStringList{"Caio Dias", "0007", "Estoquista", "-7", QString::fromLatin1(lista), "modal"}));
    QVERIFY(!dialogo()); // destroyed when closed
    QCOMPARE(fmMain.DedosSelecionado(), esperada);
    // The row agrees with itself at once, not only after the next search.
    QCOMPARE(fmMain.Modelo().Texto(1, ModeloPessoas::PossuiBiometria), QStringLiteral("Sim"));
    const std::vector<std::string> payloads = Payloads();
    QCOMPARE(payloads.size(), std::size_t{1});
    QCOMPARE(LeTagBruto(payloads[0], "idpessoa"), std::string_view("-7"));
    QCOMPARE(LeTagBruto(payloads[0], "dedo"), std::string_view(std::to_string(dedo)));
    QVERIFY(!Backup(dedo, "-7").empty());
}

void TstCadastro::botaoPanico()
{
    // Registered twice: as this program, and as a copy named DaDoVo.exe (KRV_COMO_DADOVO set).
    const bool dadovo = qEnvironmentVariableIsSet("KRV_COMO_DADOVO");
    // Checks that the copy really runs under the other name; otherwise the case would look at the
    // ordinary program and expect the wrong thing.
    if (dadovo) {
        QCOMPARE(QFileInfo(QCoreApplication::applicationFilePath()).fileName(), QStringLiteral("DaDoVo.exe"));
    }
    Abre();
    QTRY_VERIFY(Filho<QPushButton>("Button1")->isEnabled());
    // The button is hidden under that name but is enabled like the other, so a check of
    // isEnabled() would not tell the two cases apart.
    QCOMPARE(Visivel("Button2"), !dadovo);
    QVERIFY(Filho<QPushButton>("Button2")->isEnabled());
}

void TstCadastro::dedoJaCadastrado_data()
{
    QTest::addColumn<QByteArray>("lista");
    QTest::addColumn<int>("dedo");
    QTest::addColumn<bool>("panico");
    QTest::addColumn<QString>("estado");   // the chosen circle's accessible description
    QTest::addColumn<QString>("pergunta"); // empty: none
    QTest::addColumn<bool>("sim");
    QTest::addColumn<QByteArray>("estendida"); // empty: nothing read, nothing sent

    const QString normal = QStringLiteral("Cadastrada normal");
    const QString comPanico = QStringLiteral("Cadastrada com Pânico");
    const QString nenhum = QStringLiteral("Não cadastrada");
    const QString viraPanico = QStringLiteral("O dedo 1 já está cadastrado como normal. Cadastrado como pânico, todo "
                                              "registro com este dedo disparará o alarme. Continuar?");
    const QString viraNormal = QStringLiteral("O dedo 6 já está cadastrado como pânico. Cadastrado como normal, este "
                                              "dedo não disparará mais o alarme. Continuar?");
    // A new entry is appended and the earlier one is left in place: turning finger 1 into a panic
    // finger makes "1, 6P" into "1, 6P, 1P". The circle in the chooser shows the state before the
    // change, so its description follows the list and not the kind being enrolled.
    QTest::newRow("a new finger, normal")
        << QByteArray("1, 6P") << 2 << false << nenhum << QString() << false << QByteArray("1, 6P, 2");
    QTest::newRow("a new finger, panic") << QByteArray("1, 6P") << 7 << true << nenhum << QString() << false
                                         << QByteArray("1, 6P, 7P");
    QTest::newRow("normal made panic, Não")
        << QByteArray("1, 6P") << 1 << true << normal << viraPanico << false << QByteArray();
    QTest::newRow("normal made panic, Sim")
        << QByteArray("1, 6P") << 1 << true << normal << viraPanico << true << QByteArray("1, 6P, 1P");
    QTest::newRow("panic made normal, Não")
        << QByteArray("1, 6P") << 6 << false << comPanico << viraNormal << false << QByteArray();
    QTest::newRow("panic made normal, Sim")
        << QByteArray("1, 6P") << 6 << false << comPanico << viraNormal << true << QByteArray("1, 6P, 6");
    QTest::newRow("normal again, Não") << QByteArray("3") << 3 << false << normal
                                       << QStringLiteral("O dedo 3 já está cadastrado. Cadastrar novamente?") << false
                                       << QByteArray();
    QTest::newRow("1, 1 with Sim") << QByteArray("1") << 1 << false << normal << Recadastra1 << true
                                   << QByteArray("1, 1");
    QTest::newRow("panic again, Sim") << QByteArray("10P") << 10 << true << comPanico
                                      << QStringLiteral("O dedo 10 já está cadastrado. Cadastrar novamente?") << true
                                      << QByteArray("10P, 10P");
}

// The finger chosen is weighed against the person's list before anything is read.
void TstCadastro::dedoJaCadastrado()
{
    QFETCH(QByteArray, lista);
    QFETCH(int, dedo);
    QFETCH(bool, panico);
    QFETCH(QString, estado);
    QFETCH(QString, pergunta);
    QFETCH(bool, sim);
    QFETCH(QByteArray, estendida);

    Abre(lista.toStdString());
    QTRY_VERIFY(Prontos());
    // The calls made by the preparation. A declined question must leave this number unchanged,
    // which shows that the question comes before the first read.
    const std::size_t preparacao = Chamadas().size();
    if (panico) {
        MessageBox::ProximaResposta(QMessageBox::Yes);
    }
    // Queued after the panic answer, because that question is raised by the click and this one
    // only after a finger has been chosen.
    if (!pergunta.isEmpty()) {
        MessageBox::ProximaResposta(sim ? QMessageBox::Yes : QMessageBox::No);
    }
    QString visto;
    Quando([] { return SeletorVisivel() != nullptr; },
           [&visto, dedo] {
               // The object name of the first circle has a capital D and the others do not.
               // findChild compares names exactly, so a uniform spelling would return null for one
               // of them.
               const QString nome = dedo == 1 ? QStringLiteral("spDedo1") : QStringLiteral("spdedo%1").arg(dedo);
               auto* circulo = SeletorVisivel()->findChild<QWidget*>(nome);
               visto = circulo->accessibleDescription();
               QTest::mouseClick(circulo, Qt::LeftButton);
           });
    QTest::mouseClick(Filho<QPushButton>(panico ? "Button2" : "Button1"), Qt::LeftButton);
    QCOMPARE(visto, estado);

    QStringList vistas = MessageBox::Textos();
    if (panico) {
        // The panic question is the first box of such an attempt and is not what the rows
        // describe, so it is taken off before the comparison.
        vistas.removeFirst();
    }
    QCOMPARE(vistas, pergunta.isEmpty() ? QStringList{} : QStringList{pergunta});
    if (estendida.isEmpty()) {
        QCOMPARE(Chamadas().size(), preparacao);
        QVERIFY(!Visivel("imgLendo"));
        QVERIFY(Prontos());
        // Without an attempt there must be no second read scheduled either; the wait allows for a
        // timer that has yet to stop.
        QTRY_VERIFY(!Timer1Ativo());
        QVERIFY(Payloads().empty());
        QVERIFY(!m_pasta->Existe("bkpdig"));
        QCOMPARE(QByteArray::fromStdString(m_dlg->ListaDedos()), lista);
        return;
    }
    QTRY_VERIFY(MessageBox::Textos().contains(Sucesso));
    QTRY_VERIFY(Prontos());
    QCOMPARE(Payloads().size(), std::size_t{1});
    QCOMPARE(LeTagBruto(Payloads()[0], "dedo"), std::string_view(std::to_string(dedo)));
    QCOMPARE(LeTagBruto(Payloads()[0], "panico"), std::string_view(panico ? "S" : "N"));
    QCOMPARE(QByteArray::fromStdString(m_dlg->ListaDedos()), estendida);
}

// The warning through a real message box: Enter takes its default, Não.
void TstCadastro::avisoNaCaixaReal()
{
    Abre("1, 6P");
    QTRY_VERIFY(Prontos());
    const std::size_t preparacao = Chamadas().size();
    MessageBox::Zera(); // the real box this time
    QString texto;
    QMessageBox::StandardButton padrao = QMessageBox::NoButton;
    // Runs inside the event loop of the chooser that the click opens. Finger 6 is chosen first,
    // and the box that follows is then caught by its own watcher. The variables are captured by
    // reference, which holds because the click returns after both windows have closed.
    QTimer::singleShot(0, this, [&] {
        RespondeSeletor(6);
        EnterNaCaixa(texto, padrao);
    });
    QTest::mouseClick(Filho<QPushButton>("Button1"), Qt::LeftButton);
    QCOMPARE(texto, QStringLiteral("O dedo 6 já está cadastrado como pânico. Cadastrado como normal, este dedo não "
                                   "disparará mais o alarme. Continuar?"));
    QCOMPARE(padrao, QMessageBox::No);
    QCOMPARE(MessageBox::UltimoTipo(), MessageBox::Tipo::Confirmacao);
    QCOMPARE(Chamadas().size(), preparacao);
    QVERIFY(Prontos());
    // Goes back to automatic answers after the real box, so that a later box does not wait for a
    // key.
    MessageBox::RespostaAutomatica(QMessageBox::Ok);
}

void TstCadastro::mesmaDigitalRecusada_data()
{
    QTest::addColumn<bool>("panico"); // the kind the first finger was enrolled with
    QTest::addColumn<QString>("recusa");

    QTest::newRow("under a normal finger")
        << false << QStringLiteral("Esta digital já está cadastrada como dedo 1 (normal).");
    QTest::newRow("under the panic finger")
        << true << QStringLiteral("Esta digital já está cadastrada como dedo 1 (pânico).");
}

// One physical finger enrolled as 1 is put on the scanner again as 2, then another finger as 3.
void TstCadastro::mesmaDigitalRecusada()
{
    QFETCH(bool, panico);
    QFETCH(QString, recusa);

    // Each attempt takes two reads: 5 and 5 enrol finger 1, the next two are the same physical
    // finger offered as 2, and 6 and 6 are another one offered as 3.
    Cenario("dedo = 5, 5, 5, 5, 6, 6\n");
    Abre();
    QTRY_VERIFY(Prontos());
    if (panico) {
        MessageBox::ProximaResposta(QMessageBox::Yes);
    }
    Inicia(panico ? "Button2" : "Button1", 1);
    QTRY_VERIFY(MessageBox::Textos().contains(Sucesso));
    QTRY_VERIFY(Prontos() && !m_dlg->Enviando());
    // The list after the first enrolment, "1" or "1P" according to the row. The refusal must leave
    // it as it is, and the last attempt adds ", 3" to it.
    const std::string lista = m_dlg->ListaDedos();

    Inicia("Button1", 2);
    // The refusal comes after both reads, since it needs a template to compare with the person's
    // earlier fingers; it must therefore be waited for.
    QTRY_COMPARE(Prompt(), recusa);
    QCOMPARE(CorPrompt(), Vermelho);
    QVERIFY(Visivel("imgNaoConfere"));
    QVERIFY(!Visivel("imgOK") && !Visivel("imgLendo") && !Visivel("imgNaoLendo"));
    QVERIFY(Prontos());
    QVERIFY(!m_dlg->Enviando());
    // The refusal comes before the backup as well as before the send, so finger 2 leaves no file
    // behind.
    QVERIFY(!m_pasta->Existe("bkpdig/42_2.dig"));
    QCOMPARE(Payloads().size(), std::size_t{1});
    QCOMPARE(m_dlg->ListaDedos(), lista);
    QCOMPARE(MessageBox::Textos().count(Sucesso), 1);

    // A refusal must not block what follows: a different finger of the same person goes through at
    // once.
    Inicia("Button1", 3);
    QTRY_COMPARE(MessageBox::Textos().count(Sucesso), 2);
    QTRY_VERIFY(Prontos() && !m_dlg->Enviando());
    QCOMPARE(Payloads().size(), std::size_t{2});
    QCOMPARE(DedoVirtual(Payloads()[1]), 6);
    QVERIFY(LinhaDeBackup(Backup(3), Payloads()[1]));
    QCOMPARE(m_dlg->ListaDedos(), lista + ", 3");
}

void TstCadastro::backupsForaDaComparacao_data()
{
    QTest::addColumn<QString>("como"); // how the first finger's template lies in bkpdig when 42 enrols finger 3
    QTest::addColumn<bool>("recusado");

    // The guard goes by the name of the file. "42_2" is this person's finger 2 and is compared,
    // "7_2" belongs to someone else, and "42_02" is not the form the program writes, so it is
    // passed over although its payload says 42.
    QTest::newRow("this person's finger 2") << QStringLiteral("42_2") << true;
    QTest::newRow("another person's finger 2") << QStringLiteral("7_2") << false;
    QTest::newRow("this person's finger 2 under a name of 42 with a zero") << QStringLiteral("42_02") << false;
    QTest::newRow("this person's finger 2, unreadable") << QStringLiteral("ilegivel") << false;
}

// The same physical finger as one already in bkpdig, but where the guard must not see it.
void TstCadastro::backupsForaDaComparacao()
{
    QFETCH(QString, como);
    QFETCH(bool, recusado);

    m_dados->ModoDebug = true;
    Cenario("dedo = 5\n");
    Abre();
    QTRY_VERIFY(Prontos());
    // A first finger, read from the stand-in, for a person 99 whose backup then lends its template.
    m_dlg->DefineIdPessoa("99");
    // The person's name and number on the dialog are not changed along with the id. This is why
    // the question checked below calls person 99 "Ana Lima (matrícula 0042)".
    Inicia("Button1", 1);
    QTRY_VERIFY(MessageBox::Textos().contains(Sucesso));
    QTRY_VERIFY(Prontos() && !m_dlg->Enviando());
    const std::string modelo(LeTagBruto(Payloads()[0], "template"));
    // Writes a backup line as the program would, with finger 2 of the given id and the borrowed
    // template. The file name is a separate argument so that it can disagree with the id inside.
    const auto grava = [this, &modelo](const std::string& id, const std::string& nome) {
        m_pasta->Grava("bkpdig/" + nome + ".dig",
                       "01/02/2024 03:04:05,678 - " + MontaPayloadRDig(modelo, 2, id, false) + "\r\n");
    };
    if (como == QStringLiteral("ilegivel")) {
        // A folder under the file's name stands for a backup that exists and cannot be read. The
        // attempt must go on and leave a note in the log.
        QVERIFY(QDir().mkpath(QString::fromStdString(m_pasta->Arquivo("bkpdig/42_2.dig"))));
    } else {
        // The id is the part before the underscore: "42_02" gives a payload for 42 in a file named
        // 42_02.dig.
        grava(como.section(QLatin1Char('_'), 0, 0).toStdString(), como.toStdString());
    }

    m_dlg->DefineIdPessoa("42");
    if (!recusado) {
        // Past the guard for the same person, the station's other people: 99's finger is this one.
        MessageBox::ProximaResposta(QMessageBox::Yes);
    }
    Inicia("Button1", 3);
    if (recusado) {
        QTRY_COMPARE(Prompt(), QStringLiteral("Esta digital já está cadastrada como dedo 2 (normal)."));
        QVERIFY(!m_pasta->Existe("bkpdig/42_3.dig"));
        QCOMPARE(Payloads().size(), std::size_t{1});
        return;
    }
    QTRY_COMPARE(MessageBox::Textos().count(Sucesso), 2);
    QTRY_VERIFY(Prontos() && !m_dlg->Enviando());
    QVERIFY(MessageBox::Textos().contains(QStringLiteral(
        "Esta digital já está cadastrada para Ana Lima (matrícula 0042), dedo 1. Cadastrar mesmo assim?")));
    QCOMPARE(Payloads().size(), std::size_t{2});
    QVERIFY(LinhaDeBackup(Backup(3), Payloads()[1]));
    const std::string log = m_pasta->Existe("log.txt") ? m_pasta->Le("log.txt") : std::string();
    // The log is searched as bytes in Windows-1252, where E3 is the letter ã. The warning is
    // expected in the unreadable row and must be absent in the others, hence the comparison of two
    // booleans in the check below.
    const bool avisado =
        log.find("Backup n\xE3o comparado: ") != std::string::npos && log.find("42_2.dig") != std::string::npos;
    QVERIFY2(avisado == (como == QStringLiteral("ilegivel")), log.c_str());
}

void TstCadastro::digitalDeOutraPessoa_data()
{
    QTest::addColumn<QByteArray>("dedos");   // the virtual fingers of Bia's two reads, then of Ana's
    QTest::addColumn<int>("retornoBia");     // the server's answer to Bia's finger: 100 delivers it
    QTest::addColumn<bool>("outraExecucao"); // Ana is enrolled by a later run of the program
    QTest::addColumn<QString>("pergunta");   // empty: none
    QTest::addColumn<bool>("sim");

    const QString pergunta = QStringLiteral(
        "Esta digital já está cadastrada para Bia Souza (matrícula 0007), dedo 2. Cadastrar mesmo assim?");
    // A finger counts as Bia's whether the server took it (100) or refused it (3), and whether
    // this run enrolled it or an earlier one. The last row uses a different physical finger and
    // must raise no question.
    QTest::newRow("delivered finger, Não") << QByteArray("5, 5, 5, 5") << 100 << false << pergunta << false;
    QTest::newRow("delivered finger, Sim") << QByteArray("5, 5, 5, 5") << 100 << false << pergunta << true;
    QTest::newRow("pending finger of an earlier run, Sim") << QByteArray("5, 5, 5, 5") << 3 << true << pergunta << true;
    QTest::newRow("pending finger of an earlier run, Não")
        << QByteArray("5, 5, 5, 5") << 3 << true << pergunta << false;
    QTest::newRow("another finger") << QByteArray("5, 5, 6, 6") << 100 << false << QString() << false;
}

// Bia Souza (id 7) has her finger 2 enrolled on this station; the same physical finger is put on the scanner as Ana
// Lima's finger 3.
void TstCadastro::digitalDeOutraPessoa()
{
    QFETCH(QByteArray, dedos);
    QFETCH(int, retornoBia);
    QFETCH(bool, outraExecucao);
    QFETCH(QString, pergunta);
    QFETCH(bool, sim);

    Cenario("dedo = " + dedos.toStdString() + "\n");
    // One answer is queued, for Bia's send; Ana's send then gets the server's usual answer, which
    // is a success.
    m_servidor->Enfileira(ServidorRoteiro::Xml(apoio::RespostaSoap("<retorno>" + std::to_string(retornoBia) +
                                                                   "</retorno><mensagem>Pessoa bloqueada</mensagem>")));
    m_dados->ModoDebug = true;
    m_dados->UsuarioAutenticado = "marcia.rh";
    Abre();
    QTRY_VERIFY(Prontos());
    // The dialog opens on Ana, so it is switched to Bia for the first enrolment. The name, the
    // number and the id are set together, because the question and the journal name the person
    // from them.
    m_dlg->MostraPessoa(QStringLiteral("Bia Souza"), QStringLiteral("0007"), QStringLiteral("Gerente"));
    m_dlg->DefineIdPessoa("7");
    Inicia("Button1", 2);
    QTRY_COMPARE(MessageBox::Contagem(), 1);
    QTRY_VERIFY(Prontos() && !m_dlg->Enviando());
    QCOMPARE(MessageBox::UltimoTexto(), retornoBia == 100 ? Sucesso : Falha);
    if (outraExecucao) {
        // The dialog goes first, since it works on the data object that the next line replaces.
        // The new object starts from the folder alone, so whatever is still known of Bia's finger
        // has to come from the files.
        m_dlg.reset();
        m_dados = std::make_unique<TdmDados>();
        m_dados->DataModuleCreate(m_pasta->Caminho());
        m_dados->ModoDebug = true;
        m_dados->UsuarioAutenticado = "marcia.rh";
        Abre();
        QTRY_VERIFY(Prontos());
    } else {
        m_dlg->MostraPessoa(QStringLiteral("Ana Lima"), QStringLiteral("0042"), QStringLiteral("Caixa"));
        m_dlg->DefineIdPessoa("42");
        // The dialog is being reused and its list may hold Bia's finger 2. The other branch needs
        // no such step, as Abre() opens a new dialog with an empty list.
        m_dlg->DefineListaDedos({});
    }
    MessageBox::Zera();
    MessageBox::RespostaAutomatica(QMessageBox::Ok);
    if (!pergunta.isEmpty()) {
        MessageBox::ProximaResposta(sim ? QMessageBox::Yes : QMessageBox::No);
    }
    const auto antes = Chamadas();
    // The comparisons made so far. The check further down counts from here, as the number before
    // it depends on the row.
    const auto verificacoes = std::count(antes.begin(), antes.end(), "UFM_Verify");
    Inicia("Button1", 3);

    const bool envia = pergunta.isEmpty() || sim;
    if (envia) {
        // With a question there are two boxes, the question and the success message; without one,
        // just the message. On a refusal by the operator no box follows the question, so the other
        // branch waits on the prompt.
        QTRY_COMPARE(MessageBox::Contagem(), pergunta.isEmpty() ? 1 : 2);
        QTRY_VERIFY(Prontos() && !m_dlg->Enviando());
    } else {
        QTRY_COMPARE(Prompt(), QStringLiteral("Não enviada: digital já cadastrada para Bia Souza."));
        QCOMPARE(CorPrompt(), Vermelho);
        QVERIFY(Visivel("imgNaoConfere"));
        QVERIFY(!Visivel("imgLendo") && !Visivel("imgNaoLendo") && !Visivel("imgOK"));
        QVERIFY(Prontos());
        QVERIFY(!m_dlg->Enviando());
    }
    QStringList vistas = MessageBox::Textos();
    if (envia) {
        // Taken off so that what remains is exactly the question, or nothing, in both kinds of
        // row.
        QCOMPARE(vistas.takeLast(), Sucesso);
    }
    QCOMPARE(vistas, pergunta.isEmpty() ? QStringList{} : QStringList{pergunta});
    QCOMPARE(MessageBox::UltimoTipo(), envia ? MessageBox::Tipo::Informacao : MessageBox::Tipo::Confirmacao);
    // Ana's two reads compared with each other, then her template with Bia's one finger.
    const auto chamadas = Chamadas();
    QCOMPARE(std::count(chamadas.begin(), chamadas.end(), "UFM_Verify"), verificacoes + 2);
    QCOMPARE(Payloads().size(), std::size_t(envia ? 2 : 1));
    QCOMPARE(m_pasta->Existe("bkpdig/42_3.dig"), envia);
    QCOMPARE(m_dlg->ListaDedos(), envia ? std::string("3") : std::string());

    // The journal and the report keep whose finger it also is; the log names both people.
    const RelatorioCadastros relatorio = RelatorioCadastros::Le(m_pasta->Caminho());
    // The declined attempt does not enter the journal: the report then still holds Bia's entry
    // alone.
    QCOMPARE(relatorio.Tentativas().size(), std::size_t(envia ? 2 : 1));
    const std::string log = m_pasta->Existe("log.txt") ? m_pasta->Le("log.txt") : std::string();
    const std::string registro = texto::Utf8ParaCp1252(
        "Digital de Ana Lima (matrícula 0042, id 42), dedo 3 enviada embora confira com a de Bia Souza (matrícula "
        "0007, id 7), dedo 2, por escolha de marcia.rh");
    // The log line is due only when the finger was sent in spite of the question. A send without a
    // question and a declined one must both leave it out.
    QVERIFY2((log.find(registro) != std::string::npos) == (envia && !pergunta.isEmpty()), log.c_str());
    if (!envia) {
        return;
    }
    // Element 0 is Bia's enrolment, made first; the size checked above guarantees that element 1
    // is there.
    const CadastroRelatado& ana = relatorio.Tentativas()[1];
    QCOMPARE(ana.idPessoa, std::string("42"));
    QCOMPARE(ana.tambemDe, pergunta.isEmpty() ? std::string() : std::string("0007"));
    QCOMPARE(ana.tambemNome, pergunta.isEmpty() ? std::string() : std::string("Bia Souza"));
    QCOMPARE(QString::fromStdString(texto::Cp1252ParaUtf8(ana.Situacao())),
             pergunta.isEmpty() ? QStringLiteral("Enviada") : QStringLiteral("Enviada (digital também de 0007)"));
}

// The question through a real message box: Enter takes its default, Não, and nothing is sent.
void TstCadastro::perguntaNaCaixaReal()
{
    Cenario("dedo = 5\n");
    Abre();
    QTRY_VERIFY(Prontos());
    m_dlg->MostraPessoa(QStringLiteral("Bia Souza"), QStringLiteral("0007"), QStringLiteral("Gerente"));
    m_dlg->DefineIdPessoa("7");
    Inicia("Button1", 2);
    QTRY_COMPARE(MessageBox::Textos().count(Sucesso), 1);
    QTRY_VERIFY(Prontos() && !m_dlg->Enviando());

    m_dlg->MostraPessoa(QStringLiteral("Ana Lima"), QStringLiteral("0042"), QStringLiteral("Caixa"));
    m_dlg->DefineIdPessoa("42");
    MessageBox::Zera(); // the real box this time
    QString texto;
    QMessageBox::StandardButton padrao = QMessageBox::NoButton;
    // Armed before the attempt because the question arises from a timer, after both reads and
    // their comparison, and not inside the click. The chooser that opens in between is modal too,
    // but it is not a QMessageBox and the watcher passes it over.
    EnterNaCaixa(texto, padrao);
    Inicia("Button1", 3);
    QTRY_VERIFY(!texto.isEmpty());
    QCOMPARE(texto, QStringLiteral("Esta digital já está cadastrada para Bia Souza (matrícula 0007), dedo 2. "
                                   "Cadastrar mesmo assim?"));
    QCOMPARE(padrao, QMessageBox::No);
    QTRY_COMPARE(Prompt(), QStringLiteral("Não enviada: digital já cadastrada para Bia Souza."));
    // The one payload is Bia's; Ana's finger was neither sent nor written to a backup file.
    QCOMPARE(Payloads().size(), std::size_t{1});
    QVERIFY(!m_pasta->Existe("bkpdig/42_3.dig"));
    MessageBox::RespostaAutomatica(QMessageBox::Ok);
}

void TstCadastro::confirmacaoDoPanico_data()
{
    QTest::addColumn<int>("tecla");

    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("Esc") << int(Qt::Key_Escape);
}

// The panic question through a real message box, answered from the keyboard: Não, and nothing read or sent.
void TstCadastro::confirmacaoDoPanico()
{
    QFETCH(int, tecla);

    Abre();
    QTRY_VERIFY(Prontos());
    QVERIFY(QTest::qWaitForWindowActive(m_dlg.get()));
    const std::size_t preparacao = Chamadas().size();
    MessageBox::Zera(); // the real box this time
    QMessageBox::StandardButton padrao = QMessageBox::NoButton;
    bool faixa = false;
    // The band is noted while the box is still up: it must be visible from the question onwards,
    // and the check after the answer expects it gone.
    Quando([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; },
           [&, this] {
               auto* caixa = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
               padrao = caixa->standardButton(caixa->defaultButton());
               faixa = Faixa();
               QTest::keyClick(caixa, static_cast<Qt::Key>(tecla));
           });
    auto* panico = Filho<QPushButton>("Button2");
    // The key is sent with the focus on the panic button, so the test also covers the return of
    // the focus to the normal button afterwards.
    panico->setFocus();
    QTest::keyClick(panico, Qt::Key_Return);

    QCOMPARE(padrao, QMessageBox::No);
    QVERIFY(faixa);
    QCOMPARE(MessageBox::UltimoTipo(), MessageBox::Tipo::Confirmacao);
    QCOMPARE(Filho<QLabel>("Label1")->toolTip(), QStringLiteral("2")); // the chooser was not opened
    QCOMPARE(Chamadas().size(), preparacao);
    QVERIFY(Payloads().empty());
    QVERIFY(!Faixa());
    QTRY_COMPARE(m_dlg->focusWidget(), static_cast<QWidget*>(Normal()));
    QVERIFY(Normal()->isDefault());
    MessageBox::RespostaAutomatica(QMessageBox::Ok);
}

void TstCadastro::desfechoDaTentativa_data()
{
    QTest::addColumn<QByteArray>("cenario");
    QTest::addColumn<QByteArray>("lista");
    QTest::addColumn<QByteArray>("resposta"); // the server's fields; empty: 100; "-": no answer at all
    QTest::addColumn<int>("dedo");            // 0: the chooser closed without a finger
    QTest::addColumn<bool>("envia");
    QTest::addColumn<QString>("prompt"); // null: not checked

    const QString pendente = QStringLiteral(" A digital aguarda em Pendências.");
    // In every row a panic attempt is started with Sim; the rows differ in where it ends. Only the
    // last three reach the send, and two of those leave the finger pending.
    QTest::newRow("read failed") << QByteArray("qualidade = 50\n") << QByteArray() << QByteArray() << 3 << false
                                 << LeituraFalhou;
    QTest::newRow("reads do not match") << QByteArray("dedo = 2, 5\n") << QByteArray() << QByteArray() << 3 << false
                                        << NaoConferem;
    QTest::newRow("chooser closed") << QByteArray() << QByteArray() << QByteArray() << 0 << false << QString();
    QTest::newRow("enrolled finger, Não")
        << QByteArray() << QByteArray("3P") << QByteArray() << 3 << false << QString();
    QTest::newRow("sent") << QByteArray() << QByteArray() << QByteArray() << 3 << true << Enviado(3, true);
    QTest::newRow("refused") << QByteArray() << QByteArray()
                             << QByteArray("<retorno>7</retorno><mensagem>recusado</mensagem>") << 3 << true
                             << Falha + QStringLiteral("O servidor recusou a digital (retorno 7): “recusado”.") +
                                    pendente;
    QTest::newRow("no answer") << QByteArray() << QByteArray() << QByteArray("-") << 3 << true
                               << Falha + QStringLiteral("O servidor não respondeu.") + pendente;
}

// A panic attempt started from the keyboard on the panic button, ended every way: the band from the question to the
// end, then the focus back on "Cadastrar Biometria", the default button.
void TstCadastro::desfechoDaTentativa()
{
    QFETCH(QByteArray, cenario);
    QFETCH(QByteArray, lista);
    QFETCH(QByteArray, resposta);
    QFETCH(int, dedo);
    QFETCH(bool, envia);
    QFETCH(QString, prompt);

    Cenario(cenario.toStdString());
    if (resposta == "-") {
        // An answer with no bytes at all: the dialog must report it as no answer, not as a
        // refusal.
        m_servidor->Enfileira(ServidorRoteiro::Bruta({}));
    } else if (!resposta.isEmpty()) {
        m_servidor->Enfileira(ServidorRoteiro::Xml(apoio::RespostaSoap(resposta.toStdString())));
    }
    Abre(lista.toStdString());
    QTRY_VERIFY(Prontos());
    QVERIFY(QTest::qWaitForWindowActive(m_dlg.get()));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Normal()));
    QVERIFY(!Faixa());

    MessageBox::ProximaResposta(QMessageBox::Yes);
    // Second in the queue, after the Sim to the panic question, and declined so that the attempt
    // ends before any read.
    if (!lista.isEmpty()) {
        MessageBox::ProximaResposta(QMessageBox::No); // the finger is enrolled: do not enrol it again
    }
    bool faixaNoSeletor = false;
    QString titulo;
    Quando([] { return SeletorVisivel() != nullptr; },
           [&, this] {
               TfSelecionaDedo* seletor = SeletorVisivel();
               faixaNoSeletor = Faixa();
               titulo = seletor->windowTitle();
               if (dedo == 0) {
                   seletor->close();
               } else {
                   // The digit keys stand for the fingers, with 0 for the tenth: 3 % 10 gives
                   // Key_3 and 10 % 10 gives Key_0.
                   QTest::keyClick(seletor, static_cast<Qt::Key>(Qt::Key_0 + dedo % 10));
               }
           });
    bool faixaNoEnvio = false;
    if (envia) {
        // Armed only where a send is expected. In the other rows faixaNoEnvio keeps its false, so
        // one comparison with envia serves them all.
        Quando([this] { return m_dlg->Enviando() && Prompt() == Enviando; }, [&, this] { faixaNoEnvio = Faixa(); });
    }
    auto* panico = Filho<QPushButton>("Button2");
    panico->setFocus();
    QTest::keyClick(panico, Qt::Key_Return);
    // Parado() and not Prontos(): the buttons are enabled between the reads too, and an attempt
    // caught there would look finished.
    QTRY_VERIFY(Parado());

    QVERIFY(faixaNoSeletor);
    QCOMPARE(titulo, QStringLiteral("Escolha o dedo — cadastro de PÂNICO"));
    QCOMPARE(faixaNoEnvio, envia);
    QVERIFY(!Faixa());
    // Waited for, because the focus need not be back at the moment the attempt ends.
    QTRY_COMPARE(m_dlg->focusWidget(), static_cast<QWidget*>(Normal()));
    QVERIFY(Normal()->isDefault());
    if (!prompt.isNull()) {
        QCOMPARE(Prompt(), prompt);
    }
    QCOMPARE(Payloads().size(), std::size_t(envia ? 1 : 0));
    if (envia) {
        QCOMPARE(LeTagBruto(Payloads()[0], "panico"), std::string_view("S"));
    }
}

// The road that once sent a panic finger: Enter on the fresh dialog, a finger key, a failed read, then Enter again.
void TstCadastro::enterAposLeituraFalhou()
{
    Cenario("qualidade = 50, 50\n");
    Abre();
    QTRY_VERIFY(Prontos());
    QVERIFY(QTest::qWaitForWindowActive(m_dlg.get()));
    QStringList titulos;
    // Arms the watcher for one opening of the chooser, so it is called again in each round.
    const auto escolhe = [&, this] {
        Quando([] { return SeletorVisivel() != nullptr; },
               [&titulos] {
                   titulos << SeletorVisivel()->windowTitle();
                   QTest::keyClick(SeletorVisivel(), Qt::Key_3);
               });
    };
    for (int vez = 1; vez <= 2; ++vez) {
        escolhe();
        QWidget* foco = QApplication::focusWidget();
        QVERIFY(foco);
        // The key goes to whatever has the focus, as it would for the operator. If the focus had
        // stayed on the panic button after the failure, the second round would stop here.
        QCOMPARE(foco, static_cast<QWidget*>(Normal()));
        QTest::keyClick(foco, Qt::Key_Return);
        // Needed before the prompt is read: in the second round the failure of the first is still
        // on the dialog, and the prompt alone would pass before the chooser had even opened.
        QTRY_COMPARE(titulos.size(), vez);
        QTRY_COMPARE(Prompt(), LeituraFalhou);
        QVERIFY(!m_dlg->Panico());
        QTRY_COMPARE(m_dlg->focusWidget(), static_cast<QWidget*>(Normal()));
        // As the window manager does once the chooser has gone.
        m_dlg->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_dlg.get()));
    }
    QCOMPARE(titulos, QStringList(2, QStringLiteral("Escolha o dedo")));
    QCOMPARE(MessageBox::Contagem(), 0); // no panic question came up
    QVERIFY(Payloads().empty());
}

void TstCadastro::estadoAposEnvio_data()
{
    QTest::addColumn<QByteArray>("resposta"); // the server's fields; empty: 100; "-": no answer at all
    QTest::addColumn<bool>("panico");
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QString>("dica"); // the prompt's tooltip: the server's whole message when cut short

    const QString pendente = QStringLiteral(" A digital aguarda em Pendências.");
    const QString longa = QStringLiteral("Colaborador bloqueado no cadastro da empresa por determinação do "
                                         "departamento de recursos humanos até nova ordem");
    QTest::newRow("100") << QByteArray() << false << Enviado(4) << QString();
    QTest::newRow("100, panic") << QByteArray() << true << Enviado(4, true) << QString();
    QTest::newRow("refused with a message")
        << QByteArray("<retorno>7</retorno><mensagem>Pessoa bloqueada</mensagem>") << false
        << Falha + QStringLiteral("O servidor recusou a digital (retorno 7): “Pessoa bloqueada”.") + pendente
        << QString();
    QTest::newRow("refused without a message")
        << QByteArray("<retorno>7</retorno>") << false
        << Falha + QStringLiteral("O servidor recusou a digital (retorno 7), sem mensagem.") + pendente << QString();
    // The prompt shows the first 79 characters and an ellipsis, 80 in all, and the tooltip then
    // holds the whole text. In the rows with a short message the tooltip stays empty.
    QTest::newRow("refused with a long message")
        << ("<retorno>12</retorno><mensagem>" + longa.toUtf8() + "</mensagem>") << true
        << Falha + QStringLiteral("O servidor recusou a digital (retorno 12): “") + longa.left(79) + QChar(0x2026) +
               QStringLiteral("”.") + pendente
        << longa;
    // An answer without a code is told apart from a refusal: the prompt says that the code is
    // missing and does not quote the message.
    QTest::newRow("no numeric retorno (0)")
        << QByteArray("<mensagem>erro interno</mensagem>") << false
        << Falha + QStringLiteral("A resposta do servidor veio sem código de retorno.") + pendente << QString();
    QTest::newRow("no answer (-1)") << QByteArray("-") << false
                                    << Falha + QStringLiteral("O servidor não respondeu.") + pendente << QString();
}

// After the outcome the dialog tells the truth: the check and the finger sent, or the failure, why, and where the
// finger waits; the journal agrees.
void TstCadastro::estadoAposEnvio()
{
    QFETCH(QByteArray, resposta);
    QFETCH(bool, panico);
    QFETCH(QString, prompt);
    QFETCH(QString, dica);

    if (resposta == "-") {
        m_servidor->Enfileira(ServidorRoteiro::Bruta({}));
    } else if (!resposta.isEmpty()) {
        m_servidor->Enfileira(ServidorRoteiro::Xml(apoio::RespostaSoap(resposta.toStdString())));
    }
    Abre();
    QTRY_VERIFY(Prontos());
    if (panico) {
        MessageBox::ProximaResposta(QMessageBox::Yes);
    }
    Inicia(panico ? "Button2" : "Button1", 4);
    // The panic rows show the question and the outcome, the others just the outcome. The box may
    // come before the attempt has been wound up, hence the wait for Parado() after it.
    QTRY_COMPARE(MessageBox::Contagem(), panico ? 2 : 1);
    QTRY_VERIFY(Parado());

    const bool sucesso = resposta.isEmpty();
    QCOMPARE(MessageBox::UltimoTexto(), sucesso ? Sucesso : Falha);
    QCOMPARE(Prompt(), prompt);
    QCOMPARE(CorPrompt(), sucesso ? Azul : Vermelho);
    QCOMPARE(Filho<QLabel>("Label4")->toolTip(), dica);
    QCOMPARE(Visivel("imgOK"), sucesso);
    QCOMPARE(Visivel("imgNaoConfere"), !sucesso);
    QVERIFY(!Visivel("imgLendo") && !Visivel("imgNaoLendo"));
    // The journal is read from the disk and must agree with the prompt: a finger said to be
    // waiting is in the list of pending sends, and a delivered one is not.
    QCOMPARE(LeEstadoEnvios(m_pasta->Caminho()).pendentes.size(), std::size_t(sucesso ? 0 : 1));
    QCOMPARE(m_dlg->ListaDedos(), sucesso ? std::string(panico ? "4P" : "4") : std::string());
}

void TstCadastro::molduraDoFoco_data()
{
    QTest::addColumn<QString>("estilo");
    // Fusion on every platform; Windows here, and the Windows builds' own styles there.
    for (const QString& nome : QStyleFactory::keys()) {
        QTest::newRow(qPrintable(nome)) << nome;
    }
}

// Which button Enter presses is visible: the focused one, default or not, has a ring that the other lacks.
void TstCadastro::molduraDoFoco()
{
    QFETCH(QString, estilo);

    Abre();
    QTRY_VERIFY(Prontos());
    QVERIFY(QTest::qWaitForWindowActive(m_dlg.get()));
    // QWidget::setStyle does not take the style over, so the object made here needs an owner,
    // which is the dialog. An unknown key would give null.
    QStyle* s = QStyleFactory::create(estilo);
    QVERIFY(s);
    s->setParent(m_dlg.get()); // outlives the buttons
    auto* panico = Filho<QPushButton>("Button2");
    QPushButton* const botoes[] = {Normal(), panico};
    for (QPushButton* b : {Normal(), panico}) {
        b->setStyle(s);
    }
    // Counts the pixels that have exactly the ring's colour. Blended ones do not count, and a
    // button without the ring must give 0, so neither style may use this very colour elsewhere in
    // a button.
    const auto anel = [](QPushButton* b) {
        const QImage imagem = b->grab().toImage();
        int pontos = 0;
        for (int y = 0; y < imagem.height(); ++y) {
            for (int x = 0; x < imagem.width(); ++x) {
                pontos += QColor(imagem.pixel(x, y)) == BotaoComFoco::CorDoFoco() ? 1 : 0;
            }
        }
        return pontos;
    };
    for (QPushButton* comFoco : {Normal(), panico}) {
        comFoco->setFocus();
        QTRY_VERIFY(comFoco->hasFocus());
        for (QPushButton* b : botoes) {
            const int pontos = anel(b);
            // The ring is drawn inset, and the least number of pixels asked for leaves room for
            // the corners. For a button of 100 by 30 with an inset of 2 the limit is 260 - 32 =
            // 228, while a full rectangle inset by 2 measures 2 * (96 + 26) = 244.
            const int perimetro = 2 * (b->width() + b->height()) - 16 * BotaoComFoco::RecuoDoFoco;
            if (b == comFoco) {
                QVERIFY2(pontos >= perimetro, qPrintable(QStringLiteral("%1: %2").arg(b->objectName()).arg(pontos)));
            } else {
                QCOMPARE(pontos, 0);
            }
        }
    }
}

// Failure texts and the panic band read on their background at 4.5:1 at least.
void TstCadastro::contrasteDoErro()
{
    Cenario("qualidade = 50\n");
    Abre();
    QTRY_VERIFY(Prontos());
    // Declined so that the attempt ends at once. The band is hidden again by the time its palette
    // is read, but the colours can be read all the same.
    MessageBox::ProximaResposta(QMessageBox::No);
    QTest::mouseClick(Filho<QPushButton>("Button2"), Qt::LeftButton);
    const QPalette faixa = Filho<QLabel>("pnPanico")->palette();
    QVERIFY(Contraste(faixa.color(QPalette::WindowText), faixa.color(QPalette::Window)) >= 4.5);
    Inicia("Button1", 2);
    QCOMPARE(Prompt(), LeituraFalhou);
    const double contraste = Contraste(CorPrompt(), m_dlg->palette().color(QPalette::Window));
    QVERIFY2(contraste >= 4.5, qPrintable(QString::number(contraste)));
    // The contrast above is worked out against this background, and the colours of the prompt are
    // chosen for white, so the background itself is checked too.
    QCOMPARE(m_dlg->palette().color(QPalette::Window), QColor(Qt::white));
}

// Run as it stands, and by escalas() at each scale and screen: a long name and job title, a panic attempt whose
// send the server refuses with a long message, the dialog and the chooser whole on the screen at every step.
void TstCadastro::naEscala()
{
    // The screen and the scale that escalas() asked for did arrive.
    QCOMPARE(TelaPedidaDiverge(), QString());
    m_servidor->Enfileira(ServidorRoteiro::Xml(
        apoio::RespostaSoap("<retorno>7</retorno><mensagem>Colaborador bloqueado no cadastro da empresa por "
                            "determinação do departamento de recursos humanos até nova ordem</mensagem>")));
    // Built here step by step and not with Abre(), so that the long name and job title are in
    // place before show() lays the dialog out.
    m_dlg = std::make_unique<TfCadastraBio>(*m_dados);
    m_dlg->MostraPessoa(QStringLiteral("Maria Aparecida Conceição dos Santos Nascimento Albuquerque de Oliveira"),
                        QStringLiteral("900001"),
                        QStringLiteral("Auxiliar Técnico de Manutenção Eletromecânica Industrial e Predial"));
    m_dlg->DefineIdPessoa("42");
    m_dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
    QTRY_VERIFY(Prontos());
    QVERIFY2(ForaDoLugar(*m_dlg).isEmpty(), qPrintable(ForaDoLugar(*m_dlg).join(QStringLiteral(", "))));

    QStringList noSeletor;
    bool viuSeletor = false;
    Quando([] { return SeletorVisivel() != nullptr; },
           [&, this] {
               TfSelecionaDedo* seletor = SeletorVisivel();
               // Both windows are measured while the chooser is open, since the panic band has
               // changed the dialog beneath it by then.
               noSeletor << ForaDoLugar(*seletor) << ForaDoLugar(*m_dlg);
               // Takes the state of the band and not a plain true, so the later check fails both
               // when the chooser never came and when it came without the band.
               viuSeletor = Faixa();
               QTest::keyClick(seletor, Qt::Key_4);
           });
    MessageBox::ProximaResposta(QMessageBox::Yes);
    QTest::mouseClick(Filho<QPushButton>("Button2"), Qt::LeftButton);
    QTRY_VERIFY(MessageBox::Textos().contains(Falha));
    QTRY_VERIFY(Parado());
    QVERIFY(viuSeletor);
    QVERIFY2(noSeletor.isEmpty(), qPrintable(noSeletor.join(QStringLiteral(", "))));
    // The server's message is cut short inside the prompt, so the sentence telling where the
    // finger waits must still stand whole at its end.
    QVERIFY(Prompt().endsWith(QStringLiteral("A digital aguarda em Pendências.")));
    QVERIFY2(ForaDoLugar(*m_dlg).isEmpty(), qPrintable(ForaDoLugar(*m_dlg).join(QStringLiteral(", "))));
}

void TstCadastro::escalas_data()
{
    LinhasPorEscala();
}

// The scale and the screen are read when the application starts: each row runs naEscala in a program of its own.
void TstCadastro::escalas()
{
    QFETCH(QByteArray, escala);
    QFETCH(QSize, tela);

    // The child gets its scale and screen from outside and checks in its first step that they
    // arrived. Its output becomes the message of the failure here, so that the check that failed
    // in the child can be seen.
    const auto [passou, saida] =
        RodaNaEscala(QString::fromStdString(m_pasta->Caminho()), escala, tela, QStringLiteral("naEscala"));
    QVERIFY2(passou, saida.constData());
}

// Supplies main() with the QApplication that the widgets need. The test class is declared in a
// .cpp file, so the code moc generates for its Q_OBJECT has to be included after it, as the next
// line does.
QTEST_MAIN(TstCadastro)
#include "tst_cadastro.moc"
