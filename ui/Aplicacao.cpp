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
    if (ExecutaLogin(dmDados) != ResultadoLogin::Autenticado) {
        return nullptr;
    }
    auto fmMain = std::make_unique<TfmMain>(dmDados);
    fmMain->show();
    fmMain->PerguntaPendencias();
    return fmMain;
}
