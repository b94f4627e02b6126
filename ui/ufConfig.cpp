#include "ufConfig.h"

#include <algorithm>
#include <exception>

#include <QUrl>

#include "dados.h"
#include "Fontes.h"
#include "MessageBox.h"
#include "TeclaEnter.h"
#include "Tela.h"
#include "TextoQt.h"
#include "ui_ufConfig.h"

namespace {

const QColor corCabecalho(51, 94, 168);

// What is wrong with `url` as the server's address, in words for the operator; empty when it will do.
QString ProblemaNoEndereco(const QString& url)
{
    if (url.isEmpty()) {
        return QStringLiteral("Informe o endereço do servidor de sincronismo.");
    }
    const QUrl endereco(url, QUrl::StrictMode);
    const QString esquema = endereco.scheme().toLower();
    if (!endereco.isValid()) {
        return QStringLiteral("O endereço do servidor de sincronismo não é uma URL válida: %1")
            .arg(endereco.errorString());
    }
    if (esquema != QLatin1String("http") && esquema != QLatin1String("https")) {
        return QStringLiteral("O endereço do servidor de sincronismo deve começar com http:// ou https://.");
    }
    if (endereco.host().isEmpty()) {
        return QStringLiteral("O endereço do servidor de sincronismo não tem o nome ou o IP do servidor.");
    }
    return {};
}

} // namespace

TfConfig::TfConfig(TdmDados& dados, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      m_ui(std::make_unique<Ui::TfConfig>()), m_dados(dados)
{
    m_ui->setupUi(this);
    setObjectName(QStringLiteral("fConfig"));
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

    // A dialog of fixed size, as wide as designed where the screen has the room, and as high as its wrapped notes
    // need at that width.
    const int cabe = tela::EspacoPrevisto(*this).width();
    const int largura = std::max(std::min(546, cabe), minimumSizeHint().width());
    const int altura = std::max(layout()->totalHeightForWidth(largura), minimumSizeHint().height());
    setFixedSize(largura, altura);
    tela::Abre(*this);
}

TfConfig::~TfConfig() = default;

void TfConfig::FormCreate()
{
    m_servidorLido = textoqt::DeCp1252(m_dados.IniSistema->ReadString("WEBSKRV", "url", UrlPadraoKRV()));
    m_ui->edServidor->setText(m_servidorLido);
    m_ui->Edit1->setText(textoqt::DeCp1252(m_dados.IniSistema->ReadString("WEBSDLT", "url", UrlPadraoDLT())));
    setWindowTitle(MessageBox::TituloAplicacao());
    m_ui->edServidor->setFocus();
}

void TfConfig::Button1Click()
{
    // Blanks around an address only ever come from a paste, and no server would be found with them.
    const QString servidor = m_ui->edServidor->text().trimmed();
    const bool servidorMudou = servidor != m_servidorLido;
    if (servidorMudou) {
        if (const QString problema = ProblemaNoEndereco(servidor); !problema.isEmpty()) {
            MessageBox::Erro(this, problema);
            m_ui->edServidor->setFocus();
            m_ui->edServidor->selectAll();
            return;
        }
    }
    try {
        // An unchanged address is not written, so that a file without the key keeps following the default.
        if (servidorMudou) {
            m_dados.IniSistema->WriteString("WEBSKRV", "url", textoqt::ParaCp1252(servidor));
            m_servidorLido = servidor;
        }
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
