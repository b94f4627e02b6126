#include <exception>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "Arquivos.h"
#include "dados.h"
#include "DiarioEnvios.h"
#include "DiarioLido.h"
#include "Pendencias.h"
#include "Texto.h"
#include "Trava.h"

// Compaction of the journal of sending attempts: what stays of each finger, and what moves to the history file.

namespace envios {

// Rewrites the journal; the caller holds the senders' lock.
void Compacta(const std::string& pastaExecutavel)
{
    const Trava diarioTravado = TravaDiario(pastaExecutavel, kEsperaTrava);
    const Diario d = LeDiario(pastaExecutavel);
    std::map<Chave, Estado> estados = Estados(d);
    const std::vector<BackupConferido> backups = ConfereBackups(pastaExecutavel, d);

    // What stays, by line: the latest delivered attempt of each finger (what the server holds), and of a pending one
    // its latest attempt, the one whose line would be resent, and a summary of the others where the first was.
    std::map<Chave, std::string> semLinha;
    std::vector<std::string> extras(d.linhas.size());
    std::vector<bool> fica(d.linhas.size(), false);
    const auto mantem = [&](const Tentativa* t) {
        fica[t->linhaE] = true;
        if (t->linhaR != SIZE_MAX) {
            fica[t->linhaR] = true;
        }
    };
    for (auto& [chave, s] : estados) {
        if (s.entregue) {
            mantem(s.entregue);
        }
        if (!s.pendente) {
            continue;
        }
        int mantidas = 0;
        const Tentativa* achada = nullptr;
        const Achado achado = AchaPayload(pastaExecutavel, d, s, &achada);
        if (achado == Achado::SemBackup) {
            semLinha[chave] = s.desde.back()->e.referencia;
        }
        for (const Tentativa* t : {s.desde.empty() ? nullptr : s.desde.back(), achada}) {
            if (t && !fica[t->linhaE]) {
                mantem(t);
                ++mantidas;
            }
        }
        const int outras = s.pendencia.tentativas - mantidas;
        if (outras > 0) {
            const std::size_t onde = s.linhaAnteriores != SIZE_MAX ? s.linhaAnteriores : s.desde.front()->linhaE;
            extras[onde] = diario::Formata(diario::Anteriores{chave.first, chave.second, outras, s.pendencia.terminou,
                                                              s.pendencia.ultimoRetorno, s.pendencia.ultimaMensagem}) +
                           "\r\n";
        }
    }

    std::string corpo;
    for (const BackupConferido& b : backups) {
        const auto sem = semLinha.find({b.id, b.dedo});
        corpo += diario::Formata(
                     diario::Conferido{b.id, b.dedo, b.tamanho, sem == semLinha.end() ? std::string() : sem->second}) +
                 "\r\n";
        for (const std::string& carimbo : b.semRegistro) {
            corpo += diario::Formata(diario::Avulsa{b.id, b.dedo, carimbo}) + "\r\n";
        }
    }
    std::string historico;
    for (std::size_t i = 0; i < d.linhas.size(); ++i) {
        corpo += extras[i];
        const Linha& l = d.linhas[i];
        const std::string_view texto = std::string_view(d.bytes).substr(l.inicio, l.tamanho);
        if (fica[i]) {
            corpo.append(texto).append("\r\n");
        } else if (l.tipo == 'E' || l.tipo == 'R' || l.tipo == 'P') {
            historico.append(texto).append("\r\n");
        }
    }
    const std::string novo = diario::Formata(diario::Compactado{corpo.size()}) + "\r\n" + corpo;
    // The history first: a crash before the rename leaves some entries in both files, never in neither.
    if (!historico.empty()) {
        arquivos::AcrescentaLinhas(NaPasta(pastaExecutavel, kArquivoHistorico), historico, true);
    }
    arquivos::SubstituiAtomico(NaPasta(pastaExecutavel, kArquivoEnvios), novo);
}

// Compacts a journal that has grown past its limit; a failure is logged and the attempt goes on.
void MantemDiario(TdmDados& dados)
{
    const std::string& pasta = dados.PastaExecutavel;
    try {
        std::error_code erro;
        const std::uintmax_t tamanho =
            std::filesystem::file_size(std::filesystem::path(NaPasta(pasta, kArquivoEnvios)), erro);
        if (erro || tamanho <= kLimiteDiario) {
            return;
        }
        std::string inicio;
        std::uint64_t total = 0;
        // The size after the last compaction is on the first line.
        if (arquivos::LeDesde(NaPasta(pasta, kArquivoEnvios), 0, inicio, total)) {
            const std::string_view primeira = std::string_view(inicio).substr(0, inicio.find('\n'));
            if (const auto e = diario::LeEntrada(primeira.substr(0, primeira.find('\r')))) {
                if (const auto* c = std::get_if<diario::Compactado>(&*e); c && tamanho <= 2 * c->bytes) {
                    return;
                }
            }
        }
        Compacta(pasta);
    } catch (const std::exception& e) {
        try {
            dados.GravaLog("Falha ao compactar o registro de envios: " + texto::Utf8ParaCp1252(e.what()));
        } catch (...) {
        }
    }
}

} // namespace envios

bool CompactaDiario(const std::string& pastaExecutavel, std::chrono::milliseconds espera)
{
    const Trava envio = envios::TravaEnvios(pastaExecutavel, espera);
    if (!envio) {
        return false;
    }
    envios::Compacta(pastaExecutavel);
    return true;
}
