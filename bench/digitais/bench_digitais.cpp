// What the check of a new finger against the station's other people adds to an enrolment, on a station that holds
// 10,000 fingers of 5,000 people: the index read once per run (off the window's thread), and per enrolment the
// comparison with every stored finger and the update afterwards. The matcher's own calls (the stand-in's UFM_Verify
// through the binding) are measured apart, over the same templates already in the matcher's buffers.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Biometria.h"
#include "Cadastro.h"
#include "DiarioEnvios.h"
#include "Envelope.h"
#include "IndiceDigitais.h"
#include "PastaTemporaria.h"

namespace {

constexpr int kPessoas = 5000;
constexpr int kDedosPorPessoa = 2;

// A template as the stand-in writes them: its virtual finger in byte 5, never the one of the new read.
biometria::BufferTemplate Modelo(int semente)
{
    biometria::BufferTemplate t{};
    const unsigned char cabecalho[] = {'K', 'R', 'V', 'T', 1, static_cast<unsigned char>(semente % 250), 70, 0};
    std::copy(std::begin(cabecalho), std::end(cabecalho), t.begin());
    for (std::size_t i = sizeof cabecalho; i < kBytesDoTemplateEnviados; ++i) {
        t[i] = static_cast<unsigned char>(semente * 31 + i * 7);
    }
    return t;
}

// Every finger delivered once; one person in ten has a second attempt pending for one finger.
std::unique_ptr<PastaTemporaria> Monta()
{
    auto pasta = std::make_unique<PastaTemporaria>();
    std::filesystem::create_directories(pasta->Arquivo("bkpdig"));
    std::string diario;
    int n = 0;
    for (int p = 1; p <= kPessoas; ++p) {
        const std::string id = std::to_string(1000 + p);
        for (int dedo = 1; dedo <= kDedosPorPessoa; ++dedo) {
            std::ofstream backup(pasta->Arquivo("bkpdig/" + id + "_" + std::to_string(dedo) + ".dig"),
                                 std::ios::binary);
            const int tentativas = p % 10 == 0 && dedo == 1 ? 2 : 1;
            for (int t = 0; t < tentativas; ++t) {
                const std::string payload = MontaPayloadRDig(TemplateHex(Modelo(++n).data()), dedo, id, false);
                char carimbo[32];
                std::snprintf(carimbo, sizeof carimbo, "%02d/03/2026 10:%02d:%02d,%03d", 1 + n % 28, n / 60 % 60,
                              n % 60, n % 1000);
                backup << carimbo << " - " << payload << "\r\n";
                const std::string ref = "b" + std::to_string(n);
                diario += diario::Formata(diario::Envio{ref, id, dedo, false, carimbo, Md5Hex(payload), "00" + id,
                                                        "PESSOA " + id}) +
                          "\r\n";
                diario += diario::Formata(diario::Retorno{ref, t == 0 ? 100 : -1, {}}) + "\r\n";
            }
        }
    }
    std::ofstream(pasta->Arquivo("bkpdig/envios.txt"), std::ios::binary) << diario;
    return pasta;
}

PastaTemporaria& Estacao()
{
    static const std::unique_ptr<PastaTemporaria> pasta = Monta();
    return *pasta;
}

bool PreparaComparador(benchmark::State& estado)
{
    biometria::Biometria& bio = biometria::Biometria::Global();
    bio.DefinePasta(KRV_PASTA_SIMULADOR);
    std::string erro;
    if (!bio.CarregaComparador(erro) || !bio.Create().Sucesso() || !bio.SetParameter(301, 4).Sucesso()) {
        estado.SkipWithError(("stand-in matcher: " + erro).c_str());
        return false;
    }
    return true;
}

const biometria::BufferTemplate& NovaLeitura()
{
    static const biometria::BufferTemplate t = [] {
        biometria::BufferTemplate m = Modelo(0);
        m[5] = 251; // a finger no one on the station has: every stored one is compared
        return m;
    }();
    return t;
}

// The first use of the run: every backup file and the journal, as the background reading does it.
void BM_LeIndice(benchmark::State& estado)
{
    const std::string pasta = Estacao().Caminho();
    std::size_t digitais = 0;
    for (auto _ : estado) {
        const IndiceDigitais indice = IndiceDigitais::Le(pasta);
        digitais = indice.Digitais().size();
    }
    estado.counters["digitais"] = static_cast<double>(digitais);
}
BENCHMARK(BM_LeIndice)->Unit(benchmark::kMillisecond)->Iterations(3);

// The matcher's own calls: one UFM_Verify per stored template, the templates already in the matcher's buffers.
void BM_SoOComparador(benchmark::State& estado)
{
    if (!PreparaComparador(estado)) {
        return;
    }
    const IndiceDigitais indice = IndiceDigitais::Le(Estacao().Caminho());
    std::vector<biometria::BufferTemplate> buffers(indice.Digitais().size());
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        std::copy(indice.Digitais()[i].digital.modelo.begin(), indice.Digitais()[i].digital.modelo.end(),
                  buffers[i].begin());
    }
    for (auto _ : estado) {
        int conferem = 0;
        for (const biometria::BufferTemplate& b : buffers) {
            int confere = 0;
            biometria::Biometria::Global().Verify(NovaLeitura(), biometria::TamanhoTemplate, b,
                                                  biometria::TamanhoTemplate, confere);
            conferem += confere;
        }
        benchmark::DoNotOptimize(conferem);
    }
    estado.counters["chamadas"] = static_cast<double>(buffers.size());
}
BENCHMARK(BM_SoOComparador)->Unit(benchmark::kMillisecond);

