// syncadmin: the administration of the reference server's database and settings.
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "Administracao.h"
#include "Banco.h"
#include "Configuracao.h"
#include "Senha.h"

namespace {

// Returns 2, which main passes on as the exit status, keeping a wrong command line apart from the
// 1 given for a failure at run time.
int Uso()
{
    std::fprintf(stderr,
                 "uso:\n"
                 "  syncadmin gera-config PASTA DOCUMENTO [PORTA]   syncserver.ini e SISTEMA.INI com a mesma chave\n"
                 "  syncadmin -c ARQUIVO.ini cria-banco\n"
                 "  syncadmin -c ARQUIVO.ini empresa DOCUMENTO NOME\n"
                 "  syncadmin -c ARQUIVO.ini operador DOCUMENTO LOGIN   (senha lida da entrada padrão)\n"
                 "  syncadmin -c ARQUIVO.ini importa DOCUMENTO ARQUIVO.csv   (matricula;nome;cargo)\n"
                 "  syncadmin -c ARQUIVO.ini digitais DOCUMENTO [--historico]\n"
                 "  syncadmin -c ARQUIVO.ini demo DOCUMENTO N [LOGIN]   empresa de demonstração com N colaboradores\n");
    return 2;
}

// One line from standard input, without echo when it is a terminal.
std::string LeSenha(const char* pergunta)
{
    // Piped input gets neither a prompt nor terminal changes, so scripts can feed the password.
    const bool terminal = ::isatty(STDIN_FILENO) != 0;
    termios antes{};
    if (terminal) {
        // The prompt goes to the error stream, leaving standard output for results.
        std::fprintf(stderr, "%s", pergunta);
        std::fflush(stderr);
        ::tcgetattr(STDIN_FILENO, &antes);
        termios sem = antes;
        // Only the echo bit is cleared in the copy; antes keeps the original settings for the
        // restore.
        sem.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &sem);
    }
    std::string s;
    // The outcome is kept and examined later, because throwing here would leave the terminal
    // without echo.
    const bool lida = static_cast<bool>(std::getline(std::cin, s));
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &antes);
        std::fprintf(stderr, "\n");
    }
    if (!lida) {
        throw std::runtime_error("senha não informada na entrada padrão");
    }
    // A line piped from a file with CRLF endings keeps its '\r' after getline: "abc\r" becomes
    // "abc".
    if (!s.empty() && s.back() == '\r') {
        s.pop_back();
    }
    return s;
}

