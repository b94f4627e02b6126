// Reading the enrolment report of a year's journal of 100,000 attempts and taking a year's rows and totals from it,
// as the report window does when it opens. Two layouts: compacted (most entries in the history file, as a station
// that sends every day leaves it) and a journal never compacted (written before compaction existed).
#include <benchmark/benchmark.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Cadastro.h"
#include "DiarioEnvios.h"
#include "Envelope.h"
#include "PastaTemporaria.h"
#include "Pendencias.h"
#include "RelatorioCadastros.h"

namespace {

constexpr int kTentativas = 100000;

std::string Carimbo(int dia, int segundos)
{
    // 2026 with 28-day months keeps the dates valid.
    char c[32];
    std::snprintf(c, sizeof c, "%02d/%02d/2026 %02d:%02d:%02d,%03d", 1 + dia % 28, 1 + dia / 28 % 12,
                  8 + segundos / 3600 % 10, segundos / 60 % 60, segundos % 60, segundos % 1000);
    return c;
}

// 5,000 people, up to ten fingers each; about 300 attempts a day by two operators; one attempt in ten finds no
// server and is resent a minute later, one in a hundred is refused, and the last day's unanswered attempts stay
// pending (their backup lines written).
std::unique_ptr<PastaTemporaria> Monta(bool compacta)
{
    auto pasta = std::make_unique<PastaTemporaria>();
    std::filesystem::create_directories(pasta->Arquivo("bkpdig"));
    std::ofstream diario(pasta->Arquivo("bkpdig/envios.txt"), std::ios::binary);
    constexpr int kPorDia = kTentativas / 336;
    for (int i = 0, n = 0; n < kTentativas; ++i) {
        const int dia = n / kPorDia;
        const int pessoa = 1 + i / 2 % 5000;
        const int dedo = 1 + (i / 2 / 5000 + i % 2) % 10;
        const bool ultimoDia = dia == 335;
        diario::Envio e;
        e.referencia = "r" + std::to_string(i);
        e.idPessoa = std::to_string(pessoa);
        e.dedo = dedo;
        e.panico = dedo == 10;
        e.carimbo = Carimbo(dia, i % 36000);
        const std::string payload = MontaPayloadRDig(std::string(768, 'A'), dedo, e.idPessoa, e.panico);
        e.resumo = Md5Hex(payload);
        e.matricula = "00" + e.idPessoa;
        e.nome = "Maria da Concei\xE7\xE3o Pereira " + e.idPessoa;
        e.operador = i % 3 == 0 ? "ana" : "bruno";
        e.qualidade = 80 + i % 20;
        e.estacao = "BALCAO";
        e.quando = e.carimbo;
        const int retorno = i % 10 == 0 ? -1 : i % 100 == 7 ? 3 : 100;
        diario << diario::Formata(e) << "\r\n"
               << diario::Formata(diario::Retorno{e.referencia, retorno, retorno == 3 ? "Inativo" : ""}) << "\r\n";
        ++n;
        if (retorno != -1) {
            continue;
        }
        if (ultimoDia) {
            std::ofstream(pasta->Arquivo("bkpdig/" + e.idPessoa + "_" + std::to_string(dedo) + ".dig"),
                          std::ios::binary | std::ios::app)
                << e.carimbo << " - " << payload << "\r\n";
            continue;
        }
        e.referencia += "b";
        e.operador = "ana";
        e.quando = Carimbo(dia, i % 36000 + 60);
        diario << diario::Formata(e) << "\r\n" << diario::Formata(diario::Retorno{e.referencia, 100, ""}) << "\r\n";
        ++n;
    }
    diario.close();
    if (compacta) {
        CompactaDiario(pasta->Caminho());
    }
    return pasta;
}

void Relatorio(benchmark::State& estado)
{
    static const auto compactada = Monta(true);
    static const auto inteira = Monta(false);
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
    static const auto compactada = Monta(true);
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
