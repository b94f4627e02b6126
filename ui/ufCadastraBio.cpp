#include "ufCadastraBio.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QImage>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

#include "Cadastro.h"
#include "dados.h"
#include "DigitaisGuardadas.h"
#include "Fontes.h"
#include "IndiceDigitais.h"
#include "ListaDedos.h"
#include "Main.h"
#include "MessageBox.h"
#include "Pendencias.h"
#include "TeclaEnter.h"
#include "Tela.h"
#include "Texto.h"
#include "TextoQt.h"
#include "ufSelecionaDedo.h"
#include "ui_ufCadastraBio.h"

using biometria::Biometria;
using biometria::Status;

namespace {

const QColor Azul(0, 0, 255);
const QColor Vermelho(255, 0, 0);
// Failures in text: pure red on white falls short of 4.5:1; this one reaches 6.5:1.
const QColor VermelhoTexto(0xC0, 0, 0);
const QColor Amarelo(255, 255, 0);
const QColor Verde(0, 128, 0);

constexpr int QualidadeMinima = 80;

// The chooser is created on first use and serves every dialog of the run. It is never destroyed: a window must not
// outlive the application object, and the system reclaims it at exit.
QPointer<TfSelecionaDedo>& fSelecionaDedo()
{
    static QPointer<TfSelecionaDedo> f;
    return f;
}

// Runs its action when the scope is left, by return or by exception.
template <typename F> class AoSair
{
public:
    explicit AoSair(F acao) : m_acao(std::move(acao)) {}
    ~AoSair() { m_acao(); }
    AoSair(const AoSair&) = delete;
    AoSair& operator=(const AoSair&) = delete;

private:
    F m_acao;
};

void DefineCor(QWidget& w, QPalette::ColorRole papel, const QColor& cor)
{
    QPalette p = w.palette();
    p.setColor(papel, cor);
    w.setPalette(p);
}

// The native bars of the Windows styles ignore the palette (a refused read would look like a good one): the gauge is
// drawn by a style sheet, the same under every style.
void PintaMedidor(QProgressBar& medidor, const QColor& cor)
{
    medidor.setStyleSheet(QStringLiteral("QProgressBar { border: 1px solid #a0a0a0; background: #ffffff; }"
                                         " QProgressBar::chunk { background: %1; }")
                              .arg(cor.name()));
}

} // namespace

TemposCadastro& TfCadastraBio::Tempos()
{
    static TemposCadastro t;
    return t;
}

