// Enrolments that never reached the server, resent from the pending-sends dialog against the reference server run as
// a child process that the tests stop and start again over the same database.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>

#include "Aplicacao.h"
#include "Apoio.h"
#include "Biometria.h"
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
#include "Transporte.h"
#include "ufCadastraBio.h"
#include "ufPendencias.h"
#include "ufSelecionaDedo.h"

namespace {

// Null while the dialog isn't on screen, so it serves both as the condition to wait for and as the
// way to reach the dialog.
TfPendencias* DialogoPendencias()
{
    return qobject_cast<TfPendencias*>(JanelaVisivel(QStringLiteral("fPendencias")));
}

// The rows of the pending list as "Nome|Dedo|Tipo|Tentativas|Última resposta".
QStringList Linhas(const QTreeWidget& lista)
{
    QStringList linhas;
    for (int i = 0; i < lista.topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = lista.topLevelItem(i);
        linhas << QStringList{item->text(1), item->text(2), item->text(3), item->text(5), item->text(6)}.join(
            QLatin1Char('|'));
    }
    return linhas;
}

// A hidden label counts as empty text, so "nothing pending" is compared with QString(). The count
// behind it is made off the GUI thread, which is why the tests wait for this value with
// QTRY_COMPARE.
QString StatusPendencias(const TfmMain& fmMain)
{
    const auto* rotulo = fmMain.findChild<QLabel*>(QStringLiteral("lbPendencias"));
    return rotulo && rotulo->isVisible() ? rotulo->text() : QString();
}

// Who the tests enrol: the employees of the test company by matricula.
struct Colaborador
{
    const char* matricula;
    const char* nome; // UTF-8
};

} // namespace

class TstPendencias : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void caminhoComServidorParadoNoEnvio();
    void lote_data();
    void lote();
    void perguntaAposLogin_data();
    void perguntaAposLogin();
    void registroIlegivel();

private:
    void Quando(std::function<bool()> condicao, std::function<void()> acao);
    void GravaIni(const std::string& url);
    // Signs in through fLogin, typed as the operator does.
    std::unique_ptr<TfmMain> EntraPelaJanela(TdmDados& dados);
    // LOGIN straight through the client's exchange, for the tests that start from the dialog.
    bool Entra(TdmDados& dados);
    std::map<std::string, std::string> IdsPorMatricula(TdmDados& dados);
    std::string DigitaisDe(TdmDados& dados, const std::string& matricula);
    void Pesquisa(TfmMain& fmMain, const QString& texto);

    // Server and client folder are made anew for each test. Within a test the same server object
    // is stopped and started, and the same folder serves one client after another.
    std::unique_ptr<ProcessoServidor> m_servidor;
    std::unique_ptr<PastaTemporaria> m_cliente;
    // Handed to every wait made through Quando; cleanup requires it to be empty, so a wait that
    // was given up fails the test even when its other checks passed.
    QStringList m_desistencias;
    QString m_pastaAntes;
};

void TstPendencias::initTestCase()
{
    transporte::IniciaGlobal();
    using ms = std::chrono::milliseconds;
    // Tempos gives a reference, so these short intervals hold for every enrolment dialog opened in
    // this process.
    TfCadastraBio::Tempos() = TemposCadastro{ms(20), ms(60), ms(40), ms(20), ms(50)};
}

// The server has to be started before the settings are written, since they carry its address. The
// client folder becomes the working directory, and the scenario file must be in place before the
// biometry is started afresh to read from the simulator.
void TstPendencias::init()
{
    m_servidor = std::make_unique<ProcessoServidor>();
    m_cliente = std::make_unique<PastaTemporaria>();
    QVERIFY(!m_servidor->Inicia().empty());
    GravaIni(m_servidor->Url());
    m_pastaAntes = QDir::currentPath();
    QVERIFY(QDir::setCurrent(QString::fromStdString(m_cliente->Caminho())));
    m_cliente->Grava("cenario.txt", "qualidade = 88, 93\n");
    qputenv("UFS_CENARIO", QByteArray::fromStdString(m_cliente->Arquivo("cenario.txt")));
    biometria::Biometria::Global().Reinicia();
    biometria::Biometria::Global().DefinePasta(KRV_PASTA_SIMULADOR);
}

// The working directory is put back before the client folder is removed, as some systems won't
// remove a folder in use. The comparisons come last because a failed QCOMPARE returns at once and
// would skip the restoring above it.
void TstPendencias::cleanup()
{
    MessageBox::Zera();
    QDir::setCurrent(m_pastaAntes);
    qunsetenv("UFS_CENARIO");
    m_servidor.reset();
    m_cliente.reset();
    QCOMPARE(m_desistencias, QStringList{});
    QCOMPARE(JanelasEsquecidas(), QStringList{});
}

