/*
 * Paints a shaded disc with an optional letter, sized by the widget's shorter side. The setters
 * and the enter and leave handlers store state and call update(); paintEvent reads it when Qt next
 * repaints. A mouse release is reported through soltou and changes none of that state.
 */
#include "CirculoDedo.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPainter>

CirculoDedo::CirculoDedo(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_Hover);
}

CirculoDedo::~CirculoDedo() = default;

void CirculoDedo::setCor(const QColor& cor)
{
    if (cor != m_cor) {
        m_cor = cor;
        update();
    }
}

void CirculoDedo::setMarca(const QString& marca)
{
    if (marca != m_marca) {
        m_marca = marca;
        update();
    }
}

QSize CirculoDedo::sizeHint() const
{
    return {24, 24};
}

void CirculoDedo::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal lado = std::min(width(), height());
    const qreal borda = lado >= 20 ? 1.6 : 1.2;
    QRectF r((width() - lado) / 2.0, (height() - lado) / 2.0, lado, lado);
    // The outline is centred on the ellipse's edge, so this inset keeps it inside the widget: with
    // borda at 1.6, the 2.88 wide hover ring reaches out 1.44.
    r.adjust(borda, borda, -borda, -borda);
    // A ring in the accent colour marks the finger under the pointer.
    if (m_sobre && cursor().shape() == Qt::PointingHandCursor) {
        p.setPen(QPen(QColor(30, 110, 220), borda * 1.8));
    } else {
        p.setPen(QPen(m_cor.darker(155), borda));
    }
    QRadialGradient brilho(r.center() - QPointF(r.width() * 0.18, r.height() * 0.22), r.width() * 0.75);
    brilho.setColorAt(0.0, m_cor.lighter(125));
    brilho.setColorAt(1.0, m_cor);
    p.setBrush(brilho);
    p.drawEllipse(r);
    if (!m_marca.isEmpty()) {
        // Black reads on both colours that carry a letter: over 5:1 on the red, over 15:1 on the lime.
        QFont fonte = font();
        fonte.setBold(true);
        // A side of 24 gives 13 (13.92 truncated); a side of 12 would give 6, so 7 is used.
        fonte.setPixelSize(std::max(7, static_cast<int>(lado * 0.58)));
        p.setFont(fonte);
        p.setPen(Qt::black);
        p.drawText(r, Qt::AlignCenter, m_marca);
    }
}

void CirculoDedo::mouseReleaseEvent(QMouseEvent* evento)
{
    // Qt sends the release to the widget that was pressed, so letting go outside it emits nothing;
    // the rectangle's corners count as inside.
    if (rect().contains(evento->position().toPoint())) {
        emit soltou();
    }
    QWidget::mouseReleaseEvent(evento);
}

void CirculoDedo::enterEvent(QEnterEvent* evento)
{
    m_sobre = true;
    update();
    QWidget::enterEvent(evento);
}

void CirculoDedo::leaveEvent(QEvent* evento)
{
    m_sobre = false;
    update();
    QWidget::leaveEvent(evento);
}
