/*
 * Loads an SVG and paints it, centred, at its default size.
 */
#include "ImagemSvg.h"

#include <QPainter>

ImagemSvg::ImagemSvg(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

ImagemSvg::~ImagemSvg() = default;

void ImagemSvg::Carrega(const QString& arquivo)
{
    m_svg.load(arquivo);
    update();
}

void ImagemSvg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QSizeF tamanho = m_svg.defaultSize();
    // The offsets go negative for a larger picture: 300 wide in 200 starts at -50, losing 50 on
    // each side.
    const QRectF alvo(QPointF((width() - tamanho.width()) / 2.0, (height() - tamanho.height()) / 2.0), tamanho);
    p.setRenderHint(QPainter::Antialiasing);
    m_svg.render(&p, alvo);
}
