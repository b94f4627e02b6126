// A year's rows of the enrolment report (100,000 attempts, compacted journal) exported as the window exports them:
// to .xlsx and, for comparison, to CSV. Besides the time, the process's peak resident memory during the export
// (the peak is reset before each one, Linux's /proc/self/clear_refs) and how far it rose above what the report already
// held.
#include <benchmark/benchmark.h>
#include <fstream>
#include <malloc.h>
#include <string>

#include "Arquivos.h"
#include "DiarioAno.h"
#include "PastaTemporaria.h"
#include "PlanilhaRelatorio.h"
#include "RelatorioCadastros.h"

namespace {

// VmRSS or VmHWM of this process, in MiB.
double MemoriaMiB(const char* campo)
{
    std::ifstream status("/proc/self/status");
    std::string linha;
    while (std::getline(status, linha)) {
        if (linha.rfind(campo, 0) == 0) {
            return std::stod(linha.substr(std::string(campo).size() + 1)) / 1024.0;
        }
    }
    return 0;
}

void ZeraPico()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct Ano
{
    std::unique_ptr<PastaTemporaria> pasta = MontaDiarioAno(true);
    RelatorioCadastros relatorio = RelatorioCadastros::Le(pasta->Caminho());
    std::vector<const CadastroRelatado*> linhas = relatorio.Linhas({2026, 1, 1}, {2026, 12, 31}, false);
};

const Ano& DoAno()
{
    static const Ano ano;
    return ano;
}

void Exporta(benchmark::State& estado, bool planilha)
{
    const Ano& ano = DoAno();
    const std::string arquivo = ano.pasta->Arquivo(planilha ? "ano.xlsx" : "ano.csv");
    double pico = 0, acima = 0;
    for (auto _ : estado) {
        // The heap's free pages go back to the system first, or the export would reuse them unseen.
        malloc_trim(0);
        const double antes = MemoriaMiB("VmRSS:");
        ZeraPico();
        if (planilha) {
            GravaPlanilhaRelatorio(arquivo, ano.linhas, {"12345678000199", "BALCAO", {2026, 1, 1}, {2026, 12, 31}});
        } else {
            arquivos::SubstituiAtomico(arquivo, CsvRelatorio(ano.linhas));
        }
        const double p = MemoriaMiB("VmHWM:");
        pico = std::max(pico, p);
        acima = std::max(acima, p - antes);
    }
    std::string bytes;
    arquivos::LeTudo(arquivo, bytes);
    estado.counters["linhas"] = static_cast<double>(ano.linhas.size());
    estado.counters["pico_MiB"] = pico;
    estado.counters["acima_MiB"] = acima;
    estado.counters["arquivo_MiB"] = static_cast<double>(bytes.size()) / (1024.0 * 1024.0);
}

void Planilha(benchmark::State& estado)
{
    Exporta(estado, true);
}

void Csv(benchmark::State& estado)
{
    Exporta(estado, false);
}

} // namespace

BENCHMARK(Planilha)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(Csv)->Unit(benchmark::kMillisecond)->MinTime(1);

BENCHMARK_MAIN();
