/*
 * Lets the style paint the whole button first, then strokes an unfilled rectangle over it when the
 * button has the focus.
 */
#include "BotaoComFoco.h"

#include <QPainter>
#include <QPen>

BotaoComFoco::BotaoComFoco(QWidget* parent) : QPushButton(parent) {}

BotaoComFoco::~BotaoComFoco() = default;

void BotaoComFoco::paintEvent(QPaintEvent* evento)
{
    QPushButton::paintEvent(evento);
    if (!hasFocus()) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    QPen caneta(CorDoFoco(), LarguraDoFoco);
    caneta.setJoinStyle(Qt::MiterJoin);
    p.setPen(caneta);
    p.setBrush(Qt::NoBrush);
    // The pen straddles its line, so half its width is added: 3 + 2 / 2 = 4.
    const int recuo = RecuoDoFoco + LarguraDoFoco / 2;
    p.drawRect(rect().adjusted(recuo, recuo, -recuo, -recuo));
}
