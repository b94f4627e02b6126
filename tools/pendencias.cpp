// pendencias lista [--pasta DIR]
// pendencias reenvia [--pasta DIR] --usuario LOGIN
//
// The enrolments whose latest sending attempt did not reach the server, read from the journal and the backups in
// DIR/bkpdig (DIR holds SISTEMA.INI; the tool's own folder by default). Fields of a line are split by tabs; texts are
// UTF-8.
//
// lista: one line per pending enrolment: person id, finger, N or P, the backup line's time stamp, attempts,
// matricula, name. Exits 0.
//
// reenvia: reads the password from standard input (one line; not echoed on a terminal), signs in, and resends each
// pending enrolment from its backup line, in the order they were read, as the client does. One line per item: person
// id, finger, N or P, result code, the server's message. The first -1 (no server) ends the batch. Exits 0 when
// nothing is left pending, 1 when something is, 2 when it could not run (usage, settings, files, no server at the
// sign-in), 3 when the sign-in was refused (then nothing was sent).
#include "Pendencias.h"

#include <iostream>
#include <string>
#include <string_view>

#include "dados.h"
#include "Envelope.h"
#include "Ferramentas.h"
#include "Transporte.h"

namespace {

int Uso()
{
    std::cerr << "uso: pendencias lista [--pasta DIR]\n"
                 "     pendencias reenvia [--pasta DIR] --usuario LOGIN   (senha pela entrada padrão)\n";
    return 2;
}

std::string Pessoa(const DestinoEnvio& d)
{
    return d.idPessoa + '\t' + std::to_string(d.dedo) + '\t' + (d.panico ? 'P' : 'N');
}

int Lista(TdmDados& dados)
{
    const EstadoEnvios estado = LeEstadoEnvios(dados.PastaExecutavel);
    for (const Pendencia& p : estado.pendentes) {
        std::cout << Pessoa(p.destino) << '\t' << ferramentas::ParaSaida(p.carimbo) << '\t' << p.tentativas << '\t'
                  << ferramentas::ParaSaida(p.destino.matricula) << '\t' << ferramentas::ParaSaida(p.destino.nome)
                  << '\n';
    }
    if (!estado.semRegistro.empty()) {
        std::cerr << "pendencias: " << estado.semRegistro.size()
                  << " linha(s) de backup anteriores ao registro de envios, não reenviadas\n";
    }
    if (!estado.semBackup.empty()) {
        std::cerr << "pendencias: " << estado.semBackup.size()
                  << " pendência(s) sem a linha de backup correspondente, não reenviáveis\n";
    }
    return 0;
}

int Reenvia(TdmDados& dados, const std::string& login)
{
    const std::string senha = ferramentas::LeSenha("Senha: ");
    const EstadoEnvios estado = LeEstadoEnvios(dados.PastaExecutavel);
    if (estado.pendentes.empty()) {
        return estado.semBackup.empty() ? 0 : 1;
    }
    const int entrada = ferramentas::Entra(dados, login, senha);
    if (entrada == -1) {
        std::cerr << "pendencias: servidor indisponível\n";
        return 2;
    }
    if (entrada != 100) {
        std::cerr << "pendencias: login recusado (" << entrada << ")\n";
        return 3;
    }
    for (const Pendencia& p : estado.pendentes) {
        const int retorno = EnviaDigital(dados, p.destino, p.payload);
        std::cout << Pessoa(p.destino) << '\t' << retorno << '\t'
                  << ferramentas::ParaSaida(LeTag(dados.RespostaAtual, "mensagem")) << '\n'
                  << std::flush;
        if (retorno == -1) {
            std::cerr << "pendencias: servidor indisponível; as demais continuam pendentes\n";
            break;
        }
    }
    return ContaPendencias(dados.PastaExecutavel) == 0 && estado.semBackup.empty() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        return Uso();
    }
    const std::string_view comando = argv[1];
    ferramentas::Opcoes opcoes;
    int i = 2;
    if ((comando != "lista" && comando != "reenvia") || !ferramentas::LeOpcoes(argc, argv, i, opcoes) || i != argc ||
        (comando == "lista") != opcoes.usuario.empty()) {
        return Uso();
    }

    transporte::IniciaGlobal();
    TdmDados dmDados;
    try {
        ferramentas::IniciaDados(dmDados, opcoes);
        return comando == "lista" ? Lista(dmDados) : Reenvia(dmDados, ferramentas::DoSistema(opcoes.usuario));
    } catch (const std::exception& e) {
        std::cerr << "pendencias: " << e.what() << '\n';
        return 2;
    }
}
