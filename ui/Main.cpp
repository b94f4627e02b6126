#include "Main.h"

#include <algorithm>
#include <exception>
#include <string>

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QTreeView>

#include "Cadastro.h"
#include "dados.h"
#include "Envelope.h"
#include "MessageBox.h"
#include "ModeloPessoas.h"
#include "Pendencias.h"
#include "Pessoas.h"
#include "Servidor.h"
#include "TeclaEnter.h"
#include "Tela.h"
#include "Texto.h"
#include "TextoQt.h"
#include "ufCadastraBio.h"
#include "ufLogin.h"
#include "ufPendencias.h"
#include "ufRelatorioCadastros.h"
#include "ui_Main.h"

namespace {

// The window's size with its frame.
constexpr QSize TamanhoExterno(915, 613);

// The families are tried in order, so the later ones serve where the first is not installed.
QFont Fonte(const QStringList& familias, int pixels, bool negrito = false)
{
    QFont f;
    f.setFamilies(familias);
    f.setPixelSize(pixels);
    f.setBold(negrito);
    return f;
}

// A status bar text that gives way when the window is narrow: cut with "..." and whole in its tooltip, instead of
// widening the window to its full length. Texts from the server stay plain text.
class RotuloElidido final : public QLabel
{
public:
    RotuloElidido(QWidget* parent, int larguraMinima) : QLabel(parent), m_larguraMinima(larguraMinima)
    {
        setTextFormat(Qt::PlainText);
    }

    QSize minimumSizeHint() const override
    {
        return {std::min(m_larguraMinima, QLabel::sizeHint().width()), QLabel::minimumSizeHint().height()};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter pintor(this);
        const QRect area = contentsRect();
        style()->drawItemText(&pintor, area, static_cast<int>(alignment()), palette(), isEnabled(),
                              fontMetrics().elidedText(text(), Qt::ElideRight, area.width()), foregroundRole());
    }

private:
    int m_larguraMinima;
};

// The whole text in the tooltip too, for when the bar elides it.
void DefineTexto(QLabel& rotulo, const QString& texto)
{
    rotulo.setText(texto);
    rotulo.setToolTip(texto);
}

QString TextoPendencias(std::size_t n)
{
    return n == 1 ? QStringLiteral("1 digital pendente de envio")
                  : QStringLiteral("%1 digitais pendentes de envio").arg(static_cast<qulonglong>(n));
}

QString TextoEncontrados(int n)
{
    if (n == 0) {
        return QStringLiteral("Nenhum colaborador encontrado");
    }
    return n == 1 ? QStringLiteral("1 colaborador encontrado")
                  : QStringLiteral("%1 colaboradores encontrados").arg(QLocale().toString(n));
}

QString TextoDoErro(const std::exception_ptr& erro)
{
    try {
        std::rethrow_exception(erro);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("erro desconhecido");
    }
}

} // namespace