// The :: in the body picks the free function; without it the member would call itself. Each wait
// has 20 seconds and is tied to this test object.
void TstPendencias::Quando(std::function<bool()> condicao, std::function<void()> acao)
{
    ::Quando(this, m_desistencias, 20000, std::move(condicao), std::move(acao));
}

// Has to be called again after each Inicia, before the client next talks to the server, so that
// the address in the file is that of the running process.
void TstPendencias::GravaIni(const std::string& url)
{
    const ConfigProtocolo p = apoio::Protocolo();
    m_cliente->Grava("SISTEMA.INI", "[WEBSKRV]\r\nurl=" + url + "\r\n[EMPRESA]\r\ndocumento=" + apoio::kDocumento +
                                        "\r\n[PROTOCOLO]\r\nchave=" + p.chave +
                                        "\r\npassos=2,3,1\r\nmultiplicador=" + std::to_string(p.multiplicador) +
                                        "\r\ndeslocamento=" + std::to_string(p.deslocamento) + "\r\n");
}

// The typing is queued before Autentica is called, because Autentica returns only when the login
// is over. An answer to the question about pending fingers must be queued before this call too,
// since that question is asked before it returns.
std::unique_ptr<TfmMain> TstPendencias::EntraPelaJanela(TdmDados& dados)
{
    Quando([] { return JanelaVisivel(QStringLiteral("fLogin")) != nullptr; },
           [] {
               QWidget* fLogin = JanelaVisivel(QStringLiteral("fLogin"));
               QTest::keyClicks(fLogin->findChild<QLineEdit*>(QStringLiteral("edLogin")), QStringLiteral("ana"));
               auto* edSenha = fLogin->findChild<QLineEdit*>(QStringLiteral("edSenha"));
               QTest::keyClicks(edSenha, QString::fromUtf8(apoio::kSenha));
               QTest::keyClick(edSenha, Qt::Key_Return);
           });
    return Autentica(dados);
}

// Sets the operator's name itself, as no login window does it here. True only for answer 100;
// tests call it again after restarting the server.
bool TstPendencias::Entra(TdmDados& dados)
{
    dados.UsuarioAutenticado = "ana";
    return dados.EnviaComando("LOGIN", apoio::Login()) == 100;
}

// The search text 1000 is the common start of the test matriculas (100001, 100002 and so on). A
// failed search gives an empty map, on which a caller's at() throws.
std::map<std::string, std::string> TstPendencias::IdsPorMatricula(TdmDados& dados)
{
    std::map<std::string, std::string> ids;
    if (dados.EnviaComando("S_COLAB", apoio::Busca("1000")) == 100) {
        for (const apoio::Registro& r : apoio::Registros(dados.RespostaAtual)) {
            ids[r.matricula] = r.id;
        }
    }
    return ids;
}

// An empty result means the person is listed without fingers. The two marked texts keep a failed
// search and a missing person from passing for that. The matricula is compared in full because a
// search may list other people as well.
std::string TstPendencias::DigitaisDe(TdmDados& dados, const std::string& matricula)
{
    if (dados.EnviaComando("S_COLAB", apoio::Busca(matricula)) != 100) {
        return "<pesquisa falhou>";
    }
    for (const apoio::Registro& r : apoio::Registros(dados.RespostaAtual)) {
        if (r.matricula == matricula) {
            return r.digitais;
        }
    }
    return "<nao listado>";
}

// The field is cleared first, since keyClicks adds to what is already there. Callers read the
// model straight after this, so they count on the search being over once the Return key has been
// handled.
void TstPendencias::Pesquisa(TfmMain& fmMain, const QString& texto)
{
    auto* edPesquisa = fmMain.findChild<QLineEdit*>(QStringLiteral("edPesquisa"));
    edPesquisa->clear();
    QTest::keyClicks(edPesquisa, texto);
    QTest::keyClick(edPesquisa, Qt::Key_Return);
}

