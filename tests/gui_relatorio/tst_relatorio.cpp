/*
 * Drives the registrations report window through its real buttons, date fields and sort header,
 * and checks what reaches the screen, the CSV, the spreadsheet and the PDF. init() writes a small
 * send journal into a temporary folder, builds the data module on it and opens the window with
 * 12/03/2026 as its current day, so periods and file names are predictable. Tests that need
 * another journal drop that window, rewrite the file and build a new one, because the journal is
 * read when a window is created. Written files are read back by outside programs on Linux, while
 * on Windows their raw bytes are examined.
 */
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPageRanges>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QtTest>

#include "dados.h"
#include "DiarioEnvios.h"
#include "Main.h"
#include "MessageBox.h"
#include "PastaTemporaria.h"
#include "Texto.h"
#include "ufRelatorioCadastros.h"

namespace {

// Three days and two operators: delivered, refused, pending and an override.
std::string Diario()
{
    // The six attempts below are the source of the counts, names and situations expected by the
    // tests that use this journal. Attempts 5 and 6 concern the same person and finger, so the
    // week holds six attempts but five rows when grouped by finger. Changing an entry means
    // updating those expectations too.
    std::string d;
    int n = 0;
    // Appends one attempt and, unless retorno is 0, the answer to it. In this data 100 is shown as
    // sent and 7 as refused with its message, while -1 still writes an answer line and is shown as
    // not sent.
    const auto envio = [&](const char* id, int dedo, bool panico, const char* quando, const char* operador,
                           const char* nome, int retorno, const char* mensagem = "", const char* tambem = "") {
        diario::Envio e;
        // The reference is what ties an answer to its attempt, so it is numbered afresh on each
        // call: r1 to r6. The two attempts for person 5 get r5 and r6 and can therefore have
        // different outcomes.
        e.referencia = "r" + std::to_string(++n);
        e.idPessoa = id;
        e.dedo = dedo;
        e.panico = panico;
        e.carimbo = e.quando = quando;
        e.resumo = "00";
        e.matricula = std::string("M") + id;
        // The source literals are UTF-8 while the journal fields are filled in Windows-1252.
        // Without the conversion the accented names compared later would come out garbled.
        e.nome = texto::Utf8ParaCp1252(nome);
        e.operador = operador;
        e.qualidade = 90;
        e.estacao = "BALCAO";
        // An empty string means no second owner. Only the fourth attempt passes one, M1, and
        // ordena() expects to find it in the situation text as "digital também de M1".
        if (*tambem) {
            e.tambemIdPessoa = "1";
            e.tambemDedo = 2;
            e.tambemMatricula = tambem;
        }
        d += diario::Formata(e) + "\r\n";
        // Tests for 0 and not for a positive number, so that the -1 of the fifth attempt is
        // written as well.
        if (retorno != 0) {
            d += diario::Formata(diario::Retorno{e.referencia, retorno, texto::Utf8ParaCp1252(mensagem)}) + "\r\n";
        }
    };
    envio("1", 2, false, "10/03/2026 08:00:00,000", "ana", "Conceição Araújo", 100);
    envio("2", 1, true, "11/03/2026 09:00:00,000", "bruno", "João; \"Jô\" Ribeiro", 100);
    envio("3", 4, false, "11/03/2026 09:30:00,000", "bruno", "Márcia Gonçalves", 7, "Funcionário inativo");
    envio("4", 5, false, "12/03/2026 10:00:00,000", "ana", "Ênio Sá", 100, "", "M1");
    envio("5", 6, false, "12/03/2026 11:00:00,000", "ana", "Íris Lopes", -1);
    envio("5", 6, false, "12/03/2026 11:05:00,000", "bruno", "Íris Lopes", 100);
    return d;
}

} // namespace

// The fixture rebuilds folder, data module and window for each test and each data row, so what one
// test exports or sorts does not reach the next. Most tests then work through the widgets' object
// names, which makes those names part of what is being checked.
class TstRelatorio : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void periodos_data();
    void periodos();
    void ordena();
    void csvLidoPeloLibreOffice();
    void pdfEmTexto();
    void planilhaExportada();
    void impressaoEmLances();
    void impressaoCancelada();
    void impressaoDeAlgumasPaginas();
    void arquivoSugerido_data();
    void arquivoSugerido();
    void dialogoDeImpressaoNaPastaDeDocumentos();
    void pdfRecusado();
    void lidoForaDaJanela_data();
    void lidoForaDaJanela();
    void abertoDaPesquisa();

private:
    // Looked up on each call instead of being kept, because several tests replace m_janela and an
    // old pointer would dangle. It needs a live window.
    QTableView* Tabela() const { return m_janela->findChild<QTableView*>(QStringLiteral("tvCadastros")); }
    // Row and column are those of the model the view shows, so the row follows the current sort
    // order. The tests rely on column 0 for the time, 3 for the name, 7 for the number of attempts
    // and 8 for the situation.
    QString Celula(int linha, int coluna) const { return Tabela()->model()->index(linha, coluna).data().toString(); }

    // Members are destroyed in reverse order of declaration: the window goes first, then the data
    // module it was built from, and the folder they work on last. Keep this order when adding
    // members.
    std::unique_ptr<PastaTemporaria> m_pasta;
    std::unique_ptr<TdmDados> m_dados;
    std::unique_ptr<TfRelatorioCadastros> m_janela;
};

