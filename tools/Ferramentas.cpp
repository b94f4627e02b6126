/*
 * Takes a command-line tool from its arguments to a signed-in data module, and its results back to
 * printable text. LeOpcoes fills an Opcoes, IniciaDados starts the module from it, and Entra signs
 * in, with LeSenha as a source for the password. Results leave through CampoDeSaida, which escapes
 * first and converts to UTF-8 last.
 */
#include "Ferramentas.h"

#include <iostream>

#include "dados.h"
#include "Texto.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace ferramentas {

std::string DoSistema(std::string_view s)
{
#ifdef _WIN32
    return std::string(s);
#else
    return texto::Utf8ParaCp1252(s);
#endif
}

std::string ParaSaida(std::string_view cp1252)
{
    return texto::Cp1252ParaUtf8(cp1252);
}

std::string CampoDeSaida(std::string_view cp1252)
{
    static constexpr char kHexa[] = "0123456789ABCDEF";
    std::string r;
    r.reserve(cp1252.size());
    for (const char c : cp1252) {
        // A plain char may be signed, which would make 0x81 negative: below 0x20, and no valid
        // index once shifted. As unsigned, 0x1B gives the digits 1 and 11, written \x1B.
        const auto u = static_cast<unsigned char>(c);
        // The backslash is doubled so that a real tab (\t) can be told from a backslash followed
        // by a t (\\t).
        if (c == '\\') {
            r += "\\\\";
        } else if (c == '\t') {
            r += "\\t";
        } else if (c == '\r') {
            r += "\\r";
        } else if (c == '\n') {
            r += "\\n";
        } else if (u < 0x20 || u == 0x7F || u == 0x81 || u == 0x8D || u == 0x8F || u == 0x90 || u == 0x9D) {
            // The last five are the code page's holes, which become C1 control characters.
            r.append("\\x").append(1, kHexa[u >> 4]).append(1, kHexa[u & 15]);
        } else {
            r += c;
        }
    }
    // Converted only after escaping: the tests above are on Windows-1252 bytes, and in UTF-8 a
    // value such as 0x81 can be part of an ordinary letter.
    return ParaSaida(r);
}

bool LeOpcoes(int argc, char** argv, int& i, Opcoes& opcoes)
{
    for (; i < argc; ++i) {
        const std::string_view a = argv[i];
        // An option in last place has no value, so it falls through to the two-dash test below and
        // makes the call fail. With "--usuario ana LOGIN -" from i = 1, the value moves i to 2 and
        // the loop to 3, where LOGIN ends the options.
        if ((a == "--pasta" || a == "--usuario") && i + 1 < argc) {
            (a == "--pasta" ? opcoes.pasta : opcoes.usuario) = argv[++i];
            // Kept apart from the text, so that an empty folder still counts as given.
            opcoes.temPasta = opcoes.temPasta || a == "--pasta";
        } else if (a == "--") {
            ++i;
            return true;
        } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
            return false;
        } else {
            // A single "-" lands here too, which lets a tool take it as an argument of its own.
            return true;
        }
    }
    return true;
}

void IniciaDados(TdmDados& dados, const Opcoes& opcoes)
{
    if (opcoes.temPasta) {
        dados.DataModuleCreate(opcoes.pasta);
    } else {
        dados.DataModuleCreate();
    }
}

namespace {

// Echo off for as long as it lives, when standard input is a terminal.
class SemEco
{
public:
    explicit SemEco(const char* prompt)
    {
#ifdef _WIN32
        m_entrada = GetStdHandle(STD_INPUT_HANDLE);
        // GetConsoleMode fails when the input is a pipe or a file; m_ativo then stays false and
        // nothing is changed, prompted or restored.
        m_ativo = GetConsoleMode(m_entrada, &m_modo) != 0 &&
                  SetConsoleMode(m_entrada, m_modo & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
#else
        if (::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &m_modo) == 0) {
            termios semEco = m_modo;
            semEco.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            // TCSAFLUSH also drops what was typed before the echo went off.
            m_ativo = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &semEco) == 0;
        }
#endif
        if (m_ativo) {
            std::cerr << prompt << std::flush;
        }
    }
    ~SemEco()
    {
        if (!m_ativo) {
            return;
        }
#ifdef _WIN32
        SetConsoleMode(m_entrada, m_modo);
#else
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &m_modo);
#endif
        // The operator's own Enter was not echoed, so the cursor is still on the prompt's line.
        std::cerr << '\n';
    }
    SemEco(const SemEco&) = delete;
    SemEco& operator=(const SemEco&) = delete;

private:
    bool m_ativo = false;
#ifdef _WIN32
    HANDLE m_entrada = nullptr;
    DWORD m_modo = 0;
#else
    termios m_modo{};
#endif
};

} // namespace

std::optional<std::string> LeSenha(const char* prompt)
{
    std::string senha;
    bool lida = false;
    {
        // The inner block ends the guard's life right after the read, so the echo is back before
        // anything else runs.
        const SemEco semEco(prompt);
        lida = static_cast<bool>(std::getline(std::cin, senha));
    }
    // Input with CR LF line ends leaves the CR behind; it goes before the empty test, so that a
    // lone CR counts as no password.
    if (!senha.empty() && senha.back() == '\r') {
        senha.pop_back();
    }
    if (!lida || senha.empty()) {
        return std::nullopt;
    }
    return DoSistema(senha);
}

int Entra(TdmDados& dados, const std::string& login, const std::string& senha)
{
    // The login stays in UsuarioAutenticado even when the server refuses it.
    dados.UsuarioAutenticado = login;
    return dados.EnviaComando("LOGIN", PayloadLogin(login, senha));
}

} // namespace ferramentas