// Follows one finger through two runs of the client: its send fails with the server stopped, the
// journal keeps it over the restart, and the dialog delivers it later. The first client lives in
// an inner block so that it is destroyed before the second one opens the same folder.
void TstPendencias::caminhoComServidorParadoNoEnvio()
{
    // The failure message of the send is answered by itself; otherwise it would wait for an
    // operator in the middle of the enrolment.
    MessageBox::RespostaAutomatica(QMessageBox::Ok);
    {
        TdmDados dmDados;
        dmDados.DataModuleCreate(m_cliente->Caminho());
        const auto fmMain = EntraPelaJanela(dmDados);
        QVERIFY(fmMain);
        QCOMPARE(MessageBox::Contagem(), 0); // nothing pending: no question
        QTRY_COMPARE(StatusPendencias(*fmMain), QString());

        Pesquisa(*fmMain, QStringLiteral("Rosa"));
        const ModeloPessoas& modelo = fmMain->Modelo();
        QCOMPARE(modelo.rowCount(), 1);
        auto* lista = fmMain->findChild<QTreeView*>(QStringLiteral("ListView1"));
        // The position is in viewport coordinates, and the clicks go to the viewport, because that
        // is the widget which receives the mouse in an item view.
        const QPoint linha = lista->visualRect(modelo.index(0, 1)).center();
        QTest::mouseClick(lista->viewport(), Qt::LeftButton, {}, linha);

        // The server goes away between the reads and the send: the right index finger is read and matched, and
        // its send fails.
        const auto dialogo = [&fmMain] { return fmMain->findChild<TfCadastraBio*>(); };
        Quando([&] { return dialogo() && dialogo()->findChild<QPushButton*>(QStringLiteral("Button1"))->isEnabled(); },
               [&] {
                   m_servidor->Para();
                   // Queued before Button1 is clicked, so that it is already waiting when the
                   // finger selection opens. Key 2 picks finger 2, the right index.
                   Quando([] { return Visivel<TfSelecionaDedo>() != nullptr; },
                          [] { QTest::keyClick(Visivel<TfSelecionaDedo>(), Qt::Key_2); });
                   QTest::mouseClick(dialogo()->findChild<QPushButton*>(QStringLiteral("Button1")), Qt::LeftButton);
               });
        // Waits for both the message and the end of the send, so the dialog isn't closed while it
        // is still working.
        Quando([&] { return MessageBox::Contagem() == 1 && !dialogo()->Enviando(); }, [&] { dialogo()->close(); });
        // The double click opens the enrolment dialog and comes back when it has been closed, so
        // both waits above must be queued first and the checks below see the finished result.
        QTest::mouseDClick(lista->viewport(), Qt::LeftButton, {}, linha);
        QCOMPARE(MessageBox::Textos(), QStringList{QStringLiteral("Falha ao enviar digital. ")});
        QCOMPARE(modelo.Texto(0, ModeloPessoas::Dedos), QString());
        QTRY_COMPARE(StatusPendencias(*fmMain), QStringLiteral("1 digital pendente de envio"));
        MessageBox::ProximaResposta(QMessageBox::No); // closing asks about the pending finger: it stays
        fmMain->close();
    }

    // The client starts again over the same folder, and the server is back.
    MessageBox::Zera();
    QVERIFY(!m_servidor->Inicia().empty());
    GravaIni(m_servidor->Url());
    TdmDados dmDados;
    dmDados.DataModuleCreate(m_cliente->Caminho());
    // Queued ahead of the login, during which the question comes up. "No" keeps the finger pending
    // for the dialog opened further down.
    MessageBox::ProximaResposta(QMessageBox::No);
    const auto fmMain = EntraPelaJanela(dmDados);
    QVERIFY(fmMain);
    QCOMPARE(MessageBox::Textos(),
             QStringList{QStringLiteral("Há 1 digital pendente de envio. Deseja reenviá-la agora?")});
    QTRY_COMPARE(StatusPendencias(*fmMain), QStringLiteral("1 digital pendente de envio"));
    Pesquisa(*fmMain, QStringLiteral("Rosa"));
    const ModeloPessoas& modelo = fmMain->Modelo();
    QCOMPARE(modelo.rowCount(), 1);
    // The row shows what the server knows; a finger that is only in the local backup doesn't
    // appear there.
    QCOMPARE(modelo.Texto(0, ModeloPessoas::Dedos), QString());

    // Ctrl+P opens the dialog; "Reenviar todas" delivers the finger from the backup.
    QStringList vistas;
    Quando([] { return DialogoPendencias() != nullptr; },
           [&] {
               TfPendencias* f = DialogoPendencias();
               const auto* lista = f->findChild<QTreeWidget*>(QStringLiteral("lvPendencias"));
               vistas = Linhas(*lista);
               // The matricula goes in as a second entry, which is why the comparison below
               // expects the row's text followed by 100005.
               vistas << lista->topLevelItem(0)->text(0);
               QTest::mouseClick(f->findChild<QPushButton*>(QStringLiteral("btReenviarTodas")), Qt::LeftButton);
               Quando(
                   [f, lista] { return !f->Reenviando() && lista->topLevelItemCount() == 0; },
                   [f] { QTest::mouseClick(f->findChild<QPushButton*>(QStringLiteral("btFechar")), Qt::LeftButton); });
           });
    // A shortcut reaches only the active window, so the test waits for the activation before it
    // presses Ctrl+P.
    fmMain->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(fmMain.get()));
    // The shortcut animates a click on "Pendências", which lands a moment later.
    QTest::keyClick(fmMain.get(), Qt::Key_P, Qt::ControlModifier);
    QTRY_COMPARE_WITH_TIMEOUT(
        vistas,
        (QStringList{QStringLiteral("Rosa Sá|2 - Indicador direito|Normal|1|Sem resposta do servidor"),
                     QStringLiteral("100005")}),
        20000);
    // The dialog works inside the wait above and is closed by the nested Quando, so it must be
    // gone by now.
    QVERIFY(!DialogoPendencias());
    QCOMPARE(MessageBox::Contagem(), 1); // the question only: the resend went through without a message
    // The row changed with the delivery itself; no search has been made since the resend.
    QCOMPARE(modelo.Texto(0, ModeloPessoas::Dedos), QStringLiteral("2"));
    QTRY_COMPARE(StatusPendencias(*fmMain), QString());
    QCOMPARE(ContaPendencias(m_cliente->Caminho()), std::size_t{0});

    // The server's next search lists the finger.
    Pesquisa(*fmMain, QStringLiteral("Rosa"));
    QCOMPARE(modelo.Texto(0, ModeloPessoas::Dedos), QStringLiteral("2"));
    QCOMPARE(modelo.Texto(0, ModeloPessoas::PossuiBiometria), QStringLiteral("Sim"));
    fmMain->close();
}