// Qt Test calls this before each test function and before each row of a data-driven one. The files
// are written before the data module and the window are created, because both are built on that
// folder.
void TstRelatorio::init()
{
    // Clears what earlier tests recorded about message boxes. pdfRecusado() expects a count of
    // exactly 1 and planilhaExportada() an empty last text, which would fail on leftovers.
    MessageBox::Zera();
    m_pasta = std::make_unique<PastaTemporaria>();
    std::filesystem::create_directories(m_pasta->Arquivo("bkpdig"));
    m_pasta->Grava("bkpdig/envios.txt", Diario());
    m_pasta->Grava("SISTEMA.INI", "[EMPRESA]\r\ndocumento=12345678000199\r\n");
    m_dados = std::make_unique<TdmDados>();
    m_dados->DataModuleCreate(m_pasta->Caminho());
    // Stored in Windows-1252 like the journal names. pdfEmTexto() expects it back, properly
    // accented, in "Impresso por: Sônia".
    m_dados->UsuarioAutenticado = texto::Utf8ParaCp1252("Sônia");
    // The date passed in stands for today, which keeps the tests independent of the clock: today
    // is 12/03, yesterday 11/03 and the week runs from 06/03 to 12/03.
    m_janela = std::make_unique<TfRelatorioCadastros>(*m_dados, nullptr, QDate(2026, 3, 12));
    m_janela->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_janela.get()));
    // Reading the journal goes on after the constructor returns. Waiting here lets the tests start
    // from a filled table and enabled buttons.
    QTRY_VERIFY(!m_janela->Lendo());
}

// Destroys the window and then looks for any top-level widget still visible, such as a dialog a
// test forgot to close. The failure message carries the object name of the widget left open.
void TstRelatorio::cleanup()
{
    m_janela.reset();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        QVERIFY2(!w->isVisible(), qPrintable(w->objectName()));
    }
}

// An empty botao leaves the period the window opens with, which is today. Today has three attempts
// but two when grouped by finger, as the 11:00 and 11:05 ones share person 5 and finger 6. That
// pair counts as sent because the later attempt succeeded, so "Não enviados" stays 0, while
// yesterday's refusal counts as 1.
void TstRelatorio::periodos_data()
{
    QTest::addColumn<QString>("botao");
    QTest::addColumn<bool>("porDedo");
    QTest::addColumn<int>("linhas");
    QTest::addColumn<QString>("totais");

    QTest::newRow("hoje") << "" << false << 3 << "Pessoas: 2    Dedos: 2    Dedos de pânico: 0    Não enviados: 0";
    QTest::newRow("hoje por dedo") << "" << true << 2
                                   << "Pessoas: 2    Dedos: 2    Dedos de pânico: 0    Não enviados: 0";
    QTest::newRow("ontem") << "btOntem" << false << 2
                           << "Pessoas: 2    Dedos: 2    Dedos de pânico: 1    Não enviados: 1";
    QTest::newRow("sete dias") << "btSemana" << true << 5
                               << "Pessoas: 5    Dedos: 5    Dedos de pânico: 1    Não enviados: 1";
}

void TstRelatorio::periodos()
{
    QFETCH(QString, botao);
    QFETCH(bool, porDedo);
    QFETCH(int, linhas);
    QFETCH(QString, totais);

    if (!botao.isEmpty()) {
        QTest::mouseClick(m_janela->findChild<QPushButton*>(botao), Qt::LeftButton);
    }
    if (porDedo) {
        m_janela->findChild<QCheckBox*>(QStringLiteral("cbPorDedo"))->click();
    }
    // Polled because the table may be refilled after the click has returned. The totals are
    // compared straight afterwards, so they must already match once the row count does.
    QTRY_COMPARE(Tabela()->model()->rowCount(), linhas);
    QCOMPARE(m_janela->findChild<QLabel*>(QStringLiteral("lbTotais"))->text(), totais);
    // The two date fields say what the buttons chose, and typing into them changes the period.
    auto* de = m_janela->findChild<QDateEdit*>(QStringLiteral("deDe"));
    auto* ate = m_janela->findChild<QDateEdit*>(QStringLiteral("deAte"));
    QCOMPARE(ate->date(), botao == "btOntem" ? QDate(2026, 3, 11) : QDate(2026, 3, 12));
    // The start moves first. In each data row the end is still 11/03 or 12/03 at that moment, so
    // the start never passes the end on the way to the single day 10/03.
    de->setDate(QDate(2026, 3, 10));
    ate->setDate(QDate(2026, 3, 10));
    // One row is expected with or without grouping, since 10/03 has a single attempt. That lets
    // the same check serve the rows that ticked the box.
    QTRY_COMPARE(Tabela()->model()->rowCount(), 1);
    QCOMPARE(Celula(0, 3), QStringLiteral("Conceição Araújo"));
}

