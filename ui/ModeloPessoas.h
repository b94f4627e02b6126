#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <QAbstractTableModel>
#include <QIcon>

#include "Pessoas.h"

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

    // Every row replaced at once by the listed records and the text their pieces lie in; a piece outside the text
    // is refused with std::out_of_range before anything changes.
    void Adota(std::string textos, std::vector<RegistroPessoa> registros);
    std::string_view Textos() const noexcept { return m_textos; }

    std::int32_t Id(int linha) const { return Registro(linha).id; }
    QString Texto(int linha, int coluna) const;
    // Rewrites the "Dedos" cell, and "Possui biometria" with it.
    void DefineDedos(int linha, const QString& dedos);
    // The row that carries this person's id, or -1 when the list does not show the person.
    int LinhaDoId(std::int32_t id) const noexcept;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Rows by one column's text as Portuguese readers order it (numbers by value); a column outside the table gives
    // the order of the reply back. Equal rows keep the reply's order. The next search keeps the chosen order.
    void sort(int coluna, Qt::SortOrder ordem = Qt::AscendingOrder) override;

private:
    std::string_view Vista(Trecho t) const noexcept { return std::string_view(m_textos).substr(t.inicio, t.tamanho); }
    const RegistroPessoa& Registro(int linha) const { return m_linhas[Original(linha)]; }
    std::size_t Original(int linha) const { return m_ordem.at(static_cast<std::size_t>(linha)); }
    QString TextoDoRegistro(std::size_t original, int coluna) const;
    bool Possui(std::size_t original) const;
    void Ordena();

    std::string m_textos;
    std::vector<RegistroPessoa> m_linhas;            // in reply order
    std::vector<std::uint32_t> m_ordem;              // the record shown at each row
    std::map<std::size_t, QString> m_dedosAlterados; // by record
    int m_colunaOrdem = -1;
    Qt::SortOrder m_sentidoOrdem = Qt::AscendingOrder;
    QIcon m_pessoa;
};