TfmMain::TfmMain(TdmDados& dados, QWidget* parent)
    : QMainWindow(parent), m_ui(std::make_unique<Ui::TfmMain>()), m_dados(dados), m_modelo(new ModeloPessoas(this))
{
    m_ui->setupUi(this);
    setObjectName(QStringLiteral("fmMain"));
    setFont(Fonte({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans")}, 11));
    m_ui->Label3->setFont(Fonte({QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")}, 19, true));
    m_ui->Label4->setFont(Fonte({QStringLiteral("Segoe UI"), QStringLiteral("DejaVu Sans")}, 21));
    m_ui->Image1->load(QStringLiteral(":/artwork/relogio.svg"));
    setWindowIcon(QIcon(QStringLiteral(":/artwork/pessoas.svg")));

    QStatusBar* barra = m_ui->StatusBar1;
    m_status = new RotuloElidido(barra, 0);
    m_status->setObjectName(QStringLiteral("lbStatusPesquisa"));
    m_status->hide();
    barra->addWidget(m_status, 1);
    m_entrarStatus = new QPushButton(QStringLiteral("Entrar novamente"), barra);
    m_entrarStatus->setObjectName(QStringLiteral("btEntrarNovamenteStatus"));
    m_entrarStatus->setAutoDefault(false);
    m_entrarStatus->hide();
    barra->addWidget(m_entrarStatus);
    m_pendencias = new QLabel(barra);
    m_pendencias->setObjectName(QStringLiteral("lbPendencias"));
    m_pendencias->setStyleSheet(QStringLiteral("QLabel { color: rgb(160, 32, 32); font-weight: bold; }"));
    m_pendencias->hide();
    barra->addWidget(m_pendencias);
    m_operador = new RotuloElidido(barra, 60);
    m_operador->setObjectName(QStringLiteral("lbOperador"));
    barra->addPermanentWidget(m_operador);
    m_servidor = new RotuloElidido(barra, 60);
    m_servidor->setObjectName(QStringLiteral("lbServidor"));
    barra->addPermanentWidget(m_servidor);
    AtualizaIdentificacao();
    setWindowTitle(QStringLiteral("Pesquisar - %1").arg(MessageBox::TituloAplicacao()));

    m_ui->ListView1->setModel(m_modelo);
    QHeaderView* cabecalho = m_ui->ListView1->header();
    // The last column takes what the others leave, so the list has no empty band at its right.
    cabecalho->setStretchLastSection(true);
    cabecalho->setSectionsMovable(false);
    const int larguras[ModeloPessoas::Colunas] = {160, 300, 220, 100, 50};
    for (int c = 0; c < ModeloPessoas::Colunas; ++c) {
        cabecalho->resizeSection(c, larguras[c]);
    }
    // A click on a header sorts by that column, a third click gives the reply's order back; until the first click
    // the rows stand as the server sent them.
    cabecalho->setSortIndicator(-1, Qt::AscendingOrder);
    cabecalho->setSortIndicatorClearable(true);
    m_ui->ListView1->setSortingEnabled(true);
    m_ui->ListView1->viewport()->installEventFilter(this);
    m_ui->ListView1->installEventFilter(this);
    m_ui->edPesquisa->installEventFilter(this);
    connect(m_ui->Button1, &QPushButton::clicked, this, &TfmMain::Button1Click);
    connect(m_ui->btEntrarNovamente, &QPushButton::clicked, this, &TfmMain::EntrarNovamente);
    connect(m_entrarStatus, &QPushButton::clicked, this, &TfmMain::EntrarNovamente);
    connect(m_ui->btPendencias, &QPushButton::clicked, this, [this] { AbrePendencias(); });
    connect(m_ui->btRelatorio, &QPushButton::clicked, this, [this] {
        TfRelatorioCadastros fRelatorio(m_dados, this);
        fRelatorio.exec();
    });
    EnterPressionaBotaoComFoco(*this);

    resize(size().boundedTo(tela::Espaco(*this)));
    tela::Centra(*this);
    Pesquisando = false;

    AbreCadastro = [this](const PessoaSelecionada& pessoa) {
        TfCadastraBio fCadastraBio(m_dados, this, this);
        fCadastraBio.MostraPessoa(pessoa.nome, pessoa.matricula, pessoa.cargo);
        fCadastraBio.DefineIdPessoa(textoqt::ParaCp1252(pessoa.IdPessoa));
        fCadastraBio.DefineListaDedos(textoqt::ParaCp1252(pessoa.ListaDedos));
        fCadastraBio.exec();
    };
}

TfmMain::~TfmMain()
{
    // A QThread must not be destroyed while it runs, so closing the window waits for a count in
    // progress.
    if (m_contagem) {
        m_contagem->wait();
    }
}

void TfmMain::showEvent(QShowEvent* evento)
{
    QMainWindow::showEvent(evento);
    // Done at the first showing only; later ones keep the size and place the operator chose.
    if (!m_tamanhoExternoDefinido) {
        m_tamanhoExternoDefinido = true;
        DefineTamanhoExterno();
    }
    AtualizaPendencias();
}

// The frame's size is the platform's to say, and only once the window exists: the client area is what is left of
// the outer size. The designed outer size where the screen has room for it, otherwise the room there is (a laptop at
// 150% has about 910 x 480 of it), centred on the screen's available area so that the title bar stays in reach.
void TfmMain::DefineTamanhoExterno()
{
    resize(TamanhoExterno.shrunkBy(tela::Moldura(*this)).boundedTo(tela::Espaco(*this)).expandedTo(minimumSizeHint()));
    tela::Centra(*this);
}

bool TfmMain::eventFilter(QObject* objeto, QEvent* evento)
{
    if (objeto == m_ui->edPesquisa && evento->type() == QEvent::KeyPress) {
        const auto* tecla = static_cast<QKeyEvent*>(evento);
        if (tecla->key() == Qt::Key_Return || tecla->key() == Qt::Key_Enter) {
            edPesquisaKeyPress(QLatin1Char('\r'));
            return true;
        }
        if (tecla->key() == Qt::Key_Down && tecla->modifiers() == Qt::NoModifier) {
            // From the field to the list, onto its first row when none was chosen yet.
            QTreeView* lista = m_ui->ListView1;
            if (!lista->currentIndex().isValid() && m_modelo->rowCount() > 0) {
                lista->setCurrentIndex(m_modelo->index(0, 0));
            }
            lista->setFocus(Qt::TabFocusReason);
            return true;
        }
    } else if (objeto == m_ui->ListView1 && evento->type() == QEvent::KeyPress) {
        const auto* tecla = static_cast<QKeyEvent*>(evento);
        if ((tecla->key() == Qt::Key_Return || tecla->key() == Qt::Key_Enter) &&
            (tecla->modifiers() == Qt::NoModifier || tecla->modifiers() == Qt::KeypadModifier)) {
            ListView1DblClick();
            return true;
        }
    } else if (objeto == m_ui->ListView1->viewport() && evento->type() == QEvent::MouseButtonDblClick) {
        ListView1DblClick();
    }
    return QMainWindow::eventFilter(objeto, evento);
}

void TfmMain::edPesquisaKeyPress(QChar tecla)
{
    if (tecla == QLatin1Char('\r')) {
        Button1Click();
    }
}

void TfmMain::MostraAguarde()
{
    QWidget* painel = m_ui->pnAguarde;
    const QSize externo = frameGeometry().size();
    painel->move(externo.width() / 2 - painel->width() / 2, externo.height() / 2 - painel->height() / 2);
    painel->raise();
    painel->show();
    // The call that follows blocks the thread: paint now, then let pending events through once.
    painel->repaint();
    QApplication::processEvents();
}

void TfmMain::Button1Click()
{
    const QString texto = m_ui->edPesquisa->text();
    if (textoqt::Apara(texto).isEmpty()) {
        MessageBox::Informacao(this, QStringLiteral("Digite algum texto para pesquisar!"));
        m_ui->edPesquisa->setFocus();
        return;
    }
    if (Pesquisando) {
        return;
    }
    Pesquisando = true;
    MostraAguarde();

    const std::string payload = "<pesquisa>" + textoqt::ParaCp1252(texto) + "</pesquisa><opcao>%</opcao>";
    // The rows of an earlier search do not answer this text: a search that brings none leaves the list empty, and
    // the status bar says why.
    QString status;
    bool ofereceEntrada = false;
    std::exception_ptr erroLog;
    try {
        // The records are taken while the reply arrives; the list shows them only once the reply proved good.
        ListagemPessoas listagem;
        const int retorno = m_dados.EnviaComando("S_COLAB", payload, &listagem);
        if (retorno == 100) {
            PreencheLista(listagem);
            status = TextoEncontrados(m_modelo->rowCount());
        } else {
            m_modelo->Adota({}, {});
            status = TextoDoRetorno(retorno, ofereceEntrada);
            m_dados.GravaLog("String enviada: " + payload);
        }
    } catch (...) {
        if (status.isEmpty()) {
            m_modelo->Adota({}, {});
            status = QStringLiteral("A pesquisa falhou: %1").arg(TextoDoErro(std::current_exception()));
        }
        try {
            m_dados.GravaLog("FALHA - SINCRONISMO ENCERRADO COM FALHA");
        } catch (...) {
            // The window must not stay busy because the log failed too; that error is shown once cleaned up.
            erroLog = std::current_exception();
        }
    }
    m_ui->pnAguarde->hide();
    Pesquisando = false;
    AtualizaIdentificacao();
    MostraStatus(status, ofereceEntrada);
    if (erroLog) {
        try {
            std::rethrow_exception(erroLog);
        } catch (const std::exception& e) {
            MessageBox::Erro(this, QString::fromUtf8(e.what()));
        }
    }
}

// Why a search brought no list, for the status bar; a code that means "try again" after a server that forgot the
// session offers the sign-in again.
QString TfmMain::TextoDoRetorno(int retorno, bool& ofereceEntrada)
{
    if (servidor::ChamadaFalhou(m_dados, retorno)) {
        return QStringLiteral("Pesquisa não realizada. ") + servidor::SemComunicacao(m_dados.URLServico);
    }
    if (retorno == 0) {
        return QStringLiteral("Pesquisa não realizada: a resposta do servidor %1 veio sem código de retorno.")
            .arg(servidor::Host(m_dados.URLServico));
    }
    const QString mensagem = textoqt::DeRespostaUtf8(LeTagBruto(m_dados.RespostaAtual, "mensagem")).simplified();
    const QString codigo = mensagem.isEmpty() ? QString::number(retorno)
                                              : QStringLiteral("%1: %2").arg(QString::number(retorno), mensagem);
    ofereceEntrada = m_dados.Temporarios().Contem(retorno);
    if (ofereceEntrada) {
        // The server's own words first: beside "Entrar novamente" they say what to do, and the status bar of a
        // laptop cuts what comes last.
        return mensagem.isEmpty() ? QStringLiteral("Pesquisa não atendida pelo servidor (retorno %1). Entre novamente "
                                                   "e repita a pesquisa.")
                                        .arg(retorno)
                                  : QStringLiteral("%1 (retorno %2)").arg(mensagem, QString::number(retorno));
    }
    return QStringLiteral("Pesquisa recusada pelo servidor (retorno %1).").arg(codigo);
}

void TfmMain::MostraStatus(const QString& texto, bool ofereceEntrada)
{
    DefineTexto(*m_status, texto);
    m_status->setVisible(!texto.isEmpty());
    m_entrarStatus->setVisible(ofereceEntrada);
}

QString TfmMain::TextoStatus() const
{
    return m_status->text();
}

// Who is signed in, and at which server: the service URL of the last command (the sign-in's at first).
void TfmMain::AtualizaIdentificacao()
{
    DefineTexto(*m_operador, QStringLiteral("Operador: %1").arg(textoqt::DeCp1252(m_dados.UsuarioAutenticado)));
    // An empty login is the server's to accept; the bar then shows no empty name.
    m_operador->setVisible(!m_dados.UsuarioAutenticado.empty());
    std::string url = m_dados.URLServico;
    if (url.empty() && m_dados.IniSistema) {
        // No command yet: the server the next one goes to.
        try {
            url = m_dados.IniSistema->ReadString("WEBSKRV", "url", UrlPadraoKRV());
        } catch (const std::exception&) {
        }
    }
    DefineTexto(*m_servidor, QStringLiteral("Servidor: %1").arg(servidor::Host(url)));
}

void TfmMain::EntrarNovamente()
{
    if (m_entrando || Pesquisando) {
        return;
    }
    m_entrando = true;
    const std::string anterior = m_dados.UsuarioAutenticado;
    const ResultadoLogin resultado = ExecutaLogin(m_dados, this, textoqt::DeCp1252(anterior));
    m_entrando = false;
    switch (resultado) {
    case ResultadoLogin::Autenticado:
        AtualizaIdentificacao();
        MostraStatus(QStringLiteral("Login refeito como %1.").arg(textoqt::DeCp1252(m_dados.UsuarioAutenticado)));
        // What the lost session could not send may go now.
        PerguntaPendencias();
        break;
    case ResultadoLogin::Cancelado:
        // The commands go on under the login they had.
        m_dados.UsuarioAutenticado = anterior;
        AtualizaIdentificacao();
        break;
    case ResultadoLogin::Excedido:
        m_saiSemPerguntar = true;
        close();
        break;
    }
}

void TfmMain::PreencheLista(ListagemPessoas& listagem)
{
    // The model keeps the reply and its rows point into it; RespostaAtual ends up holding what the listing left.
    std::string resposta = std::move(m_dados.RespostaAtual);
    listagem.Termina(resposta);
    const Trecho resto = listagem.Resto();
    // The rest is cut out of resposta before the move below, after which its text belongs to the
    // model.
    m_dados.RespostaAtual =
        texto::Cp1252ParaUtf8(texto::Utf8ParaCp1252(std::string_view(resposta).substr(resto.inicio, resto.tamanho)));
    m_modelo->Adota(std::move(resposta), listagem.TomaRegistros());
}

// Returns copies of the row's texts, so they stay usable while a dialog is open. The row number,
// by contrast, fits only the listing it was taken from.
std::optional<PessoaSelecionada> TfmMain::Selecionada() const
{
    const QModelIndexList linhas = m_ui->ListView1->selectionModel()->selectedRows();
    if (linhas.isEmpty()) {
        return std::nullopt;
    }
    PessoaSelecionada p;
    p.linha = linhas.first().row();
    p.id = m_modelo->Id(p.linha);
    p.IdPessoa = QString::number(p.id);
    p.matricula = m_modelo->Texto(p.linha, ModeloPessoas::Matricula);
    p.nome = m_modelo->Texto(p.linha, ModeloPessoas::Nome);
    p.cargo = m_modelo->Texto(p.linha, ModeloPessoas::Cargo);
    p.ListaDedos = m_modelo->Texto(p.linha, ModeloPessoas::Dedos);
    return p;
}

// An empty text means either no selection or a person without fingers listed.
QString TfmMain::DedosSelecionado() const
{
    const auto p = Selecionada();
    return p ? p->ListaDedos : QString();
}

void TfmMain::DefineDedosSelecionado(const QString& dedos)
{
    if (const auto p = Selecionada()) {
        m_modelo->DefineDedos(p->linha, dedos);
    }
}

void TfmMain::ListView1DblClick()
{
    const auto pessoa = Selecionada();
    if (!pessoa || !AbreCadastro) {
        return;
    }
    AbreCadastro(*pessoa);
    // The dialog may have added or settled a pending enrolment.
    AtualizaPendencias();
}

// Finds the row by id, not by selection, so a person who is not selected can be updated too. An id
// outside the current listing is ignored.
void TfmMain::EstendeDedosDoId(std::int32_t id, int dedo, bool panico)
{
    const int linha = m_modelo->LinhaDoId(id);
    if (linha < 0) {
        return;
    }
    const std::string dedos = textoqt::ParaCp1252(m_modelo->Texto(linha, ModeloPessoas::Dedos));
    // EstendeListaDedos works on Windows-1252 text, hence the conversion on both sides.
    m_modelo->DefineDedos(linha, textoqt::DeCp1252(EstendeListaDedos(dedos, dedo, panico)));
}

void TfmMain::AtualizaPendencias()
{
    // One count at a time. However many requests come in while it runs, they are remembered as one
    // flag and answered by one new count.
    if (m_contagem) {
        m_recontar = true;
        return;
    }
    m_recontar = false;
    // Shared by the window and the worker. The worker writes it and the window reads it only after
    // wait(), so no lock is needed.
    auto resultado = std::make_shared<Contagem>();
    m_resultadoContagem = resultado;
    // The folder is copied into the thread, which therefore never touches m_dados. Errors are kept
    // as text, because an exception must not leave the thread's function.
    m_contagem.reset(QThread::create([pasta = m_dados.PastaExecutavel, resultado] {
        try {
            resultado->n = ContaPendencias(pasta);
        } catch (const std::exception& e) {
            resultado->erro = e.what();
        }
    }));
    // Connected before the start, so that even a very short count is noticed. The signal comes
    // from the worker and is queued to the window's thread.
    connect(m_contagem.get(), &QThread::finished, this, &TfmMain::ContagemTerminada);
    m_contagem->start();
}

void TfmMain::ContagemTerminada()
{
    // The signal is sent just before the thread ends; waiting makes sure it has ended before it is
    // destroyed.
    m_contagem->wait();
    // Cleared before the recount below: AtualizaPendencias would otherwise take this thread for a
    // running one and merely set the flag again.
    m_contagem.reset();
    const std::shared_ptr<Contagem> resultado = std::move(m_resultadoContagem);
    if (m_recontar) {
        // Something changed while this one counted: its figure may be stale already.
        AtualizaPendencias();
        return;
    }
    MostraPendencias(resultado->n, resultado->erro);
}

void TfmMain::MostraPendencias(std::size_t n, const std::string& erro)
{
    if (!erro.empty()) {
        // A count that cannot be read shows nothing; the dialog says why when it is opened.
        try {
            m_dados.GravaLog("Falha ao contar as pendencias: " + texto::Utf8ParaCp1252(erro));
        } catch (...) {
        }
    }
    // A count of zero hides the label altogether.
    m_pendencias->setText(n > 0 ? TextoPendencias(n) : QString());
    m_pendencias->setVisible(n > 0);
}

void TfmMain::closeEvent(QCloseEvent* evento)
{
    std::size_t n = 0;
    if (!m_saiSemPerguntar) {
        try {
            n = ContaPendencias(m_dados.PastaExecutavel);
        } catch (const std::exception&) {
            // A journal that cannot be read holds no count to give; "Pendências" says why when opened.
        }
    }
    if (n > 0) {
        const QString pergunta =
            n == 1 ? QStringLiteral("Há 1 digital pendente de envio. Deseja reenviá-la antes de sair?")
                   : QStringLiteral("Há %1 digitais pendentes de envio. Deseja reenviá-las antes de sair?")
                         .arg(static_cast<qulonglong>(n));
        // Sim by default: the fingers reach the server before the station is left.
        if (MessageBox::Confirmacao(this, pergunta, MessageBox::Padrao::Sim)) {
            AbrePendencias(true);
            try {
                n = ContaPendencias(m_dados.PastaExecutavel);
            } catch (const std::exception&) {
                n = 0;
            }
            if (n > 0) {
                // What could not be sent stays in sight; a second close asks again and Não leaves.
                MostraStatus(QStringLiteral("%1. Para sair mesmo assim, feche a janela de novo e responda Não.")
                                 .arg(TextoPendencias(n)));
                evento->ignore();
                return;
            }
        }
    }
    QMainWindow::closeEvent(evento);
}

void TfmMain::AbrePendencias(bool reenviarTodas)
{
    TfPendencias fPendencias(m_dados, this, this);
    if (reenviarTodas) {
        // A zero timer fires once exec() is running its event loop, so the resending starts inside
        // the open dialog. Tied to the dialog, it is dropped if the dialog goes first.
        QTimer::singleShot(0, &fPendencias, &TfPendencias::btReenviarTodasClick);
    }
    fPendencias.exec();
    AtualizaPendencias();
}

void TfmMain::PerguntaPendencias()
{
    // Counted here and now: the question comes before the operator starts working.
    std::size_t n = 0;
    std::string erro;
    try {
        n = ContaPendencias(m_dados.PastaExecutavel);
    } catch (const std::exception& e) {
        // n stays 0 after a failure, so the error is logged and no question is asked.
        erro = e.what();
    }
    // A background count started by showing the window may still be running; its result will
    // replace this one in the label.
    MostraPendencias(n, erro);
    if (n == 0) {
        return;
    }
    const QString pergunta = n == 1 ? QStringLiteral("Há 1 digital pendente de envio. Deseja reenviá-la agora?")
                                    : QStringLiteral("Há %1 digitais pendentes de envio. Deseja reenviá-las agora?")
                                          .arg(static_cast<qulonglong>(n));
    if (MessageBox::Confirmacao(this, pergunta)) {
        AbrePendencias(true);
    }
}
