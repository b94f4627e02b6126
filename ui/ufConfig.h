#pragma once

#include <memory>

#include <QDialog>
#include <QString>

class TdmDados;

namespace Ui {
class TfConfig;
}

// The settings dialog: the server the commands go to (WEBSKRV/url), checked as an http or https URL before it is
// written, and WEBSDLT/url, which no command reads, written as typed. Esc is Cancelar.
class TfConfig final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfConfig)

public:
    explicit TfConfig(TdmDados& dados, QWidget* parent = nullptr);
    ~TfConfig() override;

private:
    void FormCreate();
    void Button1Click();
    void Button2Click();

    std::unique_ptr<Ui::TfConfig> m_ui;
    TdmDados& m_dados;
    QString m_servidorLido;
};
