// enviacomando [--pasta DIR] [--usuario LOGIN] COMANDO PAYLOAD
//
// Sends one command exactly as the client does: SISTEMA.INI is read in DIR (the tool's own folder by default) and
// log.txt written there under the same DEBUG rule. Prints the result code alone on the first line, then the reply
// text (UTF-8). Exits 0 only for 100, 1 for any other result, 2 when nothing could be sent.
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
