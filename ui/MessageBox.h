#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

class QWidget;

// Every message the operator sees goes through here, so that tests can answer a box without a real modal loop and
// check what was shown.
namespace MessageBox {

enum class Tipo { Simples, Informacao, Erro, Confirmacao };

// Plain, information and error boxes have OK; the confirmation has Sim and Não and returns whether Sim was chosen.
// Enter takes the default answer: Não where a careless Sim would do harm.
enum class Padrao { Sim, Nao };
void Simples(QWidget* parent, const QString& texto);
void Informacao(QWidget* parent, const QString& texto);
void Erro(QWidget* parent, const QString& texto);
bool Confirmacao(QWidget* parent, const QString& texto, Padrao padrao = Padrao::Sim);

// What a title bar takes besides the title: the window's icon, the close button and the margins.
inline constexpr int LarguraDaBarraDeTitulo = 110;

// The caption of every box: the executable's name without folder, cut at its first dot, with every character after
// the first in lower case.
QString TituloAplicacao();

// Test hooks. A queued answer is taken by the next box, which is then not shown (QMessageBox::Yes for Sim, anything
// else for Não); with an automatic answer set, every box without a queued one is answered so. Every box, shown or
// not, records its kind and text.
void ProximaResposta(QMessageBox::StandardButton resposta);
void RespostaAutomatica(QMessageBox::StandardButton resposta);
Tipo UltimoTipo();
QString UltimoTexto();
QStringList Textos();
int Contagem();
void Zera(); // forgets what was recorded, the queued answers and the automatic one

} // namespace MessageBox
