/*
 * Tests the dialog in which an operator picks one of ten fingers by clicking a circle over a
 * drawing of two hands or by pressing a digit. A list such as "1, 6P" goes in through
 * MostraDedos(), and the helpers turn the ten circles back into a ten-character string that can be
 * compared at a glance. The choice is read from result() and DedoEscolhido(), where 0 means that
 * none was made. Layout is checked once as the program runs and again by escalas(), which has
 * naEscala() run at other scales and screen sizes.
 */
#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QSvgRenderer>
#include <QSvgWidget>
#include <QtTest>

#include "CirculoDedo.h"
#include "ForaDoLugar.h"
#include "PastaTemporaria.h"
#include "TelasOffscreen.h"
#include "ufSelecionaDedo.h"

namespace {

const QColor Prata(192, 192, 192);
const QColor Lima(0, 255, 0);
const QColor Vermelho(255, 0, 0);

// The first circle's name has a capital D and the others do not. Object names are matched with
// case, so a single pattern for all ten would not find finger 1.
QString NomeDoCirculo(int dedo)
{
    return dedo == 1 ? QStringLiteral("spDedo1") : QStringLiteral("spdedo%1").arg(dedo);
}

// Gives null when the circle does not exist. circulosNosDedos() tests for that, while the other
// tests use the pointer directly.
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
        s += c == Vermelho ? u'P' : c == Lima ? u'N' : c == Prata ? u'.' : u'?';
    }
    return s;
}

// One character per finger 1..10 as marked: '.' no mark, else the mark.
QString Marcas(const TfSelecionaDedo& f)
{
    QString s;
    for (int dedo = 1; dedo <= 10; ++dedo) {
        const QString m = Circulo(f, dedo)->marca();
        s += m.isEmpty() ? QStringLiteral(".") : m;
    }
    return s;
}

// Pixels of the circle as painted that are near black: the letter, where there is one.
int PontosEscuros(CirculoDedo& c)
{
    const QImage imagem = c.grab().toImage();
    int pontos = 0;
    for (int y = 0; y < imagem.height(); ++y) {
        for (int x = 0; x < imagem.width(); ++x) {
            pontos += qGray(imagem.pixel(x, y)) < 40 ? 1 : 0;
        }
    }
    return pontos;
}

const QString TeclasDoSeletor = QStringLiteral(
    "Teclado: as teclas 1 a 9 escolhem o dedo de mesmo número, e 0 escolhe o dedo 10. Esc fecha sem escolher.");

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
    void marcas_data();
    void marcas();
    void legenda();
    void tituloDoPanico();
    void naEscala();
    void escalas_data();
    void escalas();
};

// The dialogs are locals of the tests and are gone by now. Waiting also allows for widgets whose
// deletion was left to the event loop.
void TestSelecionaDedo::cleanup()
{
    QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty());
}

void TestSelecionaDedo::circulosNosDedos()
{
    TfSelecionaDedo f;
    QCOMPARE(f.windowTitle(), QStringLiteral("Escolha o dedo"));
    // In finger order from 1, hence the index dedo - 1 below: 1 to 5 are the right hand and 6 to
    // 10 the left, each starting at the thumb.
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
        QCOMPARE(x > maos->width() / 2, dedo <= 5);
        // Thumbs are the reference and are not compared with themselves. Each other finger must
        // lie farther from the middle of the picture than the thumb of its own hand.
        if (dedo != 1 && dedo != 6) {
            const int polegar = Circulo(f, dedo <= 5 ? 1 : 6)->geometry().center().x();
            QVERIFY(std::abs(x - maos->width() / 2) > std::abs(polegar - maos->width() / 2));
        }
    }
}