// Checks the initial order, oldest first, and the situation texts before touching the header.
// After that each new sort indicator must reorder the rows at once, as the comparisons follow
// without waiting.
void TstRelatorio::ordena()
{
    QTest::mouseClick(m_janela->findChild<QPushButton*>(QStringLiteral("btSemana")), Qt::LeftButton);
    QTRY_COMPARE(Tabela()->model()->rowCount(), 6);
    QCOMPARE(Celula(0, 0), QStringLiteral("10/03/2026 08:00:00"));
    QCOMPARE(Celula(5, 8), QStringLiteral("Enviada"));
    QCOMPARE(Celula(3, 8), QStringLiteral("Enviada (digital também de M1)"));
    QCOMPARE(Celula(2, 8), QStringLiteral("Recusada: Funcionário inativo"));
    // Row 4 is the 11:00 attempt, which failed, and row 5 the 11:05 retry that succeeded. The
    // failed one keeps its own row but points to the attempt that made up for it.
    QCOMPARE(Celula(4, 8), QStringLiteral("Não enviada; enviada pela tentativa de 12/03/2026 11:05:00"));
    QCOMPARE(Celula(5, 7), QStringLiteral("2"));
    // By name, by attempts (as numbers), and back by time, newest first.
    Tabela()->horizontalHeader()->setSortIndicator(3, Qt::AscendingOrder);
    QCOMPARE(Celula(0, 3), QStringLiteral("Conceição Araújo"));
    Tabela()->horizontalHeader()->setSortIndicator(7, Qt::DescendingOrder);
    QCOMPARE(Celula(0, 7), QStringLiteral("2"));
    QCOMPARE(Celula(0, 3), QStringLiteral("Íris Lopes"));
    Tabela()->horizontalHeader()->setSortIndicator(0, Qt::DescendingOrder);
    QCOMPARE(Celula(0, 0), QStringLiteral("12/03/2026 11:05:00"));
}

// Exports the week and has the result read by another program, so that separator, encoding,
// quoting and dates are judged from outside. The second record matters most, as its name holds
// both a semicolon and double quotes.
void TstRelatorio::csvLidoPeloLibreOffice()
{
    QTest::mouseClick(m_janela->findChild<QPushButton*>(QStringLiteral("btSemana")), Qt::LeftButton);
    const QString csv = QString::fromStdString(m_pasta->Arquivo("cadastros.csv"));
    // The path has to be set before the click, because the click is what consumes it. The other
    // export and print tests follow the same order.
    TfRelatorioCadastros::ProximoArquivo(csv);
    QTest::mouseClick(m_janela->findChild<QPushButton*>(QStringLiteral("btExportar")), Qt::LeftButton);
    QTRY_VERIFY(QFileInfo::exists(csv));
    QCOMPARE(m_janela->findChild<QLabel*>(QStringLiteral("lbSituacao"))->text(),
             QStringLiteral("Relatório exportado para ") + QDir::toNativeSeparators(csv));
#ifdef _WIN32
    // LibreOffice is a Linux program here: the bytes it reads there are checked instead.
    QFile arquivo(csv);
    QVERIFY(arquivo.open(QIODevice::ReadOnly));
    const QByteArray bytes = arquivo.readAll();
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    // Skips the three bytes of the UTF-8 mark checked above and drops the empty piece after the
    // last line break. What remains is 7 lines: the header and six attempts, so index 2 is the
    // second attempt.
    const QStringList linhasCsv = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(linhasCsv.size(), 7);
    QVERIFY2(linhasCsv[0].startsWith(QStringLiteral("Data e hora;Operador;Matrícula;Nome;")), qPrintable(linhasCsv[0]));
    QVERIFY2(linhasCsv[2].startsWith(QStringLiteral("11/03/2026 09:00:00;")), qPrintable(linhasCsv[2]));
    QVERIFY(linhasCsv[2].contains(QStringLiteral(";\"João; \"\"Jô\"\" Ribeiro\";")));
    QVERIFY(linhasCsv[3].endsWith(QStringLiteral(";Recusada: Funcionário inativo")));
    return;
#endif

    // Read by LibreOffice as a double-click in Brazil reads it (';', UTF-8, Portuguese), saved back as its own CSV:
    // tab-separated, UTF-8, every text quoted.
    const QString saida = QString::fromStdString(m_pasta->Arquivo("saida/"));
    QProcess lo;
    lo.setProcessEnvironment([&] {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        // Points the program at a home inside the temporary folder, so that its profile is created
        // there and the settings of whoever runs the tests neither affect the result nor get
        // changed.
        e.insert(QStringLiteral("HOME"), QString::fromStdString(m_pasta->Arquivo("perfil")));
        return e;
    }());
    lo.start(QStringLiteral("libreoffice"),
             {QStringLiteral("--headless"), QStringLiteral("--infilter=CSV:59,34,76,1,,1046"),
              QStringLiteral("--convert-to"), QStringLiteral("csv:Text - txt - csv (StarCalc):9,34,76,1,,0,true"),
              QStringLiteral("--outdir"), saida, csv});
    // The first start with an empty profile can be slow, hence a limit of three minutes.
    // waitForFinished() also returns false when the program could not be started.
    QVERIFY2(lo.waitForFinished(180000), "LibreOffice não terminou");
    // The conversion keeps the base name, so the result is again cadastros.csv. Writing it to a
    // separate folder keeps it from colliding with the exported file.
    QFile lido(saida + QStringLiteral("cadastros.csv"));
    QVERIFY2(lido.open(QIODevice::ReadOnly), qPrintable(QString::fromUtf8(lo.readAllStandardError())));
    const QStringList linhas = QString::fromUtf8(lido.readAll()).split(QStringLiteral("\n"), Qt::SkipEmptyParts);
    QCOMPARE(linhas.size(), 7);
    const QStringList cabecalho = linhas[0].trimmed().split(QLatin1Char('\t'));
    QCOMPARE(cabecalho.size(), 9);
    QCOMPARE(cabecalho[2], QStringLiteral("\"Matrícula\""));
    QCOMPARE(cabecalho[8], QStringLiteral("\"Situação\""));
    // trimmed() removes a trailing carriage return, but it would also eat trailing tabs. The count
    // of 9 fields holds because the last column, the situation, is filled in.
    const QStringList segunda = linhas[2].trimmed().split(QLatin1Char('\t'));
    QCOMPARE(segunda.size(), 9);
    QCOMPARE(segunda[3], QStringLiteral("\"João; \"\"Jô\"\" Ribeiro\""));
    QCOMPARE(segunda[5], QStringLiteral("\"Pânico\""));
    // Read as the 11th of March, whatever format LibreOffice writes it back in (its own locale here is English).
    QVERIFY2(segunda[0] == QStringLiteral("11/03/2026 09:00:00") || segunda[0] == QStringLiteral("03/11/26 09:00 AM"),
             qPrintable(segunda[0]));
    QCOMPARE(linhas[3].trimmed().split(QLatin1Char('\t'))[8], QStringLiteral("\"Recusada: Funcionário inativo\""));
}

