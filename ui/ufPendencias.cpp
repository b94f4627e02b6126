#include "ufPendencias.h"

#include <algorithm>
#include <array>
#include <exception>
#include <string>

#include <QApplication>
#include <QHeaderView>
#include <QTreeWidgetItem>

#include "dados.h"
#include "Main.h"
#include "MessageBox.h"
#include "Tela.h"
#include "Texto.h"
#include "TextoQt.h"
#include "ui_ufPendencias.h"

namespace {

// These are the tree's column numbers, so their order must stay that of the form and of the widths
// set in the constructor. The enum is unscoped, which lets the names pass as the int columns of
// setText and setData.
enum Coluna { Matricula, Nome, Dedo, Tipo, LidaEm, Tentativas, UltimaResposta };

constexpr int IndiceRole = Qt::UserRole + 1; // the row's place in m_pendencias

// Gives "1 - Polegar direito" for 1 and "6 - Polegar esquerdo" for 6. A number outside 1 to 10
// comes back alone, which also keeps dedo - 1 inside the table.
QString NomeDoDedo(int dedo)
{
    static const std::array<const char*, 10> nomes = {
        "Polegar direito",  "Indicador direito",  "Médio direito",  "Anelar direito",  "Mínimo direito",
        "Polegar esquerdo", "Indicador esquerdo", "Médio esquerdo", "Anelar esquerdo", "Mínimo esquerdo"};
    if (dedo < 1 || dedo > 10) {
        return QString::number(dedo);
    }
    return QString::number(dedo) + QStringLiteral(" - ") + QString::fromUtf8(nomes[static_cast<std::size_t>(dedo - 1)]);
}

// The backup line's time stamp as the operator reads a time: without the milliseconds that the file keeps.
QString Quando(const std::string& carimbo)
{
    QString texto = textoqt::DeCp1252(carimbo);
    const qsizetype virgula = texto.lastIndexOf(QLatin1Char(','));
    if (virgula >= 0 && texto.size() - virgula == 4) {
        bool numero = false;
        texto.mid(virgula + 1).toInt(&numero);
        if (numero) {
            texto.truncate(virgula);
        }
    }
    return texto;
}

QString Resposta(const Pendencia& p, const RetornosTemporarios& temporarios)
{
    if (!p.terminou) {
        // The program stopped while the call was under way.
        return QStringLiteral("Sem resultado registrado");
    }
    const int retorno = p.ultimoRetorno;
    const QString mensagem = textoqt::DeCp1252(p.ultimaMensagem);
    if (retorno == -1) {
        return mensagem.isEmpty() ? QStringLiteral("Sem resposta do servidor") : mensagem;
    }
    const QString texto =
        mensagem.isEmpty() ? QString::number(retorno) : QString::number(retorno) + QStringLiteral(" - ") + mensagem;
    // Refused: "Reenviar todas" passes it by; selected, it goes.
    return p.Recusada(temporarios) ? texto + QStringLiteral(" (recusada)") : texto;
}

QTreeWidgetItem* LinhaAParte(const Pendencia& p, const QString& motivo)
{
    return new QTreeWidgetItem(
        QStringList{textoqt::DeCp1252(p.destino.idPessoa), NomeDoDedo(p.destino.dedo), Quando(p.carimbo), motivo});
}

// Never narrower than laid out, and wide enough for what the rows hold in the font they are drawn with (the time with
// its seconds, a long name); the last column takes what is left.
void AjustaColunas(QTreeWidget& lista)
{
    QHeaderView* cabecalho = lista.header();
    for (int c = 0; c + 1 < lista.columnCount(); ++c) {
        const int desenhada = cabecalho->sectionSize(c);
        lista.resizeColumnToContents(c);
        cabecalho->resizeSection(c, std::max(desenhada, cabecalho->sectionSize(c)));
    }
}

} // namespace

TfPendencias::TfPendencias(TdmDados& dados, TfmMain* fmMain, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::TfPendencias>()), m_dados(dados), m_fmMain(fmMain)
{
    m_ui->setupUi(this);
    setObjectName(QStringLiteral("fPendencias"));
    // A list to read: it may take the whole screen.
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    // Room for a few rows and the buttons, still inside a 1366x768 screen at 200%.
    setMinimumSize(QSize(480, 280));
    tela::Abre(*this, QSize(1000, 440));
    QHeaderView* cabecalho = m_ui->lvPendencias->header();
    cabecalho->setSectionsMovable(false);
    cabecalho->setStretchLastSection(true);
    const std::array<int, 6> larguras = {75, 200, 135, 55, 130, 70};
    for (std::size_t c = 0; c < larguras.size(); ++c) {
        cabecalho->resizeSection(static_cast<int>(c), larguras[c]);
    }
    m_ui->lvSemRegistro->header()->resizeSection(0, 130);
    m_ui->lvSemRegistro->header()->resizeSection(1, 130);
    m_ui->lvSemRegistro->header()->resizeSection(2, 130);

    connect(m_ui->btReenviarTodas, &QPushButton::clicked, this, &TfPendencias::btReenviarTodasClick);
    connect(m_ui->btReenviarSelecionadas, &QPushButton::clicked, this, &TfPendencias::btReenviarSelecionadasClick);
    connect(m_ui->btFechar, &QPushButton::clicked, this, &TfPendencias::reject);
    connect(m_ui->lvPendencias, &QTreeWidget::itemSelectionChanged, this, &TfPendencias::HabilitaBotoes);
    Recarrega();
}

