#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include <QDialog>

#include "dados.h"
#include "Pendencias.h"

class QTreeWidgetItem;
class TdmDados;
class TfmMain;

namespace Ui {
class TfPendencias;
}

// The enrolments that never reached the server, and their resend from the backups without a new reading.
class TfPendencias final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfPendencias)

public:
    // `fmMain` gets the "Dedos" of a listed person extended after each delivered finger, and its count of pending
    // enrolments refreshed after each batch; it may be null.
    explicit TfPendencias(TdmDados& dados, TfmMain* fmMain = nullptr, QWidget* parent = nullptr);
    ~TfPendencias() override;

    // Reads the journal and the backups again. When the journal cannot be read the lists are emptied and the dialog
    // says which file and why; false then. The "try again later" codes are read again too; when the settings cannot
    // give them the dialog says so and judges the rows by the default codes.
    bool Recarrega();

    // True while a batch goes out; closing then waits for the item under way.
    bool Reenviando() const noexcept { return m_reenviando; }

    void btReenviarTodasClick();
    void btReenviarSelecionadasClick();

public slots:
    void reject() override;

private:
    void Reenvia(const std::vector<std::size_t>& indices);
    bool Reenviavel(std::size_t i) const;
    void PreencheLinha(QTreeWidgetItem& item, const Pendencia& p) const;
    void HabilitaBotoes();

    std::unique_ptr<Ui::TfPendencias> m_ui;
    TdmDados& m_dados;
    TfmMain* m_fmMain;
    std::vector<Pendencia> m_pendencias;
    RetornosTemporarios m_temporarios;     // as the settings said at the last Recarrega
    std::vector<QTreeWidgetItem*> m_itens; // the row of each pending item; null once delivered
    bool m_reenviando = false;
    bool m_fecharAoTerminar = false;
};
