#include "Aplicacao.h"

#include <exception>
#include <memory>
#include <string>

#include <QApplication>
#include <QCoreApplication>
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
    const QLocale brasil(QLocale::Portuguese, QLocale::Brazil);
    QLocale::setDefault(brasil);
    // Qt's own path first: on Windows qt.conf points it at the folder "translations" beside the program, which the
    // folder itself backs up should qt.conf be missing.
    const QStringList pastas = {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                                QCoreApplication::applicationDirPath() + QStringLiteral("/translations")};
    for (const QString& pasta : pastas) {
        auto traducao = std::make_unique<QTranslator>(&aplicacao);
        if (traducao->load(brasil, QStringLiteral("qtbase"), QStringLiteral("_"), pasta)) {
            QApplication::installTranslator(traducao.release());
            return true;
        }
    }
    return false;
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