TfPendencias::~TfPendencias() = default;

bool TfPendencias::Recarrega()
{
    EstadoEnvios estado;
    QString erro;
    try {
        estado = LeEstadoEnvios(m_dados.PastaExecutavel);
    } catch (const std::exception& e) {
        // Written by another user, say: nothing can be listed, and the operator must know why.
        erro = QStringLiteral("Não foi possível ler as pendências: ") + QString::fromUtf8(e.what());
    }
    // Read once for the whole list. Unusable settings leave the rows judged by the default codes and say why
    // above them; a resend then fails on the same settings as any command would.
    QString ajustes;
    try {
        m_temporarios = m_dados.Temporarios();
    } catch (const std::exception& e) {
        m_temporarios = RetornosTemporarios();
        ajustes = QString::fromUtf8(e.what());
    }
    const QString aviso = erro.isEmpty() || ajustes.isEmpty() ? erro + ajustes : erro + QLatin1Char('\n') + ajustes;
    m_ui->lbErro->setText(aviso);
    m_ui->lbErro->setVisible(!aviso.isEmpty());
    m_pendencias = std::move(estado.pendentes);
    m_itens.clear();
    m_ui->lvPendencias->clear();
    QList<QTreeWidgetItem*> linhas;
    for (std::size_t i = 0; i < m_pendencias.size(); ++i) {
        auto* item = new QTreeWidgetItem;
        item->setData(Matricula, IndiceRole, QVariant::fromValue<qulonglong>(i));
        PreencheLinha(*item, m_pendencias[i]);
        linhas.append(item);
        m_itens.push_back(item);
    }
    m_ui->lvPendencias->addTopLevelItems(linhas);

    // Lines nobody knows whether they arrived, and pending sends that cannot be resent: shown, never sent.
    m_ui->lvSemRegistro->clear();
    QList<QTreeWidgetItem*> aParte;
    for (const LinhaSemRegistro& l : estado.semRegistro) {
        aParte.append(new QTreeWidgetItem(QStringList{textoqt::DeCp1252(l.idPessoa), NomeDoDedo(l.dedo),
                                                      Quando(l.carimbo), QStringLiteral("Sem histórico de envio")}));
    }
    for (const Pendencia& p : estado.semBackup) {
        aParte.append(LinhaAParte(p, QStringLiteral("Pendente, sem cópia em bkpdig: leia a digital de novo")));
    }
    for (const Pendencia& p : estado.alheias) {
        aParte.append(LinhaAParte(
            p, QStringLiteral("A cópia em bkpdig é de outra pessoa ou de outro dedo: leia a digital de novo")));
    }
    m_ui->lvSemRegistro->addTopLevelItems(aParte);
    AjustaColunas(*m_ui->lvPendencias);
    AjustaColunas(*m_ui->lvSemRegistro);
    QStringList notas;
    if (const auto n = estado.semRegistro.size(); n > 0) {
        notas << (n == 1 ? QStringLiteral("1 registro sem histórico de envio (não reenviado)")
                         : QStringLiteral("%1 registros sem histórico de envio (não reenviados)").arg(n));
    }
    if (const auto n = estado.semBackup.size() + estado.alheias.size(); n > 0) {
        notas << (n == 1 ? QStringLiteral("1 pendência sem cópia utilizável (não pode ser reenviada)")
                         : QStringLiteral("%1 pendências sem cópia utilizável (não podem ser reenviadas)").arg(n));
    }
    m_ui->lbSemRegistro->setText(notas.join(QStringLiteral("; ")) + QLatin1Char(':'));
    m_ui->lbSemRegistro->setVisible(!aParte.isEmpty());
    m_ui->lvSemRegistro->setVisible(!aParte.isEmpty());
    HabilitaBotoes();
    return erro.isEmpty();
}

void TfPendencias::PreencheLinha(QTreeWidgetItem& item, const Pendencia& p) const
{
    item.setText(Matricula, textoqt::DeCp1252(p.destino.matricula));
    item.setText(Nome, textoqt::DeCp1252(p.destino.nome));
    item.setText(Dedo, NomeDoDedo(p.destino.dedo));
    item.setText(Tipo, p.destino.panico ? QStringLiteral("Pânico") : QStringLiteral("Normal"));
    item.setText(LidaEm, Quando(p.carimbo));
    item.setText(Tentativas, QString::number(p.tentativas));
    item.setTextAlignment(Tentativas, Qt::AlignRight | Qt::AlignVCenter);
    item.setText(UltimaResposta, Resposta(p, m_temporarios));
}

