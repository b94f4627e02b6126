#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

// A round spot painted in one colour, with a letter on it where the colour means something (N normal, P panic), so
// that the colour is never the only sign: a finger of the finger chooser, or a sample in its legend. A mouse button
// released over it emits `soltou`.
class CirculoDedo final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CirculoDedo)
    Q_PROPERTY(int tag READ tag WRITE setTag)
    Q_PROPERTY(QColor cor READ cor WRITE setCor)
    Q_PROPERTY(QString marca READ marca WRITE setMarca)

public:
    explicit CirculoDedo(QWidget* parent = nullptr);
    ~CirculoDedo() override;

    int tag() const noexcept { return m_tag; }
    void setTag(int tag) noexcept { m_tag = tag; }
    QColor cor() const { return m_cor; }
    void setCor(const QColor& cor);
    QString marca() const { return m_marca; }
    void setMarca(const QString& marca);

    QSize sizeHint() const override;

signals:
    void soltou();

protected:
    void paintEvent(QPaintEvent* evento) override;
    void mouseReleaseEvent(QMouseEvent* evento) override;
    void enterEvent(QEnterEvent* evento) override;
    void leaveEvent(QEvent* evento) override;

private:
    int m_tag = 0;
    QColor m_cor{192, 192, 192};
    QString m_marca;
    bool m_sobre = false;
};
