#pragma once

#include <QSize>

class QWidget;

// Opens a window whole on its screen: the size asked for (the window's own when none is given), never larger than
// the screen's available area less the window's frame nor smaller than the layout's minimum, in the middle of that
// area. At 150% on a laptop, or on a 1024x768 screen, a window designed for a larger screen would otherwise open with
// its title bar or its buttons out of reach.
void AbreNaTela(QWidget& janela, QSize desejado = {});