TfCadastraBio::TfCadastraBio(TdmDados& dados, TfmMain* fmMain, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::TfCadastraBio>()), m_dados(dados), m_fmMain(fmMain)
{
    m_ui->setupUi(this);
    setObjectName(QStringLiteral("fCadastraBio"));
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    DefineCor(*this, QPalette::Window, Qt::white);
    setAutoFillBackground(true);
    setFont(fontes::Tahoma(11));
    const QStringList segoe{QStringLiteral("Segoe UI"), QStringLiteral("DejaVu Sans")};
    m_ui->Label1->setFont(fontes::Fonte(segoe, 21));
    m_ui->Label2->setFont(fontes::Tahoma(12));
    m_ui->Label3->setFont(fontes::Tahoma(12));
    m_ui->Label4->setFont(fontes::Fonte(segoe, 16));
    DefineCor(*m_ui->Label4, QPalette::WindowText, Azul);
    DefineCor(*m_ui->Label3, QPalette::WindowText, QColor(0x55, 0x55, 0x55));
    m_ui->Label5->setFont(fontes::Tahoma(11, true));
    m_ui->pnPanico->setFont(fontes::Tahoma(12, true));
    m_ui->pnPanico->setAutoFillBackground(true);
    DefineCor(*m_ui->pnPanico, QPalette::Window, VermelhoTexto);
    DefineCor(*m_ui->pnPanico, QPalette::WindowText, Qt::white);
    // Space kept for what shows later, so that the size chosen when the dialog opens holds them.
    for (QWidget* w : {static_cast<QWidget*>(m_ui->pnPanico), static_cast<QWidget*>(m_ui->Panel21)}) {
        QSizePolicy politica = w->sizePolicy();
        politica.setRetainSizeWhenHidden(true);
        w->setSizePolicy(politica);
    }

    // The status pictures are opaque: the one on top hides those under it.
    for (QWidget* imagem : {m_ui->imgLendo, m_ui->imgNaoLendo, m_ui->imgNaoConfere, m_ui->imgOK}) {
        imagem->setAutoFillBackground(true);
    }
    m_ui->pbImageFrame->setStyleSheet(QStringLiteral("QLabel { border: 1px solid #d4d7dd; background: #f7f8fa; }"));
    m_ui->imgLendo->load(QStringLiteral(":/artwork/cadastro_lendo.svg"));
    m_ui->imgNaoLendo->load(QStringLiteral(":/artwork/cadastro_nao_lendo.svg"));
    m_ui->imgNaoConfere->load(QStringLiteral(":/artwork/cadastro_nao_confere.svg"));
    m_ui->imgOK->load(QStringLiteral(":/artwork/cadastro_ok.svg"));

    const TemposCadastro tempos = Tempos();
    const std::pair<QTimer*, std::chrono::milliseconds> timers[] = {{&Timer1, tempos.segundaLeitura},
                                                                    {&Timer2, tempos.comparacao},
                                                                    {&Timer3, tempos.envio},
                                                                    {&tmPreparaBio, tempos.preparacao}};
    for (const auto& [timer, intervalo] : timers) {
        // Qt's default coarse timers may fire up to 5% early; these waits are never shorter than asked.
        timer->setTimerType(Qt::PreciseTimer);
        timer->setInterval(intervalo);
        timer->setParent(this);
    }
    m_pausa = tempos.pausa;
    Timer1.setObjectName(QStringLiteral("Timer1"));
    Timer2.setObjectName(QStringLiteral("Timer2"));
    Timer3.setObjectName(QStringLiteral("Timer3"));
    tmPreparaBio.setObjectName(QStringLiteral("tmPreparaBio"));
    connect(&Timer1, &QTimer::timeout, this, [this] { Protegido([this] { Timer1Timer(); }); });
    connect(&Timer2, &QTimer::timeout, this, [this] { Protegido([this] { Timer2Timer(); }); });
    connect(&Timer3, &QTimer::timeout, this, [this] { Protegido([this] { Timer3Timer(); }); });
    connect(&tmPreparaBio, &QTimer::timeout, this, [this] { Protegido([this] { tmPreparaBioTimer(); }); });
    for (QPushButton* botao : {m_ui->Button1, m_ui->Button2}) {
        connect(botao, &QPushButton::clicked, this, [this, botao] { Button1Click(botao); });
    }
    EnterPressionaBotaoComFoco(*this);

    FormCreate();
}

TfCadastraBio::~TfCadastraBio() = default;

template <typename F> void TfCadastraBio::Protegido(F&& f)
{
    // What the toolkit's default handler would do with an error escaping an event: show its text and go on.
    try {
        f();
    } catch (const std::exception& erro) {
        MessageBox::Erro(this, QString::fromUtf8(erro.what()));
    }
}

void TfCadastraBio::MostraPessoa(const QString& nome, const QString& matricula, const QString& cargo)
{
    m_ui->Label1->setText(nome);
    m_ui->Label2->setText(matricula);
    m_ui->Label3->setText(cargo);
    // The name and the job title wrap; a longer one may need more height.
    if (isVisible()) {
        AjustaATela(false);
    }
}

void TfCadastraBio::setVisible(bool visivel)
{
    if (visivel && !isVisible()) {
        AjustaATela(true);
    }
    QDialog::setVisible(visivel);
}

void TfCadastraBio::AjustaATela(bool centra)
{
    // The designed width where the screen has it, and the height its texts take at that width.
    constexpr int LarguraDoDesenho = 561;
    QLayout& principal = *layout();
    principal.activate();
    const QSize minimo = principal.totalMinimumSize();
    const QSize espaco = tela::Espaco(*this);
    const int largura = std::min(std::max(LarguraDoDesenho, minimo.width()), espaco.width());
    const int altura = hasHeightForWidth() ? heightForWidth(largura) : principal.totalSizeHint().height();
    setFixedSize(largura, std::min(std::max(altura, minimo.height()), espaco.height()));
    if (centra) {
        tela::Centra(*this);
    } else {
        tela::MantemDentro(*this);
    }
}