bool TfPendencias::Reenviavel(std::size_t i) const
{
    return m_itens[i] && !m_pendencias[i].Recusada(m_temporarios);
}

// Has to run after each change of the rows, of the selection or of m_reenviando. With nothing but
// refused sends in the list, "todas" stays grey while "selecionadas" comes on as soon as a row is
// selected.
void TfPendencias::HabilitaBotoes()
{
    const bool livre = !m_reenviando;
    bool algum = false;
    for (std::size_t i = 0; i < m_itens.size() && !algum; ++i) {
        algum = Reenviavel(i);
    }
    m_ui->btReenviarTodas->setEnabled(livre && algum);
    m_ui->btReenviarSelecionadas->setEnabled(livre && !m_ui->lvPendencias->selectedItems().isEmpty());
}

void TfPendencias::btReenviarTodasClick()
{
    // A refusal would only be refused again: those go when selected.
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < m_itens.size(); ++i) {
        if (Reenviavel(i)) {
            indices.push_back(i);
        }
    }
    Reenvia(indices);
}

void TfPendencias::btReenviarSelecionadasClick()
{
    // In the list's order, which is the order they were read, not the order they were clicked.
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < m_itens.size(); ++i) {
        if (m_itens[i] && m_itens[i]->isSelected()) {
            indices.push_back(i);
        }
    }
    Reenvia(indices);
}

void TfPendencias::Reenvia(const std::vector<std::size_t>& indices)
{
    if (m_reenviando || indices.empty()) {
        return;
    }
    m_reenviando = true;
    m_fecharAoTerminar = false;
    HabilitaBotoes();
    m_ui->pbEnvio->setRange(0, static_cast<int>(indices.size()));
    m_ui->pbEnvio->setValue(0);
    m_ui->pbEnvio->show();

    bool semServidor = false;
    bool ocupado = false;
    QString erro;
    int feitos = 0;
    for (const std::size_t i : indices) {
        // Each call blocks the thread: paint the progress and take a click on Fechar between two of them.
        QApplication::processEvents();
        if (m_fecharAoTerminar) {
            break;
        }
        Pendencia& p = m_pendencias[i];
        ResultadoEnvio r;
        try {
            r = ReenviaPendencia(m_dados, p);
        } catch (const std::exception& e) {
            // Nothing was sent: the journal could not be read or written.
            erro = QString::fromUtf8(e.what());
            break;
        }
        if (r.situacao == ResultadoEnvio::Situacao::Ocupado) {
            ocupado = true;
            break;
        }
        if (r.situacao == ResultadoEnvio::Situacao::Superado || r.retorno == 100) {
            // Superseded: a newer attempt of the finger is what the list shows once read again.
            delete m_itens[i];
            m_itens[i] = nullptr;
            std::int32_t id = 0;
            if (r.retorno == 100 && m_fmMain && texto::LeInteiro32(p.destino.idPessoa, id)) {
                m_fmMain->EstendeDedosDoId(id, p.destino.dedo, p.destino.panico);
            }
        } else {
            ++p.tentativas;
            p.terminou = true;
            p.ultimaTerminou = true;
            p.ultimoRetorno = r.retorno;
            p.ultimaMensagem = r.retorno == -1 ? std::string() : r.mensagem;
            PreencheLinha(*m_itens[i], p);
        }
        m_ui->pbEnvio->setValue(++feitos);
        if (r.retorno == -1 && r.situacao == ResultadoEnvio::Situacao::Enviado) {
            semServidor = true;
            break;
        }
    }

    m_ui->pbEnvio->hide();
    m_reenviando = false;
    // The journal has the last word on what is left and how each attempt ended.
    Recarrega();
    if (m_fmMain) {
        m_fmMain->AtualizaPendencias();
    }
    if (semServidor) {
        MessageBox::Erro(this, QStringLiteral("Não foi possível falar com o servidor. O reenvio foi interrompido; as "
                                              "digitais continuam pendentes."));
    }
    if (ocupado) {
        MessageBox::Erro(this,
                         QStringLiteral("Outro envio está em andamento nesta estação. O reenvio foi interrompido; "
                                        "as digitais continuam pendentes."));
    }
    if (!erro.isEmpty()) {
        MessageBox::Erro(this, erro);
    }
    if (m_fecharAoTerminar) {
        QDialog::reject();
    }
}

void TfPendencias::reject()
{
    // Closing now would hide the dialog while Reenvia is still working on its rows. The flag is
    // read before the next item and again once the batch has ended and its messages were shown.
    if (m_reenviando) {
        // The item under way finishes and is journalled; the rest stay pending.
        m_fecharAoTerminar = true;
        return;
    }
    QDialog::reject();
}
