#include "Tela.h"

#include <algorithm>

#include <QGuiApplication>
#include <QMargins>
#include <QScreen>
#include <QWidget>

namespace {

// Before the window is shown its frame is unknown: a title bar of about 30 pixels and thin borders, as on Windows 10
// at any scale and under the usual window managers on Linux.
QMargins Moldura(const QWidget& janela)
{
    if (janela.windowFlags().testFlag(Qt::FramelessWindowHint)) {
        return {};
    }
    const QRect moldura = janela.frameGeometry();
    const QRect dentro = janela.geometry();
    const QMargins conhecida(dentro.left() - moldura.left(), dentro.top() - moldura.top(),
                             moldura.right() - dentro.right(), moldura.bottom() - dentro.bottom());
    const QMargins estimada(8, 32, 8, 8);
    return {std::max(conhecida.left(), estimada.left()), std::max(conhecida.top(), estimada.top()),
            std::max(conhecida.right(), estimada.right()), std::max(conhecida.bottom(), estimada.bottom())};
}

} // namespace

void AbreNaTela(QWidget& janela, QSize desejado)
{
    QScreen* tela = janela.screen() ? janela.screen() : QGuiApplication::primaryScreen();
    if (!tela) {
        return;
    }
    const QRect area = tela->availableGeometry();
    const QMargins moldura = Moldura(janela);
    const QSize cabe = area.size().shrunkBy(moldura);
    if (!desejado.isValid()) {
        desejado = janela.size();
    }
    const QSize minimo = janela.minimumSizeHint().expandedTo(janela.minimumSize());
    QSize tamanho = desejado.boundedTo(cabe).expandedTo(minimo).boundedTo(janela.maximumSize());
    janela.resize(tamanho);
    tamanho = janela.size();

    const QSize externo = tamanho.grownBy(moldura);
    QPoint canto = area.center() - QPoint(externo.width() / 2, externo.height() / 2);
    canto.setX(std::max(area.left(), canto.x()));
    canto.setY(std::max(area.top(), canto.y()));
    // A window's position is that of its frame.
    janela.move(canto);
}
