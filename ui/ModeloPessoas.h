#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <QAbstractTableModel>
#include <QIcon>

struct PessoaLida;

// The rows of the search list. A search can bring 100,000 employees, so a row is a few offsets into the reply text
// that the model keeps, and a cell becomes a QString only when the view asks for it.
class ModeloPessoas final : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ModeloPessoas)

public:
    enum Coluna { Matricula, Nome, Cargo, PossuiBiometria, Dedos, Colunas };
    static constexpr int IdRole = Qt::UserRole + 1; // the person's id, a qint32

    explicit ModeloPessoas(QObject* parent = nullptr);
    ~ModeloPessoas() override;

    // The update bracket: Abre removes every row and keeps the text that the rows of Acrescenta point into (every
    // view given to Acrescenta must lie inside Textos()); Fecha shows what was added.
    void AbreAtualizacao(std::string textos);
    std::string_view Textos() const noexcept { return m_textos; }
    void Acrescenta(const PessoaLida& pessoa);
    void FechaAtualizacao();
    bool AtualizacaoAberta() const noexcept { return m_aberta; }

    std::int32_t Id(int linha) const { return m_linhas.at(static_cast<std::size_t>(linha)).id; }
    QString Texto(int linha, int coluna) const;
    // Rewrites the "Dedos" cell only; "Possui biometria" waits for the next search.
    void DefineDedos(int linha, const QString& dedos);
    // The row that carries this person's id, or -1 when the list does not show the person.
    int LinhaDoId(std::int32_t id) const noexcept;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Trecho
    {
        std::uint32_t inicio = 0;
        std::uint32_t tamanho = 0;
    };
    struct Linha
    {
        std::int32_t id = 0;
        bool possuiBiometria = false;
        Trecho matricula, nome, cargo, digitais;
    };

    Trecho TrechoDe(std::string_view campo) const;
    std::string_view Vista(Trecho t) const noexcept { return std::string_view(m_textos).substr(t.inicio, t.tamanho); }

    std::string m_textos;
    std::vector<Linha> m_linhas;
    std::map<int, QString> m_dedosAlterados;
    QIcon m_pessoa;
    bool m_aberta = false;
};
