#pragma once

// The windows a GUI test looks for while modal loops run: top-level, shown.

#include <QApplication>
#include <QString>
#include <QStringList>
#include <QWidget>

// The shown top-level window of that object name; null when none is.
inline QWidget* JanelaVisivel(const QString& nome)
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == nome && w->isVisible()) {
            return w;
        }
    }
    return nullptr;
}

// The shown top-level window of that class; null when none is.
template <class Janela> Janela* Visivel()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* j = qobject_cast<Janela*>(w); j && j->isVisible()) {
            return j;
        }
    }
    return nullptr;
}

// The shown top-level windows by object name: what a test left open.
inline QStringList JanelasEsquecidas()
{
    QStringList nomes;
    for (const QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible()) {
            nomes << w->objectName();
        }
    }
    return nomes;
}