// The week includes both its ends: seven days back from 12/03 begin on 06/03. A single day gives
// one date in the name and a longer period gives both, while grouping by finger adds "por-dedo"
// ahead of them.
void TstRelatorio::arquivoSugerido_data()
{
    QTest::addColumn<QString>("botao");
    QTest::addColumn<bool>("porDedo");
    QTest::addColumn<QString>("nome");

    QTest::newRow("one day") << "btHoje" << false << "cadastros-2026-03-12.csv";
    QTest::newRow("a week") << "btSemana" << false << "cadastros-2026-03-06-a-2026-03-12.csv";
    QTest::newRow("a week, one row per person and finger")
        << "btSemana" << true << "cadastros-por-dedo-2026-03-06-a-2026-03-12.csv";
}

// The export's file is offered in the user's documents folder, named after the report and the period shown; with
// no documents folder, in the home folder.
void TstRelatorio::arquivoSugerido()
{
    QFETCH(QString, botao);
    QFETCH(bool, porDedo);
    QFETCH(QString, nome);

    QTest::mouseClick(m_janela->findChild<QPushButton*>(botao), Qt::LeftButton);
    if (porDedo) {
        m_janela->findChild<QCheckBox*>(QStringLiteral("cbPorDedo"))->click();
    }
    const QFileInfo sugerido(m_janela->ArquivoSugerido(QStringLiteral("csv")));
    QCOMPARE(sugerido.fileName(), nome);
#ifdef __linux__
    // The documents folder as the desktop names it (user-dirs.dirs), and then without one.
    const QByteArray configuracao = qgetenv("XDG_CONFIG_HOME");
    const QString documentos = QString::fromStdString(m_pasta->Arquivo("Documentos"));
    QDir().mkpath(documentos);
    QDir().mkpath(QString::fromStdString(m_pasta->Arquivo("config")));
    m_pasta->Grava("config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"" + documentos.toStdString() + "\"\n");
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(m_pasta->Arquivo("config")));
    const QString naPasta = m_janela->ArquivoSugerido(QStringLiteral("csv"));
    // With the folder deleted, user-dirs.dirs still names it, so the second call has to notice
    // that it is missing and fall back to the home folder.
    QDir(documentos).removeRecursively();
    const QString semPasta = m_janela->ArquivoSugerido(QStringLiteral("csv"));
    qputenv("XDG_CONFIG_HOME", configuracao);
    QCOMPARE(naPasta, documentos + QLatin1Char('/') + nome);
    QCOMPARE(semPasta, QDir::homePath() + QLatin1Char('/') + nome);
#endif
}

// Qt's print dialog (Linux) offers the PDF in the documents folder under the report's name, not print.pdf at home,
// and keeps the system's printer as the choice.
void TstRelatorio::dialogoDeImpressaoNaPastaDeDocumentos()
{
#ifdef _WIN32
    QSKIP("Windows shows its own print dialog");
#endif
    QString arquivo;
    bool viu = false;
    // Queued before the click because the print dialog runs its own event loop and the click does
    // not return until it closes. The lambda runs inside that loop, reads the suggested name and
    // rejects the dialog, which lets the test continue.
    QTimer::singleShot(0, this, [&] {
        QTRY_VERIFY(qobject_cast<QPrintDialog*>(QApplication::activeModalWidget()));
        auto* dialogo = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        // If no field has this name, arquivo stays empty and the comparison after the click fails,
        // so a changed dialog does not pass unnoticed.
        if (auto* nome = dialogo->findChild<QLineEdit*>(QStringLiteral("filename"))) {
            arquivo = nome->text();
        }
        viu = true;
        dialogo->reject();
    });
    QTest::mouseClick(m_janela->findChild<QPushButton*>(QStringLiteral("btImprimir")), Qt::LeftButton);
    QVERIFY(viu);
    QCOMPARE(arquivo, m_janela->ArquivoSugerido(QStringLiteral("pdf")));
    QVERIFY2(arquivo.endsWith(QStringLiteral("/cadastros-2026-03-12.pdf")), qPrintable(arquivo));
    // The dialog was rejected, so nothing was printed and the status line must stay empty.
    QCOMPARE(m_janela->findChild<QLabel*>(QStringLiteral("lbSituacao"))->text(), QString());
}

