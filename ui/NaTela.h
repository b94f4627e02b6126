#pragma once

#include <algorithm>

#include <QGuiApplication>
#include <QMargins>
#include <QRect>
#include <QScreen>
#include <QWidget>

// Windows of a fixed size that must open whole on the screen they are shown on, at any scale and on small screens.
namespace natela {

// The screen a window opens on: its parent's, else its own, else the primary one.
inline QScreen* TelaDe(const QWidget& janela)
{
    if (const QWidget* pai = janela.parentWidget(); pai && pai->window()->screen()) {
        return pai->window()->screen();
    }
    return janela.screen() ? janela.screen() : QGuiApplication::primaryScreen();
}

// What the platform draws around the client area; nothing is known before the window is first shown.
inline QMargins Moldura(const QWidget& janela)
{
    const QRect quadro = janela.frameGeometry();
    const QRect cliente = janela.geometry();
    return {cliente.left() - quadro.left(), cliente.top() - quadro.top(), quadro.right() - cliente.right(),
            quadro.bottom() - cliente.bottom()};
}

// The largest client area whose frame fits in the screen's available area.
inline QSize Espaco(const QWidget& janela)
{
    const QMargins m = Moldura(janela);
    return TelaDe(janela)->availableGeometry().size() - QSize(m.left() + m.right(), m.top() + m.bottom());
}

// The frame in the middle of the available area, or, where it is larger, at its top left corner.
inline void Centra(QWidget& janela)
{
    const QRect area = TelaDe(janela)->availableGeometry();
    const QSize quadro = janela.frameGeometry().size();
    const QPoint meio = area.center() - QPoint(quadro.width() / 2, quadro.height() / 2);
    janela.move(std::clamp(meio.x(), area.left(), std::max(area.left(), area.right() + 1 - quadro.width())),
                std::clamp(meio.y(), area.top(), std::max(area.top(), area.bottom() + 1 - quadro.height())));
}

// Moved back into the available area where its frame leaves it; left in place otherwise.
inline void MantemDentro(QWidget& janela)
{
    const QRect area = TelaDe(janela)->availableGeometry();
    const QRect quadro = janela.frameGeometry();
    janela.move(std::clamp(quadro.x(), area.left(), std::max(area.left(), area.right() + 1 - quadro.width())),
                std::clamp(quadro.y(), area.top(), std::max(area.top(), area.bottom() + 1 - quadro.height())));
}

} // namespace natela
