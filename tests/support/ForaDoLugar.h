#pragma once

// For the GUI tests of windows that must fit: what leaves the screen or its parent, what shows its text cut, and how
// much two colours contrast. Each check answers with what it found, empty where all is in place.

#include <algorithm>
#include <cmath>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QColor>
#include <QDebug>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRect>
#include <QScreen>
#include <QString>
#include <QStringList>
#include <QStyle>
#include <QWidget>

// WCAG's contrast ratio of two colours.
inline double Contraste(const QColor& a, const QColor& b)
{
    const auto luminancia = [](const QColor& c) {
        const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminancia(a);
    const double lb = luminancia(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The window's frame where it leaves `area` (by default its screen's available area).
inline QString ForaDaTela(const QWidget& janela, QRect area = {})
{
    if (area.isNull()) {
        area = janela.screen()->availableGeometry();
    }
    if (area.contains(janela.frameGeometry())) {
        return {};
    }
    return QStringLiteral("%1 fora da tela: quadro %2 em %3")
        .arg(janela.objectName(), QDebug::toString(janela.frameGeometry()), QDebug::toString(area));
}

// How far, in pixels, the window's frame is from the middle of `area` (by default its screen's available area).
inline int ForaDoCentro(const QWidget& janela, QRect area = {})
{
    if (area.isNull()) {
        area = janela.screen()->availableGeometry();
    }
    return (janela.frameGeometry().center() - area.center()).manhattanLength();
}

// A child that leaves its parent.
inline QString ForaDoPai(const QWidget& w)
{
    if (w.parentWidget()->rect().contains(w.geometry())) {
        return {};
    }
    return QStringLiteral("%1 %2 fora de %3 %4")
        .arg(w.objectName(), QDebug::toString(w.geometry()), w.parentWidget()->objectName(),
             QDebug::toString(w.parentWidget()->rect()));
}

// What does not fit: the window's frame outside the screen's available area, a shown child outside its parent, a
// wrapping text shorter than its lines, another text or a button narrower than its text.
inline QStringList ForaDoLugar(const QWidget& janela)
{
    QStringList erros;
    if (const QString tela = ForaDaTela(janela); !tela.isEmpty()) {
        erros << tela;
    }
    for (const QWidget* w : janela.findChildren<QWidget*>()) {
        if (w->isWindow() || !w->isVisibleTo(&janela)) {
            continue;
        }
        const QString nome = w->objectName();
        if (const QString fora = ForaDoPai(*w); !fora.isEmpty()) {
            erros << fora;
        }
        if (const auto* l = qobject_cast<const QLabel*>(w); l && !l->text().isEmpty()) {
            if (l->wordWrap() ? l->height() < l->heightForWidth(l->width()) : l->width() < l->sizeHint().width()) {
                erros << QStringLiteral("%1 cortado").arg(nome);
            }
        }
        if (const auto* b = qobject_cast<const QPushButton*>(w); b && b->width() < b->sizeHint().width()) {
            erros << QStringLiteral("%1 cortado").arg(nome);
        }
    }
    return erros;
}

// Of the controls we named: one outside its parent, a button or a field narrower than its least size.
inline QStringList NomeadosForaDoLugar(const QWidget& janela)
{
    QStringList erros;
    for (const QWidget* w : janela.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&janela) || w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_"))) {
            continue;
        }
        if (const QString fora = ForaDoPai(*w); !fora.isEmpty()) {
            erros << fora;
        }
        if ((qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w)) &&
            w->width() < w->minimumSizeHint().width()) {
            erros << w->objectName() + QStringLiteral(" is narrower than its text");
        }
    }
    return erros;
}

// The width a button needs to show its caption whole. A push button's size hint also holds the style's least width
// for a button, which a narrower button with a short caption may well leave.
inline int LarguraDaLegenda(const QAbstractButton& botao)
{
    if (!qobject_cast<const QPushButton*>(&botao)) {
        return botao.minimumSizeHint().width();
    }
    const QStyle& estilo = *botao.style();
    QString texto = botao.text();
    texto.remove(QLatin1Char('&'));
    const int icone = botao.icon().isNull() ? 0 : botao.iconSize().width() + 4;
    return botao.fontMetrics().horizontalAdvance(texto) + icone +
           estilo.pixelMetric(QStyle::PM_ButtonMargin, nullptr, &botao) +
           2 * estilo.pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &botao);
}

// Where a visible control leaves its parent, or its caption or text does not fit; empty when nowhere. Contents scrolled
// inside a scroll area's viewport may lie beyond it by design.
inline QStringList Transbordos(const QWidget& pai)
{
    QStringList falhas;
    const auto* area = qobject_cast<const QAbstractScrollArea*>(pai.parentWidget());
    const bool rolavel = area && area->viewport() == &pai;
    for (QObject* objeto : pai.children()) {
        auto* filho = qobject_cast<QWidget*>(objeto);
        if (!filho || filho->isWindow() || !filho->isVisible()) {
            continue;
        }
        const QString nome =
            filho->objectName().isEmpty() ? QString::fromLatin1(filho->metaObject()->className()) : filho->objectName();
        if (!rolavel && !pai.rect().contains(filho->geometry())) {
            falhas << QStringLiteral("%1 %2 outside %3 %4")
                          .arg(nome, QDebug::toString(filho->geometry()), pai.objectName(),
                               QDebug::toString(pai.rect()));
        }
        if (const auto* botao = qobject_cast<const QAbstractButton*>(filho); botao && !botao->text().isEmpty()) {
            const int precisa = LarguraDaLegenda(*botao);
            if (botao->width() < precisa) {
                falhas << QStringLiteral("%1 \"%2\" cut: %3 wide, needs %4")
                              .arg(nome, botao->text())
                              .arg(botao->width())
                              .arg(precisa);
            }
        }
        if (const auto* rotulo = qobject_cast<const QLabel*>(filho); rotulo && !rotulo->wordWrap() &&
                                                                     rotulo->textFormat() != Qt::RichText &&
                                                                     !Qt::mightBeRichText(rotulo->text())) {
            // A label that neither wraps nor was elided cuts its text. One that paints its text elided keeps the
            // whole of it in its tooltip.
            int precisa = 0;
            for (const QString& linha : rotulo->text().split(QLatin1Char('\n'))) {
                precisa = std::max(precisa, rotulo->fontMetrics().horizontalAdvance(linha));
            }
            precisa += 2 * rotulo->margin() + std::max(rotulo->indent(), 0);
            if (rotulo->contentsRect().width() < precisa && rotulo->toolTip() != rotulo->text()) {
                falhas << QStringLiteral("%1 \"%2\" cut: %3 wide, needs %4")
                              .arg(nome, rotulo->text())
                              .arg(rotulo->contentsRect().width())
                              .arg(precisa);
            }
        }
        falhas << Transbordos(*filho);
    }
    return falhas;
}
