#include "ModeloPessoas.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

#include <QCollator>
#include <QLocale>

#include "Texto.h"
#include "TextoQt.h"

ModeloPessoas::ModeloPessoas(QObject* parent)
    : QAbstractTableModel(parent), m_pessoa(QStringLiteral(":/artwork/pessoa.svg"))
{
}

ModeloPessoas::~ModeloPessoas() = default;

void ModeloPessoas::Adota(std::string textos, std::vector<RegistroPessoa> registros)
{
    const auto dentro = [&textos](Trecho t) { return std::uint64_t{t.inicio} + t.tamanho <= textos.size(); };
    for (const RegistroPessoa& r : registros) {
        if (!dentro(r.matricula) || !dentro(r.nome) || !dentro(r.cargo) || !dentro(r.digitais)) {
            throw std::out_of_range("Campo fora do texto da lista");
        }
    }
    beginResetModel();
    m_textos = std::move(textos);
    m_linhas = std::move(registros);
    m_dedosAlterados.clear();
    Ordena();
    endResetModel();
}

QString ModeloPessoas::Texto(int linha, int coluna) const
{
    return TextoDoRegistro(Original(linha), coluna);
}

bool ModeloPessoas::Possui(std::size_t original) const
{
    // A list rewritten by an enrolment decides, by the same rule as the search's.
    const auto alterado = m_dedosAlterados.find(original);
    return alterado != m_dedosAlterados.end() ? !texto::Apara(textoqt::ParaCp1252(alterado->second)).empty()
                                              : m_linhas[original].possuiBiometria;
}

QString ModeloPessoas::TextoDoRegistro(std::size_t original, int coluna) const
{
    const RegistroPessoa& l = m_linhas[original];
    switch (coluna) {
    case Matricula:
        return textoqt::DeRespostaUtf8(Vista(l.matricula));
    case Nome:
        return textoqt::DeRespostaUtf8(Vista(l.nome));
    case Cargo:
        return textoqt::DeRespostaUtf8(Vista(l.cargo));
    case PossuiBiometria:
        return Possui(original) ? QStringLiteral("Sim") : QStringLiteral("Não");
    case Dedos: {
        const auto alterado = m_dedosAlterados.find(original);
        return alterado != m_dedosAlterados.end() ? alterado->second : textoqt::DeRespostaUtf8(Vista(l.digitais));
    }
    default:
        return {};
    }
}

void ModeloPessoas::DefineDedos(int linha, const QString& dedos)
{
    if (linha < 0 || linha >= rowCount()) {
        throw std::out_of_range("Linha inexistente na lista");
    }
    m_dedosAlterados[Original(linha)] = dedos;
    emit dataChanged(index(linha, PossuiBiometria), index(linha, Dedos), {Qt::DisplayRole});
}

int ModeloPessoas::LinhaDoId(std::int32_t id) const noexcept
{
    for (std::size_t i = 0; i < m_ordem.size(); ++i) {
        if (m_linhas[m_ordem[i]].id == id) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int ModeloPessoas::rowCount(const QModelIndex& parent) const
{
    // Cells have no children in a table, hence zero rows under a valid parent.
    return parent.isValid() ? 0 : static_cast<int>(m_linhas.size());
}

int ModeloPessoas::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : Colunas;
}

QVariant ModeloPessoas::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        return Texto(index.row(), index.column());
    case Qt::DecorationRole:
        return index.column() == Matricula ? QVariant(m_pessoa) : QVariant();
    case IdRole:
        return QVariant::fromValue<qint32>(Registro(index.row()).id);
    default:
        return {};
    }
}

QVariant ModeloPessoas::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    switch (section) {
    case Matricula:
        return QStringLiteral("Matrícula");
    case Nome:
        return QStringLiteral("Nome");
    case Cargo:
        return QStringLiteral("Cargo");
    case PossuiBiometria:
        return QStringLiteral("Possui biometria");
    case Dedos:
        return QStringLiteral("Dedos");
    default:
        return {};
    }
}

Qt::ItemFlags ModeloPessoas::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
}

void ModeloPessoas::sort(int coluna, Qt::SortOrder ordem)
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The selection and the current row follow their records.
    const QModelIndexList antes = persistentIndexList();
    std::vector<std::uint32_t> registros;
    registros.reserve(static_cast<std::size_t>(antes.size()));
    for (const QModelIndex& i : antes) {
        registros.push_back(m_ordem[static_cast<std::size_t>(i.row())]);
    }
    m_colunaOrdem = coluna >= 0 && coluna < Colunas ? coluna : -1;
    m_sentidoOrdem = ordem;
    Ordena();
    std::vector<int> linhaDe(m_ordem.size());
    for (std::size_t linha = 0; linha < m_ordem.size(); ++linha) {
        linhaDe[m_ordem[linha]] = static_cast<int>(linha);
    }
    QModelIndexList depois;
    depois.reserve(antes.size());
    for (qsizetype k = 0; k < antes.size(); ++k) {
        depois.append(index(linhaDe[registros[static_cast<std::size_t>(k)]], antes[k].column()));
    }
    changePersistentIndexList(antes, depois);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Collation keys once per row, not per comparison: a comparison of two QStrings through the collator costs about
// as much as making both keys, and a sort of 100,000 rows makes a couple of million comparisons.
void ModeloPessoas::Ordena()
{
    m_ordem.resize(m_linhas.size());
    std::iota(m_ordem.begin(), m_ordem.end(), std::uint32_t{0});
    if (m_colunaOrdem < 0) {
        return;
    }
    const bool crescente = m_sentidoOrdem == Qt::AscendingOrder;
    if (m_colunaOrdem == PossuiBiometria) {
        // "Não" before "Sim".
        std::stable_sort(m_ordem.begin(), m_ordem.end(), [this, crescente](std::uint32_t a, std::uint32_t b) {
            const bool sa = Possui(a), sb = Possui(b);
            return crescente ? (!sa && sb) : (sa && !sb);
        });
        return;
    }
    QCollator colacao(QLocale(QLocale::Portuguese, QLocale::Brazil));
    colacao.setNumericMode(true);
    colacao.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<QCollatorSortKey> chaves;
    chaves.reserve(m_linhas.size());
    for (std::size_t r = 0; r < m_linhas.size(); ++r) {
        chaves.push_back(colacao.sortKey(TextoDoRegistro(r, m_colunaOrdem)));
    }
    std::stable_sort(m_ordem.begin(), m_ordem.end(), [&chaves, crescente](std::uint32_t a, std::uint32_t b) {
        const int c = chaves[a].compare(chaves[b]);
        return crescente ? c < 0 : c > 0;
    });
}
