// Every window of the client on the screen that CTest configures for this run (KRV_TELA, at QT_SCALE_FACTOR): it opens
// inside the screen's available area, and no visible control lies outside the control that holds it or shows its
// caption cut. Run once per scale factor: Qt reads the factor when the application starts.
#include <algorithm>
#include <functional>
#include <memory>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QtTest>

#include "dados.h"
#include "Main.h"
#include "MessageBox.h"
#include "PastaTemporaria.h"
#include "ufCadastraBio.h"
#include "ufConfig.h"
#include "ufLogin.h"
#include "ufPendencias.h"
#include "ufRelatorioCadastros.h"
#include "ufSelecionaDedo.h"

namespace {

using Fabrica = std::function<std::unique_ptr<QWidget>(TdmDados&)>;

// The width a button needs to show its caption whole. A push button's size hint also holds the style's least width
// for a button, which a narrower button with a short caption may well leave.
int LarguraDaLegenda(const QAbstractButton& botao)
{
    if (!qobject_cast<const QPushButton*>(&botao)) {
        return botao.minimumSizeHint().width();
    }
    const QStyle& estilo = *botao.style();
    QString texto = botao.text();
    texto.remove(QLatin1Char('&'));
    const int icone = botao.icon().isNull() ? 0 : botao.iconSize().width() + 4;
    return botao.fontMetrics().horizontalAdvance(texto) + icone +
           estilo.pixelMetric(QStyle::PM_ButtonMargin, nullptr, &botao) +
           2 * estilo.pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &botao);
}

// Where a visible control leaves its parent, or its caption or text does not fit; empty when nowhere. Contents scrolled
// inside a scroll area's viewport may lie beyond it by design.
QStringList Transbordos(const QWidget& pai)
{
    QStringList falhas;
    const auto* area = qobject_cast<const QAbstractScrollArea*>(pai.parentWidget());
    const bool rolavel = area && area->viewport() == &pai;
    for (QObject* objeto : pai.children()) {
        auto* filho = qobject_cast<QWidget*>(objeto);
        if (!filho || filho->isWindow() || !filho->isVisible()) {
            continue;
        }
        const QString nome =
            filho->objectName().isEmpty() ? QString::fromLatin1(filho->metaObject()->className()) : filho->objectName();
        if (!rolavel && !pai.rect().contains(filho->geometry())) {
            falhas << QStringLiteral("%1 %2 outside %3 %4")
                          .arg(nome, QDebug::toString(filho->geometry()), pai.objectName(),
                               QDebug::toString(pai.rect()));
        }
        if (const auto* botao = qobject_cast<const QAbstractButton*>(filho); botao && !botao->text().isEmpty()) {
            const int precisa = LarguraDaLegenda(*botao);
            if (botao->width() < precisa) {
                falhas << QStringLiteral("%1 \"%2\" cut: %3 wide, needs %4")
                              .arg(nome, botao->text())
                              .arg(botao->width())
                              .arg(precisa);
            }
        }
        if (const auto* rotulo = qobject_cast<const QLabel*>(filho); rotulo && !rotulo->wordWrap() &&
                                                                     rotulo->textFormat() != Qt::RichText &&
                                                                     !Qt::mightBeRichText(rotulo->text())) {
            // A label that neither wraps nor was elided cuts its text. One that paints its text elided keeps the
            // whole of it in its tooltip.
            int precisa = 0;
            for (const QString& linha : rotulo->text().split(QLatin1Char('\n'))) {
                precisa = std::max(precisa, rotulo->fontMetrics().horizontalAdvance(linha));
            }
            precisa += 2 * rotulo->margin() + std::max(rotulo->indent(), 0);
            if (rotulo->contentsRect().width() < precisa && rotulo->toolTip() != rotulo->text()) {
                falhas << QStringLiteral("%1 \"%2\" cut: %3 wide, needs %4")
                              .arg(nome, rotulo->text())
                              .arg(rotulo->contentsRect().width())
                              .arg(precisa);
            }
        }
        falhas << Transbordos(*filho);
    }
    return falhas;
}

} // namespace

Q_DECLARE_METATYPE(Fabrica)

class TestEscala : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void cabeNaTela_data();
    void cabeNaTela();

private:
    std::unique_ptr<PastaTemporaria> m_pasta;
    std::unique_ptr<TdmDados> m_dados;
};

