#pragma once

// For the GUI tests of windows that must fit: what leaves the screen or its parent, how much two colours contrast,
// and a test function run again in a program of its own at another scale and screen size (both are read when the
// application starts).

#include <algorithm>
#include <cmath>
#include <utility>

#include <QByteArray>
#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRect>
#include <QScreen>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

// WCAG's contrast ratio of two colours.
inline double Contraste(const QColor& a, const QColor& b)
{
    const auto luminancia = [](const QColor& c) {
        const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminancia(a);
    const double lb = luminancia(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What does not fit: the window's frame outside the screen's available area, a shown child outside its parent, a
// wrapping text shorter than its lines, another text or a button narrower than its text.
inline QStringList ForaDoLugar(const QWidget& janela)
{
    QStringList erros;
    const QRect area = janela.screen()->availableGeometry();
    if (!area.contains(janela.frameGeometry())) {
        const QRect q = janela.frameGeometry();
        erros << QStringLiteral("%1 fora da tela: %2,%3 %4x%5 em %6x%7")
                     .arg(janela.objectName())
                     .arg(q.x())
                     .arg(q.y())
                     .arg(q.width())
                     .arg(q.height())
                     .arg(area.width())
                     .arg(area.height());
    }
    for (const QWidget* w : janela.findChildren<QWidget*>()) {
        if (w->isWindow() || !w->isVisibleTo(&janela)) {
            continue;
        }
        const QString nome = w->objectName();
        if (!w->parentWidget()->rect().contains(w->geometry())) {
            erros << QStringLiteral("%1 fora de %2").arg(nome, w->parentWidget()->objectName());
        }
        if (const auto* l = qobject_cast<const QLabel*>(w); l && !l->text().isEmpty()) {
            if (l->wordWrap() ? l->height() < l->heightForWidth(l->width()) : l->width() < l->sizeHint().width()) {
                erros << QStringLiteral("%1 cortado").arg(nome);
            }
        }
        if (const auto* b = qobject_cast<const QPushButton*>(w); b && b->width() < b->sizeHint().width()) {
            erros << QStringLiteral("%1 cortado").arg(nome);
        }
    }
    return erros;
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
    const bool escala = std::abs(s->devicePixelRatio() - qgetenv("QT_SCALE_FACTOR").toDouble()) < 0.01;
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
    const QString config = QDir(pasta).filePath(QStringLiteral("tela.json"));
    QFile arquivo(config);
    if (!arquivo.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return {false, QByteArrayLiteral("tela.json não gravado")};
    }
    arquivo.write(QStringLiteral("{\"screens\": [{\"name\": \"tela\", \"x\": 0, \"y\": 0, \"width\": %1, \"height\": "
                                 "%2, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}")
                      .arg(tela.width())
                      .arg(tela.height())
                      .toUtf8());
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
