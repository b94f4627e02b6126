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

bool LeOpcoes(int argc, char** argv, int& i, Opcoes& opcoes)
{
    for (; i < argc; ++i) {
        const std::string_view a = argv[i];
        if ((a == "--pasta" || a == "--usuario") && i + 1 < argc) {
            (a == "--pasta" ? opcoes.pasta : opcoes.usuario) = argv[++i];
            opcoes.temPasta = opcoes.temPasta || a == "--pasta";
        } else if (a == "--") {
            ++i;
            return true;
        } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
            return false;
        } else {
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
        m_ativo = GetConsoleMode(m_entrada, &m_modo) != 0 &&
                  SetConsoleMode(m_entrada, m_modo & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
#else
        if (::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &m_modo) == 0) {
            termios semEco = m_modo;
            semEco.c_lflag &= ~static_cast<tcflag_t>(ECHO);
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

std::string LeSenha(const char* prompt)
{
    std::string senha;
    {
        const SemEco semEco(prompt);
        std::getline(std::cin, senha);
    }
    if (!senha.empty() && senha.back() == '\r') {
        senha.pop_back();
    }
    return DoSistema(senha);
}

int Entra(TdmDados& dados, const std::string& login, const std::string& senha)
{
    dados.UsuarioAutenticado = login;
    return dados.EnviaComando("LOGIN", "<login>" + login + "</login><senha>" + senha + "</senha>");
}

} // namespace ferramentas
