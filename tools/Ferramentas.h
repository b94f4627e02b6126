#pragma once

#include <optional>
#include <string>
#include <string_view>

class TdmDados;

// What the command-line tools share: their options, the text of the system, the data module and the sign-in.
namespace ferramentas {

// Arguments and standard input arrive in the system's encoding: UTF-8 here, the ANSI code page on Windows. The
// client's texts are Windows-1252.
std::string DoSistema(std::string_view s);
// A client text (Windows-1252) for standard output, which is UTF-8 on every system.
std::string ParaSaida(std::string_view cp1252);
// The same as one field of a tab-separated line: a backslash, tab, CR and LF become \\, \t, \r and \n, and any other
// control character \xHH, so that no name or message can add a field or a line.
std::string CampoDeSaida(std::string_view cp1252);

struct Opcoes
{
    bool temPasta = false;
    std::string pasta;   // --pasta DIR: the folder of SISTEMA.INI and bkpdig
    std::string usuario; // --usuario LOGIN, as typed
};

// Reads the leading --pasta and --usuario options (and a "--" that ends them) from argv[i] on; i is left at the
// first argument after them. False for an unknown option or one without its value.
bool LeOpcoes(int argc, char** argv, int& i, Opcoes& opcoes);

// The data module on --pasta, or on the tool's own folder. Throws what the start-up throws.
void IniciaDados(TdmDados& dados, const Opcoes& opcoes);

// One line of standard input without its line end; not echoed when it is a terminal. The prompt goes to standard
// error, and only then. None at the end of input or for an empty line: signing in without a password only counts
// towards the server's lock-out.
std::optional<std::string> LeSenha(const char* prompt);

// LOGIN with the login and password given (Windows-1252), as the sign-in window sends it; the result code.
int Entra(TdmDados& dados, const std::string& login, const std::string& senha);

} // namespace ferramentas
