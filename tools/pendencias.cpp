// pendencias lista [--pasta DIR]
// pendencias reenvia [--pasta DIR] [--inclui-recusadas] --usuario LOGIN
//
// The enrolments whose latest sending attempt did not reach the server, read from the journal and the backups in
// DIR/bkpdig (DIR holds SISTEMA.INI; the tool's own folder by default). Fields of a line are split by tabs; texts are
// UTF-8, with a backslash, tab, CR and LF inside a field written \\, \t, \r and \n and other control characters \xHH.
//
// lista: one line per pending enrolment: person id, finger, N or P, the backup line's time stamp, attempts,
// matricula, name, the latest result code (empty when none came) and the server's message. Exits 0.
//
// reenvia: reads the password from standard input (one line; not echoed on a terminal; none is a usage error), signs
// in, and resends each pending enrolment from its backup line, in the order they were read, one at a time under the
// station's lock. Fingers the server refused (a code other than 100, -1 and those of [CONEXAO] retornostemporarios,
// by their newest attempt) are left alone unless --inclui-recusadas is given. One line per item: person id, finger, N
// or P, result code (or "-" when a newer attempt superseded it, and nothing was sent), the server's message. The first
// -1 (no server) ends the batch, and so does a lock held elsewhere for too long. Exits 0 when nothing is left pending,
// 1 when something is, 2 when it could not run (usage, settings, files, no server at the sign-in), 3 when the sign-in
// was refused (then nothing was sent).
#include "Pendencias.h"

#include <chrono>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "dados.h"
#include "Ferramentas.h"
#include "Transporte.h"

