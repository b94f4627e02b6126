#include "MessageBox.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QSpacerItem>

#include "TextoQt.h"

namespace MessageBox {
namespace {

struct Estado
{
    QList<QMessageBox::StandardButton> respostas;
    QMessageBox::StandardButton automatica = QMessageBox::NoButton;
    Tipo ultimoTipo = Tipo::Simples;
    QStringList textos;
};

Estado& estado()
{
    static Estado e;
    return e;
}

// A box sizes itself to its text: under a short one ("Senha inválida!") the title bar would cut the title. The
// layout gets a strut as wide as the title, its icon and the close button need (QMessageBox fixes its own size from
// the layout's minimum, so a minimum width of the box itself would be overridden).
void ReservaTitulo(QMessageBox& caixa)
{
    auto* grade = qobject_cast<QGridLayout*>(caixa.layout());
    if (!grade) {
        return;
    }
    QFont fonte = caixa.font();
    fonte.setBold(true);
    const int largura = QFontMetrics(fonte).horizontalAdvance(caixa.windowTitle()) + LarguraDaBarraDeTitulo;
    grade->addItem(new QSpacerItem(largura, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grade->rowCount(), 0, 1,
                   grade->columnCount());
}

QMessageBox::StandardButton Mostra(QWidget* parent, Tipo tipo, const QString& texto, Padrao padrao = Padrao::Sim)
{
    Estado& e = estado();
    e.ultimoTipo = tipo;
    e.textos.append(texto);
    if (!e.respostas.isEmpty()) {
        return e.respostas.takeFirst();
    }
    if (e.automatica != QMessageBox::NoButton) {
        return e.automatica;
    }
    QMessageBox::Icon icone = QMessageBox::NoIcon;
    QMessageBox::StandardButtons botoes = QMessageBox::Ok;
    switch (tipo) {
    case Tipo::Simples:
        break;
    case Tipo::Informacao:
        icone = QMessageBox::Information;
        break;
    case Tipo::Erro:
        icone = QMessageBox::Critical;
        break;
    case Tipo::Confirmacao:
        icone = QMessageBox::Question;
        botoes = QMessageBox::Yes | QMessageBox::No;
        break;
    }
    QMessageBox caixa(icone, TituloAplicacao(), texto, botoes, parent);
    caixa.setObjectName(QStringLiteral("MessageBox"));
    ReservaTitulo(caixa);
    if (tipo == Tipo::Confirmacao) {
        caixa.setDefaultButton(padrao == Padrao::Nao ? QMessageBox::No : QMessageBox::Yes);
    }
    return static_cast<QMessageBox::StandardButton>(caixa.exec());
}

} // namespace

void Simples(QWidget* parent, const QString& texto)
{
    Mostra(parent, Tipo::Simples, texto);
}

void Informacao(QWidget* parent, const QString& texto)
{
    Mostra(parent, Tipo::Informacao, texto);
}

void Erro(QWidget* parent, const QString& texto)
{
    Mostra(parent, Tipo::Erro, texto);
}

bool Confirmacao(QWidget* parent, const QString& texto, Padrao padrao)
{
    // Escape also counts as a refusal, because Qt takes the lone No button as the escape button.
    return Mostra(parent, Tipo::Confirmacao, texto, padrao) == QMessageBox::Yes;
}

QString TituloAplicacao()
{
    QString nome = textoqt::NomeDoExecutavel();
    const qsizetype ponto = nome.indexOf(QLatin1Char('.'));
    if (ponto >= 0) {
        nome.truncate(ponto);
    }
    // "DADOVO.EXE" is cut to "DADOVO" and becomes "Dadovo"; an empty name stays empty.
    return nome.left(1) + nome.mid(1).toLower();
}

void ProximaResposta(QMessageBox::StandardButton resposta)
{
    estado().respostas.append(resposta);
}

void RespostaAutomatica(QMessageBox::StandardButton resposta)
{
    estado().automatica = resposta;
}

Tipo UltimoTipo()
{
    return estado().ultimoTipo;
}

QString UltimoTexto()
{
    return estado().textos.isEmpty() ? QString() : estado().textos.constLast();
}

QStringList Textos()
{
    return estado().textos;
}

int Contagem()
{
    return static_cast<int>(estado().textos.size());
}

void Zera()
{
    estado() = Estado{};
}

} // namespace MessageBox
