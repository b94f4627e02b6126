/*
 * Edits the url key of section WEBSDLT: the stored value is loaded into Edit1, and a click on
 * Button1 writes it back. The constructor builds and styles the widgets first and calls FormCreate
 * last, because that fills and focuses Edit1. Button1 ends the dialog with accept() only after the
 * write went through; Button2 ends it with reject() and writes nothing.
 */
#include "ufConfig.h"

#include <exception>

#include <QKeyEvent>

#include "dados.h"
#include "Fontes.h"
#include "Janelas.h"
#include "MessageBox.h"
#include "TeclaEnter.h"
#include "TextoQt.h"
#include "ui_ufConfig.h"

namespace {

const QColor corCabecalho(51, 94, 168);

} // namespace

TfConfig::TfConfig(TdmDados& dados, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      m_ui(std::make_unique<Ui::TfConfig>()), m_dados(dados)
{
    m_ui->setupUi(this);
    setObjectName(QStringLiteral("fConfig"));
    setFixedSize(546, 231);
    CentraNaTela(*this);
    setFont(fontes::Tahoma(11));

    QPalette cabecalho = m_ui->Panel1->palette();
    cabecalho.setColor(QPalette::Window, corCabecalho);
    cabecalho.setColor(QPalette::WindowText, Qt::white);
    m_ui->Panel1->setPalette(cabecalho);
    m_ui->Label3->setFont(fontes::Arial(19, true));

    connect(m_ui->Button1, &QPushButton::clicked, this, &TfConfig::Button1Click);
    connect(m_ui->Button2, &QPushButton::clicked, this, &TfConfig::Button2Click);
    EnterPressionaBotaoComFoco(*this);
    FormCreate();
}

TfConfig::~TfConfig() = default;

void TfConfig::FormCreate()
{
    // Decoded from Windows-1252 here and encoded again in Button1Click; the two conversions must
    // stay a pair, or accented characters change on each save.
    m_ui->Edit1->setText(textoqt::DeCp1252(m_dados.IniSistema->ReadString("WEBSDLT", "url", UrlPadraoDLT())));
    setWindowTitle(MessageBox::TituloAplicacao());
    m_ui->Edit1->setFocus();
}

void TfConfig::Button1Click()
{
    // A failed write arrives as an exception. It has to be caught here, since Qt does not support
    // exceptions leaving a slot.
    try {
        m_dados.IniSistema->WriteString("WEBSDLT", "url", textoqt::ParaCp1252(m_ui->Edit1->text()));
    } catch (const std::exception& erro) {
        // The message names the file; the dialog stays open so that the operator can fix it and try again.
        MessageBox::Erro(this, QString::fromUtf8(erro.what()));
        return;
    }
    accept();
}

void TfConfig::Button2Click()
{
    reject();
}

void TfConfig::keyPressEvent(QKeyEvent* evento)
{
    // QDialog would answer Esc with reject(), so the key is consumed before the base class sees
    // it.
    if (evento->matches(QKeySequence::Cancel)) {
        evento->accept();
        return;
    }
    QDialog::keyPressEvent(evento);
}
