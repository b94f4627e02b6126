/*
 * Runs the search window. A search sends S_COLAB on the GUI thread, with Pesquisando barring a
 * second one, and a good reply is moved into the model behind the list. A double click copies the
 * selected row into a PessoaSelecionada and hands it to AbreCadastro. The number of pending
 * enrolments in the status bar is counted on a worker thread, one at a time, and is asked for
 * again whenever the window is shown or one of the dialogs that can change it closes.
 */
#include "Main.h"

#include <exception>
#include <string>

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QStyle>
#include <QThread>
#include <QTimer>

#include "Cadastro.h"
#include "dados.h"
#include "Envelope.h"
#include "MessageBox.h"
#include "ModeloPessoas.h"
#include "Pendencias.h"
#include "Pessoas.h"
#include "TeclaEnter.h"
#include "Texto.h"
#include "TextoQt.h"
#include "ufCadastraBio.h"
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

// The bar owns the label. It is added without stretch and keeps its fixed width, leaving the spare
// room to the pending count, which is added with a stretch of 1.
QLabel* PainelStatus(QStatusBar* barra, int largura)
{
    auto* painel = new QLabel(barra);
    painel->setFixedWidth(largura);
    painel->setFrameShape(QFrame::Panel);
    painel->setFrameShadow(QFrame::Sunken);
    barra->addWidget(painel);
    return painel;
}

QString TextoPendencias(std::size_t n)
{
    // The operators' wording, the same for every count.
    return QStringLiteral("%1 digitais pendentes de envio").arg(static_cast<qulonglong>(n));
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

    PainelStatus(m_ui->StatusBar1, 200)->setObjectName(QStringLiteral("StatusBar1Painel0"));
    PainelStatus(m_ui->StatusBar1, 50)->setObjectName(QStringLiteral("StatusBar1Painel1"));
    m_pendencias = new QLabel(m_ui->StatusBar1);
    m_pendencias->setObjectName(QStringLiteral("lbPendencias"));
    m_pendencias->setStyleSheet(QStringLiteral("QLabel { color: rgb(160, 32, 32); font-weight: bold; }"));
    m_pendencias->hide();
    m_ui->StatusBar1->addWidget(m_pendencias, 1);

    // The model comes before the column widths: until it is set, the header has no sections to
    // resize.
    m_ui->ListView1->setModel(m_modelo);
    QHeaderView* cabecalho = m_ui->ListView1->header();
    // The last column takes what the others leave, so the list has no empty band at its right.
    cabecalho->setStretchLastSection(true);
    cabecalho->setSectionsMovable(false);
    const int larguras[ModeloPessoas::Colunas] = {160, 300, 220, 100, 50};
    // The first four columns take 160 + 300 + 220 + 100 = 780 pixels; the 50 of the last gives way
    // to the stretching set above.
    for (int c = 0; c < ModeloPessoas::Colunas; ++c) {
        cabecalho->resizeSection(c, larguras[c]);
    }
    // A scrolling view gets its mouse events on the viewport, so a filter on the list itself would
    // miss the double click.
    m_ui->ListView1->viewport()->installEventFilter(this);
    m_ui->edPesquisa->installEventFilter(this);
    connect(m_ui->Button1, &QPushButton::clicked, this, &TfmMain::Button1Click);
    connect(m_ui->btPendencias, &QPushButton::clicked, this, [this] { AbrePendencias(); });
    connect(m_ui->btRelatorio, &QPushButton::clicked, this, [this] {
        TfRelatorioCadastros fRelatorio(m_dados, this);
        fRelatorio.exec();
    });
    EnterPressionaBotaoComFoco(*this);

    if (const QScreen* tela = screen()) {
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), tela->availableGeometry()));
    }
    Pesquisando = false;

    // Held in a function object, so what a double click opens can be replaced. The dialog is given
    // the person, the id and the finger list before exec(), which returns only when it is closed.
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
// the outer size. Centred again on that outer size.
void TfmMain::DefineTamanhoExterno()
{
    // The difference is what the frame adds. With a frame of 16 by 39, the client area becomes 899
    // by 574.
    resize(TamanhoExterno - (frameGeometry().size() - size()));
    if (const QScreen* tela = screen()) {
        move(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, frameGeometry().size(), tela->availableGeometry())
                 .topLeft());
    }
}

bool TfmMain::eventFilter(QObject* objeto, QEvent* evento)
{
    if (objeto == m_ui->edPesquisa && evento->type() == QEvent::KeyPress) {
        const auto* tecla = static_cast<QKeyEvent*>(evento);
        if (tecla->key() == Qt::Key_Return || tecla->key() == Qt::Key_Enter) {
            edPesquisaKeyPress(QLatin1Char('\r'));
            // Consumed, so the Enter that starts a search is not handled a second time further on.
            return true;
        }
    } else if (objeto == m_ui->ListView1->viewport() && evento->type() == QEvent::MouseButtonDblClick) {
        // Not consumed: the view still gets the double click, once the dialog opened here has
        // closed.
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
    // Spaces are trimmed for this test alone; the text is sent as typed.
    if (textoqt::Apara(texto).isEmpty()) {
        MessageBox::Informacao(this, QStringLiteral("Digite algum texto pra pesquisar!"));
        m_ui->edPesquisa->setFocus();
        return;
    }
    // MostraAguarde lets pending events through, so a second click can arrive while the first
    // search is under way. The flag is set before that call and turns it away.
    if (Pesquisando) {
        return;
    }
    Pesquisando = true;
    MostraAguarde();

    const std::string payload = "<pesquisa>" + textoqt::ParaCp1252(texto) + "</pesquisa><opcao>%</opcao>";
    std::exception_ptr erroLog;
    try {
        // The records are taken while the reply arrives; the list shows them only once the reply proved good.
        ListagemPessoas listagem;
        // Any code other than 100 leaves the list as it was, and the payload goes to the log.
        if (m_dados.EnviaComando("S_COLAB", payload, &listagem) == 100) {
            PreencheLista(listagem);
        } else {
            m_dados.GravaLog("String enviada: " + payload);
        }
    } catch (...) {
        // Reached by a failure in sending, in filling the list or in writing the log above. The
        // operator sees a message only if this log entry fails as well.
        try {
            m_dados.GravaLog("FALHA - SINCRONISMO ENCERRADO COM FALHA");
        } catch (...) {
            // The window must not stay busy because the log failed too; that error is shown once cleaned up.
            erroLog = std::current_exception();
        }
    }
    // Every path comes through here, so the panel is gone and a new search is possible before an
    // error box opens.
    m_ui->pnAguarde->hide();
    Pesquisando = false;
    if (erroLog) {
        try {
            std::rethrow_exception(erroLog);
        } catch (const std::exception& e) {
            MessageBox::Erro(this, QString::fromUtf8(e.what()));
        }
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
