/*
 * Drives the finger chooser dialog with simulated mouse and key input and reads back what its ten
 * circles show. Circulo finds a circle by object name and Cores turns the ten painted colours into
 * one string, so a whole hand state can be compared at once with the list given to MostraDedos.
 * The interaction tests show the dialog with open() or exec(), wait for the window, send the
 * input, and then read result() and DedoEscolhido(). Each test builds its own dialog, so no choice
 * carries over.
 */
#include <QApplication>
#include <QScreen>
#include <QSvgRenderer>
#include <QSvgWidget>
#include <QtTest>

#include "CirculoDedo.h"
#include "ufSelecionaDedo.h"

namespace {

const QColor Prata(192, 192, 192);
const QColor Lima(0, 255, 0);
const QColor Vermelho(255, 0, 0);

// Finger 1 is spelt with a capital D, "spDedo1", while the others follow "spdedo2" to "spdedo10".
// findChild compares names case-sensitively, so a single pattern would miss one of them.
QString NomeDoCirculo(int dedo)
{
    return dedo == 1 ? QStringLiteral("spDedo1") : QStringLiteral("spdedo%1").arg(dedo);
}

CirculoDedo* Circulo(const TfSelecionaDedo& f, int dedo)
{
    return f.findChild<CirculoDedo*>(NomeDoCirculo(dedo));
}

// One character per finger 1..10 as painted: '.' silver, 'N' lime, 'P' red, '?' anything else.
QString Cores(const TfSelecionaDedo& f)
{
    QString s;
    for (int dedo = 1; dedo <= 10; ++dedo) {
        const QColor c = Circulo(f, dedo)->cor();
        // A colour outside the three gives '?', so a wrong shade fails at that finger's position
        // instead of passing for silver.
        s += c == Vermelho ? u'P' : c == Lima ? u'N' : c == Prata ? u'.' : u'?';
    }
    return s;
}

} // namespace

class TestSelecionaDedo : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void circulosNosDedos();
    void mostraDedos_data();
    void mostraDedos();
    void repintaParaOutraPessoa();
    void qualquerBotaoEscolheODedo_data();
    void qualquerBotaoEscolheODedo();
    void soltarForaNaoEscolhe();
    void teclas_data();
    void teclas();
    void escFechaSemEscolher();
    void execModal();
};

void TestSelecionaDedo::cleanup()
{
    // Runs after each test function and each data row. It keeps the event loop turning until no
    // top-level widget is left, so a dialog that stays behind fails here and not in the next test.
    QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty());
}