void TstPendencias::lote_data()
{
    // Three pending fingers, read in this order: Maria's 1, the second one's 2 (panic), Rosa's 3.
    QTest::addColumn<bool>("segundaInexistente"); // the second belongs to nobody the server knows
    QTest::addColumn<QList<int>>("selecao");      // empty: "Reenviar todas"
    QTest::addColumn<int>("paraServidorApos");    // the server stops after this many items (-1: never)
    QTest::addColumn<int>("fechaApos");           // Fechar is clicked after this many items (-1: never)
    QTest::addColumn<QStringList>("restantes");   // Nome|Dedo|Tipo|Tentativas|Última resposta
    QTest::addColumn<QStringList>("entregues");   // matriculas whose finger the server lists afterwards
    QTest::addColumn<int>("enviados");            // items that went out, delivered or not
    QTest::addColumn<int>("mensagens");

    // Both texts stop after the type, so each case below adds the number of attempts and the last
    // answer.
    const QString pedro = QStringLiteral("Pedro D'Ávila|2 - Indicador direito|Pânico|");
    const QString rosa = QStringLiteral("Rosa Sá|3 - Médio direito|Normal|");
    const QString semResposta = QStringLiteral("Sem resposta do servidor");
    QTest::newRow("todas entregues") << false << QList<int>{} << -1 << -1 << QStringList{}
                                     << QStringList{"100001", "100002", "100005"} << 3 << 0;
    // The second item is tried and gets no answer, so Pedro goes from 1 attempt to 2; the batch
    // stops there and Rosa stays at 1. That makes two items gone out, one delivered, and one error
    // message.
    QTest::newRow("servidor cai depois da primeira")
        << false << QList<int>{} << 1 << -1 << QStringList{pedro + "2|" + semResposta, rosa + "1|" + semResposta}
        << QStringList{"100001"} << 2 << 1;
    // A refusal is an answer from the server, so unlike a lost connection it doesn't stop the
    // batch: the second row gets its attempt 2 and code 503, and Rosa's finger is still delivered.
    // All three went out and no message is shown.
    QTest::newRow("recusada no meio segue o lote")
        << true << QList<int>{} << -1 << -1
        << QStringList{QStringLiteral(
               "Ninguém|2 - Indicador direito|Pânico|2|503 - Colaborador não encontrado. (recusada)")}
        << QStringList{"100001", "100005"} << 3 << 0;
    // Rows 0 and 2 are sent and row 1 is passed over, so Pedro keeps his single attempt from the
    // failed enrolment.
    QTest::newRow("só as selecionadas") << false << QList<int>{0, 2} << -1 << -1
                                        << QStringList{pedro + "1|" + semResposta} << QStringList{"100001", "100005"}
                                        << 2 << 0;
    // Fechar is clicked when the bar reaches 1. Nothing further is sent, so both remaining rows
    // keep 1 attempt, and stopping this way shows no message.
    QTest::newRow("Fechar no meio termina a atual e para")
        << false << QList<int>{} << -1 << 1 << QStringList{pedro + "1|" + semResposta, rosa + "1|" + semResposta}
        << QStringList{"100001"} << 1 << 0;
}

