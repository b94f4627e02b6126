// The enrolment dialog, unchanged, with the scanner's libraries of either width: the 32-bit stand-ins through
// leitor32.exe and the 64-bit ones in this process; a crash and a hang inside a capture, reported by the dialog, and
// the next dialog served by a new host. Windows only (under Wine).
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include "Biometria.h"
#include "Cadastro.h"
#include "dados.h"
#include "DialogoDeCadastro.h"
#include "MessageBox.h"
#include "PastaTemporaria.h"
#include "ufCadastraBio.h"

namespace {

const std::string Pasta64 = KRV_PASTA_SIMULADOR;
const std::string Pasta32 = Pasta64 + "x86/";
const QString Sucesso = QStringLiteral("Digital enviada com sucesso!");

} // namespace

class TstLeitor32 : public TesteDoCadastro
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void cadastroCompleto_data();
    void cadastroCompleto();
    void falhaNaCaptura_data();
    void falhaNaCaptura();
    void bibliotecaRecusada();
};

void TstLeitor32::init()
{
    Prepara("qualidade = 91, 95\n");
}

void TstLeitor32::cleanup()
{
    Encerra();
}

void TstLeitor32::cadastroCompleto_data()
{
    QTest::addColumn<QString>("pasta");
    QTest::addColumn<bool>("hospedeiro");
    QTest::newRow("32bits") << QString::fromStdString(Pasta32) << true;
    QTest::newRow("64bits") << QString::fromStdString(Pasta64) << false;
}

void TstLeitor32::cadastroCompleto()
{
    QFETCH(QString, pasta);
    QFETCH(bool, hospedeiro);
    biometria::Biometria::Global().DefinePasta(pasta.toStdString());

    Abre();
    QTRY_VERIFY(Prontos());
    QCOMPARE(biometria::Biometria::Global().LeitorNoHospedeiro(), hospedeiro);
    QCOMPARE(biometria::Biometria::Global().ComparadorNoHospedeiro(), hospedeiro);
    Inicia("Button1", 3);
    // The first read: its quality on the gauge and its image from dig.bmp.
    QCOMPARE(Prompt(), QStringLiteral("Remova a digital do sensor"));
    QCOMPARE(Filho<QLabel>("Label5")->text(), QStringLiteral("Qualidade: 91%"));
    QCOMPARE(Filho<QProgressBar>("Gauge1")->value(), 91);
    QVERIFY(!Filho<QLabel>("pbImageFrame")->pixmap().isNull());
    QTRY_VERIFY(MessageBox::Textos().contains(Sucesso));
    QTRY_VERIFY(!m_dlg->Enviando());
    QCOMPARE(Filho<QLabel>("Label5")->text(), QStringLiteral("Qualidade: 95%"));

    // The second read had the higher quality: its template was sent.
    const std::string payload = MontaPayloadRDig(TemplateHex(m_dlg->Template2().data()), 3, "42", false);
    QCOMPARE(Payloads(), std::vector<std::string>{payload});
    QCOMPARE(m_dlg->ListaDedos(), std::string("3"));
    QCOMPARE(Chamadas(), ChamadasDeUmCadastro());
}

void TstLeitor32::falhaNaCaptura_data()
{
    QTest::addColumn<QByteArray>("cenario");
    QTest::addColumn<QString>("falha");
    QTest::addColumn<int>("minimoMs");
    QTest::newRow("quebra") << QByteArray("quebra.UFS_CaptureSingleImage = 1\n")
                            << QStringLiteral("terminou (código 0xC0000005) em UFS_CaptureSingleImage") << 0;
    QTest::newRow("trava") << QByteArray("trava.UFS_CaptureSingleImage = 1\n")
                           << QStringLiteral("não respondeu em 2 s e foi encerrado em UFS_CaptureSingleImage") << 2000;
}

void TstLeitor32::falhaNaCaptura()
{
    QFETCH(QByteArray, cenario);
    QFETCH(QString, falha);
    QFETCH(int, minimoMs);
    biometria::Biometria& bio = biometria::Biometria::Global();
    bio.DefinePasta(Pasta32);
    bio.DefineLimites({std::chrono::milliseconds(1000), std::chrono::milliseconds(1000)});
    Cenario(cenario.toStdString());

    Abre();
    QTRY_VERIFY(Prontos());
    QVERIFY(bio.LeitorNoHospedeiro());
    QElapsedTimer relogio;
    relogio.start();
    Inicia("Button1", 2);
    // The dialog reports it as a read that failed, as with a library that is not loaded, and stays usable; the
    // operator's window was held for the capture's bound at most.
    QCOMPARE(Prompt(), QStringLiteral("Leitura falhou"));
    QVERIFY(relogio.elapsed() >= minimoMs);
    QVERIFY2(relogio.elapsed() < minimoMs + 5000, qPrintable(QString::number(relogio.elapsed())));
    QVERIFY2(QString::fromStdString(bio.FalhaDoHospedeiro()).contains(falha), bio.FalhaDoHospedeiro().c_str());
    QVERIFY(MessageBox::Textos().isEmpty());
    QVERIFY(Prontos());
    m_dlg->close();
    m_dlg.reset();

    // The next dialog, with the fault gone, enrols through a new host taken through the run's preparation again.
    Cenario("qualidade = 91, 95\n");
    Abre();
    QVERIFY(Prontos());
    Inicia("Button1", 2);
    QTRY_VERIFY(MessageBox::Textos().contains(Sucesso));
    QTRY_VERIFY(!m_dlg->Enviando());
    QCOMPARE(Payloads().size(), std::size_t{1});
    const std::vector<std::string> chamadas = Chamadas();
    QCOMPARE(std::count(chamadas.begin(), chamadas.end(), std::string("UFS_Init")), 2);
    QCOMPARE(std::count(chamadas.begin(), chamadas.end(), std::string("UFM_SetParameter")), 2);
}

// A library of a width nothing here can load stops the preparation with the error box, which names it.
void TstLeitor32::bibliotecaRecusada()
{
    PastaTemporaria pasta;
    // Through the C library, which takes the build's Unix path as Wine maps it (Qt takes it against drive C:).
    std::ifstream fixture(KRV_FIXTURES_PE "arm64.dll", std::ios::binary);
    pasta.Grava(biometria::ArquivoLeitor, std::string(std::istreambuf_iterator<char>(fixture), {}));
    QVERIFY(pasta.Le(biometria::ArquivoLeitor).substr(0, 2) == "MZ");
    biometria::Biometria::Global().DefinePasta(pasta.Caminho());
    Abre();
    QTRY_VERIFY(!Filho<QProgressBar>("ProgressBar1")->isVisible());
    QVERIFY(!Prontos());
    QCOMPARE(MessageBox::Contagem(), 1);
    QCOMPARE(MessageBox::UltimoTipo(), MessageBox::Tipo::Erro);
    const QString texto = MessageBox::UltimoTexto();
    QVERIFY2(
        texto.endsWith(QStringLiteral("UFScanner.dll é uma biblioteca para ARM64, e o Biometria é de 64 bits (x64): "
                                      "instale a UFScanner.dll de 64 bits (x64) do pacote do fabricante do leitor.")),
        qPrintable(texto));
    QVERIFY(Chamadas().empty());
}

QTEST_MAIN(TstLeitor32)
#include "tst_leitor32.moc"
