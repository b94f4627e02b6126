#pragma once

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QDialog>
#include <QRect>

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

    // A panic enrolment says so in the title and the heading.
    void DefinePanico(bool panico);

    // Opens as large as designed where the screen has room, smaller (the hands scaled down) where it has not.
    void setVisible(bool visivel) override;

protected:
    void keyPressEvent(QKeyEvent* evento) override;
    void showEvent(QShowEvent* evento) override;

private:
    void VerificaDedo(const CirculoDedo& circulo);
    void EscalaMaos(double escala);
    void AjustaATela();

    std::unique_ptr<Ui::TfSelecionaDedo> m_ui;
    std::array<CirculoDedo*, 10> m_circulos{};
    int m_dedoEscolhido = 0;
    // The hands' children where the design puts them, for the picture at its full size.
    std::vector<std::pair<QWidget*, QRect>> m_desenho;
    QSize m_tamanhoMaos;
};