// These rows fix how the list is read. The last mention of a finger wins, spaces are dropped ("1
// 0" is finger 10), and a lowercase p does not mean panic. Numbers outside 1 to 10 are skipped and
// reading goes on, but an empty item or a number beyond 32 bits ends it: "1,,2" marks just 1, and
// "7, 99999999999, 8" just 7.
void TestSelecionaDedo::mostraDedos_data()
{
    QTest::addColumn<QByteArray>("lista");
    QTest::addColumn<QString>("cores");
    QTest::newRow("vazia") << QByteArray("") << "..........";
    QTest::newRow("1, 6P") << QByteArray("1, 6P") << "N....P....";
    QTest::newRow("2P, 2") << QByteArray("2P, 2") << ".N........";
    QTest::newRow("2, 2P") << QByteArray("2, 2P") << ".P........";
    QTest::newRow("1,,2") << QByteArray("1,,2") << "N.........";
    QTest::newRow(",1") << QByteArray(",1") << "..........";
    QTest::newRow("3p") << QByteArray("3p") << "..N.......";
    QTest::newRow("P") << QByteArray("P") << "..........";
    QTest::newRow("1 0") << QByteArray("1 0") << ".........N";
    QTest::newRow("fora da faixa") << QByteArray("11, 0, 4P") << "...P......";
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

// A second call must replace the first and not add to it. The accessible description has to follow
// the colour, since it is what a screen reader announces.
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

// Covers one circle in each state, because a finger that is already registered can still be
// chosen.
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
    f.MostraDedos("1, 6P");
    // open() shows the dialog and returns at once, so the test can click afterwards; exec() would
    // block here.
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
    // Released 20 pixels beyond the lower right corner of the circle. The press alone must not
    // choose, so the dialog stays open and the choice stays 0.
    QTest::mouseRelease(c, Qt::LeftButton, {}, QPoint(c->width() + 20, c->height() + 20));
    QVERIFY(f.isVisible());
    QCOMPARE(f.DedoEscolhido(), 0);
    f.reject();
}

// The key codes are stored as int and cast back when used. Key 0 stands for finger 10, which has
// no digit of its own.
void TestSelecionaDedo::teclas_data()
{
    QTest::addColumn<int>("tecla");
    QTest::addColumn<int>("dedo");
    QTest::newRow("1") << int(Qt::Key_1) << 1;
    QTest::newRow("5") << int(Qt::Key_5) << 5;
    QTest::newRow("9") << int(Qt::Key_9) << 9;
    QTest::newRow("0 é o 10") << int(Qt::Key_0) << 10;
}

void TestSelecionaDedo::teclas()
{
    QFETCH(int, tecla);
    QFETCH(int, dedo);
    TfSelecionaDedo f;
    f.open();
    // Waits for the window to be active and not merely visible, because keys go to the active
    // window.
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
    QVERIFY2(ForaDoCentro(f) <= 2, "centred on the screen");
    // A key with no meaning here must neither close the dialog nor choose a finger.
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
    // Queued before exec(), which does not return until the dialog closes. The click is therefore
    // made from inside the dialog's own loop.
    QTimer::singleShot(0, &f, [&f] {
        QTRY_VERIFY(f.isVisible());
        QTest::mouseClick(Circulo(f, 4), Qt::RightButton);
    });
    QCOMPARE(f.exec(), int(QDialog::Accepted));
    QCOMPARE(f.DedoEscolhido(), 4);
    // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
    QVERIFY(f.size() == f.minimumSize() && f.size() == f.maximumSize());
}

// The expected strings match those of mostraDedos_data() for the same lists, so letter and colour
// must agree on each finger.
void TestSelecionaDedo::marcas_data()
{
    QTest::addColumn<QByteArray>("lista");
    QTest::addColumn<QString>("marcas");
    QTest::newRow("vazia") << QByteArray("") << "..........";
    QTest::newRow("1, 6P") << QByteArray("1, 6P") << "N....P....";
    QTest::newRow("2, 2P") << QByteArray("2, 2P") << ".P........";
    QTest::newRow("3p") << QByteArray("3p") << "..N.......";
}

// Normal and panic fingers differ by a letter as well as by colour, drawn dark enough to read on both.
void TestSelecionaDedo::marcas()
{
    QFETCH(QByteArray, lista);
    QFETCH(QString, marcas);
    TfSelecionaDedo f;
    f.MostraDedos("1, 2, 3, 4, 5, 6P, 7P, 8P, 9P, 10P"); // every finger marked first: all must be repainted
    f.MostraDedos(lista.toStdString());
    QCOMPARE(Marcas(f), marcas);
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    for (int dedo = 1; dedo <= 10; ++dedo) {
        CirculoDedo* c = Circulo(f, dedo);
        const bool marcado = marcas[dedo - 1] != u'.';
        // Checked in both directions: a marked circle must show dark pixels, and an unmarked one
        // none, which would reveal a letter left over from the first list.
        QVERIFY2((PontosEscuros(*c) > 0) == marcado, qPrintable(NomeDoCirculo(dedo)));
        if (marcado) {
            QVERIFY(Contraste(Qt::black, c->cor()) >= 4.5);
        }
    }
}

