#include "Tela.h"

#include <algorithm>

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

namespace tela {
namespace {

QScreen* TelaDe(const QWidget& janela)
{
    if (const QWidget* pai = janela.parentWidget(); pai && pai->window()->screen()) {
        return pai->window()->screen();
    }
    return janela.screen() ? janela.screen() : QGuiApplication::primaryScreen();
}

QMargins MolduraPrevista(const QWidget& janela)
{
    if (janela.windowFlags().testFlag(Qt::FramelessWindowHint)) {
        return {};
    }
    const QMargins conhecida = Moldura(janela);
    return {std::max(conhecida.left(), 8), std::max(conhecida.top(), 32), std::max(conhecida.right(), 8),
            std::max(conhecida.bottom(), 8)};
}

// A frame of that size in the middle of the area, its top left corner kept on it.
void Centra(QWidget& janela, QSize quadro)
{
    const QRect area = TelaDe(janela)->availableGeometry();
    const QPoint meio = area.center() - QPoint(quadro.width() / 2, quadro.height() / 2);
    janela.move(std::clamp(meio.x(), area.left(), std::max(area.left(), area.right() + 1 - quadro.width())),
                std::clamp(meio.y(), area.top(), std::max(area.top(), area.bottom() + 1 - quadro.height())));
}

} // namespace

QMargins Moldura(const QWidget& janela)
{
    const QRect quadro = janela.frameGeometry();
    const QRect cliente = janela.geometry();
    return {cliente.left() - quadro.left(), cliente.top() - quadro.top(), quadro.right() - cliente.right(),
            quadro.bottom() - cliente.bottom()};
}

QSize Espaco(const QWidget& janela)
{
    return TelaDe(janela)->availableGeometry().size().shrunkBy(Moldura(janela));
}

QSize EspacoPrevisto(const QWidget& janela)
{
    return TelaDe(janela)->availableGeometry().size().shrunkBy(MolduraPrevista(janela));
}

void Centra(QWidget& janela)
{
    Centra(janela, janela.frameGeometry().size());
}

void MantemDentro(QWidget& janela)
{
    const QRect area = TelaDe(janela)->availableGeometry();
    const QRect quadro = janela.frameGeometry();
    janela.move(std::clamp(quadro.x(), area.left(), std::max(area.left(), area.right() + 1 - quadro.width())),
                std::clamp(quadro.y(), area.top(), std::max(area.top(), area.bottom() + 1 - quadro.height())));
}

void Abre(QWidget& janela, QSize desejado)
{
    if (!desejado.isValid()) {
        desejado = janela.size();
    }
    const QSize minimo = janela.minimumSizeHint().expandedTo(janela.minimumSize());
    janela.resize(desejado.boundedTo(EspacoPrevisto(janela)).expandedTo(minimo).boundedTo(janela.maximumSize()));
    // A window's position is that of its frame.
    Centra(janela, janela.size().grownBy(MolduraPrevista(janela)));
}

} // namespace tela
