#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QDate>
#include <QDialog>
#include <QString>

#include "RelatorioCadastros.h"

class QPrinter;
class QSortFilterProxyModel;
class QThread;
class TdmDados;
class ModeloRelatorio;

namespace Ui {
class TfRelatorioCadastros;
}

// "Relatório de cadastros": the enrolments of this station in a period, per attempt or per person and finger, with
// their totals, exported as CSV or printed (to paper or PDF).
class TfRelatorioCadastros final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfRelatorioCadastros)

public:
    // Reads the journal once, on a thread of its own: the window paints at once and fills in when the reading ends.
    // `hoje` is the day the period buttons count from.
    explicit TfRelatorioCadastros(TdmDados& dados, QWidget* parent = nullptr, QDate hoje = QDate::currentDate());
    ~TfRelatorioCadastros() override;

    // The file the next "Exportar CSV", "Exportar planilha" or PDF writes, instead of asking the operator (one-shot;
    // for tests).
    static void ProximoArquivo(const QString& arquivo);
    // Where the export and print dialogs open: the user's documents folder (the home folder when there is none), the
    // file named after the report and the period shown, as "cadastros-2026-12-01-a-2026-12-31.csv".
    QString ArquivoSugerido(const QString& extensao) const;

    // The journal is still being read: no rows yet, nothing to export or print.
    bool Lendo() const noexcept { return static_cast<bool>(m_leitura); }

    // Write the rows shown, in the table's order; false (with a message) when the file cannot be written.
    bool ExportaCsv(const QString& arquivo);
    bool ExportaPlanilha(const QString& arquivo);
    // The printed report: company and station, period, the operator who printed it, totals, table, page numbers.
    // Printed a few pages at a time under a progress dialog; false when the operator cancelled it.
    bool Imprime(QPrinter& impressora);
    bool ImprimePdf(const QString& arquivo);

private:
    void LeituraTerminada();
    void DefinePeriodo(QDate de, QDate ate);
    void Atualiza();
    QString Periodo() const;
    // The file name offered for the export or the PDF: the report, its period and `extensao`.
    QString NomeDoArquivo(const QString& extensao) const;
    void MostraSituacao(const QString& texto);
    // Says where the printed report went (the PDF file, or the printer); false, with a message, when it failed.
    bool DizOndeFoi(const QPrinter& impressora);
    QString TextoTotais() const;
    QString EscolheArquivo(const QString& titulo, const QString& filtro, const QString& nome);
    // Writes the file by `grava` and says where it went; false, with a message, when it failed.
    bool Exporta(const QString& arquivo, const std::function<void(const std::string&)>& grava);
    void btExportarClick();
    void btExportarPlanilhaClick();
    std::vector<const CadastroRelatado*> LinhasNaOrdem() const;
    void btImprimirClick();

    std::unique_ptr<Ui::TfRelatorioCadastros> m_ui;
    TdmDados& m_dados;
    QDate m_hoje;
    std::optional<RelatorioCadastros> m_relatorio;
    struct Leitura;
    std::shared_ptr<Leitura> m_lido;
    std::unique_ptr<QThread> m_leitura;
    std::vector<const CadastroRelatado*> m_linhas;
    TotaisRelatorio m_totais;
    std::unique_ptr<ModeloRelatorio> m_modelo;
    QSortFilterProxyModel* m_ordenado = nullptr;
};
