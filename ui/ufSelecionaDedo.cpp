#include "ufSelecionaDedo.h"

#include <algorithm>
#include <cmath>

#include <QKeyEvent>

#include "CirculoDedo.h"
#include "ListaDedos.h"
#include "Tela.h"
#include "ui_ufSelecionaDedo.h"

namespace {

const QColor CorNaoCadastrada(192, 192, 192);
const QColor CorNormal(0, 255, 0);
const QColor CorPanico(255, 0, 0);
const QColor VermelhoTexto(0xC0, 0, 0);
const QString Titulo = QStringLiteral("Escolha o dedo");

// The smallest the hands are drawn, where the screen leaves no more room.
constexpr double EscalaMinima = 0.5;
constexpr int CirculoMinimo = 16;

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
    m_tamanhoMaos = m_ui->pnMaos->minimumSize();
    for (QObject* filho : m_ui->pnMaos->children()) {
        if (auto* w = qobject_cast<QWidget*>(filho)) {
            m_desenho.emplace_back(w, w->geometry());
        }
    }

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
        const biometria::EstadosDedos estados = biometria::LeListaDedos(lista);
        for (std::size_t i = 0; i < m_circulos.size(); ++i) {
            CirculoDedo* c = m_circulos[i];
            switch (estados[i]) {
            case biometria::EstadoDedo::Panico:
                c->setCor(CorPanico);
                c->setMarca(QStringLiteral("P"));
                c->setAccessibleDescription(QStringLiteral("Cadastrada com Pânico"));
                break;
            case biometria::EstadoDedo::Normal:
                c->setCor(CorNormal);
                c->setMarca(QStringLiteral("N"));
                c->setAccessibleDescription(QStringLiteral("Cadastrada normal"));
                break;
            case biometria::EstadoDedo::NaoCadastrado:
                c->setCor(CorNaoCadastrada);
                c->setMarca({});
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

void TfSelecionaDedo::DefinePanico(bool panico)
{
    const QString titulo = panico ? Titulo + QStringLiteral(" — cadastro de PÂNICO") : Titulo;
    setWindowTitle(titulo);
    m_ui->Label1->setText(titulo);
    QPalette cores = m_ui->Label1->palette();
    cores.setColor(QPalette::WindowText, panico ? VermelhoTexto : palette().color(QPalette::WindowText));
    m_ui->Label1->setPalette(cores);
}

void TfSelecionaDedo::EscalaMaos(double escala)
{
    const auto escalado = [escala](int v) { return static_cast<int>(std::lround(v * escala)); };
    m_ui->pnMaos->setFixedSize(escalado(m_tamanhoMaos.width()), escalado(m_tamanhoMaos.height()));
    for (const auto& [w, r] : m_desenho) {
        if (w == m_ui->imgMaos) {
            w->setGeometry(0, 0, m_ui->pnMaos->width(), m_ui->pnMaos->height());
            continue;
        }
        // Each circle and number keeps its place on its finger; circles shrink, not below a size to aim at.
        QSize tamanho = r.size();
        if (qobject_cast<CirculoDedo*>(w)) {
            const int lado = std::max(CirculoMinimo, escalado(r.width()));
            tamanho = QSize(lado, lado);
        }
        const QPoint centro(escalado(r.center().x()), escalado(r.center().y()));
        w->setGeometry(QRect(centro - QPoint(tamanho.width() / 2, tamanho.height() / 2), tamanho));
    }
}

void TfSelecionaDedo::AjustaATela()
{
    EscalaMaos(1.0);
    layout()->activate();
    const QSize inteiro = layout()->totalSizeHint();
    const QSize espaco = tela::Espaco(*this);
    const QSize resto = inteiro - m_tamanhoMaos;
    const double escala = std::clamp(std::min(double(espaco.width() - resto.width()) / m_tamanhoMaos.width(),
                                              double(espaco.height() - resto.height()) / m_tamanhoMaos.height()),
                                     EscalaMinima, 1.0);
    EscalaMaos(escala);
    layout()->activate();
    adjustSize();
}

void TfSelecionaDedo::setVisible(bool visivel)
{
    if (visivel && !isVisible()) {
        AjustaATela();
        tela::Centra(*this);
    }
    QDialog::setVisible(visivel);
}

void TfSelecionaDedo::showEvent(QShowEvent* evento)
{
    QDialog::showEvent(evento);
    // Now that the platform's frame is known.
    AjustaATela();
    tela::Centra(*this);
}
