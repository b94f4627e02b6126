#include "ufLogin.h"

#include <QIcon>
#include <QKeyEvent>
#include <QProxyStyle>

#include "dados.h"
#include "Fontes.h"
#include "MessageBox.h"
#include "Servidor.h"
#include "Tela.h"
#include "TextoQt.h"
#include "ufConfig.h"
#include "ui_ufLogin.h"

namespace {

// The password edit masks with "#" instead of the style's bullet, and shows no last typed character.
class EstiloSenha final : public QProxyStyle
{
public:
    int styleHint(StyleHint dica, const QStyleOption* opcao, const QWidget* widget,
                  QStyleHintReturn* retorno) const override
    {
        if (dica == SH_LineEdit_PasswordCharacter) {
            return '#';
        }
        if (dica == SH_LineEdit_PasswordMaskDelay) {
            return 0;
        }
        return QProxyStyle::styleHint(dica, opcao, widget, retorno);
    }
};

// Qt reports the main key as Key_Return and the keypad one as Key_Enter; both have to count.
bool Enter(const QKeyEvent& tecla)
{
    return tecla.key() == Qt::Key_Return || tecla.key() == Qt::Key_Enter;
}

} // namespace

TfLogin::TfLogin(TdmDados& dados, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_ui(std::make_unique<Ui::TfLogin>()), m_dados(dados)
{
    m_ui->setupUi(this);
    setObjectName(QStringLiteral("fLogin"));
    // The picture lies under the laid-out controls and fills the panel inside its bevel.
    m_ui->Panel1->installEventFilter(this);
    m_ui->Image1->lower();
    adjustSize();
    tela::Centra(*this);

    m_ui->Image1->Carrega(QStringLiteral(":/artwork/fundo_login.svg"));
    for (QLabel* rotulo : {m_ui->Label1, m_ui->Label2}) {
        rotulo->setFont(fontes::Tahoma(19, true));
        QPalette paleta = rotulo->palette();
        paleta.setColor(QPalette::WindowText, Qt::white);
        rotulo->setPalette(paleta);
    }
    for (QLineEdit* edit : {m_ui->edLogin, m_ui->edSenha}) {
        edit->setFont(fontes::Arial(19));
        edit->setTextMargins(3, 0, 3, 0);
        edit->installEventFilter(this);
    }
    auto* estilo = new EstiloSenha;
    estilo->setParent(this);
    m_ui->edSenha->setStyle(estilo);

    m_ui->SpeedButton1->setIcon(QIcon(QStringLiteral(":/artwork/engrenagens.svg")));
    connect(m_ui->SpeedButton1, &QToolButton::clicked, this, &TfLogin::SpeedButton1Click);
    m_ui->edLogin->setFocus();
}

TfLogin::~TfLogin() = default;

QString TfLogin::Login() const
{
    return m_ui->edLogin->text();
}

QString TfLogin::Senha() const
{
    return m_ui->edSenha->text();
}

void TfLogin::DefineLogin(const QString& login)
{
    m_ui->edLogin->setText(login);
    m_ui->edSenha->setFocus();
}

// On the screen it opens on, which is known for sure only now.
void TfLogin::showEvent(QShowEvent* evento)
{
    QDialog::showEvent(evento);
    tela::Centra(*this);
}

bool TfLogin::eventFilter(QObject* objeto, QEvent* evento)
{
    if (objeto == m_ui->Panel1 && evento->type() == QEvent::Resize) {
        m_ui->Image1->setGeometry(m_ui->Panel1->contentsRect());
    }
    if (evento->type() == QEvent::KeyPress) {
        const auto& tecla = *static_cast<QKeyEvent*>(evento);
        if (objeto == m_ui->edLogin) {
            return edLoginKeyPress(tecla);
        }
        if (objeto == m_ui->edSenha) {
            return edSenhaKeyPress(tecla) || edSenhaKeyDown(tecla);
        }
    }
    return QDialog::eventFilter(objeto, evento);
}

bool TfLogin::edLoginKeyPress(const QKeyEvent& tecla)
{
    if (Enter(tecla)) {
        m_ui->edSenha->setFocus();
        return true;
    }
    if (tecla.key() == Qt::Key_Escape) {
        reject();
        return true;
    }
    return false;
}

bool TfLogin::edSenhaKeyPress(const QKeyEvent& tecla)
{
    if (Enter(tecla)) {
        accept();
        return true;
    }
    return false;
}

bool TfLogin::edSenhaKeyDown(const QKeyEvent& tecla)
{
    if (tecla.key() == Qt::Key_Escape) {
        reject();
        return true;
    }
    return false;
}

// exec() blocks until the settings are closed. Its result can be ignored because TfConfig does its
// own saving.
void TfLogin::SpeedButton1Click()
{
    TfConfig fConfig(m_dados, this);
    fConfig.exec();
}

ResultadoLogin ExecutaLogin(TdmDados& dmDados, QWidget* parent, const QString& login)
{
    TfLogin fLogin(dmDados, parent);
    if (!login.isEmpty()) {
        fLogin.DefineLogin(login);
    }
    int tentativas = 0;
    while (tentativas <= 2) {
        if (fLogin.exec() != QDialog::Accepted) {
            return ResultadoLogin::Cancelado;
        }
        dmDados.UsuarioAutenticado = textoqt::ParaCp1252(fLogin.Login());
        const std::string payload = PayloadLogin(dmDados.UsuarioAutenticado, textoqt::ParaCp1252(fLogin.Senha()));
        ++tentativas;
        try {
            const int retorno = dmDados.EnviaComando("LOGIN", payload);
            if (retorno == 100) {
                return ResultadoLogin::Autenticado;
            }
            // A call that failed checked no password: saying it was wrong would send the operator the wrong way.
            MessageBox::Informacao(parent, servidor::ChamadaFalhou(dmDados, retorno)
                                               ? servidor::SemComunicacao(dmDados.URLServico)
                                               : QStringLiteral("Senha inválida!"));
        } catch (...) {
            MessageBox::Informacao(
                parent, QStringLiteral("Falha ao autenticar. Verifique se possui permissão e conexão à internet."));
        }
    }
    MessageBox::Informacao(parent, QStringLiteral("Tentativas de login excedidas. O sistema será abortado"));
    return ResultadoLogin::Excedido;
}
