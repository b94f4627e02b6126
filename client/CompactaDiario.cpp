#include <exception>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "Arquivos.h"
#include "dados.h"
#include "DiarioEnvios.h"
#include "DiarioLido.h"
#include "Pendencias.h"
#include "Plataforma.h"
#include "Texto.h"
#include "Trava.h"

// Compaction of the journal of sending attempts: what stays of each finger, and what moves to the history file.

namespace envios {

namespace {

std::string ChaveHistorico(char tipo, std::string_view linha)
{
    // E and R lines by their kind and reference, which no two attempts share.
    const std::size_t tab = linha.find('\t', 2);
    return std::string(1, tipo) + std::string(linha.substr(2, tab == std::string_view::npos ? tab : tab - 2));
}

// What the history already holds past `desde`: the attempt entries that a compaction stopped before its rename
// wrote there (all of them when the journal does not say where its last compaction left the history), and whether
// it has the mark after which the entries are in the journal's order.
struct JaNoHistorico
{
    std::unordered_set<std::string> chaves;
    bool emOrdem = false;
};

JaNoHistorico LeHistorico(const std::string& caminho, std::uint64_t desde)
{
    JaNoHistorico r;
    std::string bytes;
    std::uint64_t tamanho = 0;
    if (!arquivos::LeDesde(caminho, desde, bytes, tamanho)) {
        return r;
    }
    if (tamanho < desde) {
        return LeHistorico(caminho, 0); // cut short since: nothing of the size can be trusted
    }
    diario::CadaLinha(bytes, [&r](std::string_view linha, std::size_t) {
        if (linha == "H") {
            r.emOrdem = true;
        } else if (linha.size() > 2 && linha[1] == '\t' && (linha[0] == 'E' || linha[0] == 'R')) {
            r.chaves.insert(ChaveHistorico(linha[0], linha));
        }
    });
    return r;
}

} // namespace

// Rewrites the journal; the caller holds the senders' lock, so that only a sender that could not get it (and keeps
// its read pending under the journal's own lock) appends meanwhile. The new journal is built without the journal's
// lock; that lock is held only to add what was appended meanwhile and rename, so that such a sender never waits long.
void Compacta(const std::string& pastaExecutavel)
{
    const std::string caminho = NaPasta(pastaExecutavel, kArquivoEnvios);
    const std::string caminhoHistorico = NaPasta(pastaExecutavel, kArquivoHistorico);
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
    // The history gets every attempt entry once, in the journal's order, so that it alone orders a finger's
    // attempts whatever the clock said. Those of the part a compaction of this kind wrote are there already; those a
    // compaction that stopped before its rename wrote are not written twice. The part written by a compaction of an
    // earlier version (which moved only what it dropped) goes before the mark, where the entries' times order them.
    const JaNoHistorico ja = LeHistorico(caminhoHistorico, d.historico.value_or(0));
    std::string antigas;
    std::string novas;
    for (std::size_t i = 0; i < d.linhas.size(); ++i) {
        corpo += extras[i];
        const Linha& l = d.linhas[i];
        const std::string_view texto = std::string_view(d.bytes).substr(l.inicio, l.tamanho);
        if (fica[i]) {
            corpo.append(texto).append("\r\n");
        }
        const bool doCompactado = l.inicio < d.fimDoCompactado;
        if ((l.tipo != 'E' && l.tipo != 'R') || (doCompactado && d.historico) ||
            ja.chaves.count(ChaveHistorico(l.tipo, texto)) > 0) {
            continue;
        }
        (doCompactado ? antigas : novas).append(texto).append("\r\n");
    }
    std::string historico = std::move(antigas);
    if (!ja.emOrdem && !d.historico) {
        historico += diario::Formata(diario::EmOrdem{}) + "\r\n";
    }
    historico += novas;
    // The history first: a crash before the rename leaves some entries in both files, never in neither.
    if (!historico.empty()) {
        arquivos::AcrescentaLinhas(caminhoHistorico, historico, true);
    }
    const std::uint64_t tamanhoHistorico = arquivos::MarcaDe(caminhoHistorico).tamanho;
    std::string novo = diario::Formata(diario::Compactado{corpo.size(), tamanhoHistorico}) + "\r\n" + corpo;

    const Trava diarioTravado = TravaDiario(pastaExecutavel, kEsperaTrava);
    // What a sender without the senders' lock appended since the reading, from the start of a line left torn then.
    std::string depois;
    std::uint64_t tamanho = 0;
    const std::size_t fimDeLinha = d.bytes.find_last_of("\r\n");
    const std::size_t lido = fimDeLinha == std::string::npos ? 0 : fimDeLinha + 1;
    const bool existe = arquivos::LeDesde(caminho, lido, depois, tamanho);
    if (existe ? tamanho < d.bytes.size() : !d.bytes.empty()) {
        throw std::runtime_error("O registro de envios " + plataforma::CaminhoParaUtf8(caminho) +
                                 " mudou durante a compactação");
    }
    novo += depois;
    arquivos::SubstituiAtomico(caminho, novo);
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
