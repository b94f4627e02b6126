#pragma once

// What every screenshot program shares: waiting on the event loop, acting while a modal loop runs, the finger
// chooser on the screen, and writing a window as the operator sees it. The people are the demo company's, the
// ones scripts/demo puts in the reference server.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <Qt>

class QObject;
class QString;
class QWidget;
class TfSelecionaDedo;

namespace captura {

// Lets events through until `condicao` holds or ten seconds have passed.
bool Espera(const std::function<bool()>& condicao);

// Polls while modal loops run, and acts once when `condicao` holds.
void Quando(QObject& dono, std::function<bool()> condicao, std::function<void()> acao);

TfSelecionaDedo* SeletorVisivel();

void Tecla(QWidget* janela, Qt::Key tecla, const QString& texto);

// Writes the window to `arquivo` (PNG). Under X with a window manager the picture is taken from the screen, in the
// frame the manager draws; on the offscreen platform a plain frame is painted around the window's own rendering.
// Stored with a palette of the picture's 256 most frequent colours: the pictures live in the repository.
bool Grava(QWidget& janela, const QString& arquivo);

struct Pessoa
{
    std::string matricula;
    std::string nome; // UTF-8
    std::string cargo;
};

// The first `quantos` employees of a demo company, as syncadmin's `demo` command makes them (the same for the same
// count); where the generator is not built (the Windows build), read from the file CAPTURAS_PESSOAS names
// (`capturas --pessoas` writes it), one person a line: matricula, nome and cargo separated by tabs.
std::vector<Pessoa> PessoasDemo(std::size_t quantos);
// scripts/demo's company, of 1000.
const std::vector<Pessoa>& PessoasDemo();

} // namespace captura
