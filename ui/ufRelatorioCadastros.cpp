#include "ufRelatorioCadastros.h"

#include <exception>
#include <utility>

#include <QAbstractTableModel>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QSortFilterProxyModel>
#include <QStandardPaths>
#include <QThread>

#include "Arquivos.h"
#include "dados.h"
#include "ImpressaoRelatorio.h"
#include "MessageBox.h"
#include "PlanilhaRelatorio.h"
#include "Plataforma.h"
#include "Tela.h"
#include "Texto.h"
#include "TextoQt.h"
#include "ui_ufRelatorioCadastros.h"

// The rows of the period as they are painted; a cell becomes a QString only when it is shown.
class ModeloRelatorio final : public QAbstractTableModel
{
public:
    // Keeps the address of the vector, not a copy: the vector must outlive its use here, and a
    // change to it needs another Define, because the proxy and the view hold on to the old row
    // count until the reset.
    void Define(const std::vector<const CadastroRelatado*>& linhas)
    {
        beginResetModel();
        m_linhas = &linhas;
        endResetModel();
    }

    // A valid parent is a cell, and cells of a flat table have no children. Before the first
    // Define there are no rows either.
    int rowCount(const QModelIndex& pai = {}) const override
    {
        return pai.isValid() || !m_linhas ? 0 : static_cast<int>(m_linhas->size());
    }
    int columnCount(const QModelIndex& pai = {}) const override
    {
        return pai.isValid() ? 0 : static_cast<int>(ColunasRelatorio().size());
    }

    // The index must be a cell of this model, since the row is used without a check.
    QVariant data(const QModelIndex& indice, int papel) const override
    {
        const CadastroRelatado& c = *(*m_linhas)[static_cast<std::size_t>(indice.row())];
        const auto coluna = static_cast<std::size_t>(indice.column());
        if (papel == Qt::DisplayRole) {
            return textoqt::DeCp1252(CelulaRelatorio(c, coluna));
        }
        if (papel == Qt::UserRole) {
            // What the columns sort by: time, numbers as numbers, texts as shown.
            switch (coluna) {
            // The case numbers follow the order of ColunasRelatorio and must move with it. Left as
            // text, a 10 in the numeric columns would sort before a 9.
            case 0:
                return QVariant::fromValue<qlonglong>(c.quando);
            case 4:
                return c.dedo;
            case 6:
                return c.qualidade;
            case 7:
                return c.tentativas;
            default:
                return textoqt::DeCp1252(CelulaRelatorio(c, coluna));
            }
        }
        // The same three numeric columns as in the switch above; keep the two in step.
        if (papel == Qt::TextAlignmentRole && (coluna == 4 || coluna == 6 || coluna == 7)) {
            return int(Qt::AlignRight | Qt::AlignVCenter);
        }
        return {};
    }

    QVariant headerData(int secao, Qt::Orientation orientacao, int papel) const override
    {
        if (orientacao == Qt::Horizontal && papel == Qt::DisplayRole) {
            return textoqt::DeCp1252(ColunasRelatorio()[static_cast<std::size_t>(secao)]);
        }
        return QAbstractTableModel::headerData(secao, orientacao, papel);
    }

private:
    // Borrowed from the dialog, which declares m_linhas before m_modelo and so destroys it after
    // the model.
    const std::vector<const CadastroRelatado*>* m_linhas = nullptr;
};

// Carries the outcome from the worker to the GUI thread: either the report or the error text.
// There is no lock, because the GUI side reads it only after waiting for the thread to end.
struct TfRelatorioCadastros::Leitura
{
    std::optional<RelatorioCadastros> relatorio;
    std::string erro;
};

namespace {

// The one-shot path, shared by all instances of the dialog; empty means that the operator is
// asked.
QString& Proximo()
{
    static QString arquivo;
    return arquivo;
}

QString TextoDia(QDate d)
{
    return d.toString(QStringLiteral("dd/MM/yyyy"));
}

Dia ParaDia(QDate d)
{
    return {d.year(), d.month(), d.day()};
}

} // namespace

