// Renders the search window with a demo result to docs/pesquisa.png (and the wait panel to
// docs/pesquisa-aguarde.png) on the offscreen platform.
//
//     capturas_pesquisa <folder for the pictures>
#include <cstdio>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>

#include "dados.h"
#include "DadosDemo.h"
#include "Main.h"
#include "ModeloPessoas.h"
#include "PastaTemporaria.h"
#include "ServidorRoteiro.h"

// Drives the real window with key events against a local server that gives the same answer to
// every request. The exit code is 1 if the window is never exposed or either picture can't be
// saved.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const QString pasta = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs");
    // Creates missing parent folders too; QPixmap::save would fail in a folder that doesn't exist.
    QDir().mkpath(pasta);

    // The seed is fixed so that a new run shows the same people. The server doesn't filter, so the
    // records themselves must carry the name typed below.
    const std::string corpo = demo::Soap(demo::Resposta(40, 7, "Silva"));
    ServidorRoteiro servidor;
    servidor.GuardaRequisicoes(false);
    servidor.Responde([&corpo](const ServidorRoteiro::Requisicao&) { return ServidorRoteiro::Xml(corpo); });
    const int porta = servidor.Porta();

    PastaTemporaria temporaria;
    temporaria.Grava("SISTEMA.INI", "[WEBSKRV]\r\nurl=http://127.0.0.1:" + std::to_string(porta) + "/\r\n");
    TdmDados dados;
    dados.DataModuleCreate(temporaria.Caminho());
    TfmMain janela(dados);
    janela.show();
    if (!QTest::qWaitForWindowExposed(&janela)) {
        return 1;
    }

    auto* edit = janela.findChild<QLineEdit*>(QStringLiteral("edPesquisa"));
    QTest::keyClicks(edit, QStringLiteral("Silva"));
    // The search has finished when this returns, and the next lines rely on that: without rows,
    // index(3, 0) would be invalid and nothing would be selected.
    QTest::keyClick(edit, Qt::Key_Return);
    auto* lista = janela.findChild<QTreeView*>(QStringLiteral("ListView1"));
    lista->setCurrentIndex(janela.Modelo().index(3, 0));
    lista->setFocus();
    QApplication::processEvents();
    const bool ok1 = janela.grab().save(pasta + QStringLiteral("/pesquisa.png"));

    auto* aguarde = janela.findChild<QWidget*>(QStringLiteral("pnAguarde"));
    // Centres the panel: a window 800 wide and a panel 300 wide give x = 400 - 150 = 250.
    aguarde->move(janela.width() / 2 - aguarde->width() / 2, janela.height() / 2 - aguarde->height() / 2);
    // Shown by hand, as the search it accompanies is already over.
    aguarde->show();
    QApplication::processEvents();
    const bool ok2 = janela.grab().save(pasta + QStringLiteral("/pesquisa-aguarde.png"));
    aguarde->hide();

    std::printf("%d rows; %s\n", janela.Modelo().rowCount(), ok1 && ok2 ? "pictures written" : "FAILED");
    return ok1 && ok2 ? 0 : 1;
}
