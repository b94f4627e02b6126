/*
 * Shows a circle for each of the ten fingers and closes with the number of the one chosen by mouse
 * or digit key. Both ways meet in VerificaDedo, which keeps the circle's tag and accepts the
 * dialog. MostraDedos recolours the circles from a list of enrolled fingers and can be called
 * again at any time.
 */
#include "ufSelecionaDedo.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

#include "ListaDedos.h"
#include "ui_ufSelecionaDedo.h"

namespace {

const QColor CorNaoCadastrada(192, 192, 192);
const QColor CorNormal(0, 255, 0);
const QColor CorPanico(255, 0, 0);

} // namespace

TfSelecionaDedo::TfSelecionaDedo(QWidget* parent) : QDialog(parent), m_ui(std::make_unique<Ui::TfSelecionaDedo>())
{
    m_ui->setupUi(this);
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
    QPalette branca = palette();
    branca.setColor(QPalette::Window, Qt::white);
    setPalette(branca);
    setAutoFillBackground(true);
    m_ui->imgMaos->load(QStringLiteral(":/artwork/maos.svg"));

    // Index i holds finger i + 1. MostraDedos and the digit keys both count on this order.
    m_circulos = {m_ui->spDedo1, m_ui->spdedo2, m_ui->spdedo3, m_ui->spdedo4, m_ui->spdedo5,
                  m_ui->spdedo6, m_ui->spdedo7, m_ui->spdedo8, m_ui->spdedo9, m_ui->spdedo10};
    for (CirculoDedo* c : m_circulos) {
        connect(c, &CirculoDedo::soltou, this, [this, c] { VerificaDedo(*c); });
    }
    MostraDedos({});
}

TfSelecionaDedo::~TfSelecionaDedo() = default;

void TfSelecionaDedo::MostraDedos(const std::string& lista)
{
    try {
        // The list is parsed in full before a circle is touched, so one that cannot be read leaves
        // the earlier colours.
        const biometria::EstadosDedos estados = biometria::LeListaDedos(lista);
        for (std::size_t i = 0; i < m_circulos.size(); ++i) {
            CirculoDedo* c = m_circulos[i];
            switch (estados[i]) {
            case biometria::EstadoDedo::Panico:
                c->setCor(CorPanico);
                c->setAccessibleDescription(QStringLiteral("Cadastrada com Pânico"));
                break;
            case biometria::EstadoDedo::Normal:
                c->setCor(CorNormal);
                c->setAccessibleDescription(QStringLiteral("Cadastrada normal"));
                break;
            case biometria::EstadoDedo::NaoCadastrado:
                c->setCor(CorNaoCadastrada);
                c->setAccessibleDescription(QStringLiteral("Não cadastrada"));
                break;
            }
        }
    } catch (...) {
        // The chooser is shown all the same, with the circles painted so far.
    }
}

void TfSelecionaDedo::VerificaDedo(const CirculoDedo& circulo)
{
    m_dedoEscolhido = circulo.tag();
    accept();
}

void TfSelecionaDedo::keyPressEvent(QKeyEvent* evento)
{
    // The digit keys choose a finger by its number, 0 standing for 10.
    const int tecla = evento->key();
    // The keypad flag is masked out so that the numeric pad works too, while Ctrl+1 goes on to
    // QDialog. Key 7 picks index 6, and key 0 becomes finger 10, index 9.
    if (tecla >= Qt::Key_0 && tecla <= Qt::Key_9 && (evento->modifiers() & ~Qt::KeypadModifier) == 0) {
        const int dedo = tecla == Qt::Key_0 ? 10 : tecla - Qt::Key_0;
        VerificaDedo(*m_circulos[static_cast<std::size_t>(dedo - 1)]);
        return;
    }
    QDialog::keyPressEvent(evento);
}

void TfSelecionaDedo::showEvent(QShowEvent* evento)
{
    // The base class goes first, since the frame is measured only once the window is shown. In a
    // free area of 1920 by 1040, a 400 by 300 window lands at (759, 369).
    QDialog::showEvent(evento);
    if (const QScreen* tela = screen() != nullptr ? screen() : QGuiApplication::primaryScreen()) {
        const QRect janela = frameGeometry();
        move(tela->availableGeometry().center() - QPoint(janela.width() / 2, janela.height() / 2));
    }
}