void TfCadastraBio::FormCreate()
{
    m_idPessoa.assign(1, '0'); // assign(const char*) trips a false -Wrestrict in GCC 12
    // One build serves both kinds of installation: installed as DADOVO.EXE it offers no panic finger.
    const QString executavel = textoqt::NomeDoExecutavel().toUpper();
    m_ui->Button2->setVisible(executavel != QStringLiteral("DADOVO.EXE"));
    m_passoPreparacao = 0;
}

void TfCadastraBio::showEvent(QShowEvent* evento)
{
    QDialog::showEvent(evento);
    // Now that the platform's frame is known.
    AjustaATela(true);
    if (!m_mostrado) {
        m_mostrado = true;
        Protegido([this] { FormShow(); });
    }
}

void TfCadastraBio::FormShow()
{
    // Read while the scanner is prepared and the finger is read, so that the first comparison need not wait.
    Indice().Prepara();
    if (m_dados.LeitorPreparado) {
        HabilitaBotoes(true);
        FocaBotaoNormal();
    } else {
        m_ui->ProgressBar1->show();
        tmPreparaBio.start();
    }
}

void TfCadastraBio::closeEvent(QCloseEvent* evento)
{
    // Closing under a send would take the dialog away while its pause and the server call still run in it.
    if (Enviando()) {
        evento->ignore();
        return;
    }
    QDialog::closeEvent(evento);
}

void TfCadastraBio::reject()
{
    if (!Enviando()) {
        QDialog::reject();
    }
}

void TfCadastraBio::HabilitaBotoes(bool habilita)
{
    m_ui->Button2->setEnabled(habilita);
    m_ui->Button1->setEnabled(habilita);
}

void TfCadastraBio::Dica(const char* marca)
{
    m_ui->Label1->setToolTip(QString::fromLatin1(marca));
}

void TfCadastraBio::Prompt(const QString& texto, bool falha)
{
    if (falha) {
        DefineCor(*m_ui->Label4, QPalette::WindowText, VermelhoTexto);
    }
    m_ui->Label4->setText(texto);
    // A long outcome (the server's words) may need more lines than the pictures beside it.
    if (isVisible()) {
        AjustaATela(false);
    }
}

void TfCadastraBio::MostraLeituraFalhou()
{
    m_ui->imgLendo->hide();
    m_ui->imgNaoLendo->hide();
    m_ui->imgNaoConfere->show();
    Prompt(QStringLiteral("Leitura falhou"), true);
}

void TfCadastraBio::MostraNaoConferem()
{
    m_ui->imgNaoConfere->show();
    Prompt(QStringLiteral("Digitais não conferem"), true);
    m_ui->imgLendo->hide();
    m_ui->imgNaoLendo->hide();
}

Status TfCadastraBio::Registra(Status s, bool avisaFalta)
{
    m_ultimoStatus = s.codigo;
    if (s.SemFuncao() && avisaFalta) {
        MessageBox::Simples(this, QStringLiteral("Função não disponível na DLL!"));
    }
    return s;
}

// Preparation of the scanner, one step per tick.

void TfCadastraBio::tmPreparaBioTimer()
{
    tmPreparaBio.stop();
    bool ok = false;
    switch (m_passoPreparacao) {
    case 0:
        // Set when the sequence starts: a failed preparation is not tried again in this run.
        m_dados.LeitorPreparado = true;
        ok = CarregaBibliotecas();
        break;
    case 1:
        ok = IniciaLeitor();
        break;
    case 2:
        ok = LocalizaLeitor();
        break;
    case 3:
        ok = CriaComparador();
        if (ok) {
            HabilitaBotoes(true);
            FocaBotaoNormal();
            m_ui->ProgressBar1->hide();
        }
        break;
    default:
        break;
    }
    if (ok && m_passoPreparacao < 3) {
        ++m_passoPreparacao;
        tmPreparaBio.start();
    }
    m_ui->ProgressBar1->setValue(m_ui->ProgressBar1->value() + 1);
    if (!ok) {
        m_ui->ProgressBar1->hide();
    }
}

bool TfCadastraBio::CarregaBibliotecas()
{
    Biometria& bio = Biometria::Global();
    std::string erro;
    if (!bio.CarregaLeitor(erro) || !bio.CarregaComparador(erro)) {
        MessageBox::Erro(this, textoqt::DaPlataforma(erro));
        return false;
    }
    return true;
}