// Per enrolment, as the dialog does it: the index is current (one look at the journal's size), every other
// person's template goes through the matcher, then the attempt's template is taken in and the journal confirmed.
void BM_ConfereCadastro(benchmark::State& estado)
{
    if (!PreparaComparador(estado)) {
        return;
    }
    IndiceDaEstacao estacao(Estacao().Caminho());
    estacao.Atual();
    const DestinoEnvio destino{"1001", 3, false, "001001", "PESSOA 1001", 90};
    ModeloGuardado novo{};
    std::copy_n(NovaLeitura().begin(), novo.size(), novo.begin());
    std::size_t comparadas = 0;
    for (auto _ : estado) {
        IndiceDigitais& indice = estacao.Atual();
        biometria::BufferTemplate guardado{};
        comparadas = 0;
        const DigitalDaEstacao* outra = indice.Procura(destino.idPessoa, [&](const ModeloGuardado& m) {
            std::copy(m.begin(), m.end(), guardado.begin());
            ++comparadas;
            int confere = 0;
            const biometria::Status s = biometria::Biometria::Global().Verify(
                NovaLeitura(), biometria::TamanhoTemplate, guardado, biometria::TamanhoTemplate, confere);
            return s.Sucesso() && confere != 0;
        });
        benchmark::DoNotOptimize(outra);
        indice.Registra(destino, novo, false);
    }
    estado.counters["comparadas"] = static_cast<double>(comparadas);
}
BENCHMARK(BM_ConfereCadastro)->Unit(benchmark::kMillisecond);

// The same without the matcher: what the check itself costs per enrolment.
void BM_ConfereSemComparador(benchmark::State& estado)
{
    IndiceDaEstacao estacao(Estacao().Caminho());
    estacao.Atual();
    const DestinoEnvio destino{"1001", 3, false, "001001", "PESSOA 1001", 90};
    ModeloGuardado novo{};
    std::copy_n(NovaLeitura().begin(), novo.size(), novo.begin());
    for (auto _ : estado) {
        IndiceDigitais& indice = estacao.Atual();
        biometria::BufferTemplate guardado{};
        int soma = 0;
        const DigitalDaEstacao* outra = indice.Procura(destino.idPessoa, [&](const ModeloGuardado& m) {
            std::copy(m.begin(), m.end(), guardado.begin());
            benchmark::DoNotOptimize(guardado);
            soma += guardado[5];
            return false;
        });
        benchmark::DoNotOptimize(outra);
        benchmark::DoNotOptimize(soma);
        indice.Registra(destino, novo, false);
    }
}
BENCHMARK(BM_ConfereSemComparador)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