// Turns a failed lookup into an exception, so a command for an unknown company stops before
// writing anything for it.
std::int64_t Empresa(banco::Repositorio& r, const std::string& documento)
{
    const auto id = r.EmpresaPorDocumento(documento);
    if (!id) {
        throw std::runtime_error("empresa não cadastrada: '" + documento + "'");
    }
    return *id;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> a(argv + 1, argv + argc);
    try {
        // Handled ahead of the -c check because this command writes the settings file that the
        // others need to read.
        if (!a.empty() && a[0] == "gera-config") {
            if (a.size() < 3 || a.size() > 4) {
                return Uso();
            }
            // Text that is not a number makes stoi throw, which ends in the handler below with
            // status 1.
            const int porta = a.size() == 4 ? std::stoi(a[3]) : 8086;
            const auto arquivos = administracao::GeraConfiguracoes(a[1], a[2], porta, "krv.db");
            std::printf("Gravados %s e %s\n", arquivos.servidor.c_str(), arquivos.cliente.c_str());
            return 0;
        }
        if (a.size() < 3 || a[0] != "-c") {
            return Uso();
        }
        const Configuracao config = LeConfiguracao(IniFile(a[1]));
        const std::string comando = a[2];
        // The size check above guarantees three elements, so this range is valid and may be empty.
        // With "-c x.ini empresa 123 Nome", comando is "empresa" and args holds "123" and "Nome".
        const std::vector<std::string> args(a.begin() + 3, a.end());
        banco::Repositorio repo(config.servidor.banco);
        // Runs ahead of every command that uses -c, which is why cria-banco has nothing left to do
        // but report.
        repo.CriaEsquema();

        if (comando == "cria-banco" && args.empty()) {
            std::printf("Banco pronto: %s\n", config.servidor.banco.c_str());
        } else if (comando == "empresa" && args.size() == 2) {
            repo.CriaEmpresa(args[0], args[1]);
            std::printf("Empresa %s cadastrada.\n", args[0].c_str());
        } else if (comando == "operador" && args.size() == 2) {
            const std::int64_t empresa = Empresa(repo, args[0]);
            const std::string s1 = LeSenha("Senha: ");
            // Confirmation is asked only at a terminal, where typing is invisible; piped input
            // supplies the password once, on a single line.
            if (::isatty(STDIN_FILENO) && LeSenha("Repita a senha: ") != s1) {
                throw std::runtime_error("as senhas não conferem");
            }
            if (s1.empty()) {
                throw std::runtime_error("senha vazia");
            }
            // Login and password are first converted by the administracao helpers, and the
            // repository receives a hash rather than the password. The iteration count comes from
            // the settings file.
            repo.GravaOperador(empresa, administracao::ChaveLoginDigitado(args[1]),
                               senha::GeraHash(administracao::SenhaComoEnviada(s1), config.iteracoes));
            std::printf("Operador %s gravado.\n", args[1].c_str());
        } else if (comando == "importa" && args.size() == 2) {
            // The company is resolved before the file is opened, so an unknown document is
            // reported first.
            const std::int64_t empresa = Empresa(repo, args[0]);
            std::ifstream arquivo(args[1], std::ios::binary);
            if (!arquivo) {
                throw std::runtime_error("não foi possível ler '" + args[1] + "'");
            }
            const std::size_t n = repo.ImportaPessoas(empresa, administracao::LeCsv(arquivo));
            std::printf("%zu colaboradores importados.\n", n);
        } else if (comando == "digitais" && (args.size() == 1 || (args.size() == 2 && args[1] == "--historico"))) {
            // The condition above already checked the text of the second argument, so the count
            // alone settles it.
            const bool historico = args.size() == 2;
            for (const auto& d : repo.ListaDigitais(Empresa(repo, args[0]), historico)) {
                // Tab-separated, one record per line. A record with panico set has "P" joined to
                // the finger number, so finger 3 prints as "3P".
                std::printf("%s\t%s\t%s\t%d%s\t%s%s%s\n", d.registrado.c_str(), d.matricula.c_str(), d.nome.c_str(),
                            d.dedo, d.panico ? "P" : "", d.operador.c_str(), historico ? "\t" : "", d.origem.c_str());
            }
        } else if (comando == "demo" && (args.size() == 2 || args.size() == 3)) {
            // Parsed before the company is created, so a count that is not a number leaves no
            // demonstration company behind.
            const std::size_t n = std::stoul(args[1]);
            const std::string login = args.size() == 3 ? args[2] : "operador";
            const std::int64_t empresa = repo.CriaEmpresa(args[0], "Empresa de Demonstração");
            repo.ImportaPessoas(empresa, administracao::GeraPessoas(n));
            // The password is printed below because the repository is given only its hash and
            // cannot show it later.
            const std::string s = senha::Aleatoria(16);
            repo.GravaOperador(empresa, administracao::ChaveLoginDigitado(login), senha::GeraHash(s, config.iteracoes));
            std::printf("Empresa %s com %zu colaboradores.\nOperador: %s\nSenha (mostrada só agora): %s\n",
                        args[0].c_str(), n, login.c_str(), s.c_str());
        } else {
            // Each condition tests the argument count along with the name, so a known command with
            // the wrong number of arguments also lands here.
            return Uso();
        }
        return 0;
    } catch (const std::exception& e) {
        // Failures from the helpers, number parsing and the repository meet here and become one
        // line on the error stream.
        std::fprintf(stderr, "syncadmin: %s\n", e.what());
        return 1;
    }
}
