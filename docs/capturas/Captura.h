#pragma once

// What every screenshot program shares: waiting on the event loop, acting while a modal loop runs, the finger
// chooser on the screen, and writing a window as the operator sees it. The people are the demo company's, the
// ones scripts/demo puts in the reference server.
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
// Pictures of few colours are stored with a palette: they live in the repository.
bool Grava(QWidget& janela, const QString& arquivo);

struct Pessoa
{
    std::string matricula;
    std::string nome; // UTF-8
    std::string cargo;
};

// The demo company's employees, as syncadmin's `demo` command makes them; where the generator is not built (the
// Windows build), read from the file CAPTURAS_PESSOAS names (`capturas --pessoas` writes it), one person a line:
// matricula, nome and cargo separated by tabs.
const std::vector<Pessoa>& PessoasDemo();
// The first of them whose name holds `parte`.
const Pessoa& PessoaDemo(const char* parte);

} // namespace captura
