#include "Captura.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include "Fontes.h"
#include "MessageBox.h"
#include "ufSelecionaDedo.h"

#ifdef KRV_GERADOR_DEMO
#include "Administracao.h"
#endif

namespace captura {

bool Espera(const std::function<bool()>& condicao)
{
    QElapsedTimer relogio;
    relogio.start();
    while (!condicao()) {
        if (relogio.elapsed() > 10000) {
            return false;
        }
        QEventLoop laco;
        QTimer::singleShot(5, &laco, &QEventLoop::quit);
        laco.exec();
    }
    return true;
}

void Quando(QObject& dono, std::function<bool()> condicao, std::function<void()> acao)
{
    auto* timer = new QTimer(&dono);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, condicao, acao] {
        if (condicao()) {
            timer->stop();
            timer->deleteLater();
            acao();
        }
    });
    timer->start(10);
}

TfSelecionaDedo* SeletorVisivel()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* s = qobject_cast<TfSelecionaDedo*>(w); s && s->isVisible()) {
            return s;
        }
    }
    return nullptr;
}

void Tecla(QWidget* janela, Qt::Key tecla, const QString& texto)
{
    QKeyEvent e(QEvent::KeyPress, tecla, Qt::NoModifier, texto);
    QApplication::sendEvent(janela, &e);
}

namespace {

// The offscreen platform draws no window frame: windows with a title bar get a plain one, so that the picture
// shows the caption the operator reads.
QPixmap ComMoldura(QWidget& janela, const QPixmap& conteudo)
{
    if (janela.windowFlags().testFlag(Qt::FramelessWindowHint)) {
        return conteudo;
    }
    const QString titulo = janela.windowTitle();
    const int barra = 30;
    const qreal escala = conteudo.devicePixelRatio();
    const QSize tamanho = janela.size() + QSize(2, barra + 1);
    QPixmap moldura(tamanho * escala);
    moldura.setDevicePixelRatio(escala);
    moldura.fill(Qt::white);
    QPainter p(&moldura);
    p.setRenderHint(QPainter::Antialiasing);
    p.drawPixmap(1, barra, conteudo);
    p.setPen(QColor(0x44, 0x44, 0x44));
    p.setFont(fontes::Fonte({QStringLiteral("Segoe UI"), QStringLiteral("DejaVu Sans")}, 12));
    p.drawText(QRect(10, 0, tamanho.width() - 60, barra), Qt::AlignVCenter | Qt::AlignLeft, titulo);
    const QPointF centro(tamanho.width() - 23, barra / 2.0);
    p.setPen(QPen(QColor(0x44, 0x44, 0x44), 1.2));
    p.drawLine(centro + QPointF(-5, -5), centro + QPointF(5, 5));
    p.drawLine(centro + QPointF(-5, 5), centro + QPointF(5, -5));
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QColor(0x8a, 0x8a, 0x8a));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(QPoint(0, 0), tamanho - QSize(1, 1)));
    return moldura;
}

// The window as it stands on the screen, in its window manager's frame. The manager frames a window some time after
// it is mapped and draws the frame then: a window just framed is given that time. A window already on the screen is
// only repainted, so that the picture shows the state it is in now and not the next one.
QPixmap DaTela(QWidget& janela)
{
    janela.raise();
    janela.activateWindow();
    bool recente = false;
    if (!janela.windowFlags().testFlag(Qt::FramelessWindowHint) && janela.frameGeometry() == janela.geometry()) {
        Espera([&janela] { return janela.frameGeometry() != janela.geometry(); });
        recente = true;
    }
    // Active, as the window manager leaves it once a box or the chooser has gone: the focus ring shows.
    Espera([&janela] { return janela.isActiveWindow(); });
    janela.repaint();
    QElapsedTimer pintura;
    pintura.start();
    Espera([&pintura, recente] { return pintura.elapsed() > (recente ? 300 : 30); });
    const QRect moldura = janela.frameGeometry();
    return janela.screen()->grabWindow(0, moldura.x(), moldura.y(), moldura.width(), moldura.height());
}

// A window's picture holds a few hundred colours, most of them the edges of letters: its 256 most frequent ones
// show it unchanged to the eye at about half the size.
QImage ComPaleta(const QImage& figura)
{
    const QImage rgb = figura.convertToFormat(QImage::Format_RGB32);
    std::map<QRgb, int> contagem;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* linha = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            ++contagem[linha[x] | 0xff000000u];
        }
    }
    std::vector<std::pair<int, QRgb>> ordem;
    ordem.reserve(contagem.size());
    for (const auto& [cor, n] : contagem) {
        ordem.emplace_back(n, cor);
    }
    std::sort(ordem.begin(), ordem.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QList<QRgb> paleta;
    for (std::size_t i = 0; i < ordem.size() && i < 256; ++i) {
        paleta.append(ordem[i].second);
    }
    return rgb.convertToFormat(QImage::Format_Indexed8, paleta, Qt::ThresholdDither | Qt::AvoidDither);
}

} // namespace

bool Grava(QWidget& janela, const QString& arquivo)
{
    // Under these programs the application's name is their own: the client's is shown.
    const QString titulo = janela.windowTitle();
    if (titulo.contains(MessageBox::TituloAplicacao())) {
        janela.setWindowTitle(QString(titulo).replace(MessageBox::TituloAplicacao(), QStringLiteral("Biometria")));
    }
    const bool naTela = QGuiApplication::platformName() == QLatin1String("xcb");
    const QPixmap figura = naTela ? DaTela(janela) : ComMoldura(janela, janela.grab());
    if (figura.isNull() || !ComPaleta(figura.toImage()).save(arquivo, "PNG", 0)) {
        std::fprintf(stderr, "capturas: cannot write %s\n", qPrintable(arquivo));
        return false;
    }
    std::printf("%s\n", qPrintable(arquivo));
    return true;
}

std::vector<Pessoa> PessoasDemo(std::size_t quantos)
{
    std::vector<Pessoa> v;
    if (const char* arquivo = std::getenv("CAPTURAS_PESSOAS"); arquivo && *arquivo) {
        std::ifstream entrada(arquivo, std::ios::binary);
        std::string linha;
        while (v.size() < quantos && std::getline(entrada, linha)) {
            const auto a = linha.find('\t');
            const auto b = a == std::string::npos ? a : linha.find('\t', a + 1);
            if (b != std::string::npos) {
                v.push_back({linha.substr(0, a), linha.substr(a + 1, b - a - 1), linha.substr(b + 1)});
            }
        }
    }
#ifdef KRV_GERADOR_DEMO
    if (v.empty()) {
        for (banco::Pessoa& p : administracao::GeraPessoas(quantos)) {
            v.push_back({std::move(p.matricula), std::move(p.nome), std::move(p.cargo)});
        }
    }
#endif
    if (v.empty()) {
        throw std::runtime_error("capturas: no demo people (CAPTURAS_PESSOAS names no file of them)");
    }
    return v;
}

const std::vector<Pessoa>& PessoasDemo()
{
    // scripts/demo's company: 1000 employees.
    static const std::vector<Pessoa> pessoas = PessoasDemo(1000);
    return pessoas;
}

} // namespace captura