bool TfCadastraBio::IniciaLeitor()
{
    return Registra(Biometria::Global().Init()).Sucesso();
}

bool TfCadastraBio::LocalizaLeitor()
{
    Biometria& bio = Biometria::Global();
    int leitores = 0;
    const Status s = Registra(bio.GetScannerNumber(leitores));
    if (!s.Chamou()) {
        return false;
    }
    if (leitores == 0) {
        MessageBox::Simples(this, QStringLiteral("Nenhum leitor localizado!"));
        return false;
    }
    return Registra(bio.GetScannerHandle(0), false).Sucesso();
}

bool TfCadastraBio::CriaComparador()
{
    Biometria& bio = Biometria::Global();
    if (Registra(bio.Create()).SemBiblioteca()) {
        return false;
    }
    return Registra(bio.SetParameter(301, 4)).Sucesso();
}

// One enrolment attempt.

void TfCadastraBio::Button1Click(QPushButton* sender)
{
    Protegido([this, sender] {
        // Marks of how far the start went, read from the name's hint when an operator reports that nothing
        // happened: the chooser and the message boxes leave no other trace.
        Dica("1");
        m_panico = sender->property("tag").toInt() == 1;
        Dica("2");
        // From the question on, the band says what is being enrolled; every way out of the start leaves the focus
        // on the normal button, so that Enter never repeats a panic start.
        ++m_escolhendo;
        AtualizaPanico();
        const AoSair fimDoInicio([this] {
            --m_escolhendo;
            AtualizaPanico();
            FocaBotaoNormal();
        });
        // Não by default: a panic finger sets off the alarm at every punch, and Enter, Enter must not enrol one.
        if (m_panico && !MessageBox::Confirmacao(
                            this,
                            QStringLiteral("Você deseja realmente cadastrar uma digital de pânico? \n"
                                           "Essa digital irá disparar um alarme silencioso quando utilizada pelo "
                                           "colaborador.\n\nTem certeza?"),
                            MessageBox::Padrao::Nao)) {
            return;
        }
        Dica("3");
        m_ui->imgNaoConfere->hide();
        m_ui->imgOK->hide();
        DefineCor(*m_ui->Label4, QPalette::WindowText, Azul);
        Dica("4");
        QPointer<TfSelecionaDedo>& seletor = fSelecionaDedo();
        if (!seletor) {
            Dica("5");
            seletor = new TfSelecionaDedo;
            seletor->setObjectName(QStringLiteral("fSelecionaDedo"));
        }
        Dica("6");
        try {
            seletor->MostraDedos(m_listaDedos);
        } catch (...) {
            Dica("7");
        }
        Dica("8");
        seletor->DefinePanico(m_panico);
        const int resultado = seletor->exec();
        Dica("9");
        if (resultado != QDialog::Accepted) {
            return;
        }
        m_dedo = seletor->DedoEscolhido();
        if (!ConfirmaDedo()) {
            return;
        }
        // Every read is tied to its attempt, so that what a match sends is that attempt's, whatever was clicked
        // meanwhile.
        m_tentativa = Tentativa{++m_ultimaTentativa, m_dedo, m_panico};
        m_tentativaAtiva = true;

        m_ui->imgLendo->show();
        m_ui->Label4->show();
        Prompt(QStringLiteral("Posicione sua digital no centro do sensor"), false);
        QApplication::processEvents();

        m_primeiraLeitura = false;
        if (CapturaDigital()) {
            m_tentativa.primeiraAceita = true;
            m_ui->imgLendo->hide();
            m_ui->imgNaoLendo->show();
            Prompt(QStringLiteral("Remova a digital do sensor"), false);
            QApplication::processEvents();
            Timer1.start();
        } else {
            MostraLeituraFalhou();
            FimDaTentativa(m_tentativa.numero);
        }
    });
}

