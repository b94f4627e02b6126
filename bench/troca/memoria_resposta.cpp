// Peak resident memory of reading a reply, against the size of the reply: a 100,000-record search reply, and
// replies of 16 and 64 MiB made of nothing but tiny children of the response element, with and without ids.
// Each case runs in a process of its own, so that no earlier case raises the high-water mark; the result text is
// kept alive, as RespostaAtual is.
//
//     memoria_resposta                 # every case
//     memoria_resposta filhos 64       # one case: registros | filhos <MiB> | ids <MiB>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>

#include "RespostaGrande.h"
#include "uKRVServices.h"

extern char** environ;

namespace {

double PicoMiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0; // KiB on Linux
}

int UmCaso(const std::string& tipo, std::size_t mib)
{
    RespostaHttp resposta;
    resposta.status = 200;
    resposta.textoStatus = "OK";
    resposta.contentType = "text/xml; charset=utf-8";
    std::string esperado;
    if (tipo == "registros") {
        resposta.corpo = MontaRespostaGrande(100000);
    } else if (tipo == "filhos" || tipo == "ids") {
        resposta.corpo = MontaRespostaDeFilhos(mib << 20, tipo == "ids");
        esperado = "<retorno>100</retorno>";
    } else {
        std::fprintf(stderr, "caso desconhecido: %s\n", tipo.c_str());
        return 2;
    }
    const double tamanho = static_cast<double>(resposta.corpo.size()) / (1024.0 * 1024.0);
    const double antes = PicoMiB();
    const ResultadoSincroniza r = LeRespostaSoap(resposta, "http://127.0.0.1/x");
    const double depois = PicoMiB();
    std::printf("%s: resposta %.1f MiB; texto lido %.1f MiB; pico antes da leitura %.1f MiB, depois %.1f MiB; "
                "pico / resposta %.2fx (acréscimo da leitura %.2fx)\n",
                tipo == "registros" ? "100.000 registros" : (tipo + " " + std::to_string(mib) + " MiB").c_str(),
                tamanho, static_cast<double>(r.texto.size()) / (1024.0 * 1024.0), antes, depois, depois / tamanho,
                (depois - antes) / tamanho);
    if (r.tipo != ResultadoSincroniza::Tipo::Texto || (!esperado.empty() && r.texto != esperado)) {
        std::fprintf(stderr, "leitura errada\n");
        return 1;
    }
    return 0;
}

int EmOutroProcesso(const char* caso, const char* mib)
{
    char programa[] = "/proc/self/exe";
    std::string a0 = "memoria_resposta", a1 = caso, a2 = mib;
    char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, programa, nullptr, nullptr, argv, environ) != 0) {
        std::perror("posix_spawn");
        return 1;
    }
    int estado = 0;
    waitpid(pid, &estado, 0);
    std::fflush(stdout);
    return WIFEXITED(estado) ? WEXITSTATUS(estado) : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2) {
        return UmCaso(argv[1], argc >= 3 ? std::strtoul(argv[2], nullptr, 10) : 0);
    }
    int falhas = 0;
    falhas += EmOutroProcesso("registros", "0") != 0;
    for (const char* mib : {"16", "64"}) {
        falhas += EmOutroProcesso("filhos", mib) != 0;
        falhas += EmOutroProcesso("ids", mib) != 0;
    }
    return falhas == 0 ? 0 : 1;
}