// The run is on the screen it was meant for: a configuration file that the platform ignored would test the default
// screen instead, and pass for nothing.
void TestEscala::initTestCase()
{
    const QString tela = qEnvironmentVariable("KRV_TELA");
    QVERIFY2(!tela.isEmpty(), "KRV_TELA (the screen's size, as 1366x768) is set by CTest");
    const QStringList lados = tela.split(QLatin1Char('x'));
    QCOMPARE(lados.size(), 2);
    const QSize esperado(lados[0].toInt(), lados[1].toInt());
    QScreen* screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    const QSize fisico = (QSizeF(screen->geometry().size()) * screen->devicePixelRatio()).toSize();
    QVERIFY2(qAbs(fisico.width() - esperado.width()) <= 2 && qAbs(fisico.height() - esperado.height()) <= 2,
             qPrintable(QStringLiteral("screen of %1 device pixels, expected %2")
                            .arg(QDebug::toString(fisico), QDebug::toString(esperado))));
    const double fator = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble();
    QVERIFY2(qFuzzyCompare(screen->devicePixelRatio(), fator), "QT_SCALE_FACTOR not in effect");
}

void TestEscala::init()
{
    MessageBox::Zera();
    // A box that a window raises on the way (no scanner, no server) is answered without a modal loop.
    MessageBox::RespostaAutomatica(QMessageBox::Ok);
    m_pasta = std::make_unique<PastaTemporaria>();
    m_pasta->Grava("SISTEMA.INI", "[WEBSKRV]\r\nurl=http://127.0.0.1:9/\r\n");
    m_dados = std::make_unique<TdmDados>();
    m_dados->DataModuleCreate(m_pasta->Caminho());
}

void TestEscala::cleanup()
{
    MessageBox::Zera();
    QTRY_VERIFY2(QApplication::topLevelWidgets().isEmpty(), "a window was left behind");
    m_dados.reset();
    m_pasta.reset();
}

void TestEscala::cabeNaTela_data()
{
    QTest::addColumn<Fabrica>("abre");
    QTest::addColumn<bool>("maximizada");

    const Fabrica login = [](TdmDados& d) { return std::make_unique<TfLogin>(d); };
    const Fabrica config = [](TdmDados& d) { return std::make_unique<TfConfig>(d); };
    const Fabrica pesquisa = [](TdmDados& d) { return std::make_unique<TfmMain>(d); };
    const Fabrica seletor = [](TdmDados&) {
        auto s = std::make_unique<TfSelecionaDedo>();
        s->MostraDedos("1, 6P");
        return s;
    };
    const Fabrica cadastro = [](TdmDados& d) {
        auto c = std::make_unique<TfCadastraBio>(d);
        c->MostraPessoa(QStringLiteral("MARIA APARECIDA DOS SANTOS FERREIRA DE OLIVEIRA ALBUQUERQUE"),
                        QStringLiteral("0045120"), QStringLiteral("Auxiliar administrativa de recursos humanos"));
        c->DefineIdPessoa("4512");
        c->DefineListaDedos("1, 6P");
        return c;
    };
    const Fabrica relatorio = [](TdmDados& d) {
        auto r = std::make_unique<TfRelatorioCadastros>(d);
        // Laid out with its rows and totals, as the operator first sees it.
        return QTest::qWaitFor([&r] { return !r->Lendo(); }, 10000) ? std::move(r) : nullptr;
    };
    const Fabrica pendencias = [](TdmDados& d) { return std::make_unique<TfPendencias>(d); };

    QTest::newRow("sign-in") << login << false;
    QTest::newRow("settings") << config << false;
    QTest::newRow("search") << pesquisa << false;
    QTest::newRow("search, maximised") << pesquisa << true;
    QTest::newRow("finger chooser") << seletor << false;
    QTest::newRow("enrolment, long name") << cadastro << false;
    QTest::newRow("report") << relatorio << false;
    QTest::newRow("report, maximised") << relatorio << true;
    QTest::newRow("pending sends") << pendencias << false;
    QTest::newRow("pending sends, maximised") << pendencias << true;
}

void TestEscala::cabeNaTela()
{
    QFETCH(Fabrica, abre);
    QFETCH(bool, maximizada);

    const std::unique_ptr<QWidget> janela = abre(*m_dados);
    QVERIFY(janela);
    if (maximizada) {
        janela->showMaximized();
    } else {
        janela->show();
    }
    QVERIFY(QTest::qWaitForWindowExposed(janela.get()));
    QApplication::processEvents();

    QRect disponivel = janela->screen()->availableGeometry();
    const qreal fator = janela->devicePixelRatio();
    if (!qFuzzyCompare(fator, qreal(qRound(fator)))) {
        // At 125% a screen of 1366 device pixels is 1092.8 pixels wide: rounding may cost one.
        disponivel.adjust(-1, -1, 1, 1);
    }
    QVERIFY2(disponivel.contains(janela->frameGeometry()),
             qPrintable(QStringLiteral("window %1 (frame %2) outside the available %3")
                            .arg(janela->objectName(), QDebug::toString(janela->frameGeometry()),
                                 QDebug::toString(disponivel))));
    const QStringList falhas = Transbordos(*janela);
    QVERIFY2(falhas.isEmpty(), qPrintable(falhas.join(QStringLiteral("; "))));
    janela->close();
}

QTEST_MAIN(TestEscala)
#include "tst_escala.moc"