bool TfCadastraBio::CapturaDigital()
{
    Biometria& bio = Biometria::Global();
    if (!bio.LeitorCarregado()) {
        return false;
    }
    Registra(bio.ClearCaptureImageBuffer());
    const Status captura = Registra(bio.CaptureSingleImage(), false);
    if (!captura.Chamou()) {
        return false;
    }
    if (captura.codigo != 0) {
        MessageBox::Simples(this, QStringLiteral("Falha ao capturar digital!"));
        return false;
    }
    biometria::BufferTemplate buffer{};
    int qualidade = 0;
    const Status extracao = Registra(bio.Extract(buffer, m_tamanhoTemplate, qualidade), false);
    if (!extracao.Chamou()) {
        return false;
    }

    m_ui->Panel21->show();
    m_ui->Label5->setText(QStringLiteral("Qualidade: %1%").arg(qualidade));
    m_ui->Gauge1->setValue(qualidade);
    PintaMedidor(*m_ui->Gauge1, qualidade < 80 ? Vermelho : qualidade < 90 ? Amarelo : Verde);

    const bool aceita = extracao.codigo == 0 && qualidade >= QualidadeMinima;
    if (aceita && !m_primeiraLeitura) {
        m_template1 = buffer;
        m_escolha = qualidade;
        m_qualidades[0] = qualidade;
        m_primeiraLeitura = true;
        m_origem1 = m_tentativa;
    } else if (aceita) {
        m_template2 = buffer;
        m_escolha = qualidade > m_escolha ? 2 : 1;
        m_qualidades[1] = qualidade;
        m_origem2 = m_tentativa;
    }
    MostraImagem();
    return aceita;
}

void TfCadastraBio::MostraImagem()
{
    if (!Registra(Biometria::Global().SaveCaptureImageBufferToBMP("dig.bmp")).Sucesso()) {
        return;
    }
    // Read through QImage: a pixmap loaded by file name may come from the cache, and the file is rewritten on
    // every read.
    QImage imagem;
    if (imagem.load(QStringLiteral("dig.bmp"))) {
        m_ui->pbImageFrame->setPixmap(QPixmap::fromImage(imagem));
    }
}

bool TfCadastraBio::ComparaDigitais()
{
    int confere = 0;
    const Status s = Registra(Biometria::Global().Verify(m_template1, biometria::TamanhoTemplate, m_template2,
                                                         biometria::TamanhoTemplate, confere));
    return s.Sucesso() && confere != 0;
}

// A finger already in the person's list is enrolled again only when the operator says so; Não is the default, since a
// normal finger turned panic raises the alarm at every punch, and a panic finger turned normal never again.
bool TfCadastraBio::ConfirmaDedo()
{
    QString pergunta;
    switch (biometria::AvaliaEscolha(biometria::LeListaDedos(m_listaDedos), m_dedo, m_panico)) {
    case biometria::EfeitoDaEscolha::DedoNovo:
        return true;
    case biometria::EfeitoDaEscolha::Recadastro:
        pergunta = QStringLiteral("O dedo %1 já está cadastrado. Cadastrar novamente?");
        break;
    case biometria::EfeitoDaEscolha::ViraPanico:
        pergunta = QStringLiteral("O dedo %1 já está cadastrado como normal. Cadastrado como pânico, todo registro com "
                                  "este dedo disparará o alarme. Continuar?");
        break;
    case biometria::EfeitoDaEscolha::ViraNormal:
        pergunta = QStringLiteral("O dedo %1 já está cadastrado como pânico. Cadastrado como normal, este dedo não "
                                  "disparará mais o alarme. Continuar?");
        break;
    }
    return MessageBox::Confirmacao(this, pergunta.arg(m_dedo), MessageBox::Padrao::Nao);
}

// The same physical finger under two numbers would make one of them a duplicate, or a panic finger that every
// ordinary punch sets off. Only what this station's backups hold can be compared: the server sends no templates.
bool TfCadastraBio::RecusaMesmaDigital(const Envio& envio)
{
    const auto confere = [this, &envio](const DigitalGuardada& guardada) {
        biometria::BufferTemplate modelo{};
        std::copy(guardada.modelo.begin(), guardada.modelo.end(), modelo.begin());
        int confere = 0;
        const Status s = Registra(Biometria::Global().Verify(envio.modelo, biometria::TamanhoTemplate, modelo,
                                                             biometria::TamanhoTemplate, confere));
        return s.Sucesso() && confere != 0;
    };
    const auto ilegivel = [this](const std::string& motivo) {
        m_dados.GravaLog(texto::Utf8ParaCp1252("Backup não comparado: " + motivo));
    };
    std::optional<DigitalGuardada> mesma;
    for (const DigitalGuardada& d :
         DigitaisParaComparar(m_dados.PastaExecutavel, envio.idPessoa, envio.dedo, ilegivel)) {
        if (confere(d)) {
            mesma = d;
            break;
        }
    }
    if (!mesma) {
        return false;
    }
    m_ui->imgOK->hide();
    m_ui->imgLendo->hide();
    m_ui->imgNaoLendo->hide();
    m_ui->imgNaoConfere->show();
    Prompt(QStringLiteral("Esta digital já está cadastrada como dedo %1 (%2).")
               .arg(mesma->dedo)
               .arg(mesma->panico ? QStringLiteral("pânico") : QStringLiteral("normal")),
           true);
    return true;
}

