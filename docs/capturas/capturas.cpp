// Renders every window as the operator sees it into PNG files, one function per window, so that the README shows
// what the program looks like. Usage: capturas <output folder> [name...]
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QTemporaryDir>
#include <QWidget>

#include "Aplicacao.h"
#include "dados.h"
#include "ufConfig.h"
#include "ufLogin.h"

namespace {

// What every window needs: a data module over a settings folder of its own.
struct Contexto
{
    TdmDados& dados;
};

std::unique_ptr<QWidget> Login(Contexto& c)
{
    auto fLogin = std::make_unique<TfLogin>(c.dados);
    fLogin->findChild<QLineEdit*>(QStringLiteral("edLogin"))->setText(QStringLiteral("operador"));
    fLogin->findChild<QLineEdit*>(QStringLiteral("edSenha"))->setText(QStringLiteral("segredo"));
    return fLogin;
}

std::unique_ptr<QWidget> Config(Contexto& c)
{
    return std::make_unique<TfConfig>(c.dados);
}

struct Captura
{
    const char* nome;
    std::function<std::unique_ptr<QWidget>(Contexto&)> monta;
};

const std::vector<Captura>& Capturas()
{
    static const std::vector<Captura> todas = {
        {"login", Login},
        {"config", Config},
    };
    return todas;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication aplicacao(argc, argv);
    CarregaTraducoes(aplicacao);
    const QStringList argumentos = QApplication::arguments();
    const QDir saida(argumentos.value(1, QStringLiteral("docs")));
    const QStringList pedidas = argumentos.mid(2);
    if (!QDir().mkpath(saida.path())) {
        std::fprintf(stderr, "capturas: cannot create %s\n", qPrintable(saida.path()));
        return 1;
    }

    QTemporaryDir pasta;
    TdmDados dados;
    dados.DataModuleCreate(QDir::toNativeSeparators(pasta.path()).toStdString());
    Contexto contexto{dados};

    int falhas = 0;
    for (const Captura& captura : Capturas()) {
        if (!pedidas.isEmpty() && !pedidas.contains(QLatin1String(captura.nome))) {
            continue;
        }
        const auto janela = captura.monta(contexto);
        janela->show();
        QApplication::processEvents();
        const QString arquivo = saida.filePath(QLatin1String(captura.nome) + QStringLiteral(".png"));
        if (!janela->grab().save(arquivo)) {
            std::fprintf(stderr, "capturas: cannot write %s\n", qPrintable(arquivo));
            ++falhas;
            continue;
        }
        std::printf("%s\n", qPrintable(arquivo));
    }
    return falhas == 0 ? 0 : 1;
}
