#pragma once

#include <QString>
#include <QSvgRenderer>
#include <QWidget>

// A picture drawn from SVG at its own size, centred and clipped to the widget, so that it stays crisp at every
// screen scale.
class ImagemSvg final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ImagemSvg)

public:
    explicit ImagemSvg(QWidget* parent = nullptr);
    ~ImagemSvg() override;

    void Carrega(const QString& arquivo);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSvgRenderer m_svg;
};