// A PDF that cannot be written says so, naming the file; nothing claims it went anywhere.
void TstRelatorio::pdfRecusado()
{
    // The folder nao-existe is never created, so opening the file for writing fails whatever the
    // rights of the user running the tests.
    const QString pdf = QString::fromStdString(m_pasta->Arquivo("nao-existe/cadastros.pdf"));
    // Set in advance because the error box comes up while the click is still being handled, when
    // the test has no chance to answer it.
    MessageBox::ProximaResposta(QMessageBox::Ok);
    TfRelatorioCadastros::ProximoArquivo(pdf);
    QTest::mouseClick(m_janela->findChild<QPushButton*>(QStringLiteral("btImprimir")), Qt::LeftButton);
    QCOMPARE(MessageBox::Contagem(), 1);
    QCOMPARE(MessageBox::UltimoTipo(), MessageBox::Tipo::Erro);
    QCOMPARE(MessageBox::UltimoTexto(),
             QStringLiteral("Não foi possível gravar o arquivo %1.").arg(QDir::toNativeSeparators(pdf)));
    QCOMPARE(m_janela->findChild<QLabel*>(QStringLiteral("lbSituacao"))->text(), QString());
}

// Prints the week to a PDF and looks for the heading data, the totals and a refused row in its
// text. The company number comes from the SISTEMA.INI that init() wrote.
void TstRelatorio::pdfEmTexto()
{
    QTest::mouseClick(m_janela->findChild<QPushButton*>(QStringLiteral("btSemana")), Qt::LeftButton);
    const QString pdf = QString::fromStdString(m_pasta->Arquivo("cadastros.pdf"));
    TfRelatorioCadastros::ProximoArquivo(pdf);
    QTest::mouseClick(m_janela->findChild<QPushButton*>(QStringLiteral("btImprimir")), Qt::LeftButton);
    QTRY_VERIFY(QFileInfo::exists(pdf));
    QCOMPARE(m_janela->findChild<QLabel*>(QStringLiteral("lbSituacao"))->text(),
             QStringLiteral("Relatório gravado em ") + QDir::toNativeSeparators(pdf));
#ifdef _WIN32
    // pdftotext is a Linux program here: a PDF of one page is what can be told without it.
    QFile arquivo(pdf);
    QVERIFY(arquivo.open(QIODevice::ReadOnly));
    const QByteArray bytes = arquivo.readAll();
    QVERIFY(bytes.startsWith("%PDF-"));
    // The line break is part of the search: it tells a page object from the "/Type /Pages" node of
    // the page tree, which would otherwise be counted too.
    QCOMPARE(bytes.count("/Type /Page\n"), 1);
    return;
#endif
    QProcess texto;
    // "-" as the output name sends the text to standard output, and -layout keeps the columns and
    // lines where they stand on the page, which the page number check below depends on.
    texto.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    QVERIFY(texto.waitForFinished(60000));
    const QString t = QString::fromUtf8(texto.readAllStandardOutput());
    QVERIFY2(t.contains(QStringLiteral("Relatório de cadastros")), qPrintable(t));
    QVERIFY(t.contains(QStringLiteral("Empresa: 12345678000199")));
    QVERIFY(t.contains(QStringLiteral("Estação: ")));
    QVERIFY(t.contains(QStringLiteral("Período: 06/03/2026 a 12/03/2026")));
    QVERIFY(t.contains(QStringLiteral("Impresso por: Sônia")));
    QVERIFY(t.contains(QStringLiteral("Pessoas: 5")) && t.contains(QStringLiteral("Dedos de pânico: 1")));
    QVERIFY(t.contains(QStringLiteral("Márcia Gonçalves")));
    QVERIFY(t.contains(QStringLiteral("Recusada: Funcionário inativo")));
    // The page number at the foot.
    QVERIFY(QRegularExpression(QStringLiteral("\\n\\s+1\\s*\\n")).match(t).hasMatch());
}

