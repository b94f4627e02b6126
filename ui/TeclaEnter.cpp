/*
 * Installs a filter on a window that turns an Enter key press reaching it into a click on the
 * focused button. Other events, and an Enter with no usable button in focus, pass through
 * untouched.
 */
#include "TeclaEnter.h"

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

namespace {

// Sees an Enter only when the focused widget did not take it itself: it reaches the window on its way up.
class FiltroEnter final : public QObject
{
public:
    // The window becomes the parent and deletes the filter with itself, so the reference does not
    // outlive it.
    explicit FiltroEnter(QWidget& janela) : QObject(&janela), m_janela(janela) {}

    bool eventFilter(QObject* objeto, QEvent* evento) override
    {
        if (objeto != &m_janela || evento->type() != QEvent::KeyPress) {
            return false;
        }
        const auto* tecla = static_cast<const QKeyEvent*>(evento);
        const Qt::KeyboardModifiers modificadores = tecla->modifiers();
        // The keypad's Enter carries KeypadModifier; combinations such as Shift+Enter are left
        // alone.
        const bool enter = (tecla->key() == Qt::Key_Return || tecla->key() == Qt::Key_Enter) &&
                           (modificadores == Qt::NoModifier || modificadores == Qt::KeypadModifier);
        auto* botao = qobject_cast<QAbstractButton*>(m_janela.focusWidget());
        if (!enter || !botao || !botao->isEnabled() || !botao->isVisible()) {
            return false;
        }
        botao->click();
        // Consuming the event keeps a dialog from pressing its default button as well.
        return true;
    }

private:
    QWidget& m_janela;
};

} // namespace

void EnterPressionaBotaoComFoco(QWidget& janela)
{
    janela.installEventFilter(new FiltroEnter(janela));
}
