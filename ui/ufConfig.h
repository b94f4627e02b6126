#pragma once

#include <memory>

#include <QDialog>

class QKeyEvent;
class TdmDados;

namespace Ui {
class TfConfig;
}

// The settings dialog: edits WEBSDLT/url in SISTEMA.INI. Esc does not close it; only its buttons and the title
// bar's close button do.
class TfConfig final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfConfig)

public:
    explicit TfConfig(TdmDados& dados, QWidget* parent = nullptr);
    ~TfConfig() override;

protected:
    void keyPressEvent(QKeyEvent* evento) override;

private:
    void FormCreate();
    void Button1Click();
    void Button2Click();

    std::unique_ptr<Ui::TfConfig> m_ui;
    TdmDados& m_dados;
};