// Exports the week as a spreadsheet and checks cell types as well as values: times must be real
// dates and counts real numbers, while the company number stays text.
void TstRelatorio::planilhaExportada()
{
    QTest::mouseClick(m_janela->findChild<QPushButton*>(QStringLiteral("btSemana")), Qt::LeftButton);
    const QString xlsx = QString::fromStdString(m_pasta->Arquivo("cadastros.xlsx"));
    TfRelatorioCadastros::ProximoArquivo(xlsx);
    QTest::mouseClick(m_janela->findChild<QPushButton*>(QStringLiteral("btExportarPlanilha")), Qt::LeftButton);
    QTRY_VERIFY(QFileInfo::exists(xlsx));
    // No text recorded means that no message box came up during the export.
    QCOMPARE(MessageBox::UltimoTexto(), QString());
#ifdef _WIN32
    // No reader of .xlsx here: a zip that holds the sheet is what can be told without one.
    QFile arquivo(xlsx);
    QVERIFY(arquivo.open(QIODevice::ReadOnly));
    const QByteArray bytes = arquivo.readAll();
    QVERIFY(bytes.startsWith("PK\x03\x04"));
    // A zip archive keeps its entry names uncompressed, so the name can be found in the raw bytes
    // even though the sheet's contents are compressed.
    QVERIFY(bytes.contains("xl/worksheets/sheet1.xml"));
    return;
#else
    QProcess leitor;
    // KRV_PYTHON3 and LE_PLANILHA must be defined as string literals by the build, as
    // QStringLiteral accepts nothing else. The script has to print one tab-separated line per
    // cell.
    leitor.start(QStringLiteral(KRV_PYTHON3), {QStringLiteral(LE_PLANILHA), xlsx});
    QVERIFY(leitor.waitForFinished(60000));
    const QString lido = QString::fromUtf8(leitor.readAllStandardOutput());
    const QStringList esperadas = {
        QStringLiteral("celula\tB2\ts\tGeneral\t-\t12345678000199"),
        QStringLiteral("celula\tB4\ts\tGeneral\t-\t06/03/2026 a 12/03/2026"),
        QStringLiteral("celula\tB5\tn\tGeneral\t-\t5"),
        // The table's order: by time, oldest first.
        QStringLiteral("celula\tA11\td\tdd/mm/yyyy hh:mm:ss\t-\t2026-03-10T08:00:00"),
        QStringLiteral("celula\tD12\ts\tGeneral\t-\tJoão; \"Jô\" Ribeiro"),
        QStringLiteral("celula\tE12\tn\tGeneral\t-\t1"),
        QStringLiteral("celula\tI13\ts\tGeneral\t-\tRecusada: Funcionário inativo"),
    };
    for (const QString& e : esperadas) {
        // The added line break makes the match run to the end of the line. Without it an expected
        // value of 5 would also be found in a cell holding 50.
        QVERIFY2(lido.contains(e + QLatin1Char('\n')), qPrintable(e + QStringLiteral("\n em \n") + lido));
    }
#endif
}

namespace {

// A day of many attempts, each with a name of its own and, now and then, a server message long enough to wrap.
std::string DiarioGrande(int n)
{
    std::string d;
    for (int i = 0; i < n; ++i) {
        diario::Envio e;
        e.referencia = "g" + std::to_string(i);
        e.idPessoa = std::to_string(1000 + i);
        e.dedo = 1 + i % 10;
        char quando[32];
        std::snprintf(quando, sizeof quando, "12/03/2026 %02d:%02d:%02d,000", 8 + i / 3600, i / 60 % 60, i % 60);
        e.carimbo = e.quando = quando;
        e.resumo = "00";
        e.matricula = "M" + std::to_string(i);
        // Starting from 100000 keeps each number at six digits for the sizes used here, so no name
        // is the beginning of another. impressaoEmLances() needs that to count each name exactly
        // once.
        e.nome = "Pessoa" + std::to_string(100000 + i) + (i % 7 == 0 ? " de Souza Albuquerque Cavalcanti" : "");
        e.operador = "ana";
        e.qualidade = 90;
        // Every 13th attempt is refused, and every second one of those gets the long message: i =
        // 13 has 20 characters, i = 26 has 300. Rows of different heights put the page breaks to
        // the test.
        const int retorno = i % 13 == 0 ? 7 : 100;
        d += diario::Formata(e) + "\r\n" +
             diario::Formata(
                 diario::Retorno{e.referencia, retorno, retorno == 7 ? std::string(i % 26 == 0 ? 300 : 20, 'x') : ""}) +
             "\r\n";
    }
    return d;
}

// Notes what the print's progress dialog shows while it runs, and presses its Cancel once it reaches a page.
struct Progresso
{
    // With cancelaNaPagina at 0 it just watches and never presses Cancel. It has to be created
    // before the print starts, or there is nothing to observe the dialog.
    explicit Progresso(QWidget* janela, int cancelaNaPagina = 0)
    {
        QObject::connect(&relogio, &QTimer::timeout, &relogio, [this, janela, cancelaNaPagina] {
            auto* d = janela->findChild<QProgressDialog*>(QStringLiteral("pdImpressao"));
            // The dialog exists only during a print and may exist before it is shown. Such ticks
            // are ignored, so visto means that it was really visible.
            if (!d || !d->isVisible()) {
                return;
            }
            visto = true;
            maximo = d->maximum();
            valores.push_back(d->value());
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("^Imprimindo a página (\\d+)\\.\\.\\.$")).match(d->labelText());
            if (m.hasMatch()) {
                pagina = m.captured(1).toInt();
            }
            // Uses >= because a tick every 10 ms may miss a page: with a target of 3 it may see
            // page 2 and then page 4. cancelou keeps later ticks from pressing the button again.
            if (cancelaNaPagina > 0 && pagina >= cancelaNaPagina && !cancelou) {
                cancelou = true;
                // Searched without a name, as the Cancel button is the one push button a standard
                // progress dialog has.
                QTest::mouseClick(d->findChild<QPushButton*>(), Qt::LeftButton);
            }
        });
        relogio.start(10);
    }

    QTimer relogio;
    bool visto = false;
    bool cancelou = false;
    int maximo = 0;
    int pagina = 0;
    // The value seen at each tick, in order and possibly repeated, kept so that a test can check
    // that progress never goes backwards.
    std::vector<int> valores;
};

} // namespace