// The legend names the three states with the fingers' colours and letters, and says what the keys do.
void TestSelecionaDedo::legenda()
{
    TfSelecionaDedo f;
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    const std::pair<const char*, QString> amostras[] = {
        {"spLegenda1", QString()}, {"spLegenda2", QStringLiteral("N")}, {"spLegenda3", QStringLiteral("P")}};
    // Runs parallel to amostras: index 0 is the unregistered state, 1 the normal one and 2 panic.
    // An entry added to one needs its match in the other and a new loop limit.
    const QColor cores[] = {Prata, Lima, Vermelho};
    for (std::size_t i = 0; i < 3; ++i) {
        auto* c = f.findChild<CirculoDedo*>(QLatin1String(amostras[i].first));
        QVERIFY(c);
        QCOMPARE(c->marca(), amostras[i].second);
        QCOMPARE(c->cor(), cores[i]);
    }
    QCOMPARE(f.findChild<QLabel*>(QStringLiteral("lbLegenda3"))->text(), QStringLiteral("Cadastrada com Pânico"));
    auto* teclas = f.findChild<QLabel*>(QStringLiteral("lbTeclas"));
    QVERIFY(teclas && teclas->isVisible());
    QCOMPARE(teclas->text(), TeclasDoSeletor);
    QCOMPARE(ForaDoLugar(f), QStringList{});
}

// A panic enrolment says so in the title and the heading, in a red that reads on white; the next normal one does not.
void TestSelecionaDedo::tituloDoPanico()
{
    TfSelecionaDedo f;
    auto* cabecalho = f.findChild<QLabel*>(QStringLiteral("Label1"));
    // Taken before the first DefinePanico(), so that the end of the test can require exactly this
    // colour back.
    const QColor normal = cabecalho->palette().color(QPalette::WindowText);
    f.DefinePanico(true);
    QCOMPARE(f.windowTitle(), QStringLiteral("Escolha o dedo — cadastro de PÂNICO"));
    QCOMPARE(cabecalho->text(), f.windowTitle());
    QVERIFY(Contraste(cabecalho->palette().color(QPalette::WindowText), Qt::white) >= 4.5);
    QVERIFY(cabecalho->palette().color(QPalette::WindowText) != normal);
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QCOMPARE(ForaDoLugar(f), QStringList{});
    f.hide();
    f.DefinePanico(false);
    QCOMPARE(f.windowTitle(), QStringLiteral("Escolha o dedo"));
    QCOMPARE(cabecalho->text(), QStringLiteral("Escolha o dedo"));
    QCOMPARE(cabecalho->palette().color(QPalette::WindowText), normal);
}

// Run as it stands, and by escalas() at each scale and screen: the chooser, normal and panic, whole on the screen,
// its circles still on the hands and the legend uncut.
void TestSelecionaDedo::naEscala()
{
    // Comes first: if the screen is not the one that was asked for, the layout checks below would
    // be judging the wrong conditions.
    QCOMPARE(TelaPedidaDiverge(), QString());
    TfSelecionaDedo f;
    f.MostraDedos("1, 6P");
    // The same dialog serves both rounds, which also shows that it can be opened again after a
    // choice has closed it.
    for (const bool panico : {false, true}) {
        f.DefinePanico(panico);
        f.open();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        const QStringList erros = ForaDoLugar(f);
        QVERIFY2(erros.isEmpty(), qPrintable(erros.join(QStringLiteral(", "))));
        const auto* maos = f.findChild<QWidget*>(QStringLiteral("imgMaos"));
        for (int dedo = 1; dedo <= 10; ++dedo) {
            const QRect r = Circulo(f, dedo)->geometry();
            QVERIFY(maos->geometry().contains(r));
            QCOMPARE(r.center().x() > maos->width() / 2, dedo <= 5);
        }
        // Choosing finger 7 closes the dialog, which the next round needs before changing the
        // title and opening it again.
        QTest::keyClick(&f, Qt::Key_7);
        QTRY_VERIFY(!f.isVisible());
        QCOMPARE(f.DedoEscolhido(), 7);
    }
}

void TestSelecionaDedo::escalas_data()
{
    LinhasPorEscala();
}

void TestSelecionaDedo::escalas()
{
    QFETCH(QByteArray, escala);
    QFETCH(QSize, tela);
    PastaTemporaria pasta;
    const auto [passou, saida] =
        RodaNaEscala(QString::fromStdString(pasta.Caminho()), escala, tela, QStringLiteral("naEscala"));
    QVERIFY2(passou, saida.constData());
}

QTEST_MAIN(TestSelecionaDedo)
#include "test_selecionadedo.moc"
