// What leitor32.exe adds to every call of the dialog: one read (clear, capture, extract, the image), one verify, and
// the clear alone (the channel's round trip), with instant captures. Built twice: in the 64-bit client's build it
// measures the 64-bit stand-ins in the process and the 32-bit ones through the host; in the 32-bit build
// (build-windows-cliente/leitor32/bin) the same 32-bit stand-ins in the process, which is the libraries' own time.
// A Windows program (run under Wine); prints the median and the 99th percentile, in microseconds.
//   bench_leitor32 [iterations]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Biometria.h"
#include "Plataforma.h"

namespace {

using Relogio = std::chrono::steady_clock;

struct Medidas
{
    std::vector<double> leitura, verify, limpa;
};

double Percentil(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

bool Mede(const std::string& pasta, int n, Medidas& m)
{
    biometria::Biometria& b = biometria::Biometria::Global();
    b.Reinicia();
    b.DefinePasta(pasta);
    std::string erro;
    int leitores = 0;
    if (!b.CarregaLeitor(erro) || !b.CarregaComparador(erro) || !b.Init().Sucesso() ||
        !b.GetScannerNumber(leitores).Sucesso() || !b.GetScannerHandle(0).Sucesso() ||
        !b.SetParameter(301, 4).Chamou()) {
        std::fprintf(stderr, "%s: %s %s\n", pasta.c_str(), erro.c_str(), b.FalhaDoHospedeiro().c_str());
        return false;
    }
    b.Create();
    biometria::BufferTemplate t1{};
    biometria::BufferTemplate t2{};
    for (int i = 0; i < n; ++i) {
        int tamanho = 0;
        int qualidade = 0;
        const auto inicio = Relogio::now();
        b.ClearCaptureImageBuffer();
        const auto limpo = Relogio::now();
        b.CaptureSingleImage();
        b.Extract(i % 2 == 0 ? t1 : t2, tamanho, qualidade);
        b.SaveCaptureImageBufferToBMP("dig.bmp");
        const auto meio = Relogio::now();
        int confere = 0;
        b.Verify(t1, biometria::TamanhoTemplate, t2, biometria::TamanhoTemplate, confere);
        const auto fim = Relogio::now();
        m.leitura.push_back(std::chrono::duration<double, std::micro>(meio - inicio).count());
        m.verify.push_back(std::chrono::duration<double, std::micro>(fim - meio).count());
        // A call that does next to nothing in the library: the channel's own round trip.
        m.limpa.push_back(std::chrono::duration<double, std::micro>(limpo - inicio).count());
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const int n = argc > 1 ? std::max(10, std::atoi(argv[1])) : 1000;
    // dig.bmp is written into the current folder: a folder of its own.
    const std::filesystem::path pasta = std::filesystem::temp_directory_path() / "bench_leitor32";
    std::filesystem::create_directories(pasta);
    std::filesystem::current_path(pasta);
    const std::filesystem::path cenario = pasta / "bench_leitor32.cenario";
    std::FILE* f = std::fopen(cenario.string().c_str(), "w");
    if (f == nullptr) {
        return 1;
    }
    std::fputs("qualidade = 90\n", f);
    std::fclose(f);
    _putenv_s("UFS_CENARIO", cenario.string().c_str());
    _putenv_s("UFS_REGISTRO", "");

    // The stand-ins beside the program, then the 32-bit ones of bin\x86 when there are (the 64-bit build's).
    const std::string bin = plataforma::PastaDoExecutavel();
    std::vector<std::string> pastas{bin};
    std::error_code e;
    if (std::filesystem::exists(bin + "x86\\UFScanner.dll", e)) {
        pastas.push_back(bin + "x86\\");
    }
    std::printf("%d iterações, %d bits; microssegundos: mediana (p99)\n", n, static_cast<int>(sizeof(void*) * 8));
    std::printf("%-44s %16s %16s %16s\n", "", "leitura", "UFM_Verify", "Clear sozinho");
    for (const std::string& bibliotecas : pastas) {
        Medidas m;
        if (!Mede(bibliotecas, n, m)) {
            return 1;
        }
        const bool hospedeiro = biometria::Biometria::Global().LeitorNoHospedeiro();
        std::printf("%-44s %8.0f (%5.0f) %8.0f (%5.0f) %8.0f (%5.0f)\n",
                    hospedeiro ? "bibliotecas de 32 bits, pelo leitor32.exe" : "bibliotecas no processo",
                    Percentil(m.leitura, 0.5), Percentil(m.leitura, 0.99), Percentil(m.verify, 0.5),
                    Percentil(m.verify, 0.99), Percentil(m.limpa, 0.5), Percentil(m.limpa, 0.99));
    }
    biometria::Biometria::Global().Reinicia();
    std::filesystem::current_path(bin);
    // The host, ended just now, may still hold the folder as its current one.
    std::filesystem::remove_all(pasta, e);
    return 0;
}