// Printed a few pages at a time: the window's loop runs meanwhile, the dialog counts the pages, and every row lands
// on the paper once, the table's title atop every page.
void TstRelatorio::impressaoEmLances()
{
    // The window made by init() has already read the small journal. It is dropped before the file
    // is replaced, and the new window then reads the large one.
    m_janela.reset();
    constexpr int kLinhas = 1500;
    m_pasta->Grava("bkpdig/envios.txt", DiarioGrande(kLinhas));
    m_janela = std::make_unique<TfRelatorioCadastros>(*m_dados, nullptr, QDate(2026, 3, 12));
    m_janela->show();
    QTRY_VERIFY(!m_janela->Lendo());
    QCOMPARE(Tabela()->model()->rowCount(), kLinhas);

    const QString pdf = QString::fromStdString(m_pasta->Arquivo("grande.pdf"));
    TfRelatorioCadastros::ProximoArquivo(pdf);
    Progresso progresso(m_janela.get());
    QTest::mouseClick(m_janela->findChild<QPushButton*>(QStringLiteral("btImprimir")), Qt::LeftButton);
    // Checked without waiting: the click returns once the print is over, even though events were
    // handled in the meantime.
    QVERIFY(QFileInfo::exists(pdf));
    QVERIFY(progresso.visto);
    // The dialog's range is measured in rows and its label in pages. That is why the maximum is
    // 1500 while the page is merely expected to pass 10.
    QCOMPARE(progresso.maximo, kLinhas);
    QVERIFY2(progresso.pagina > 10, qPrintable(QString::number(progresso.pagina)));
    QVERIFY(std::is_sorted(progresso.valores.begin(), progresso.valores.end()));
    QVERIFY(!m_janela->findChild<QProgressDialog*>(QStringLiteral("pdImpressao")));
#ifdef _WIN32
    QFile arquivo(pdf);
    QVERIFY(arquivo.open(QIODevice::ReadOnly));
    QVERIFY(arquivo.readAll().count("/Type /Page\n") >= progresso.pagina);
#else
    QProcess texto;
    texto.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    QVERIFY(texto.waitForFinished(60000));
    const QString t = QString::fromUtf8(texto.readAllStandardOutput());
    QVERIFY(t.contains(QStringLiteral("Relatório de cadastros")));
    // pdftotext ends each page with a form feed, so splitting on it gives one piece per page, and
    // the empty piece after the last one is dropped.
    const QStringList paginas = t.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    QCOMPARE(paginas.size(), progresso.pagina);
    for (int i = 0; i < paginas.size(); ++i) {
        QVERIFY2(paginas[i].contains(QStringLiteral("Data e hora")), qPrintable(paginas[i].left(800)));
        QVERIFY2(QRegularExpression(QStringLiteral("\\n\\s+%1\\s*$").arg(i + 1)).match(paginas[i]).hasMatch(),
                 qPrintable(QString::number(i + 1)));
    }
    for (int i = 0; i < kLinhas; ++i) {
        // A count of 0 would mean a row lost at a page break, and 2 a row repeated on the next
        // page.
        QCOMPARE(t.count(QStringLiteral("Pessoa%1").arg(100000 + i)), 1);
    }
#endif
}

// Cancelled from its dialog: the print stops there, and no PDF is left behind.
void TstRelatorio::impressaoCancelada()
{
    m_janela.reset();
    // 3000 rows make the print long enough for the cancel at page 3 to arrive well before its end.
    m_pasta->Grava("bkpdig/envios.txt", DiarioGrande(3000));
    m_janela = std::make_unique<TfRelatorioCadastros>(*m_dados, nullptr, QDate(2026, 3, 12));
    m_janela->show();
    QTRY_VERIFY(!m_janela->Lendo());

    const QString pdf = QString::fromStdString(m_pasta->Arquivo("cancelado.pdf"));
    Progresso progresso(m_janela.get(), 3);
    QVERIFY(!m_janela->ImprimePdf(pdf));
    QVERIFY(progresso.cancelou);
    // The print may advance a little between the tick that sees page 3 and the moment the cancel
    // takes effect, so the limit leaves some room while still being far from the whole report.
    QVERIFY2(progresso.pagina < 20, qPrintable(QString::number(progresso.pagina)));
    QVERIFY(!QFileInfo::exists(pdf));
    QVERIFY(!m_janela->findChild<QProgressDialog*>(QStringLiteral("pdImpressao")));
    // The window goes on: printed again, whole this time.
    progresso.relogio.stop();
    QVERIFY(m_janela->ImprimePdf(pdf));
    QVERIFY(QFileInfo::exists(pdf));
}

