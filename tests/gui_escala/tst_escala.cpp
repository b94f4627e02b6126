// Every window of the client on the screen that CTest configures for this run (KRV_TELA, at QT_SCALE_FACTOR): it opens
// inside the screen's available area, and no visible control lies outside the control that holds it or shows its
// caption cut. Run once per scale factor: Qt reads the factor when the application starts.
#include <functional>
#include <memory>

#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QtTest>

#include "dados.h"
#include "ForaDoLugar.h"
#include "Main.h"
#include "MessageBox.h"
#include "PastaTemporaria.h"
#include "TelasOffscreen.h"
#include "ufCadastraBio.h"
#include "ufConfig.h"
#include "ufLogin.h"
#include "ufPendencias.h"
#include "ufRelatorioCadastros.h"
#include "ufSelecionaDedo.h"

using Fabrica = std::function<std::unique_ptr<QWidget>(TdmDados&)>;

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
    QVERIFY2(!qEnvironmentVariable("KRV_TELA").isEmpty(), "KRV_TELA (the screen's size, as 1366x768) is set by CTest");
    QCOMPARE(TelaPedidaDiverge(), QString());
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
    QCOMPARE(ForaDaTela(*janela, disponivel), QString());
    const QStringList falhas = Transbordos(*janela);
    QVERIFY2(falhas.isEmpty(), qPrintable(falhas.join(QStringLiteral("; "))));
    janela->close();
}

QTEST_MAIN(TestEscala)
#include "tst_escala.moc"
