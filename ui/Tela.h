#pragma once

#include <QMargins>
#include <QSize>

class QWidget;

// Windows that must open whole on the screen they are shown on, at any scale and on small screens: at 150% on a
// laptop, or on a 1024x768 screen, a window designed for a larger screen would otherwise open with its title bar or
// its buttons out of reach. The screen is the parent's, else the window's own, else the primary one.
namespace tela {

// What the platform draws around the client area; nothing is known before the window is first shown.
QMargins Moldura(const QWidget& janela);

// The largest client area whose frame fits in the screen's available area.
QSize Espaco(const QWidget& janela);

// The same before the window is shown, with the frame it will likely get: a title bar of about 30 pixels and thin
// borders, as on Windows 10 at any scale and under the usual window managers on Linux.
QSize EspacoPrevisto(const QWidget& janela);

// The frame in the middle of the available area, or, where it is larger, at its top left corner.
void Centra(QWidget& janela);

// Moved back into the available area where its frame leaves it; left in place otherwise.
void MantemDentro(QWidget& janela);

// The size asked for (the window's own when none is given), never larger than EspacoPrevisto nor smaller than the
// layout's minimum, centred with the frame it will likely get.
void Abre(QWidget& janela, QSize desejado = {});

} // namespace tela