void TestSelecionaDedo::circulosNosDedos()
{
    TfSelecionaDedo f;
    QCOMPARE(f.windowTitle(), QStringLiteral("Escolha o dedo"));
    const QStringList nomes = {"Polegar direito", "Indicador direito", "Médio direito",      "Anelar direito",
                               "Mínimo direito",  "Polegar esquerdo",  "Indicador esquerdo", "Médio esquerdo",
                               "Anelar esquerdo", "Mínimo esquerdo"};
    const auto* maos = f.findChild<QSvgWidget*>(QStringLiteral("imgMaos"));
    QVERIFY(maos != nullptr);
    QVERIFY(maos->renderer()->isValid());
    for (int dedo = 1; dedo <= 10; ++dedo) {
        const CirculoDedo* c = Circulo(f, dedo);
        QVERIFY2(c != nullptr, qPrintable(NomeDoCirculo(dedo)));
        QCOMPARE(c->tag(), dedo);
        QCOMPARE(c->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(c->accessibleName(), nomes[dedo - 1]);
        // Right hand on the right of the picture, thumbs towards the middle.
        const int x = c->geometry().center().x();
        // Comparing two booleans checks both directions: fingers 1 to 5 must lie past half the
        // width, and 6 to 10 must not.
        QCOMPARE(x > maos->width() / 2, dedo <= 5);
        // The thumbs are the reference for their own hand, 1 for fingers 2 to 5 and 6 for 7 to 10.
        // Counting upwards means the thumb has passed its null check before it is used here.
        if (dedo != 1 && dedo != 6) {
            const int polegar = Circulo(f, dedo <= 5 ? 1 : 6)->geometry().center().x();
            QVERIFY(std::abs(x - maos->width() / 2) > std::abs(polegar - maos->width() / 2));
        }
    }
}

void TestSelecionaDedo::mostraDedos_data()
{
    QTest::addColumn<QByteArray>("lista");
    QTest::addColumn<QString>("cores");
    QTest::newRow("vazia") << QByteArray("") << "..........";
    QTest::newRow("1, 6P") << QByteArray("1, 6P") << "N....P....";
    // The last entry for a finger wins: "2P, 2" ends lime and "2, 2P" ends red.
    QTest::newRow("2P, 2") << QByteArray("2P, 2") << ".N........";
    QTest::newRow("2, 2P") << QByteArray("2, 2P") << ".P........";
    // An empty entry ends the reading: "1,,2" never reaches 2, and ",1" paints nothing.
    QTest::newRow("1,,2") << QByteArray("1,,2") << "N.........";
    QTest::newRow(",1") << QByteArray(",1") << "..........";
    // Only a capital P gives red; with a small p the finger still counts, in lime.
    QTest::newRow("3p") << QByteArray("3p") << "..N.......";
    QTest::newRow("P") << QByteArray("P") << "..........";
    // The space inside the entry is dropped, so "1 0" is read as finger 10.
    QTest::newRow("1 0") << QByteArray("1 0") << ".........N";
    // Numbers outside 1 to 10 are skipped and reading goes on, so 4P is still painted.
    QTest::newRow("fora da faixa") << QByteArray("11, 0, 4P") << "...P......";
    // A number too large for 32 bits ends the reading, unlike 11 or 0 above: 7 is lit and 8 is
    // not.
    QTest::newRow("alem de 32 bits") << QByteArray("7, 99999999999, 8") << "......N...";
}

void TestSelecionaDedo::mostraDedos()
{
    QFETCH(QByteArray, lista);
    QFETCH(QString, cores);
    TfSelecionaDedo f;
    f.MostraDedos(lista.toStdString());
    QCOMPARE(Cores(f), cores);
}

// MostraDedos replaces the earlier state and does not add to it: the empty list clears fingers 1
// and 2, and "9" then lights that one alone. The accessible description has to change along with
// the colour.
void TestSelecionaDedo::repintaParaOutraPessoa()
{
    TfSelecionaDedo f;
    f.MostraDedos("1, 2P");
    QCOMPARE(Cores(f), QStringLiteral("NP........"));
    QCOMPARE(Circulo(f, 2)->accessibleDescription(), QStringLiteral("Cadastrada com Pânico"));
    QCOMPARE(Circulo(f, 1)->accessibleDescription(), QStringLiteral("Cadastrada normal"));
    f.MostraDedos("");
    QCOMPARE(Cores(f), QStringLiteral(".........."));
    QCOMPARE(Circulo(f, 2)->accessibleDescription(), QStringLiteral("Não cadastrada"));
    f.MostraDedos("9");
    QCOMPARE(Cores(f), QStringLiteral("........N."));
}

void TestSelecionaDedo::qualquerBotaoEscolheODedo_data()
{
    QTest::addColumn<int>("dedo");
    QTest::addColumn<Qt::MouseButton>("botao");
    QTest::newRow("direito sobre o vermelho") << 6 << Qt::RightButton;
    QTest::newRow("esquerdo sobre o verde") << 1 << Qt::LeftButton;
    QTest::newRow("meio sobre o prateado") << 10 << Qt::MiddleButton;
}

void TestSelecionaDedo::qualquerBotaoEscolheODedo()
{
    QFETCH(int, dedo);
    QFETCH(Qt::MouseButton, botao);
    TfSelecionaDedo f;
    // Makes finger 6 red, finger 1 lime and leaves 10 silver, so the three rows try each colour
    // with a different button.
    f.MostraDedos("1, 6P");
    f.open();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QTest::mouseClick(Circulo(f, dedo), botao);
    QTRY_VERIFY(!f.isVisible());
    QCOMPARE(f.result(), int(QDialog::Accepted));
    QCOMPARE(f.DedoEscolhido(), dedo);
}

void TestSelecionaDedo::soltarForaNaoEscolhe()
{
    TfSelecionaDedo f;
    f.open();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    CirculoDedo* c = Circulo(f, 3);
    QTest::mousePress(c, Qt::LeftButton);
    // The position is relative to the circle, 20 pixels past its lower right corner. Neither the
    // press alone nor a release out there may choose the finger.
    QTest::mouseRelease(c, Qt::LeftButton, {}, QPoint(c->width() + 20, c->height() + 20));
    QVERIFY(f.isVisible());
    QCOMPARE(f.DedoEscolhido(), 0);
    f.reject();
}

void TestSelecionaDedo::teclas_data()
{
    QTest::addColumn<int>("tecla");
    QTest::addColumn<int>("dedo");
    QTest::newRow("1") << int(Qt::Key_1) << 1;
    QTest::newRow("5") << int(Qt::Key_5) << 5;
    QTest::newRow("9") << int(Qt::Key_9) << 9;
    // Two digits cannot be typed with one key, so 0 takes the place of 10.
    QTest::newRow("0 é o 10") << int(Qt::Key_0) << 10;
}

void TestSelecionaDedo::teclas()
{
    QFETCH(int, tecla);
    QFETCH(int, dedo);
    TfSelecionaDedo f;
    f.open();
    // Keyboard input belongs to the active window, so the key tests wait for activation where the
    // mouse tests only need exposure.
    QVERIFY(QTest::qWaitForWindowActive(&f));
    QTest::keyClick(&f, static_cast<Qt::Key>(tecla));
    QTRY_VERIFY(!f.isVisible());
    QCOMPARE(f.result(), int(QDialog::Accepted));
    QCOMPARE(f.DedoEscolhido(), dedo);
}

void TestSelecionaDedo::escFechaSemEscolher()
{
    TfSelecionaDedo f;
    f.open();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    const QPoint meio = f.screen()->availableGeometry().center();
    // Two pixels in total are allowed, for instance one in x and one in y, because halving odd
    // sizes rounds.
    QVERIFY2((f.frameGeometry().center() - meio).manhattanLength() <= 2, "centred on the screen");
    QTest::keyClick(&f, Qt::Key_A);
    QVERIFY(f.isVisible());
    QTest::keyClick(&f, Qt::Key_Escape);
    QTRY_VERIFY(!f.isVisible());
    QCOMPARE(f.result(), int(QDialog::Rejected));
    QCOMPARE(f.DedoEscolhido(), 0);
}

void TestSelecionaDedo::execModal()
{
    // The enrolment dialog shows the chooser with exec(); a release on a circle must end that loop with OK.
    TfSelecionaDedo f;
    f.MostraDedos("4P");
    // exec() blocks, so the click is queued first and runs once the dialog's own event loop is
    // turning.
    QTimer::singleShot(0, &f, [&f] {
        QTRY_VERIFY(f.isVisible());
        QTest::mouseClick(Circulo(f, 4), Qt::RightButton);
    });
    QCOMPARE(f.exec(), int(QDialog::Accepted));
    QCOMPARE(f.DedoEscolhido(), 4);
    // Equal minimum, maximum and current sizes mean the dialog cannot be resized.
    QVERIFY(f.size() == f.minimumSize() && f.size() == f.maximumSize());
}

QTEST_MAIN(TestSelecionaDedo)
#include "test_selecionadedo.moc"
