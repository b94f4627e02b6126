#pragma once

#include <array>
#include <memory>
#include <string>

#include <QDialog>

class CirculoDedo;

namespace Ui {
class TfSelecionaDedo;
}

// The finger chooser: the backs of both hands with a circle on every fingertip, coloured by the person's enrolled
// fingers. Accepted when a finger is chosen, with its number (1 to 10) in DedoEscolhido().
class TfSelecionaDedo final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfSelecionaDedo)

public:
    explicit TfSelecionaDedo(QWidget* parent = nullptr);
    ~TfSelecionaDedo() override;

    // Colours all ten circles from a finger-list text (Windows-1252), as in "1, 6P". Never fails.
    void MostraDedos(const std::string& lista);

    int DedoEscolhido() const noexcept { return m_dedoEscolhido; }

protected:
    void keyPressEvent(QKeyEvent* evento) override;
    void showEvent(QShowEvent* evento) override;

private:
    void VerificaDedo(const CirculoDedo& circulo);

    std::unique_ptr<Ui::TfSelecionaDedo> m_ui;
    std::array<CirculoDedo*, 10> m_circulos{};
    int m_dedoEscolhido = 0;
};
