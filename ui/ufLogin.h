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
    // Signing in again during the run: the login typed already, the focus in the password.
    void DefineLogin(const QString& login);

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override;
    void showEvent(QShowEvent* evento) override;

private:
    bool edLoginKeyPress(const QKeyEvent& tecla);
    bool edSenhaKeyPress(const QKeyEvent& tecla);
    bool edSenhaKeyDown(const QKeyEvent& tecla);
    void SpeedButton1Click();

    std::unique_ptr<Ui::TfLogin> m_ui;
    TdmDados& m_dados;
};

// How one sign-in ended.
enum class ResultadoLogin { Autenticado, Cancelado, Excedido };

// One sign-in: at most three LOGIN commands from one fLogin, each answered by what the operator is told ("Senha
// inválida!" for a refusal, which server could not be reached for a failed call), and the attempts-exceeded
// message after the third. The login typed goes to UsuarioAutenticado. With a login given, the dialog opens with it
// (signing in again during the run).
ResultadoLogin ExecutaLogin(TdmDados& dmDados, QWidget* parent = nullptr, const QString& login = {});