TfRelatorioCadastros::TfRelatorioCadastros(TdmDados& dados, QWidget* parent, QDate hoje)
    : QDialog(parent), m_ui(std::make_unique<Ui::TfRelatorioCadastros>()), m_dados(dados), m_hoje(hoje),
      m_modelo(std::make_unique<ModeloRelatorio>())
{
    m_ui->setupUi(this);
    // A list to read: it may take the whole screen.
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    // Room for a few rows and the buttons, still inside a 1366x768 screen at 200%.
    setMinimumSize(QSize(520, 300));
    tela::Abre(*this, QSize(1080, 520));
    m_ordenado = new QSortFilterProxyModel(this);
    m_ordenado->setSourceModel(m_modelo.get());
    m_ordenado->setSortRole(Qt::UserRole);
    m_ordenado->setSortLocaleAware(true);
    m_ui->tvCadastros->setModel(m_ordenado);
    m_ui->tvCadastros->horizontalHeader()->setStretchLastSection(true);
    m_ui->tvCadastros->verticalHeader()->setDefaultSectionSize(m_ui->tvCadastros->fontMetrics().height() + 6);
    m_ui->tvCadastros->verticalHeader()->hide();
    m_ui->tvCadastros->sortByColumn(0, Qt::AscendingOrder);

    // A year's journal takes longer to read than the window may take to paint.
    m_ui->lbTotais->setText(QStringLiteral("Lendo o registro de envios..."));
    m_ui->btExportar->setEnabled(false);
    m_ui->btExportarPlanilha->setEnabled(false);
    m_ui->btImprimir->setEnabled(false);
    auto lido = std::make_shared<Leitura>();
    m_lido = lido;
    m_leitura.reset(QThread::create([pasta = m_dados.PastaExecutavel, lido] {
        try {
            lido->relatorio = RelatorioCadastros::Le(pasta);
        } catch (const std::exception& e) {
            lido->erro = e.what();
        }
    }));
    connect(m_leitura.get(), &QThread::finished, this, &TfRelatorioCadastros::LeituraTerminada);
    m_leitura->start();

    connect(m_ui->btHoje, &QPushButton::clicked, this, [this] { DefinePeriodo(m_hoje, m_hoje); });
    connect(m_ui->btOntem, &QPushButton::clicked, this,
            [this] { DefinePeriodo(m_hoje.addDays(-1), m_hoje.addDays(-1)); });
    connect(m_ui->btSemana, &QPushButton::clicked, this, [this] { DefinePeriodo(m_hoje.addDays(-6), m_hoje); });
    connect(m_ui->deDe, &QDateEdit::dateChanged, this, [this] { Atualiza(); });
    connect(m_ui->deAte, &QDateEdit::dateChanged, this, [this] { Atualiza(); });
    connect(m_ui->cbPorDedo, &QCheckBox::toggled, this, [this] { Atualiza(); });
    connect(m_ui->btExportar, &QPushButton::clicked, this, [this] { btExportarClick(); });
    connect(m_ui->btExportarPlanilha, &QPushButton::clicked, this, [this] { btExportarPlanilhaClick(); });
    connect(m_ui->btImprimir, &QPushButton::clicked, this, [this] { btImprimirClick(); });
    connect(m_ui->btFechar, &QPushButton::clicked, this, &QDialog::accept);
    DefinePeriodo(m_hoje, m_hoje);
}

// A running QThread must not be destroyed, so closing the window during the read waits for its
// end. After LeituraTerminada the pointer is null and there is nothing to wait for.
TfRelatorioCadastros::~TfRelatorioCadastros()
{
    if (m_leitura) {
        m_leitura->wait();
    }
}

void TfRelatorioCadastros::LeituraTerminada()
{
    m_leitura->wait();
    m_leitura.reset();
    const std::shared_ptr<Leitura> lido = std::move(m_lido);
    if (!lido->relatorio) {
        m_ui->lbTotais->setText(
            QStringLiteral("Não foi possível ler o registro de envios: %1").arg(textoqt::DaPlataforma(lido->erro)));
        return;
    }
    m_relatorio = std::move(lido->relatorio);
    m_ui->btExportar->setEnabled(true);
    m_ui->btExportarPlanilha->setEnabled(true);
    m_ui->btImprimir->setEnabled(true);
    Atualiza();
}

void TfRelatorioCadastros::ProximoArquivo(const QString& arquivo)
{
    Proximo() = arquivo;
}

// With the signals of both edits blocked the table is rebuilt once. Otherwise a move from the 10th
// to the 9th would first show the mixed period 9 to 10. The blockers end with the inner block,
// before Atualiza runs.
void TfRelatorioCadastros::DefinePeriodo(QDate de, QDate ate)
{
    {
        const QSignalBlocker a(m_ui->deDe);
        const QSignalBlocker b(m_ui->deAte);
        m_ui->deDe->setDate(de);
        m_ui->deAte->setDate(ate);
    }
    Atualiza();
}

