#pragma once

class QWidget;

// Enter presses the window's default button unless the focus is on another button, which Enter then presses. Qt
// does this only for auto-default buttons inside a dialog; a window that installs this keeps the rule for every
// button it holds, whatever the button's auto-default setting, and in a main window too.
void EnterPressionaBotaoComFoco(QWidget& janela);