IndiceDaEstacao& TfCadastraBio::Indice()
{
    if (!m_dados.Digitais) {
        m_dados.Digitais = std::make_shared<IndiceDaEstacao>(m_dados.PastaExecutavel);
    }
    return *m_dados.Digitais;
}

// One finger under two people's numbers lets either punch for the other. Asked rather than refused: twins' fingers or
// a poor read may match, and the operator sees both people. Only fingers enrolled on this station are compared.
bool TfCadastraBio::AceitaDigitalDeOutro(Envio& envio)
{
    IndiceDigitais& indice = Indice().Atual();
    for (const std::string& aviso : indice.TomaAvisos()) {
        m_dados.GravaLog(texto::Utf8ParaCp1252("Backup não comparado: " + aviso));
    }
    // Only the first bytes are kept: the rest of the buffer stays zero, as in the guard for the same person.
    biometria::BufferTemplate guardado{};
    const DigitalDaEstacao* outra = indice.Procura(envio.idPessoa, [this, &envio, &guardado](const ModeloGuardado& m) {
        std::copy(m.begin(), m.end(), guardado.begin());
        int confere = 0;
        const Status s = Registra(Biometria::Global().Verify(envio.modelo, biometria::TamanhoTemplate, guardado,
                                                             biometria::TamanhoTemplate, confere),
                                  false);
        return s.Sucesso() && confere != 0;
    });
    if (!outra) {
        return true;
    }
    const QString nome = outra->nome.empty()
                             ? QStringLiteral("a pessoa de id %1").arg(textoqt::DeCp1252(outra->idPessoa))
                             : textoqt::DeCp1252(outra->nome);
    const QString matricula =
        outra->matricula.empty() ? QStringLiteral("não registrada") : textoqt::DeCp1252(outra->matricula);
    const QString pergunta =
        QStringLiteral("Esta digital já está cadastrada para %1 (matrícula %2), dedo %3. Cadastrar mesmo assim?")
            .arg(nome, matricula)
            .arg(outra->digital.dedo);
    envio.tambemDe = {outra->idPessoa, outra->digital.dedo, outra->matricula, outra->nome};
    if (MessageBox::Confirmacao(this, pergunta, MessageBox::Padrao::Nao)) {
        return true;
    }
    m_ui->imgOK->hide();
    m_ui->imgLendo->hide();
    m_ui->imgNaoLendo->hide();
    m_ui->imgNaoConfere->show();
    Prompt(QStringLiteral("Não enviada: digital já cadastrada para %1.").arg(nome), true);
    return false;
}

void TfCadastraBio::Timer1Timer()
{
    Timer1.stop();
    m_ui->imgLendo->show();
    m_ui->imgNaoLendo->hide();
    Prompt(QStringLiteral("Posicione novamente sua digital no sensor"), false);
    QApplication::processEvents();
    if (CapturaDigital()) {
        Timer2.start();
    } else {
        m_ui->imgNaoConfere->show();
        Prompt(QStringLiteral("Digitais não conferem"), true);
        FimDaTentativa(m_tentativa.numero);
    }
}

void TfCadastraBio::Timer2Timer()
{
    Timer2.stop();
    // Reads of two different attempts are not compared. A newer attempt waiting for its second read goes on with
    // its own timers; with nothing else pending, the dialog shows how the newest attempt ended.
    if (m_origem1.numero != m_origem2.numero) {
        if (!Timer1.isActive()) {
            if (m_tentativa.primeiraAceita) {
                MostraNaoConferem();
            } else {
                MostraLeituraFalhou();
            }
            FimDaTentativa(m_tentativa.numero);
        }
        return;
    }
    if (ComparaDigitais()) {
        // Both reads are this attempt's, so Escolha was last set by its second read.
        Envio envio{m_escolha == 2 ? m_template2 : m_template1, m_origem1.dedo, m_origem1.panico, m_idPessoa,
                    m_qualidades[m_escolha == 2 ? 1 : 0]};
        envio.tentativa = m_origem1.numero;
        if (RecusaMesmaDigital(envio) || !AceitaDigitalDeOutro(envio)) {
            FimDaTentativa(envio.tentativa);
            return;
        }
        m_envio = std::move(envio);
        Timer3.start();
    } else {
        MostraNaoConferem();
        FimDaTentativa(m_origem1.numero);
    }
}