// Builds three pending fingers with the server stopped, starts it again, resends them through the
// dialog as the data row says, and then compares the dialog, the journal, the search window and
// the server with one another.
void TstPendencias::lote()
{
    QFETCH(bool, segundaInexistente);
    QFETCH(QList<int>, selecao);
    QFETCH(int, paraServidorApos);
    QFETCH(int, fechaApos);
    QFETCH(QStringList, restantes);
    QFETCH(QStringList, entregues);
    QFETCH(int, enviados);
    QFETCH(int, mensagens);
    MessageBox::RespostaAutomatica(QMessageBox::Ok);

    TdmDados dmDados;
    dmDados.DataModuleCreate(m_cliente->Caminho());
    QVERIFY(Entra(dmDados));
    const auto ids = IdsPorMatricula(dmDados);
    QCOMPARE(ids.size(), std::size_t{6});

    // The three reads fail to go out: the server is down.
    m_servidor->Para();
    // Names go into the journal in CP1252, while the rows are compared as QString; the accents in
    // the expected rows therefore also check the way back.
    std::vector<DestinoEnvio> destinos = {
        {ids.at("100001"), 1, false, "100001", texto::Utf8ParaCp1252("Maria da Conceição")},
        {ids.at("100002"), 2, true, "100002", texto::Utf8ParaCp1252("Pedro D'Ávila")},
        {ids.at("100005"), 3, false, "100005", texto::Utf8ParaCp1252("Rosa Sá")},
    };
    if (segundaInexistente) {
        destinos[1] = {"987654", 2, true, "999999", texto::Utf8ParaCp1252("Ninguém")};
    }
    // The letter moves on with each finger, so the three payloads hold different templates (A, B,
    // C).
    char letra = 'A';
    for (const DestinoEnvio& d : destinos) {
        const std::string payload = MontaPayloadRDig(apoio::ModeloHexa(letra++), d.dedo, d.idPessoa, d.panico);
        // -1 stands for no answer at all. Each such send must leave its finger pending, which the
        // count after the loop confirms.
        QCOMPARE(EnviaDigital(dmDados, d, payload).retorno, -1);
    }
    QCOMPARE(ContaPendencias(m_cliente->Caminho()), std::size_t{3});

    // The server is back; the search window lists the three people with no finger.
    QVERIFY(!m_servidor->Inicia().empty());
    GravaIni(m_servidor->Url());
    QVERIFY(Entra(dmDados));
    TfmMain fmMain(dmDados);
    fmMain.show();
    QTRY_COMPARE(StatusPendencias(fmMain), QStringLiteral("3 digitais pendentes de envio"));
    Pesquisa(fmMain, QStringLiteral("1000"));
    const ModeloPessoas& modelo = fmMain.Modelo();
    // The search finds all six employees of the test company; the three with pending fingers are
    // among them.
    QCOMPARE(modelo.rowCount(), 6);

    // A station whose desktop font is larger than the offscreen platform's.
    const QFont antes = QApplication::font();
    QFont maior = antes;
    maior.setPointSizeF(antes.pointSizeF() * 1.5);
    QApplication::setFont(maior);
    const auto restaura = qScopeGuard([antes] { QApplication::setFont(antes); });
    TfPendencias fPendencias(dmDados, &fmMain, &fmMain);
    fPendencias.show();
    auto* lista = fPendencias.findChild<QTreeWidget*>(QStringLiteral("lvPendencias"));
    QCOMPARE(lista->topLevelItemCount(), 3);
    // "Lida em" to the second, as a time is read: the backup line's milliseconds stay in the file.
    static const QRegularExpression hora(QStringLiteral("^\\d{2}/\\d{2}/\\d{4} \\d{2}:\\d{2}:\\d{2}$"));
    for (int i = 0; i < lista->topLevelItemCount(); ++i) {
        QVERIFY2(hora.match(lista->topLevelItem(i)->text(4)).hasMatch(), qPrintable(lista->topLevelItem(i)->text(4)));
    }
    // No column but the last cuts what its rows hold (the time with its seconds, a long name).
    for (int c = 0; c + 1 < lista->columnCount(); ++c) {
        for (int i = 0; i < lista->topLevelItemCount(); ++i) {
            const QString texto = lista->topLevelItem(i)->text(c);
            QVERIFY2(lista->header()->sectionSize(c) >= lista->fontMetrics().horizontalAdvance(texto),
                     qPrintable(QStringLiteral("%1: %2 < %3")
                                    .arg(texto)
                                    .arg(lista->header()->sectionSize(c))
                                    .arg(lista->fontMetrics().horizontalAdvance(texto))));
        }
    }
    auto* progresso = fPendencias.findChild<QProgressBar*>(QStringLiteral("pbEnvio"));
    QList<int> passos;
    // The bar's change of value marks the moment between two items: with paraServidorApos at 1 the
    // server stops after the first item is done and before the second goes out. Each value is also
    // kept, so that the last one tells how many items went out.
    connect(progresso, &QProgressBar::valueChanged, this, [&](int feitos) {
        passos << feitos;
        if (feitos == paraServidorApos) {
            m_servidor->Para();
        }
        if (feitos == fechaApos) {
            QTest::mouseClick(fPendencias.findChild<QPushButton*>(QStringLiteral("btFechar")), Qt::LeftButton);
        }
    });
    if (selecao.isEmpty()) {
        QTest::mouseClick(fPendencias.findChild<QPushButton*>(QStringLiteral("btReenviarTodas")), Qt::LeftButton);
    } else {
        // A plain click selects the first row alone; the others are added with Ctrl, which keeps
        // the rows already selected.
        QTest::mouseClick(lista->viewport(), Qt::LeftButton, {},
                          lista->visualItemRect(lista->topLevelItem(selecao.first())).center());
        for (const int i : selecao.mid(1)) {
            QTest::mouseClick(lista->viewport(), Qt::LeftButton, Qt::ControlModifier,
                              lista->visualItemRect(lista->topLevelItem(i)).center());
        }
        QTest::mouseClick(fPendencias.findChild<QPushButton*>(QStringLiteral("btReenviarSelecionadas")),
                          Qt::LeftButton);
    }
    QTRY_VERIFY(!fPendencias.Reenviando());
    QVERIFY(!progresso->isVisible());
    // last() must not be called on an empty list, hence the separate case for a bar that never
    // moved.
    QCOMPARE(passos.isEmpty() ? 0 : passos.last(), enviados);
    // The dialog stays open after a batch, even an interrupted one, and is closed only in the case
    // where Fechar was clicked.
    QCOMPARE(fPendencias.isVisible(), fechaApos < 0);
    QCOMPARE(Linhas(*lista), restantes);
    QCOMPARE(MessageBox::Contagem(), mensagens);
    if (mensagens > 0) {
        QCOMPARE(MessageBox::UltimoTipo(), MessageBox::Tipo::Erro);
        QCOMPARE(MessageBox::UltimoTexto(), QStringLiteral("Não foi possível falar com o servidor. O reenvio foi "
                                                           "interrompido; as digitais continuam pendentes."));
    }
    QCOMPARE(ContaPendencias(m_cliente->Caminho()), static_cast<std::size_t>(restantes.size()));
    QTRY_COMPARE(StatusPendencias(fmMain),
                 restantes.isEmpty()     ? QString()
                 : restantes.size() == 1 ? QStringLiteral("1 digital pendente de envio")
                                         : QStringLiteral("%1 digitais pendentes de envio").arg(restantes.size()));

    // The search window shows each delivered finger as after an enrolment, and the server lists exactly those.
    const std::map<std::string, std::string> dedoDe = {{"100001", "1"}, {"100002", "2P"}, {"100005", "3"}};
    // The server has to be running again before DigitaisDe can ask it what it holds.
    if (paraServidorApos >= 0) {
        QVERIFY(!m_servidor->Inicia().empty());
        GravaIni(m_servidor->Url());
        QVERIFY(Entra(dmDados));
    }
    for (const auto& [matricula, dedo] : dedoDe) {
        const bool entregue = entregues.contains(QString::fromStdString(matricula));
        // Rows are found by the person's id and not by position, so the check doesn't depend on
        // the order of the search result.
        const int linha = modelo.LinhaDoId(std::stoi(ids.at(matricula)));
        QVERIFY(linha >= 0);
        QCOMPARE(modelo.Texto(linha, ModeloPessoas::Dedos), entregue ? QString::fromStdString(dedo) : QString());
        QCOMPARE(DigitaisDe(dmDados, matricula), entregue ? dedo : std::string());
    }
    fPendencias.close();
    if (!restantes.isEmpty()) {
        MessageBox::ProximaResposta(QMessageBox::No); // closing asks about what is still pending
    }
    fmMain.close();
}

