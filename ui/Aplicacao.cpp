/*
 * Gives Qt its translated texts and takes the operator from the sign-in dialog to the main window.
 * Autentica keeps one dialog for all attempts, sends each login through the data module, and
 * passes that same module to the window it returns, so dmDados must outlive that window.
 */
#include "Aplicacao.h"

#include <exception>
#include <string>

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "dados.h"
#include "Main.h"
#include "MessageBox.h"
#include "TextoQt.h"
#include "ufLogin.h"

bool CarregaTraducoes(QApplication& aplicacao)
{
    // Installing does not copy the translator, so the application owns it and keeps it alive; one
    // that fails to load is deleted at once.
    auto* traducao = new QTranslator(&aplicacao);
    if (!traducao->load(QLocale(QLocale::Portuguese, QLocale::Brazil), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete traducao;
        return false;
    }
    QApplication::installTranslator(traducao);
    return true;
}

std::unique_ptr<TfmMain> Autentica(TdmDados& dmDados)
{
    bool autenticado = false;
    bool cancelado = false;
    int tentativas = 0;
    {
        // This block destroys the dialog before the main window is built.
        TfLogin fLogin(dmDados);
        // Only sent logins count: the values 0, 1 and 2 each allow one, and the third leaves 3,
        // which ends the loop.
        while (tentativas <= 2) {
            if (fLogin.exec() != QDialog::Accepted) {
                cancelado = true;
                break;
            }
            dmDados.UsuarioAutenticado = textoqt::ParaCp1252(fLogin.Login());
            const std::string payload = PayloadLogin(dmDados.UsuarioAutenticado, textoqt::ParaCp1252(fLogin.Senha()));
            // Counted before sending, so an attempt that ends in an exception is used up as well.
            ++tentativas;
            try {
                const int retorno = dmDados.EnviaComando("LOGIN", payload);
                if (retorno == 100) {
                    autenticado = true;
                    break;
                }
                MessageBox::Informacao(nullptr, QStringLiteral("Senha inválida!"));
            } catch (...) {
                MessageBox::Informacao(
                    nullptr,
                    QStringLiteral("Falha ao autenticar. Verifique se possui permissão e conexão à internet."));
            }
        }
    }
    if (autenticado) {
        auto fmMain = std::make_unique<TfmMain>(dmDados);
        fmMain->show();
        // Asked after show(), so that the question appears over a visible window.
        fmMain->PerguntaPendencias();
        return fmMain;
    }
    // Closing the dialog ends quietly; this message is for used-up attempts alone.
    if (!cancelado) {
        MessageBox::Informacao(nullptr, QStringLiteral("Tentativas de login excedidas. O sistema será abortado"));
    }
    return nullptr;
}