void TfCadastraBio::Timer3Timer()
{
    Timer3.stop();
    if (!m_envio) {
        return;
    }
    const Envio envio = std::move(*m_envio);
    m_envio.reset();
    ++m_enviosEmCurso;
    m_enviosPanico += envio.panico ? 1 : 0;
    const AoSair emCurso([this, panico = envio.panico] {
        --m_enviosEmCurso;
        m_enviosPanico -= panico ? 1 : 0;
        AtualizaPanico();
    });

    QApplication::processEvents();
    Prompt(QStringLiteral("Digital cadastrada com sucesso. Enviando..."), false);
    m_ui->imgOK->show();

    const std::string modelo = TemplateHex(envio.modelo.data());
    {
        QEventLoop pausa;
        QTimer tmPausa(this);
        tmPausa.setObjectName(QStringLiteral("tmPausa"));
        tmPausa.setTimerType(Qt::PreciseTimer);
        tmPausa.setSingleShot(true);
        connect(&tmPausa, &QTimer::timeout, &pausa, &QEventLoop::quit);
        tmPausa.start(m_pausa);
        pausa.exec();
    }
    // Another attempt may have written one of the person's fingers during the pause.
    if (RecusaMesmaDigital(envio)) {
        FimDaTentativa(envio.tentativa);
        return;
    }
    const std::string payload = MontaPayloadRDig(modelo, envio.dedo, envio.idPessoa, envio.panico);
    // The person as the search window showed it, so that a pending send can be told apart later.
    const DestinoEnvio destino{envio.idPessoa,
                               envio.dedo,
                               envio.panico,
                               textoqt::ParaCp1252(m_ui->Label2->text()),
                               textoqt::ParaCp1252(m_ui->Label1->text()),
                               envio.qualidade,
                               envio.tambemDe};
    if (!envio.tambemDe.idPessoa.empty()) {
        const auto pessoa = [](const std::string& nome, const std::string& matricula, const std::string& id, int dedo) {
            return QStringLiteral("%1 (matrícula %2, id %3), dedo %4")
                .arg(textoqt::DeCp1252(nome), textoqt::DeCp1252(matricula), textoqt::DeCp1252(id))
                .arg(dedo);
        };
        m_dados.GravaLog(
            textoqt::ParaCp1252(QStringLiteral("Digital de %1 enviada embora confira com a de %2, por escolha de %3")
                                    .arg(pessoa(destino.nome, destino.matricula, destino.idPessoa, destino.dedo),
                                         pessoa(envio.tambemDe.nome, envio.tambemDe.matricula, envio.tambemDe.idPessoa,
                                                envio.tambemDe.dedo),
                                         textoqt::DeCp1252(m_dados.UsuarioAutenticado))));
    }

    HabilitaBotoes(false);
    // Back on however the send ends, an error on its way to the operator included.
    const AoSair reabilita([this, tentativa = envio.tentativa] {
        HabilitaBotoes(true);
        FimDaTentativa(tentativa);
    });
    // The journal entry and the backup line are on disk before the command goes out; when either cannot be written
    // nothing is sent.
    ModeloGuardado guardado{};
    std::copy_n(envio.modelo.begin(), guardado.size(), guardado.begin());
    ResultadoEnvio resultado;
    try {
        resultado = Indice().Envia(destino, guardado, [this, &destino, &payload] {
            return EnviaDigital(m_dados, destino, payload, Tempos().trava);
        });
    } catch (...) {
        MostraNaoEnviada(QStringLiteral("Digital não enviada: não foi possível gravá-la nesta estação."), {});
        throw;
    }
    // The dialog tells the outcome before the box over it does, and keeps telling it after.
    MostraResultado(resultado, envio);
    if (resultado.situacao == ResultadoEnvio::Situacao::Ocupado) {
        MessageBox::Informacao(this,
                               QStringLiteral("Outro envio está em andamento nesta estação. A digital foi guardada "
                                              "e ficou pendente: reenvie-a em Pendências."));
    } else if (resultado.retorno == 100) {
        MessageBox::Informacao(this, QStringLiteral("Digital enviada com sucesso!"));
        m_listaDedos = EstendeListaDedos(m_listaDedos, envio.dedo, envio.panico);
        try {
            if (m_fmMain) {
                m_fmMain->DefineDedosSelecionado(textoqt::DeCp1252(m_listaDedos));
            }
        } catch (...) {
            // The list shows the old fingers until the next search; the finger itself was sent.
        }
    } else {
        MessageBox::Informacao(this, QStringLiteral("Falha ao enviar digital. "));
    }
}