void TfRelatorioCadastros::Atualiza()
{
    m_linhas.clear();
    // A period that ends before it begins is not an error: it gives an empty table and the totals
    // of an empty list.
    if (m_relatorio && m_ui->deDe->date() <= m_ui->deAte->date()) {
        m_linhas = m_relatorio->Linhas(ParaDia(m_ui->deDe->date()), ParaDia(m_ui->deAte->date()),
                                       m_ui->cbPorDedo->isChecked());
    }
    m_totais = Totaliza(m_linhas);
    m_modelo->Define(m_linhas);
    // Sized by the rows in view (QTableView samples at most a thousand), never by every row of a long period.
    m_ui->tvCadastros->resizeColumnsToContents();
    if (m_relatorio) {
        m_ui->lbTotais->setText(TextoTotais());
    }
}

// One day reads "05/03/2026", a longer period "01/03/2026 a 05/03/2026".
QString TfRelatorioCadastros::Periodo() const
{
    const QDate de = m_ui->deDe->date();
    const QDate ate = m_ui->deAte->date();
    return de == ate ? TextoDia(de) : QStringLiteral("%1 a %2").arg(TextoDia(de), TextoDia(ate));
}

QString TfRelatorioCadastros::NomeDoArquivo(const QString& extensao) const
{
    const QDate de = m_ui->deDe->date();
    const QDate ate = m_ui->deAte->date();
    const QString dia = QStringLiteral("yyyy-MM-dd");
    QString nome = m_ui->cbPorDedo->isChecked() ? QStringLiteral("cadastros-por-dedo-") : QStringLiteral("cadastros-");
    nome += de.toString(dia);
    if (ate != de) {
        nome += QStringLiteral("-a-") + ate.toString(dia);
    }
    return nome + QLatin1Char('.') + extensao;
}

QString TfRelatorioCadastros::ArquivoSugerido(const QString& extensao) const
{
    QString pasta = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (pasta.isEmpty() || !QDir(pasta).exists()) {
        pasta = QDir::homePath();
    }
    return QDir(pasta).filePath(NomeDoArquivo(extensao));
}

void TfRelatorioCadastros::MostraSituacao(const QString& texto)
{
    m_ui->lbSituacao->setText(texto);
    m_ui->lbSituacao->setToolTip(texto);
}

QString TfRelatorioCadastros::TextoTotais() const
{
    return QStringLiteral("Pessoas: %1    Dedos: %2    Dedos de pânico: %3    Não enviados: %4")
        .arg(m_totais.pessoas)
        .arg(m_totais.dedos)
        .arg(m_totais.dedosPanico)
        .arg(m_totais.pendentes);
}

// Taking the preset path also empties it, so the next call asks again. A cancelled dialog returns
// an empty string, which btExportarClick takes as nothing to do.
QString TfRelatorioCadastros::EscolheArquivo(const QString& titulo, const QString& filtro, const QString& nome)
{
    if (!Proximo().isEmpty()) {
        return std::exchange(Proximo(), QString());
    }
    return QFileDialog::getSaveFileName(this, titulo, nome, filtro);
}

std::vector<const CadastroRelatado*> TfRelatorioCadastros::LinhasNaOrdem() const
{
    std::vector<const CadastroRelatado*> ordem;
    ordem.reserve(m_linhas.size());
    for (int i = 0; i < m_ordenado->rowCount(); ++i) {
        ordem.push_back(m_linhas[static_cast<std::size_t>(m_ordenado->mapToSource(m_ordenado->index(i, 0)).row())]);
    }
    return ordem;
}

bool TfRelatorioCadastros::Exporta(const QString& arquivo, const std::function<void(const std::string&)>& grava)
{
    try {
        grava(arquivo.toLocal8Bit().toStdString());
        MostraSituacao(QStringLiteral("Relatório exportado para %1").arg(QDir::toNativeSeparators(arquivo)));
        return true;
    } catch (const std::exception& e) {
        MessageBox::Erro(this,
                         QStringLiteral("Não foi possível gravar o arquivo: %1").arg(textoqt::DaPlataforma(e.what())));
        return false;
    }
}

bool TfRelatorioCadastros::ExportaCsv(const QString& arquivo)
{
    return Exporta(arquivo, [this](const std::string& caminho) {
        arquivos::SubstituiAtomico(caminho, CsvRelatorio(LinhasNaOrdem()));
    });
}

bool TfRelatorioCadastros::ExportaPlanilha(const QString& arquivo)
{
    return Exporta(arquivo, [this](const std::string& caminho) {
        const CabecalhoPlanilha cabecalho{m_dados.DocumentoEmpresa,
                                          texto::Utf8ParaCp1252(plataforma::NomeDoComputador()),
                                          ParaDia(m_ui->deDe->date()), ParaDia(m_ui->deAte->date())};
        GravaPlanilhaRelatorio(caminho, LinhasNaOrdem(), cabecalho);
    });
}

