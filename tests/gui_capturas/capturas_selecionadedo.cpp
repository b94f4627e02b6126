// Renders the finger chooser, for a person with the right thumb enrolled normally and the left thumb as a panic
// finger, to selecionadedo.png in the folder given as the argument.
#include <QApplication>
#include <QDir>

#include "Captura.h"
#include "ufSelecionaDedo.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString pasta = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    TfSelecionaDedo f;
    f.MostraDedos("1, 6P");
    f.show();
    QApplication::processEvents();
    return captura::Grava(f, QDir(pasta).filePath(QStringLiteral("selecionadedo.png"))) ? 0 : 1;
}