namespace {

int Uso()
{
    std::cerr << "uso: pendencias lista [--pasta DIR]\n"
                 "     pendencias reenvia [--pasta DIR] [--inclui-recusadas] --usuario LOGIN   (senha pela entrada "
                 "padrão)\n";
    return 2;
}

std::string Pessoa(const DestinoEnvio& d)
{
    return d.idPessoa + '\t' + std::to_string(d.dedo) + '\t' + (d.panico ? 'P' : 'N');
}

int Lista(TdmDados& dados)
{
    using ferramentas::CampoDeSaida;
    const EstadoEnvios estado = LeEstadoEnvios(dados.PastaExecutavel);
    for (const Pendencia& p : estado.pendentes) {
        std::cout << Pessoa(p.destino) << '\t' << CampoDeSaida(p.carimbo) << '\t' << p.tentativas << '\t'
                  << CampoDeSaida(p.destino.matricula) << '\t' << CampoDeSaida(p.destino.nome) << '\t'
                  << (p.terminou ? std::to_string(p.ultimoRetorno) : std::string()) << '\t'
                  << CampoDeSaida(p.ultimaMensagem) << '\n';
    }
    if (!estado.semRegistro.empty()) {
        std::cerr << "pendencias: " << estado.semRegistro.size()
                  << " linha(s) de backup sem registro de envio, não reenviadas\n";
    }
    if (!estado.semBackup.empty()) {
        std::cerr << "pendencias: " << estado.semBackup.size()
                  << " pendência(s) sem a linha de backup correspondente, não reenviáveis: leia a digital de novo\n";
    }
    for (const Pendencia& p : estado.alheias) {
        std::cerr << "pendencias: " << p.destino.idPessoa << '_' << p.destino.dedo
                  << ".dig: a linha de backup é de outra pessoa ou dedo, não reenviada: leia a digital de novo\n";
    }
    return 0;
}

bool RestaAlgo(TdmDados& dados)
{
    const EstadoEnvios e = LeEstadoEnvios(dados.PastaExecutavel);
    return !e.pendentes.empty() || !e.semBackup.empty() || !e.alheias.empty();
}

int Reenvia(TdmDados& dados, const std::string& login, bool incluiRecusadas)
{
    const std::optional<std::string> senha = ferramentas::LeSenha("Senha: ");
    if (!senha) {
        std::cerr << "pendencias: nenhuma senha na entrada padrão\n";
        return Uso();
    }
    const EstadoEnvios estado = LeEstadoEnvios(dados.PastaExecutavel);
    std::vector<const Pendencia*> lote;
    std::size_t recusadas = 0;
    // The settings read once for the list, and only when there is one to judge.
    const RetornosTemporarios temporarios = estado.pendentes.empty() ? RetornosTemporarios() : dados.Temporarios();
    for (const Pendencia& p : estado.pendentes) {
        if (p.Recusada(temporarios) && !incluiRecusadas) {
            ++recusadas;
        } else {
            lote.push_back(&p);
        }
    }
    if (recusadas > 0) {
        std::cerr << "pendencias: " << recusadas
                  << " digital(is) recusada(s) pelo servidor, não reenviada(s) (--inclui-recusadas reenvia)\n";
    }
    if (lote.empty()) {
        return RestaAlgo(dados) ? 1 : 0;
    }
    const int entrada = ferramentas::Entra(dados, login, *senha);
    if (entrada == -1) {
        std::cerr << "pendencias: servidor indisponível\n";
        return 2;
    }
    if (entrada != 100) {
        std::cerr << "pendencias: login recusado (" << entrada << ")\n";
        return 3;
    }
    for (const Pendencia* p : lote) {
        ResultadoEnvio r = ReenviaPendencia(dados, *p, std::chrono::milliseconds(0));
        if (r.situacao == ResultadoEnvio::Situacao::Ocupado) {
            std::cerr << "pendencias: outro envio em andamento nesta estação; aguardando\n" << std::flush;
            r = ReenviaPendencia(dados, *p);
        }
        if (r.situacao == ResultadoEnvio::Situacao::Ocupado) {
            std::cerr << "pendencias: outro envio continua em andamento nesta estação; as demais continuam pendentes\n";
            break;
        }
        if (r.situacao == ResultadoEnvio::Situacao::Superado) {
            std::cout << Pessoa(p->destino) << "\t-\tsuperada por um envio mais recente\n" << std::flush;
            continue;
        }
        std::cout << Pessoa(p->destino) << '\t' << r.retorno << '\t' << ferramentas::CampoDeSaida(r.mensagem) << '\n'
                  << std::flush;
        if (r.retorno == -1) {
            std::cerr << "pendencias: servidor indisponível; as demais continuam pendentes\n";
            break;
        }
    }
    return RestaAlgo(dados) ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        return Uso();
    }
    const std::string_view comando = argv[1];
    // --inclui-recusadas is reenvia's own; the options every tool shares are read from what is left.
    std::vector<char*> argumentos(argv, argv + argc);
    bool incluiRecusadas = false;
    for (auto it = argumentos.begin() + 2; it != argumentos.end(); ++it) {
        if (std::string_view(*it) == "--") {
            break;
        }
        if (std::string_view(*it) == "--inclui-recusadas") {
            incluiRecusadas = true;
            argumentos.erase(it);
            break;
        }
    }
    const int n = static_cast<int>(argumentos.size());
    ferramentas::Opcoes opcoes;
    int i = 2;
    if ((comando != "lista" && comando != "reenvia") || !ferramentas::LeOpcoes(n, argumentos.data(), i, opcoes) ||
        i != n || (comando == "lista") != opcoes.usuario.empty() || (comando == "lista" && incluiRecusadas)) {
        return Uso();
    }

    transporte::IniciaGlobal();
    TdmDados dmDados;
    try {
        ferramentas::IniciaDados(dmDados, opcoes);
        return comando == "lista" ? Lista(dmDados)
                                  : Reenvia(dmDados, ferramentas::DoSistema(opcoes.usuario), incluiRecusadas);
    } catch (const std::exception& e) {
        std::cerr << "pendencias: " << e.what() << '\n';
        return 2;
    }
}
