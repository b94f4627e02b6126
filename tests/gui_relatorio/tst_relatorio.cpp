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
#include <QPrintDialog>
#include <QProcess>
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
    std::string d;
    int n = 0;
    const auto envio = [&](const char* id, int dedo, bool panico, const char* quando, const char* operador,
                           const char* nome, int retorno, const char* mensagem = "", const char* tambem = "") {
        diario::Envio e;
        e.referencia = "r" + std::to_string(++n);
        e.idPessoa = id;
        e.dedo = dedo;
        e.panico = panico;
        e.carimbo = e.quando = quando;
        e.resumo = "00";
        e.matricula = std::string("M") + id;
        e.nome = texto::Utf8ParaCp1252(nome);
        e.operador = operador;
        e.qualidade = 90;
        e.estacao = "BALCAO";
        if (*tambem) {
            e.tambemIdPessoa = "1";
            e.tambemDedo = 2;
            e.tambemMatricula = tambem;
        }
        d += diario::Formata(e) + "\r\n";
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
    void arquivoSugerido_data();
    void arquivoSugerido();
    void dialogoDeImpressaoNaPastaDeDocumentos();
    void pdfRecusado();
    void lidoForaDaJanela_data();
    void lidoForaDaJanela();
    void abertoDaPesquisa();

private:
    QTableView* Tabela() const { return m_janela->findChild<QTableView*>(QStringLiteral("tvCadastros")); }
    QString Celula(int linha, int coluna) const { return Tabela()->model()->index(linha, coluna).data().toString(); }

    std::unique_ptr<PastaTemporaria> m_pasta;
    std::unique_ptr<TdmDados> m_dados;
    std::unique_ptr<TfRelatorioCadastros> m_janela;
};

void TstRelatorio::init()
{
    MessageBox::Zera();
    m_pasta = std::make_unique<PastaTemporaria>();
    std::filesystem::create_directories(m_pasta->Arquivo("bkpdig"));
    m_pasta->Grava("bkpdig/envios.txt", Diario());
    m_pasta->Grava("SISTEMA.INI", "[EMPRESA]\r\ndocumento=12345678000199\r\n");
    m_dados = std::make_unique<TdmDados>();
    m_dados->DataModuleCreate(m_pasta->Caminho());
    m_dados->UsuarioAutenticado = texto::Utf8ParaCp1252("Sônia");
    m_janela = std::make_unique<TfRelatorioCadastros>(*m_dados, nullptr, QDate(2026, 3, 12));
    m_janela->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_janela.get()));
    QTRY_VERIFY(!m_janela->Lendo());
}

void TstRelatorio::cleanup()
{
    m_janela.reset();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        QVERIFY2(!w->isVisible(), qPrintable(w->objectName()));
    }
}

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
    QTRY_COMPARE(Tabela()->model()->rowCount(), linhas);
    QCOMPARE(m_janela->findChild<QLabel*>(QStringLiteral("lbTotais"))->text(), totais);
    // The two date fields say what the buttons chose, and typing into them changes the period.
    auto* de = m_janela->findChild<QDateEdit*>(QStringLiteral("deDe"));
    auto* ate = m_janela->findChild<QDateEdit*>(QStringLiteral("deAte"));
    QCOMPARE(ate->date(), botao == "btOntem" ? QDate(2026, 3, 11) : QDate(2026, 3, 12));
    de->setDate(QDate(2026, 3, 10));
    ate->setDate(QDate(2026, 3, 10));
    QTRY_COMPARE(Tabela()->model()->rowCount(), 1);
    QCOMPARE(Celula(0, 3), QStringLiteral("Conceição Araújo"));
}