void TfCadastraBio::MostraNaoEnviada(const QString& texto, const QString& completo)
{
    m_ui->imgOK->hide();
    m_ui->imgLendo->hide();
    m_ui->imgNaoLendo->hide();
    m_ui->imgNaoConfere->show();
    Prompt(texto, true);
    m_ui->Label4->setToolTip(completo);
}

void TfCadastraBio::MostraResultado(const ResultadoEnvio& resultado, const Envio& envio)
{
    const QString pendente = QStringLiteral(" A digital aguarda em Pendências.");
    if (resultado.situacao == ResultadoEnvio::Situacao::Ocupado) {
        MostraNaoEnviada(QStringLiteral("Digital não enviada: outro envio está em andamento nesta estação.") + pendente,
                         {});
        return;
    }
    if (resultado.retorno == 100) {
        m_ui->imgLendo->hide();
        m_ui->imgNaoLendo->hide();
        m_ui->imgNaoConfere->hide();
        m_ui->imgOK->show();
        DefineCor(*m_ui->Label4, QPalette::WindowText, Azul);
        Prompt((envio.panico ? QStringLiteral("Digital de pânico do dedo %1 enviada ao servidor.")
                             : QStringLiteral("Digital do dedo %1 enviada ao servidor."))
                   .arg(envio.dedo),
               false);
        m_ui->Label4->setToolTip({});
        return;
    }
    const QString falha = QStringLiteral("Falha ao enviar digital. ");
    if (resultado.retorno == -1) {
        MostraNaoEnviada(falha + QStringLiteral("O servidor não respondeu.") + pendente, {});
        return;
    }
    if (resultado.retorno == 0) {
        MostraNaoEnviada(falha + QStringLiteral("A resposta do servidor veio sem código de retorno.") + pendente, {});
        return;
    }
    // The server's words, on one line and cut short so that the dialog keeps its size; whole in the tooltip.
    const QString mensagem = textoqt::DeCp1252(resultado.mensagem).simplified();
    if (mensagem.isEmpty()) {
        MostraNaoEnviada(
            falha + QStringLiteral("O servidor recusou a digital (retorno %1), sem mensagem.").arg(resultado.retorno) +
                pendente,
            {});
        return;
    }
    constexpr qsizetype Limite = 80;
    const QString curta = mensagem.size() > Limite ? mensagem.left(Limite - 1) + QChar(0x2026) : mensagem;
    MostraNaoEnviada(
        falha + QStringLiteral("O servidor recusou a digital (retorno %1): “%2”.").arg(resultado.retorno).arg(curta) +
            pendente,
        curta == mensagem ? QString() : mensagem);
}

void TfCadastraBio::AtualizaPanico()
{
    const bool panico = (m_escolhendo > 0 && m_panico) || (m_tentativaAtiva && m_tentativa.panico) ||
                        (m_envio && m_envio->panico) || m_enviosPanico > 0;
    m_ui->pnPanico->setVisible(panico);
}

void TfCadastraBio::FocaBotaoNormal()
{
    if (m_ui->Button1->isEnabled()) {
        m_ui->Button1->setFocus(Qt::OtherFocusReason);
    }
}

void TfCadastraBio::FimDaTentativa(unsigned tentativa)
{
    // An older attempt's end (a send that finished under a newer attempt) leaves the newer one as it is.
    if (tentativa == m_tentativa.numero) {
        m_tentativaAtiva = false;
    }
    AtualizaPanico();
    FocaBotaoNormal();
}
