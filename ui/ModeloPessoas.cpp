#include "ModeloPessoas.h"

#include <stdexcept>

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
    endResetModel();
}

QString ModeloPessoas::Texto(int linha, int coluna) const
{
    const RegistroPessoa& l = m_linhas.at(static_cast<std::size_t>(linha));
    switch (coluna) {
    case Matricula:
        return textoqt::DeRespostaUtf8(Vista(l.matricula));
    case Nome:
        return textoqt::DeRespostaUtf8(Vista(l.nome));
    case Cargo:
        return textoqt::DeRespostaUtf8(Vista(l.cargo));
    case PossuiBiometria: {
        // A list rewritten by an enrolment decides, by the same rule as the search's.
        const auto alterado = m_dedosAlterados.find(linha);
        const bool possui = alterado != m_dedosAlterados.end()
                                ? !texto::Apara(textoqt::ParaCp1252(alterado->second)).empty()
                                : l.possuiBiometria;
        return possui ? QStringLiteral("Sim") : QStringLiteral("Não");
    }
    case Dedos: {
        const auto alterado = m_dedosAlterados.find(linha);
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
    m_dedosAlterados[linha] = dedos;
    emit dataChanged(index(linha, PossuiBiometria), index(linha, Dedos), {Qt::DisplayRole});
}

int ModeloPessoas::LinhaDoId(std::int32_t id) const noexcept
{
    for (std::size_t i = 0; i < m_linhas.size(); ++i) {
        if (m_linhas[i].id == id) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int ModeloPessoas::rowCount(const QModelIndex& parent) const
{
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
        return QVariant::fromValue<qint32>(m_linhas[static_cast<std::size_t>(index.row())].id);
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