void TstRelatorio::ordena()
{
    QTest::mouseClick(m_janela->findChild<QPushButton*>(QStringLiteral("btSemana")), Qt::LeftButton);
    QTRY_COMPARE(Tabela()->model()->rowCount(), 6);
    QCOMPARE(Celula(0, 0), QStringLiteral("10/03/2026 08:00:00"));
    QCOMPARE(Celula(5, 8), QStringLiteral("Enviada"));
    QCOMPARE(Celula(3, 8), QStringLiteral("Enviada (digital também de M1)"));
    QCOMPARE(Celula(2, 8), QStringLiteral("Recusada: Funcionário inativo"));
    QCOMPARE(Celula(4, 8), QStringLiteral("Pendente"));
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

void TstRelatorio::csvLidoPeloLibreOffice()
{
    QTest::mouseClick(m_janela->findChild<QPushButton*>(QStringLiteral("btSemana")), Qt::LeftButton);
    const QString csv = QString::fromStdString(m_pasta->Arquivo("cadastros.csv"));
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
        e.insert(QStringLiteral("HOME"), QString::fromStdString(m_pasta->Arquivo("perfil")));
        return e;
    }());
    lo.start(QStringLiteral("libreoffice"),
             {QStringLiteral("--headless"), QStringLiteral("--infilter=CSV:59,34,76,1,,1046"),
              QStringLiteral("--convert-to"), QStringLiteral("csv:Text - txt - csv (StarCalc):9,34,76,1,,0,true"),
              QStringLiteral("--outdir"), saida, csv});
    QVERIFY2(lo.waitForFinished(180000), "LibreOffice não terminou");
    QFile lido(saida + QStringLiteral("cadastros.csv"));
    QVERIFY2(lido.open(QIODevice::ReadOnly), qPrintable(QString::fromUtf8(lo.readAllStandardError())));
    const QStringList linhas = QString::fromUtf8(lido.readAll()).split(QStringLiteral("\n"), Qt::SkipEmptyParts);
    QCOMPARE(linhas.size(), 7);
    const QStringList cabecalho = linhas[0].trimmed().split(QLatin1Char('\t'));
    QCOMPARE(cabecalho.size(), 9);
    QCOMPARE(cabecalho[2], QStringLiteral("\"Matrícula\""));
    QCOMPARE(cabecalho[8], QStringLiteral("\"Situação\""));
    const QStringList segunda = linhas[2].trimmed().split(QLatin1Char('\t'));
    QCOMPARE(segunda.size(), 9);
    QCOMPARE(segunda[3], QStringLiteral("\"João; \"\"Jô\"\" Ribeiro\""));
    QCOMPARE(segunda[5], QStringLiteral("\"Pânico\""));
    // Read as the 11th of March, whatever format LibreOffice writes it back in (its own locale here is English).
    QVERIFY2(segunda[0] == QStringLiteral("11/03/2026 09:00:00") || segunda[0] == QStringLiteral("03/11/26 09:00 AM"),
             qPrintable(segunda[0]));
    QCOMPARE(linhas[3].trimmed().split(QLatin1Char('\t'))[8], QStringLiteral("\"Recusada: Funcionário inativo\""));
}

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
    QTimer::singleShot(0, this, [&] {
        QTRY_VERIFY(qobject_cast<QPrintDialog*>(QApplication::activeModalWidget()));
        auto* dialogo = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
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
    QCOMPARE(m_janela->findChild<QLabel*>(QStringLiteral("lbSituacao"))->text(), QString());
}

// A PDF that cannot be written says so, naming the file; nothing claims it went anywhere.
void TstRelatorio::pdfRecusado()
{
    const QString pdf = QString::fromStdString(m_pasta->Arquivo("nao-existe/cadastros.pdf"));
    MessageBox::ProximaResposta(QMessageBox::Ok);
    TfRelatorioCadastros::ProximoArquivo(pdf);
    QTest::mouseClick(m_janela->findChild<QPushButton*>(QStringLiteral("btImprimir")), Qt::LeftButton);
    QCOMPARE(MessageBox::Contagem(), 1);
    QCOMPARE(MessageBox::UltimoTipo(), MessageBox::Tipo::Erro);
    QCOMPARE(MessageBox::UltimoTexto(),
             QStringLiteral("Não foi possível gravar o arquivo %1.").arg(QDir::toNativeSeparators(pdf)));
    QCOMPARE(m_janela->findChild<QLabel*>(QStringLiteral("lbSituacao"))->text(), QString());
}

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
    QCOMPARE(bytes.count("/Type /Page\n"), 1);
    return;
#endif
    QProcess texto;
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
    QTRY_VERIFY(!QApplication::activeModalWidget());
}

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
    QCOMPARE(exportar->isEnabled(), legivel);
    QCOMPARE(imprimir->isEnabled(), legivel);
    QCOMPARE(tabela->model()->rowCount(), legivel ? 3 : 0);
}

QTEST_MAIN(TstRelatorio)
#include "tst_relatorio.moc"
