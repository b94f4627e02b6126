// Reading the enrolment report of a year's journal of 100,000 attempts and taking a year's rows and totals from it,
// as the report window does when it opens. Two layouts: compacted (most entries in the history file, as a station
// that sends every day leaves it) and a journal never compacted (written before compaction existed).
#include <benchmark/benchmark.h>

#include "DiarioAno.h"
#include "PastaTemporaria.h"
#include "RelatorioCadastros.h"

namespace {

void Relatorio(benchmark::State& estado)
{
    static const auto compactada = MontaDiarioAno(true);
    static const auto inteira = MontaDiarioAno(false);
    const PastaTemporaria& pasta = estado.range(0) ? *compactada : *inteira;
    std::size_t linhas = 0;
    for (auto _ : estado) {
        const RelatorioCadastros r = RelatorioCadastros::Le(pasta.Caminho());
        const auto ano = r.Linhas({2026, 1, 1}, {2026, 12, 31}, estado.range(1) != 0);
        const TotaisRelatorio t = Totaliza(ano);
        linhas = ano.size();
        benchmark::DoNotOptimize(t);
    }
    estado.counters["linhas"] = static_cast<double>(linhas);
}

// The rows of another period from the report already read, as a change of period in the window.
void Periodo(benchmark::State& estado)
{
    static const auto compactada = MontaDiarioAno(true);
    const RelatorioCadastros r = RelatorioCadastros::Le(compactada->Caminho());
    for (auto _ : estado) {
        const auto semana = r.Linhas({2026, 6, 1}, {2026, 6, 7}, estado.range(0) != 0);
        benchmark::DoNotOptimize(Totaliza(semana));
    }
}

} // namespace

BENCHMARK(Relatorio)
    ->ArgsProduct({{1, 0}, {0, 1}})
    ->ArgNames({"compactado", "porDedo"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);
BENCHMARK(Periodo)->Arg(0)->Arg(1)->ArgNames({"porDedo"})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
