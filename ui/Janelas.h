#pragma once

#include <QScreen>
#include <QWidget>

// Places a window in the middle of its screen, as the designs ask, instead of where the platform would put it.
inline void CentraNaTela(QWidget& janela)
{
    const QRect tela = janela.screen()->availableGeometry();
    janela.move(tela.center() - QPoint(janela.width() / 2, janela.height() / 2));
}
