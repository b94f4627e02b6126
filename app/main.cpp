#include "Main.h"

#include <exception>

#include <QApplication>

#include "Aplicacao.h"
#include "dados.h"
#include "MessageBox.h"
#include "Transporte.h"

#ifdef _WIN32
#include <windows.h>
#undef MessageBox // windows.h's macro would rename the client's MessageBox wrapper
#endif

int main(int argc, char* argv[])
{
#ifdef _WIN32
    // Held until the process ends: the installer (windows/instalador) will not replace the files of a running client.
    // Global\ so that it sees a client of any session; where another user's client made it first, opening it fails
    // here, and that client's already tells the installer.
    [[maybe_unused]] const HANDLE emUso = CreateMutexW(nullptr, FALSE, L"Global\\BiometriaKRV");
#endif
    transporte::IniciaGlobal();
    QApplication aplicacao(argc, argv);
    CarregaTraducoes(aplicacao);
    try {
        TdmDados dmDados;
        dmDados.DataModuleCreate();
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
