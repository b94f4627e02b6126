#pragma once

#include <memory>

#include <QDialog>
#include <QString>

class QKeyEvent;
class TdmDados;

namespace Ui {
class TfLogin;
}

// The sign-in dialog: no buttons of its own; Enter and Esc in the edits confirm and cancel it.
class TfLogin final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfLogin)

public:
    explicit TfLogin(TdmDados& dados, QWidget* parent = nullptr);
    ~TfLogin() override;

    QString Login() const;
    QString Senha() const;

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    bool edLoginKeyPress(const QKeyEvent& tecla);
    bool edSenhaKeyPress(const QKeyEvent& tecla);
    bool edSenhaKeyDown(const QKeyEvent& tecla);
    void SpeedButton1Click();

    std::unique_ptr<Ui::TfLogin> m_ui;
    TdmDados& m_dados;
};
