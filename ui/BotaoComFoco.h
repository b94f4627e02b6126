#pragma once

#include <QColor>
#include <QPushButton>

// A push button that draws a ring inside its edge while it has the focus, whatever the style: Fusion draws the
// focused and the default button alike, and the Windows styles may hide the focus until the keyboard is used, so
// that Enter could press a button the operator did not see chosen.
class BotaoComFoco final : public QPushButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BotaoComFoco)

public:
    explicit BotaoComFoco(QWidget* parent = nullptr);
    ~BotaoComFoco() override;

    // Dark enough against the button face of every style (over 3:1, as visible focus asks).
    static QColor CorDoFoco() { return {0, 70, 160}; }
    static constexpr int LarguraDoFoco = 2;
    static constexpr int RecuoDoFoco = 3; // from the button's edge to the ring

protected:
    void paintEvent(QPaintEvent* evento) override;
};