// The pages chosen in the print dialog, numbered as in the whole report.
void TstRelatorio::impressaoDeAlgumasPaginas()
{
    m_janela.reset();
    m_pasta->Grava("bkpdig/envios.txt", DiarioGrande(600));
    m_janela = std::make_unique<TfRelatorioCadastros>(*m_dados, nullptr, QDate(2026, 3, 12));
    m_janela->show();
    QTRY_VERIFY(!m_janela->Lendo());
    const QString pdf = QString::fromStdString(m_pasta->Arquivo("paginas.pdf"));
    // The printer is set up here and handed straight to Imprime(), which takes the place of what a
    // user would choose in the print dialog. The 600 rows have to fill at least seven pages for
    // the ranges below to exist.
    QPrinter impressora(QPrinter::HighResolution);
    impressora.setOutputFormat(QPrinter::PdfFormat);
    impressora.setOutputFileName(pdf);
    impressora.setPageOrientation(QPageLayout::Landscape);
    QPageRanges faixas;
    faixas.addRange(3, 4);
    faixas.addPage(7);
    impressora.setPageRanges(faixas);
    QVERIFY(m_janela->Imprime(impressora));
    QFile arquivo(pdf);
    QVERIFY(arquivo.open(QIODevice::ReadOnly));
    QCOMPARE(arquivo.readAll().count("/Type /Page\n"), 3);
#ifndef _WIN32
    QProcess texto;
    texto.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    QVERIFY(texto.waitForFinished(60000));
    const QStringList paginas =
        QString::fromUtf8(texto.readAllStandardOutput()).split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    QCOMPARE(paginas.size(), 3);
    // The footers must keep the numbers of the full report, 3, 4 and 7, and not restart as 1, 2
    // and 3. The report's title is expected on none of them, as it belongs to the first page.
    const int numeros[] = {3, 4, 7};
    for (int i = 0; i < 3; ++i) {
        QVERIFY2(QRegularExpression(QStringLiteral("\\n\\s+%1\\s*$").arg(numeros[i])).match(paginas[i]).hasMatch(),
                 qPrintable(paginas[i].right(200)));
        QVERIFY(!paginas[i].contains(QStringLiteral("Relatório de cadastros")));
    }
#endif
}

// Opens the report from the main window with Ctrl+R. The main window must be active first, since a
// shortcut is delivered to the active window.
void TstRelatorio::abertoDaPesquisa()
{
    m_janela.reset();
    TfmMain fmMain(*m_dados);
    fmMain.show();
    fmMain.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&fmMain));
    // The shortcut clicks the button a moment later, and the window then runs its own loop: a timer inside that
    // loop sees it and closes it.
    bool aberta = false;
    // Declared after the flag its lambda refers to, so it is destroyed before it. It repeats every
    // 20 ms because the moment the report appears is not known in advance.
    QTimer fecha;
    QObject::connect(&fecha, &QTimer::timeout, &fecha, [&aberta] {
        if (auto* r = qobject_cast<TfRelatorioCadastros*>(QApplication::activeModalWidget())) {
            aberta = true;
            r->findChild<QPushButton*>(QStringLiteral("btFechar"))->click();
        }
    });
    fecha.start(20);
    QTest::keyClick(&fmMain, Qt::Key_R, Qt::ControlModifier);
    QTRY_VERIFY(aberta);
    // Waits until the report has closed, so that fmMain, a local, is not destroyed beneath a
    // window that is still running its loop.
    QTRY_VERIFY(!QApplication::activeModalWidget());
}

// The second column is the beginning of the expected text, not the whole of it: on failure the
// message goes on after the colon.
void TstRelatorio::lidoForaDaJanela_data()
{
    QTest::addColumn<bool>("legivel");
    QTest::addColumn<QString>("depois");

    QTest::newRow("journal read") << true
                                  << QStringLiteral("Pessoas: 2    Dedos: 2    Dedos de pânico: 0    Não enviados: 0");
    QTest::newRow("journal unreadable") << false << QStringLiteral("Não foi possível ler o registro de envios: ");
}

// The window is built and painted before the journal is read; it fills in when the reading ends.
void TstRelatorio::lidoForaDaJanela()
{
    QFETCH(bool, legivel);
    QFETCH(QString, depois);

    m_janela.reset();
    if (!legivel) {
        std::filesystem::remove(m_pasta->Arquivo("bkpdig/envios.txt"));
        // A folder takes the place of the journal file, so the path exists but cannot be read as a
        // file. This fails regardless of the user's permissions.
        std::filesystem::create_directories(m_pasta->Arquivo("bkpdig/envios.txt"));
    }
    m_janela = std::make_unique<TfRelatorioCadastros>(*m_dados, nullptr, QDate(2026, 3, 12));
    auto* totais = m_janela->findChild<QLabel*>(QStringLiteral("lbTotais"));
    auto* exportar = m_janela->findChild<QPushButton*>(QStringLiteral("btExportar"));
    auto* imprimir = m_janela->findChild<QPushButton*>(QStringLiteral("btImprimir"));
    auto* tabela = m_janela->findChild<QTableView*>(QStringLiteral("tvCadastros"));
    // The reading's end reaches the window through its event loop, which has not run yet.
    QVERIFY(m_janela->Lendo());
    QCOMPARE(totais->text(), QStringLiteral("Lendo o registro de envios..."));
    QVERIFY(!exportar->isEnabled() && !imprimir->isEnabled());
    QCOMPARE(tabela->model()->rowCount(), 0);
    m_janela->show();

    QTRY_VERIFY(!m_janela->Lendo());
    QVERIFY2(totais->text().startsWith(depois), qPrintable(totais->text()));
    // After a failed reading both buttons stay disabled and the table stays empty. After a good
    // one the three attempts of 12/03 are shown.
    QCOMPARE(exportar->isEnabled(), legivel);
    QCOMPARE(imprimir->isEnabled(), legivel);
    QCOMPARE(tabela->model()->rowCount(), legivel ? 3 : 0);
}

// The class is declared in a .cpp file, so the code moc generates for it has to be included after
// the class, in this same unit, or the program would not link.
QTEST_MAIN(TstRelatorio)
#include "tst_relatorio.moc"
