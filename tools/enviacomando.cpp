// enviacomando [--pasta DIR] [--usuario LOGIN] COMANDO PAYLOAD
//
// Sends one command exactly as the client does: SISTEMA.INI is read in DIR (the tool's own folder by default) and
// log.txt written there under the same DEBUG rule. Prints the result code alone on the first line, then the reply
// text (UTF-8). Exits 0 only for 100, 1 for any other result, 2 when nothing could be sent. PAYLOAD '-' reads it
// from standard input; nothing there (end of input, or line ends alone) is a usage error, and nothing is sent.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "dados.h"
#include "Ferramentas.h"
#include "Transporte.h"

namespace {

int Uso()
{
    std::cerr << "uso: enviacomando [--pasta DIR] [--usuario LOGIN] COMANDO PAYLOAD\n"
                 "     PAYLOAD '-' lê a entrada padrão\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    ferramentas::Opcoes opcoes;
    int i = 1;
    if (!ferramentas::LeOpcoes(argc, argv, i, opcoes)) {
        return Uso();
    }
    if (argc - i != 2) {
        return Uso();
    }
    const std::string comando = argv[i];
    std::string payload = argv[i + 1];
    if (payload == "-") {
        payload.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        // A broken pipe in a scheduled job gives nothing: a LOGIN sent so counts towards the server's lock-out.
        if (payload.find_first_not_of("\r\n") == std::string::npos) {
            std::cerr << "enviacomando: nada na entrada padrão\n";
            return Uso();
        }
    }

    transporte::IniciaGlobal();
    TdmDados dmDados;
    try {
        ferramentas::IniciaDados(dmDados, opcoes);
        dmDados.UsuarioAutenticado = ferramentas::DoSistema(opcoes.usuario);
        const int resultado = dmDados.EnviaComando(comando, ferramentas::DoSistema(payload));
        std::cout << resultado << '\n' << dmDados.RespostaAtual;
        if (!dmDados.RespostaAtual.empty() && dmDados.RespostaAtual.back() != '\n') {
            std::cout << '\n';
        }
        std::cout.flush();
        return resultado == 100 ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << "enviacomando: " << e.what() << '\n';
        return 2;
    }
}
