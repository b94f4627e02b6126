// The station folder of a year's journal, for the report benchmarks.
#include "DiarioAno.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "Cadastro.h"
#include "DiarioEnvios.h"
#include "Envelope.h"
#include "Pendencias.h"

namespace {

// dia counts from 0 and segundos from 08:00. Carimbo(30, 3725) gives 03/02/2026 09:02:05,725. The
// hour wraps after ten, so it stays between 08 and 17.
std::string Carimbo(int dia, int segundos)
{
    // 2026 with 28-day months keeps the dates valid.
    char c[32];
    std::snprintf(c, sizeof c, "%02d/%02d/2026 %02d:%02d:%02d,%03d", 1 + dia % 28, 1 + dia / 28 % 12,
                  8 + segundos / 3600 % 10, segundos / 60 % 60, segundos % 60, segundos % 1000);
    return c;
}

} // namespace

std::unique_ptr<PastaTemporaria> MontaDiarioAno(bool compacta)
{
    auto pasta = std::make_unique<PastaTemporaria>();
    std::filesystem::create_directories(pasta->Arquivo("bkpdig"));
    std::ofstream diario(pasta->Arquivo("bkpdig/envios.txt"), std::ios::binary);
    // 336 is twelve months of 28 days, which makes 297 attempts a day.
    constexpr int kPorDia = kTentativasDiarioAno / 336;
    // i numbers the first attempts and n counts resends as well. The day follows n, so resends use
    // up part of a day's share.
    for (int i = 0, n = 0; n < kTentativasDiarioAno; ++i) {
        const int dia = n / kPorDia;
        const int pessoa = 1 + i / 2 % 5000;
        // Two successive attempts take two fingers of one person, and each round of 5,000 people
        // moves on by one finger: i = 0 and 1 give person 1 fingers 1 and 2, i = 10000 and 10001
        // give fingers 2 and 3.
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
        // i = 20 gives -1, i = 107 gives 3 and i = 108 gives 100.
        const int retorno = i % 10 == 0 ? -1 : i % 100 == 7 ? 3 : 100;
        diario << diario::Formata(e) << "\r\n"
               << diario::Formata(diario::Retorno{e.referencia, retorno, retorno == 3 ? "Inativo" : ""}) << "\r\n";
        ++n;
        if (retorno != -1) {
            continue;
        }
        if (ultimoDia) {
            // The backup line repeats the journal entry's carimbo and the payload behind its
            // resumo, so that the two can be matched.
            std::ofstream(pasta->Arquivo("bkpdig/" + e.idPessoa + "_" + std::to_string(dedo) + ".dig"),
                          std::ios::binary | std::ios::app)
                << e.carimbo << " - " << payload << "\r\n";
            continue;
        }
        // The resend gets its own reference, r20 becoming r20b, but keeps the carimbo of the first
        // attempt; only quando moves on.
        e.referencia += "b";
        e.operador = "ana";
        e.quando = Carimbo(dia, i % 36000 + 60);
        diario << diario::Formata(e) << "\r\n" << diario::Formata(diario::Retorno{e.referencia, 100, ""}) << "\r\n";
        ++n;
    }
    // Closing flushes the last buffered lines, which CompactaDiario would otherwise not find in
    // the file.
    diario.close();
    if (compacta) {
        CompactaDiario(pasta->Caminho());
    }
    return pasta;
}