void TstPendencias::perguntaAposLogin_data()
{
    // NoButton leaves the wrapper without a queued answer, so that a real QMessageBox opens; sim
    // then says which of its buttons is clicked.
    QTest::addColumn<int>("resposta"); // the wrapper's queued answer; NoButton: a real box, answered by a click
    QTest::addColumn<bool>("sim");
    QTest::newRow("Sim reenvia") << int(QMessageBox::Yes) << true;
    QTest::newRow("Não deixa pendente") << int(QMessageBox::No) << false;
    QTest::newRow("Não na caixa de verdade") << int(QMessageBox::NoButton) << false;
    QTest::newRow("Sim na caixa de verdade") << int(QMessageBox::NoButton) << true;
}

// Leaves two fingers pending with one client, then signs in with a new one over the same folder.
// With "Sim" the dialog delivers both without another click; with "Não" they stay in the journal
// and off the server.
void TstPendencias::perguntaAposLogin()
{
    QFETCH(int, resposta);
    QFETCH(bool, sim);
    const QString pergunta = QStringLiteral("Há 2 digitais pendentes de envio. Deseja reenviá-las agora?");

    // Two enrolments of Maria could not be sent.
    {
        // This client ends with its block, so the one created further down knows of the two
        // fingers only through the files in the folder.
        TdmDados dmDados;
        dmDados.DataModuleCreate(m_cliente->Caminho());
        QVERIFY(Entra(dmDados));
        const std::string id = IdsPorMatricula(dmDados).at("100001");
        m_servidor->Para();
        for (const int dedo : {6, 7}) {
            const DestinoEnvio d{id, dedo, false, "100001", texto::Utf8ParaCp1252("Maria da Conceição")};
            QCOMPARE(EnviaDigital(dmDados, d, MontaPayloadRDig(apoio::ModeloHexa('C'), dedo, id, false)).retorno, -1);
        }
    }
    QVERIFY(!m_servidor->Inicia().empty());
    GravaIni(m_servidor->Url());

    QString vista;
    if (resposta != QMessageBox::NoButton) {
        MessageBox::ProximaResposta(static_cast<QMessageBox::StandardButton>(resposta));
    } else {
        Quando([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; },
               [&vista, sim] {
                   auto* caixa = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                   // The text is copied before the click, as the click closes the box.
                   vista = caixa->text();
                   QTest::mouseClick(caixa->button(sim ? QMessageBox::Yes : QMessageBox::No), Qt::LeftButton);
               });
    }
    // Starts at -1, so that a dialog which never opened can't pass for one with an empty list.
    int linhasNoDialogo = -1;
    if (sim) {
        // The dialog opens and resends by itself; the operator closes it once it is done.
        Quando([] { return DialogoPendencias() != nullptr; },
               [&] {
                   TfPendencias* f = DialogoPendencias();
                   const auto* progresso = f->findChild<QProgressBar*>(QStringLiteral("pbEnvio"));
                   // Reenviando is also false before the batch begins; the bar at 2 shows that
                   // both fingers have been dealt with.
                   Quando([f, progresso] { return !f->Reenviando() && progresso->value() == 2; },
                          [&linhasNoDialogo, f] {
                              linhasNoDialogo =
                                  f->findChild<QTreeWidget*>(QStringLiteral("lvPendencias"))->topLevelItemCount();
                              QTest::mouseClick(f->findChild<QPushButton*>(QStringLiteral("btFechar")), Qt::LeftButton);
                          });
               });
    }
    TdmDados dmDados;
    dmDados.DataModuleCreate(m_cliente->Caminho());
    const auto fmMain = EntraPelaJanela(dmDados);
    QVERIFY(fmMain);
    // The wrapper records the question whether it was answered from the queue or by a click, so
    // one comparison serves all four cases.
    QCOMPARE(MessageBox::Textos(), QStringList{pergunta});
    QCOMPARE(MessageBox::UltimoTipo(), MessageBox::Tipo::Confirmacao);
    if (resposta == QMessageBox::NoButton) {
        QCOMPARE(vista, pergunta);
    }
    if (sim) {
        QCOMPARE(linhasNoDialogo, 0);
    }
    const std::size_t pendentes = sim ? 0 : 2;
    QCOMPARE(ContaPendencias(m_cliente->Caminho()), pendentes);
    QTRY_COMPARE(StatusPendencias(*fmMain), sim ? QString() : QStringLiteral("2 digitais pendentes de envio"));
    // The server lists both fingers in one text, "6, 7", and gives an empty one when nothing was
    // delivered.
    QCOMPARE(DigitaisDe(dmDados, "100001"), sim ? std::string("6, 7") : std::string());
    if (!sim) {
        MessageBox::ProximaResposta(QMessageBox::No); // closing asks about what is still pending
    }
    fmMain->close();
}

