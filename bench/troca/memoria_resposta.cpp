// Peak resident memory of reading a 100,000-record search reply, against the size of the reply.
// Prints the high-water mark before and after LeRespostaSoap; the result text is kept alive, as RespostaAtual is.

#include <sys/resource.h>

#include <cstdio>
#include <string>

#include "RespostaGrande.h"
#include "uKRVServices.h"

namespace {

double PicoMiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0; // KiB on Linux
}

} // namespace

int main()
{
    RespostaHttp resposta;
    resposta.status = 200;
    resposta.textoStatus = "OK";
    resposta.contentType = "text/xml; charset=utf-8";
    resposta.corpo = MontaRespostaGrande(100000);
    const double tamanho = static_cast<double>(resposta.corpo.size()) / (1024.0 * 1024.0);
    const double antes = PicoMiB();
    const ResultadoSincroniza r = LeRespostaSoap(resposta, "http://127.0.0.1/x");
    const double depois = PicoMiB();
    std::printf("resposta: %.1f MiB; texto lido: %.1f MiB\n", tamanho,
                static_cast<double>(r.texto.size()) / (1024.0 * 1024.0));
    std::printf("pico do processo antes da leitura: %.1f MiB; depois: %.1f MiB\n", antes, depois);
    std::printf("pico / resposta: %.2fx (acréscimo da leitura: %.2fx)\n", depois / tamanho, (depois - antes) / tamanho);
    return r.tipo == ResultadoSincroniza::Tipo::Texto ? 0 : 1;
}
