#pragma once

#include <QMainWindow>

class TdmDados;

// The employee search window: the application's main window after the sign-in.
class TfmMain final : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfmMain)

public:
    explicit TfmMain(TdmDados& dados, QWidget* parent = nullptr);
    ~TfmMain() override;

private:
    TdmDados& m_dados;
};
