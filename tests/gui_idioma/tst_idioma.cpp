// What Qt itself shows, once the application is set up as the client sets it up: Brazilian formats, the report's
// calendar with Portuguese months and weeks from Sunday, the file, print and message boxes in Portuguese; and a
// message box wide enough for its whole title.
#include <memory>

#include <QAbstractButton>
#include <QApplication>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include "Aplicacao.h"
#include "dados.h"
#include "MessageBox.h"
#include "PastaTemporaria.h"
#include "ufRelatorioCadastros.h"

namespace {

// The captions of the visible buttons of a dialog, without their shortcut marks.
QStringList Botoes(const QWidget& dialogo)
{
    QStringList textos;
    for (const QAbstractButton* b : dialogo.findChildren<QAbstractButton*>()) {
        if (b->isVisible() && !b->text().isEmpty()) {
            textos << QString(b->text()).remove(QLatin1Char('&'));
        }
    }
    return textos;
}

// Runs `olha` on the modal dialog that `abre` opens, then closes it with Esc.
template <class Dialogo> void OlhaModal(const std::function<void()>& abre, const std::function<void(Dialogo&)>& olha)
{
    bool visto = false;
    QTimer::singleShot(0, qApp, [&] {
        QTRY_VERIFY(qobject_cast<Dialogo*>(QApplication::activeModalWidget()));
        auto* d = qobject_cast<Dialogo*>(QApplication::activeModalWidget());
        olha(*d);
        visto = true;
        d->reject();
    });
    abre();
    QVERIFY(visto);
}

} // namespace

class TestIdioma : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(CarregaTraducoes(*qApp)); }
    void cleanup()
    {
        MessageBox::Zera();
        QTRY_VERIFY2(QApplication::topLevelWidgets().isEmpty(), "a window was left behind");
    }

    void formatosDoBrasil();
    void calendarioDoRelatorio();
    void dialogoDeArquivo();
    void dialogoDeImpressao();
    void caixaDeConfirmacao();
    void tituloInteiro();
};

void TestIdioma::formatosDoBrasil()
{
    QCOMPARE(QLocale().name(), QStringLiteral("pt_BR"));
    QCOMPARE(QLocale().toString(1234.5, 'f', 1), QStringLiteral("1.234,5"));
    QCOMPARE(QLocale().firstDayOfWeek(), Qt::Sunday);
}

// December in Portuguese, and the week from Sunday, as a calendar hanging on a wall in Brazil.
void TestIdioma::calendarioDoRelatorio()
{
    PastaTemporaria pasta;
    TdmDados dados;
    dados.DataModuleCreate(pasta.Caminho());
    TfRelatorioCadastros relatorio(dados, nullptr, QDate(2026, 12, 31));
    relatorio.show();
    QVERIFY(QTest::qWaitForWindowExposed(&relatorio));
    QCalendarWidget* calendario = relatorio.findChild<QDateEdit*>(QStringLiteral("deDe"))->calendarWidget();
    QVERIFY(calendario);
    QCOMPARE(calendario->firstDayOfWeek(), Qt::Sunday);
    auto* mes = calendario->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"));
    QVERIFY(mes);
    QCOMPARE(mes->text(), QStringLiteral("dezembro"));
    auto* dias = calendario->findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"));
    QVERIFY(dias);
    QStringList cabecalho;
    for (int coluna = 0; coluna < dias->model()->columnCount(); ++coluna) {
        cabecalho << dias->model()->index(0, coluna).data().toString();
    }
    cabecalho.removeAll(QString()); // the corner above the week numbers
    QCOMPARE(cabecalho, (QStringList{QStringLiteral("dom."), QStringLiteral("seg."), QStringLiteral("ter."),
                                     QStringLiteral("qua."), QStringLiteral("qui."), QStringLiteral("sex."),
                                     QStringLiteral("sáb.")}));
    relatorio.close();
}

void TestIdioma::dialogoDeArquivo()
{
    OlhaModal<QFileDialog>(
        [] {
            QFileDialog::getSaveFileName(nullptr, QStringLiteral("Exportar CSV"), QDir::tempPath(),
                                         QStringLiteral("CSV (*.csv)"), nullptr, QFileDialog::DontUseNativeDialog);
        },
        [](QFileDialog& d) {
            const QStringList botoes = Botoes(d);
            QVERIFY2(botoes.contains(QStringLiteral("Salvar")), qPrintable(botoes.join(QLatin1Char('|'))));
            QVERIFY2(botoes.contains(QStringLiteral("Cancelar")), qPrintable(botoes.join(QLatin1Char('|'))));
            QStringList rotulos;
            for (const QLabel* l : d.findChildren<QLabel*>()) {
                rotulos << QString(l->text()).remove(QLatin1Char('&'));
            }
            QVERIFY2(rotulos.contains(QStringLiteral("Nome do arquivo:")), qPrintable(rotulos.join(QLatin1Char('|'))));
            QVERIFY2(rotulos.contains(QStringLiteral("Procurar em:")), qPrintable(rotulos.join(QLatin1Char('|'))));
        });
}

void TestIdioma::dialogoDeImpressao()
{
#ifdef _WIN32
    QSKIP("Windows shows its own print dialog, in the system's language");
#endif
    QPrinter impressora;
    OlhaModal<QPrintDialog>(
        [&impressora] {
            QPrintDialog dialogo(&impressora);
            dialogo.exec();
        },
        [](QPrintDialog& d) {
            const QStringList botoes = Botoes(d);
            QVERIFY2(botoes.contains(QStringLiteral("Imprimir")), qPrintable(botoes.join(QLatin1Char('|'))));
            QVERIFY2(botoes.contains(QStringLiteral("Cancelar")), qPrintable(botoes.join(QLatin1Char('|'))));
        });
}

// The confirmation through the wrapper, a real box: Qt's Yes and No read "Sim" and "Não".
void TestIdioma::caixaDeConfirmacao()
{
    OlhaModal<QMessageBox>(
        [] { MessageBox::Confirmacao(nullptr, QStringLiteral("Reenviar agora?")); },
        [](QMessageBox& caixa) {
            QCOMPARE(QString(caixa.button(QMessageBox::Yes)->text()).remove(QLatin1Char('&')), QStringLiteral("Sim"));
            QCOMPARE(QString(caixa.button(QMessageBox::No)->text()).remove(QLatin1Char('&')), QStringLiteral("Não"));
        });
}

// Under a short text the box is still as wide as its title, the icon and the close button need.
void TestIdioma::tituloInteiro()
{
    int largura = 0;
    int titulo = 0;
    OlhaModal<QMessageBox>([] { MessageBox::Informacao(nullptr, QStringLiteral("Ok!")); },
                           [&](QMessageBox& caixa) {
                               QFont negrito = caixa.font();
                               negrito.setBold(true);
                               titulo = QFontMetrics(negrito).horizontalAdvance(caixa.windowTitle());
                               largura = caixa.width();
                           });
    QVERIFY(titulo > 0);
    QVERIFY2(largura >= titulo + 100, qPrintable(QStringLiteral("%1 wide for a title of %2").arg(largura).arg(titulo)));
}

QTEST_MAIN(TestIdioma)
#include "tst_idioma.moc"