// An unreadable journal must not stop the client: the status bar stays empty, the log and the
// dialog tell the reason, and searching still works afterwards.
void TstPendencias::registroIlegivel()
{
    // The journal cannot be read (here a folder stands in its place, which even an administrator cannot read as a
    // file); the log is on.
    m_cliente->Grava("SISTEMA.INI", m_cliente->Le("SISTEMA.INI") + "[CONFIG]\r\nDEBUG=1\r\n");
    // mkpath creates bkpdig and, inside it, a folder with the journal's own name.
    QVERIFY(QDir().mkpath(QString::fromStdString(m_cliente->Arquivo("bkpdig/envios.txt"))));
    TdmDados dmDados;
    dmDados.DataModuleCreate(m_cliente->Caminho());
    QVERIFY(Entra(dmDados));
    TfmMain fmMain(dmDados);
    fmMain.show();

    // The status bar's count fails off the GUI thread; its line reaches the log in the log's own encoding.
    QTRY_VERIFY(m_cliente->Existe("log.txt") &&
                m_cliente->Le("log.txt").find("Falha ao contar as pendencias") != std::string::npos);
    const std::string log = m_cliente->Le("log.txt");
    // Cut from the message onwards, so that what was logged earlier doesn't count in the two
    // checks below.
    const std::string linha = log.substr(log.find("Falha ao contar as pendencias"));
    // E3 and ED are the single bytes of ã and í in CP1252. In UTF-8 both letters begin with the
    // byte C3, so the next check shows that no UTF-8 text was mixed in.
    QVERIFY2(linha.find("N\xE3o foi poss\xEDvel ler") != std::string::npos, linha.c_str());
    QVERIFY2(linha.find("\xC3") == std::string::npos, linha.c_str());
    // A failed count leaves the status empty; it doesn't show a number that nobody could
    // establish.
    QCOMPARE(StatusPendencias(fmMain), QString());

    // "Pendências" opens the dialog, which says which file and why; closing it, the client goes on.
    QString aviso;
    bool botoesDesligados = false;
    Quando([] { return DialogoPendencias() != nullptr; },
           [&] {
               TfPendencias* f = DialogoPendencias();
               const auto* rotulo = f->findChild<QLabel*>(QStringLiteral("lbErro"));
               // Text and button state are copied out while the dialog is open, since they are
               // checked only after it has been closed.
               aviso = rotulo->isVisible() ? rotulo->text() : QString();
               botoesDesligados = !f->findChild<QPushButton*>(QStringLiteral("btReenviarTodas"))->isEnabled();
               QTest::mouseClick(f->findChild<QPushButton*>(QStringLiteral("btFechar")), Qt::LeftButton);
           });
    // The click comes back when the dialog has been closed by the wait above, so the copied values
    // can be checked without further waiting.
    QTest::mouseClick(fmMain.findChild<QPushButton*>(QStringLiteral("btPendencias")), Qt::LeftButton);
    QVERIFY2(aviso.contains(QStringLiteral("envios.txt")), qPrintable(aviso));
    // The reason is the system's own text for opening a folder as a file, taken from strerror, so
    // the check doesn't depend on the wording or language of the machine.
    QVERIFY2(aviso.contains(QString::fromUtf8(std::strerror(EISDIR))), qPrintable(aviso));
    QVERIFY(botoesDesligados);
    QVERIFY(fmMain.isVisible());
    Pesquisa(fmMain, QStringLiteral("Rosa"));
    QCOMPARE(fmMain.Modelo().rowCount(), 1);
    fmMain.close();
}

// Makes a main with a QApplication, which the windows need. The moc file is included after it
// because the class with Q_OBJECT is declared in this source and not in a header.
QTEST_MAIN(TstPendencias)
#include "tst_pendencias.moc"
