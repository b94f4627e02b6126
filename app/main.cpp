/*
 * Initialises the global services and Qt, authenticates against the data module and runs the event
 * loop, showing an exception raised on the way in a message box.
 */
#include "Main.h"

#include <exception>

#include <QApplication>

#include "Aplicacao.h"
#include "dados.h"
#include "MessageBox.h"
#include "Transporte.h"

int main(int argc, char* argv[])
{
    transporte::IniciaGlobal();
    QApplication aplicacao(argc, argv);
    CarregaTraducoes(aplicacao);
    try {
        TdmDados dmDados;
        dmDados.DataModuleCreate();
        // Declared after dmDados, so it is destroyed first. An empty result ends the program
        // normally.
        const auto fmMain = Autentica(dmDados);
        if (!fmMain) {
            return 0;
        }
        return QApplication::exec();
    } catch (const std::exception& erro) {
        MessageBox::Erro(nullptr, QString::fromUtf8(erro.what()));
        return 1;
    }
}
