#include "Main.h"

#include "dados.h"

TfmMain::TfmMain(TdmDados& dados, QWidget* parent) : QMainWindow(parent), m_dados(dados)
{
    setObjectName(QStringLiteral("fmMain"));
    setWindowTitle(QStringLiteral("Pesquisar"));
    resize(915, 613);
}

TfmMain::~TfmMain() = default;