bool TfRelatorioCadastros::Imprime(QPrinter& impressora)
{
    const auto e = [](const QString& s) { return s.toHtmlEscaped(); };
    ConteudoImpressao c;
    c.cabecalhoHtml =
        QStringLiteral("<h2>Relatório de cadastros</h2><p>Empresa: %1<br>Estação: %2<br>Período: %3<br>"
                       "Impresso por: %4 em %5</p><p><b>%6</b></p>")
            .arg(e(textoqt::DeCp1252(m_dados.DocumentoEmpresa)),
                 e(textoqt::DaPlataforma(plataforma::NomeDoComputador())), e(Periodo()),
                 e(textoqt::DeCp1252(m_dados.UsuarioAutenticado)),
                 e(QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm"))), e(TextoTotais()));
    for (const std::string& coluna : ColunasRelatorio()) {
        c.colunas << textoqt::DeCp1252(coluna);
    }
    c.linhas = m_ordenado->rowCount();
    c.celula = [this](int linha, int coluna) { return m_ordenado->index(linha, coluna).data().toString(); };
    return ImprimeRelatorio(impressora, c, this);
}

bool TfRelatorioCadastros::ImprimePdf(const QString& arquivo)
{
    QPrinter impressora(QPrinter::HighResolution);
    impressora.setOutputFormat(QPrinter::PdfFormat);
    impressora.setOutputFileName(arquivo);
    impressora.setPageOrientation(QPageLayout::Landscape);
    // Cancelled by the operator: nothing to say, and the half-written file is gone.
    if (!Imprime(impressora)) {
        return false;
    }
    return DizOndeFoi(impressora);
}

bool TfRelatorioCadastros::DizOndeFoi(const QPrinter& impressora)
{
    if (impressora.outputFormat() == QPrinter::PdfFormat) {
        const QString arquivo = QDir::toNativeSeparators(impressora.outputFileName());
        if (impressora.printerState() == QPrinter::Error || !QFileInfo::exists(impressora.outputFileName())) {
            MessageBox::Erro(this, QStringLiteral("Não foi possível gravar o arquivo %1.").arg(arquivo));
            return false;
        }
        MostraSituacao(QStringLiteral("Relatório gravado em %1").arg(arquivo));
        return true;
    }
    if (impressora.printerState() == QPrinter::Error) {
        MessageBox::Erro(this, QStringLiteral("Não foi possível imprimir em %1.").arg(impressora.printerName()));
        return false;
    }
    MostraSituacao(QStringLiteral("Relatório enviado para a impressora %1").arg(impressora.printerName()));
    return true;
}

void TfRelatorioCadastros::btExportarClick()
{
    const QString arquivo = EscolheArquivo(QStringLiteral("Exportar CSV"), QStringLiteral("CSV (*.csv)"),
                                           ArquivoSugerido(QStringLiteral("csv")));
    if (!arquivo.isEmpty()) {
        ExportaCsv(arquivo);
    }
}

void TfRelatorioCadastros::btExportarPlanilhaClick()
{
    const QString arquivo = EscolheArquivo(QStringLiteral("Exportar planilha"), QStringLiteral("Planilha (*.xlsx)"),
                                           ArquivoSugerido(QStringLiteral("xlsx")));
    if (!arquivo.isEmpty()) {
        ExportaPlanilha(arquivo);
    }
}

void TfRelatorioCadastros::btImprimirClick()
{
    if (!Proximo().isEmpty()) {
        ImprimePdf(std::exchange(Proximo(), QString()));
        return;
    }
    // The print dialog offers the system's printers and printing to a PDF file. A file goes to the documents folder
    // under the report's name, not to print.pdf at home: Qt's own dialog (Linux) takes it in its file field, which
    // setOutputFileName() would fill too but with the PDF chosen over the default printer; Windows's own "Microsoft
    // Print to PDF" offers the document's name.
    QPrinter impressora(QPrinter::HighResolution);
    impressora.setPageOrientation(QPageLayout::Landscape);
    impressora.setDocName(NomeDoArquivo(QStringLiteral("pdf")));
    QPrintDialog dialogo(&impressora, this);
    if (auto* arquivo = dialogo.findChild<QLineEdit*>(QStringLiteral("filename"))) {
        arquivo->setText(ArquivoSugerido(QStringLiteral("pdf")));
    }
    if (dialogo.exec() != QDialog::Accepted) {
        return;
    }
    if (Imprime(impressora)) {
        DizOndeFoi(impressora);
    }
}
