// ContaPendencias and LeEstadoEnvios over journals of many attempts, each with its backup line, as a station that
// resends for months leaves them; then the same with every backup line's time stamp edited, so that no attempt names
// its line any more; then both once the journal has been compacted. Each case runs in a child process of its own, so
// that its peak resident memory (taken before the compaction) is its own.
//
//     bench_pendencias [attempts...]        (default: 1000 10000 100000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "Cadastro.h"
#include "Envelope.h"
#include "PastaTemporaria.h"
#include "Pendencias.h"

namespace {

using Relogio = std::chrono::steady_clock;

double Ms(Relogio::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

long PicoMb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

std::string Carimbo(long n, bool editado)
{
    char c[32];
    std::snprintf(c, sizeof c, "%02ld/%02ld/%s %02ld:%02ld:%02ld,%03ld", 1 + n / 86400000 % 28, 1 + n / 2419200000 % 12,
                  editado ? "2025" : "2026", n / 3600000 % 24, n / 60000 % 60, n / 1000 % 60, n % 1000);
    return c;
}

// One person, ten fingers, attempts/10 attempts each. Every tenth attempt of a finger is delivered, the others find
// no server; the odd fingers have found none for their second half, so they are pending with that many attempts.
// Returns the size of the files written.
long long Monta(const PastaTemporaria& pasta, long tentativas, bool editado)
{
    const std::string bkp = pasta.Arquivo("bkpdig/");
    std::system(("mkdir -p '" + bkp + "'").c_str());
    std::ofstream diario(bkp + "envios.txt", std::ios::binary);
    const long porDedo = tentativas / 10;
    long long bytes = 0;
    long relogio = 0;
    for (int dedo = 1; dedo <= 10; ++dedo) {
        std::ofstream dig(bkp + "7_" + std::to_string(dedo) + ".dig", std::ios::binary);
        const std::string payload = MontaPayloadRDig(std::string(768, "0123456789ABCDEF"[dedo]), dedo, "7", false);
        const std::string resumo = Md5Hex(payload);
        for (long i = 0; i < porDedo; ++i) {
            const std::string carimbo = Carimbo(relogio += 1237, false);
            const std::string linha = (editado ? Carimbo(relogio, true) : carimbo) + " - " + payload + "\r\n";
            dig << linha;
            const std::string ref = std::to_string(dedo) + "r" + std::to_string(i);
            const int retorno = dedo % 2 == 1 && i >= porDedo / 2 ? -1 : i % 10 == 9 ? 100 : -1;
            const std::string e = "E\t" + ref + "\t7\t" + std::to_string(dedo) + "\tN\t" + carimbo + "\t" + resumo +
                                  "\t0007\tFulano de Tal\r\n";
            const std::string r = "R\t" + ref + "\t" + std::to_string(retorno) + "\t\r\n";
            diario << e << r;
            bytes += static_cast<long long>(linha.size() + e.size() + r.size());
        }
    }
    return bytes;
}

template <typename F> double Mede(F&& f, int vezes)
{
    std::vector<double> t;
    for (int i = 0; i < vezes; ++i) {
        const auto inicio = Relogio::now();
        f();
        t.push_back(Ms(Relogio::now() - inicio));
        if (t.back() > 5000) {
            break;
        }
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

void Caso(long tentativas, bool editado)
{
    std::fflush(stdout);
    const pid_t filho = fork();
    if (filho != 0) {
        int estado = 0;
        waitpid(filho, &estado, 0);
        return;
    }
    PastaTemporaria pasta;
    const long long bytes = Monta(pasta, tentativas, editado);
    std::size_t n = 0;
    std::size_t listadas = 0;
    const double conta = Mede([&] { n = ContaPendencias(pasta.Caminho()); }, 5);
    const double lista = Mede(
        [&] {
            const EstadoEnvios e = LeEstadoEnvios(pasta.Caminho());
            listadas = e.pendentes.size() + e.semBackup.size() + e.semRegistro.size();
        },
        5);
    const long pico = PicoMb();
    // Then as the next sender leaves it: compacted.
    const auto inicio = Relogio::now();
    CompactaDiario(pasta.Caminho());
    const double compacta = Ms(Relogio::now() - inicio);
    std::size_t nDepois = 0;
    const double contaDepois = Mede([&] { nDepois = ContaPendencias(pasta.Caminho()); }, 5);
    const double listaDepois = Mede([&] { LeEstadoEnvios(pasta.Caminho()); }, 5);
    std::printf("%8ld  %-8s  %10.1f  %10.1f  %7zu  %7zu  %8.1f  %6ld  %9.1f  %10.1f  %10.1f  %5zu\n", tentativas,
                editado ? "editados" : "intactos", conta, lista, n, listadas, static_cast<double>(bytes) / (1 << 20),
                pico, compacta, contaDepois, listaDepois, nDepois);
    std::fflush(stdout);
    std::_Exit(0);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<long> tamanhos;
    for (int i = 1; i < argc; ++i) {
        tamanhos.push_back(std::atol(argv[i]));
    }
    if (tamanhos.empty()) {
        tamanhos = {1000, 10000, 100000};
    }
    std::printf("%8s  %-8s  %10s  %10s  %7s  %7s  %8s  %6s  %9s  %10s  %10s  %5s\n", "tentat.", "carimbos", "conta ms",
                "lista ms", "pend.", "listad.", "MB disco", "pico MB", "compacta", "conta dep.", "lista dep.", "pend.");
    for (const bool editado : {false, true}) {
        for (const long n : tamanhos) {
            Caso(n, editado);
        }
    }
}
