#pragma once

// Screens for the offscreen platform, given before the application starts: either the six of Todas() side by side
// in this program (call Configura() from the test class's static initMain()), or one screen at one scale for a test
// function run again in a program of its own (RodaNaEscala: Qt reads the scale when the application starts).
// Windows scales by the screen's logical DPI, which the offscreen screens take too, so a window on one of them sees
// the room an operator's laptop leaves it.

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QTest>

namespace telas {

struct Tela
{
    const char* nome;
    int largura;
    int altura;
    int dpi; // 96 is 100 %
};

// A laptop's 1366 x 768 at 100, 125, 150 and 200 % and a 1024 x 768 one at 100 and 125 %, the first the primary.
inline const std::vector<Tela>& Todas()
{
    static const std::vector<Tela> todas{{"1366x768 a 100%", 1366, 768, 96},  {"1366x768 a 125%", 1366, 768, 120},
                                         {"1366x768 a 150%", 1366, 768, 144}, {"1366x768 a 200%", 1366, 768, 192},
                                         {"1024x768 a 100%", 1024, 768, 96},  {"1024x768 a 125%", 1024, 768, 120}};
    return todas;
}

// The platform's configuration of those screens, side by side from the left.
inline std::string Configuracao(const std::vector<Tela>& lista)
{
    std::string json = "{\"screens\": [";
    int x = 0;
    for (const Tela& t : lista) {
        json += std::string(x > 0 ? ", " : "") + "{\"name\": \"" + t.nome + "\", \"x\": " + std::to_string(x) +
                ", \"y\": 0, \"width\": " + std::to_string(t.largura) + ", \"height\": " + std::to_string(t.altura) +
                ", \"logicalDpi\": " + std::to_string(t.dpi) + ", \"logicalBaseDpi\": 96}";
        x += t.largura;
    }
    return json + "]}";
}

inline std::string& Arquivo()
{
    static std::string arquivo;
    return arquivo;
}

// Only on the offscreen platform and where the run gave it no configuration of its own.
inline void Configura()
{
    if (qgetenv("QT_QPA_PLATFORM") != "offscreen") {
        return;
    }
    // Relative, in the folder the test runs in: the platform's options are split at ':', so no drive letter.
    const std::string nome = "krv-telas-" + std::to_string(QCoreApplication::applicationPid()) + ".json";
    std::ofstream arquivo(nome, std::ios::binary);
    if (!(arquivo << Configuracao(Todas())) || !arquivo.flush()) {
        return;
    }
    Arquivo() = nome;
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QByteArray::fromStdString(nome));
}

// Once the application has read it.
inline void Remove()
{
    if (!Arquivo().empty()) {
        std::error_code erro;
        std::filesystem::remove(Arquivo(), erro);
    }
}

// The screen of that name; null when the platform did not take the configuration.
inline QScreen* Chamada(const QString& nome)
{
    for (QScreen* s : QGuiApplication::screens()) {
        if (s->name() == nome) {
            return s;
        }
    }
    return nullptr;
}

// The rows of a test run once on each of Todas(), by the screen's name in the column "tela".
inline void LinhasPorTela()
{
    QTest::addColumn<QString>("tela");
    for (const Tela& t : Todas()) {
        QTest::newRow(t.nome) << QString::fromLatin1(t.nome);
    }
}

} // namespace telas

// The rows of a test that runs another function by RodaNaEscala, in the columns "escala" and "tela": Windows laptops
// run at 125% and 150%; 1024x768 is the smallest screen in use.
inline void LinhasPorEscala()
{
    QTest::addColumn<QByteArray>("escala");
    QTest::addColumn<QSize>("tela");
    for (const char* escala : {"1", "1.25", "1.5", "2"}) {
        QTest::addRow("1366x768 at %s", escala) << QByteArray(escala) << QSize(1366, 768);
    }
    for (const char* escala : {"1", "1.5", "2"}) {
        QTest::addRow("1024x768 at %s", escala) << QByteArray(escala) << QSize(1024, 768);
    }
}

// In a program started by RodaNaEscala: whether the screen and scale asked for did arrive (empty) or what came
// instead. Outside one: empty.
inline QString TelaPedidaDiverge()
{
    const QByteArray tela = qgetenv("KRV_TELA");
    if (tela.isEmpty()) {
        return {};
    }
    const QScreen* s = QGuiApplication::primaryScreen();
    const QSizeF fisica = QSizeF(s->geometry().size()) * s->devicePixelRatio();
    const QStringList lados = QString::fromLatin1(tela).split(QLatin1Char('x'));
    const bool tamanho = std::abs(fisica.width() - lados.value(0).toDouble()) <= 2 &&
                         std::abs(fisica.height() - lados.value(1).toDouble()) <= 2;
    const bool escala = qFuzzyCompare(s->devicePixelRatio(), qgetenv("QT_SCALE_FACTOR").toDouble());
    if (tamanho && escala) {
        return {};
    }
    return QStringLiteral("pedida %1 a %2, veio %3x%4 a %5")
        .arg(QString::fromLatin1(tela), QString::fromLatin1(qgetenv("QT_SCALE_FACTOR")))
        .arg(fisica.width())
        .arg(fisica.height())
        .arg(s->devicePixelRatio());
}

// Runs this test program's function `funcao` on the offscreen platform with a screen of `tela` pixels at the scale
// `escala`, the screen's description written into `pasta`, where it runs. True with its output when it passed.
inline std::pair<bool, QByteArray> RodaNaEscala(const QString& pasta, const QByteArray& escala, QSize tela,
                                                const QString& funcao)
{
    QFile arquivo(QDir(pasta).filePath(QStringLiteral("tela.json")));
    if (!arquivo.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return {false, QByteArrayLiteral("tela.json não gravado")};
    }
    arquivo.write(QByteArray::fromStdString(telas::Configuracao({{"tela", tela.width(), tela.height(), 96}})));
    arquivo.close();
    QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
    // By a name relative to the folder it runs in: the platform's arguments are split at colons, and a Windows path
    // has one.
    ambiente.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=tela.json"));
    ambiente.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(escala));
    ambiente.insert(QStringLiteral("KRV_TELA"), QStringLiteral("%1x%2").arg(tela.width()).arg(tela.height()));
    QProcess filho;
    filho.setProcessEnvironment(ambiente);
    filho.setProcessChannelMode(QProcess::MergedChannels);
    filho.setWorkingDirectory(pasta);
    filho.start(QCoreApplication::applicationFilePath(), {funcao});
    const bool terminou = filho.waitForFinished(120000);
    const QByteArray saida = filho.readAll();
    return {terminou && filho.exitStatus() == QProcess::NormalExit && filho.exitCode() == 0, saida};
}
