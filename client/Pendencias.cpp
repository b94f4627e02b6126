#include "Pendencias.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <system_error>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "Arquivos.h"
#include "Cadastro.h"
#include "dados.h"
#include "DiarioEnvios.h"
#include "Envelope.h"
#include "Plataforma.h"
#include "Texto.h"
#include "Trava.h"

// The journal's entries are read and written in DiarioEnvios. Each sending attempt runs under the station's lock
// (bkpdig/envios.trava), so that one attempt at a time reads the journal, writes and sends; a resend goes only while
// its finger has no newer attempt. Compaction rewrites the journal under a second lock (bkpdig/envios-diario.trava)
// that an enrolment which could not get the first one still takes for its entries.

namespace {

using Chave = std::pair<std::string, int>; // person, finger

constexpr std::string_view kArquivoTravaDiario = "envios-diario.trava";
// A backup line of a finger is read from the end of its file first: the line an attempt names is nearly always there.
constexpr std::uint64_t kFimDoBackup = 64 * 1024;

std::string Pasta(const std::string& pastaExecutavel)
{
    std::string p = pastaExecutavel + "bkpdig";
    p.push_back(plataforma::Separador());
    return p;
}

std::string NaPasta(const std::string& pastaExecutavel, std::string_view nome)
{
    return Pasta(pastaExecutavel) + std::string(nome);
}

struct Tentativa
{
    diario::Envio e;
    bool terminou = false;
    int retorno = 0;
    std::string mensagem;
    std::size_t linhaE = 0;        // index in Diario::linhas
    std::size_t linhaR = SIZE_MAX; // of the outcome, when there is one
};

struct Linha
{
    std::size_t inicio = 0;  // in Diario::bytes
    std::size_t tamanho = 0; // without CRLF
    char tipo = 0;           // the entry's kind; 0 when it did not parse
};

// The journal as read: its lines, the attempts and compaction's summaries, in file order.
struct Diario
{
    std::string bytes;
    std::vector<Linha> linhas;
    std::vector<Tentativa> tentativas;
    std::vector<std::pair<diario::Anteriores, std::size_t>> anteriores; // with its line
    std::vector<std::pair<bool, std::size_t>> eventos;                  // (anteriores?, index), in file order
    std::map<Chave, diario::Conferido> conferidos;
    std::map<Chave, std::vector<std::string>> avulsas;
    std::uint64_t compactado = 0;
};

// Without `comAvulsas` the U entries are passed over unread: only the listing needs them, and a compacted journal of
// a station whose backups were edited holds one for every line.
Diario LeDiarioDe(std::string bytes, bool comAvulsas = true)
{
    Diario d;
    d.bytes = std::move(bytes);
    std::unordered_map<std::string, std::size_t> porReferencia;
    diario::CadaLinha(d.bytes, [&](std::string_view texto, std::size_t inicio) {
        const std::size_t indice = d.linhas.size();
        d.linhas.push_back({inicio, texto.size(), 0});
        if (!comAvulsas && texto.starts_with("U\t")) {
            return;
        }
        std::optional<diario::Entrada> entrada = diario::LeEntrada(texto);
        if (!entrada) {
            return;
        }
        if (auto* e = std::get_if<diario::Envio>(&*entrada)) {
            if (!porReferencia.emplace(e->referencia, d.tentativas.size()).second) {
                return;
            }
            d.eventos.emplace_back(false, d.tentativas.size());
            d.tentativas.push_back({std::move(*e), false, 0, {}, indice});
            d.linhas.back().tipo = 'E';
        } else if (auto* r = std::get_if<diario::Retorno>(&*entrada)) {
            const auto it = porReferencia.find(r->referencia);
            if (it == porReferencia.end()) {
                return;
            }
            Tentativa& t = d.tentativas[it->second];
            t.terminou = true;
            t.retorno = r->codigo;
            t.mensagem = std::move(r->mensagem);
            t.linhaR = indice;
            d.linhas.back().tipo = 'R';
        } else if (auto* a = std::get_if<diario::Anteriores>(&*entrada)) {
            d.eventos.emplace_back(true, d.anteriores.size());
            d.anteriores.emplace_back(std::move(*a), indice);
            d.linhas.back().tipo = 'P';
        } else if (auto* s = std::get_if<diario::Conferido>(&*entrada)) {
            d.conferidos[{s->idPessoa, s->dedo}] = std::move(*s);
            d.linhas.back().tipo = 'S';
        } else if (auto* u = std::get_if<diario::Avulsa>(&*entrada)) {
            d.avulsas[{u->idPessoa, u->dedo}].push_back(std::move(u->carimbo));
            d.linhas.back().tipo = 'U';
        } else if (auto* c = std::get_if<diario::Compactado>(&*entrada)) {
            d.compactado = c->bytes;
            d.linhas.back().tipo = 'C';
        }
    });
    return d;
}

Diario LeDiario(const std::string& pastaExecutavel, bool comAvulsas = true)
{
    std::string bytes;
    arquivos::LeSeExiste(NaPasta(pastaExecutavel, kArquivoEnvios), bytes);
    return LeDiarioDe(std::move(bytes), comAvulsas);
}

// One person's finger as the journal leaves it.
struct Estado
{
    bool pendente = false;
    Pendencia pendencia;                 // while pendente; destino as journalled, payload not yet looked up
    std::vector<const Tentativa*> desde; // the attempts since the last 100, oldest first
    std::size_t primeira = 0;            // the event that made it pending, for the listing's order
    std::size_t linhaAnteriores = SIZE_MAX;
    const Tentativa* entregue = nullptr; // the latest attempt that ended with 100
};

std::map<Chave, Estado> Estados(const Diario& d)
{
    std::map<Chave, Estado> estados;
    for (std::size_t i = 0; i < d.eventos.size(); ++i) {
        const auto [ehAnteriores, indice] = d.eventos[i];
        if (ehAnteriores) {
            const diario::Anteriores& a = d.anteriores[indice].first;
            Estado& s = estados[{a.idPessoa, a.dedo}];
            if (!s.pendente) {
                s = Estado{true, {}, {}, i, d.anteriores[indice].second, s.entregue};
            }
            s.pendencia.tentativas += a.tentativas;
            if (a.terminou) {
                s.pendencia.terminou = true;
                s.pendencia.ultimoRetorno = a.codigo;
                s.pendencia.ultimaMensagem = a.mensagem;
            }
            continue;
        }
        const Tentativa& t = d.tentativas[indice];
        Estado& s = estados[{t.e.idPessoa, t.e.dedo}];
        if (t.terminou && t.retorno == 100) {
            s = Estado{};
            s.entregue = &t;
            continue;
        }
        if (!s.pendente) {
            s = Estado{true, {}, {}, i, SIZE_MAX, s.entregue};
        }
        s.desde.push_back(&t);
        Pendencia& p = s.pendencia;
        p.destino = {t.e.idPessoa, t.e.dedo, t.e.panico, t.e.matricula, t.e.nome, t.e.qualidade};
        p.carimbo = t.e.carimbo;
        p.referencia = t.e.referencia;
        ++p.tentativas;
        if (t.terminou) {
            p.terminou = true;
            p.ultimoRetorno = t.retorno;
            p.ultimaMensagem = t.mensagem;
        }
    }
    return estados;
}

// The lines of one backup file by time stamp; digests are taken only of lines whose stamp an attempt names, once.
class LinhasBackup
{
public:
    // The file from byte `inicio` on (from the first line that starts there); false when it cannot be read or does
    // not exist.
    bool Le(const std::string& caminho, std::uint64_t inicio = 0)
    {
        m_porCarimbo.clear();
        m_resumos.clear();
        std::uint64_t tamanho = 0;
        if (!arquivos::LeDesde(caminho, inicio, m_bytes, tamanho)) {
            return false;
        }
        std::string_view resto = m_bytes;
        if (inicio > 0) {
            const std::size_t fim = resto.find('\n');
            resto = fim == std::string_view::npos ? std::string_view() : resto.substr(fim + 1);
        }
        diario::CadaLinha(resto, [&](std::string_view linha, std::size_t) {
            const std::size_t sep = linha.find(" - ");
            if (sep != std::string_view::npos) {
                m_porCarimbo.emplace(linha.substr(0, sep), linha.substr(sep + 3));
            }
        });
        return true;
    }

    // The payload of the line with this stamp and digest.
    std::optional<std::string_view> Acha(std::string_view carimbo, std::string_view resumo)
    {
        const auto [de, ate] = m_porCarimbo.equal_range(carimbo);
        for (auto it = de; it != ate; ++it) {
            const char* chave = it->second.data();
            auto r = m_resumos.find(chave);
            if (r == m_resumos.end()) {
                r = m_resumos.emplace(chave, Md5Hex(it->second)).first;
            }
            if (r->second == resumo) {
                return it->second;
            }
        }
        return std::nullopt;
    }

private:
    std::string m_bytes;
    std::unordered_multimap<std::string_view, std::string_view> m_porCarimbo;
    std::unordered_map<const char*, std::string> m_resumos;
};

enum class Achado {
    Payload,
    SemBackup,
    Alheio,
};

// The payload of the newest attempt since the last 100 that a backup line still holds (same time stamp and digest).
// The end of the finger's file is read first, for the newest attempt alone; the whole file only when that line is not
// there. The destination's panic flag becomes the payload's; a payload of another person or finger is Alheio.
Achado AchaPayload(const std::string& pastaExecutavel, const Diario& d, Estado& s, const Tentativa** qual = nullptr)
{
    Pendencia& p = s.pendencia;
    if (s.desde.empty()) {
        return Achado::SemBackup;
    }
    const std::string arquivo = ArquivoBackup(pastaExecutavel, p.destino.idPessoa, p.destino.dedo);
    std::error_code erro;
    const std::uintmax_t tamanho = std::filesystem::file_size(std::filesystem::path(arquivo), erro);
    if (erro) {
        return Achado::SemBackup;
    }
    // Searched in vain by the last compaction, and the file has not changed since.
    if (const auto c = d.conferidos.find({p.destino.idPessoa, p.destino.dedo});
        c != d.conferidos.end() && s.desde.size() == 1 && c->second.bytes == tamanho &&
        c->second.semLinha == s.desde.back()->e.referencia) {
        return Achado::SemBackup;
    }
    LinhasBackup linhas;
    std::optional<std::string_view> payload;
    const Tentativa* achada = nullptr;
    if (tamanho > kFimDoBackup && linhas.Le(arquivo, tamanho - kFimDoBackup)) {
        achada = s.desde.back();
        payload = linhas.Acha(achada->e.carimbo, achada->e.resumo);
    }
    if (!payload) {
        if (!linhas.Le(arquivo)) {
            return Achado::SemBackup;
        }
        for (auto t = s.desde.rbegin(); t != s.desde.rend() && !payload; ++t) {
            achada = *t;
            payload = linhas.Acha(achada->e.carimbo, achada->e.resumo);
        }
        if (!payload) {
            return Achado::SemBackup;
        }
    }
    p.carimbo = achada->e.carimbo;
    p.payload = *payload;
    if (qual) {
        *qual = achada;
    }
    const std::optional<PayloadRDig> lido = LePayloadRDig(p.payload);
    if (!lido || lido->idPessoa != p.destino.idPessoa || lido->dedo != p.destino.dedo) {
        return Achado::Alheio;
    }
    p.destino.panico = lido->panico;
    return Achado::Payload;
}

// <id>_<finger>.dig, as the enrolment names the files.
bool NomeBackup(const std::string& nome, std::string& id, int& dedo)
{
    if (nome.size() < 4 || nome.compare(nome.size() - 4, 4, ".dig") != 0) {
        return false;
    }
    const std::size_t sub = nome.rfind('_');
    if (sub == std::string::npos || sub + 4 >= nome.size()) {
        return false;
    }
    id = nome.substr(0, sub);
    return diario::IdValido(id) &&
           diario::LeDedo(std::string_view(nome).substr(sub + 1, nome.size() - 4 - sub - 1), dedo);
}

struct BackupNaPasta
{
    std::int64_t numero;
    int dedo;
    std::string id; // as the file name writes it
    std::string nome;
};

// The folder's backup files, sorted by person and finger.
std::vector<BackupNaPasta> BackupsNaPasta(const std::string& pasta)
{
    std::vector<BackupNaPasta> r;
    std::error_code erro;
    for (std::filesystem::directory_iterator it(pasta, erro), fim; !erro && it != fim; it.increment(erro)) {
        std::string id;
        int dedo = 0;
        std::string nome = it->path().filename().string();
        if (NomeBackup(nome, id, dedo)) {
            r.push_back({std::stoll(id), dedo, std::move(id), std::move(nome)});
        }
    }
    std::sort(r.begin(), r.end(), [](const BackupNaPasta& a, const BackupNaPasta& b) {
        return std::tie(a.numero, a.dedo, a.id, a.nome) < std::tie(b.numero, b.dedo, b.id, b.nome);
    });
    return r;
}

// One backup file as the listing sees it: its size, and its lines that no attempt names.
struct BackupConferido
{
    std::string id;
    int dedo = 0;
    std::uint64_t tamanho = 0;
    std::vector<std::string> semRegistro; // time stamps
};

std::string ChaveLinha(std::string_view id, int dedo, std::string_view carimbo)
{
    std::string k(id);
    k.append("\t").append(std::to_string(dedo)).append("\t").append(carimbo);
    return k;
}

// A line is known when an attempt names its time stamp and the digest of its payload, or when it lies in the part of
// its file that a compaction accounted for and was not listed then; an edited line is not.
std::vector<BackupConferido> ConfereBackups(const std::string& pastaExecutavel, const Diario& d)
{
    std::unordered_map<std::string, std::vector<std::string_view>> conhecidas;
    for (const Tentativa& t : d.tentativas) {
        conhecidas[ChaveLinha(t.e.idPessoa, t.e.dedo, t.e.carimbo)].push_back(t.e.resumo);
    }
    std::vector<BackupConferido> r;
    std::string bytes;
    for (const auto& [numero, dedo, id, nome] : BackupsNaPasta(Pasta(pastaExecutavel))) {
        BackupConferido b{id, dedo, 0, {}};
        const auto conferido = d.conferidos.find({id, dedo});
        std::uint64_t inicio = conferido == d.conferidos.end() ? 0 : conferido->second.bytes;
        if (!arquivos::LeDesde(Pasta(pastaExecutavel) + nome, inicio, bytes, b.tamanho)) {
            continue;
        }
        if (b.tamanho < inicio) {
            // Cut short since: nothing of what was accounted for can be trusted.
            inicio = 0;
            if (!arquivos::LeDesde(Pasta(pastaExecutavel) + nome, 0, bytes, b.tamanho)) {
                continue;
            }
        }
        if (inicio > 0) {
            if (const auto a = d.avulsas.find({id, dedo}); a != d.avulsas.end()) {
                b.semRegistro = a->second;
            }
        }
        diario::CadaLinha(bytes, [&](std::string_view linha, std::size_t) {
            const std::size_t sep = linha.find(" - ");
            if (sep == std::string_view::npos) {
                return;
            }
            const std::string_view carimbo = linha.substr(0, sep);
            // Through b: clang 14 does not let a lambda name a structured binding.
            const auto it = conhecidas.find(ChaveLinha(b.id, b.dedo, carimbo));
            if (it == conhecidas.end() ||
                std::find(it->second.begin(), it->second.end(), Md5Hex(linha.substr(sep + 3))) == it->second.end()) {
                b.semRegistro.emplace_back(carimbo);
            }
        });
        r.push_back(std::move(b));
    }
    return r;
}

// The pending fingers in the order each became pending, sorted into what can be resent and what cannot.
void Classifica(const std::string& pastaExecutavel, const Diario& d, std::map<Chave, Estado>& estados, EstadoEnvios& r)
{
    std::vector<Estado*> ordem;
    for (auto& [chave, s] : estados) {
        if (s.pendente) {
            ordem.push_back(&s);
        }
    }
    std::sort(ordem.begin(), ordem.end(), [](const Estado* a, const Estado* b) { return a->primeira < b->primeira; });
    for (Estado* s : ordem) {
        switch (AchaPayload(pastaExecutavel, d, *s)) {
        case Achado::Payload:
            r.pendentes.push_back(s->pendencia);
            break;
        case Achado::SemBackup:
            s->pendencia.payload.clear();
            r.semBackup.push_back(s->pendencia);
            break;
        case Achado::Alheio:
            r.alheias.push_back(s->pendencia);
            break;
        }
    }
}

// A torn last entry must not swallow the next one: start it on a line of its own.
bool TerminaEmLinha(const std::string& caminho)
{
    std::FILE* f = std::fopen(caminho.c_str(), "rb");
    if (f == nullptr) {
        return true;
    }
    bool termina = true;
    if (std::fseek(f, -1, SEEK_END) == 0) {
        termina = std::fgetc(f) == '\n';
    }
    std::fclose(f);
    return termina;
}

void Registra(const std::string& pastaExecutavel, const diario::Entrada& entrada)
{
    const std::string caminho = NaPasta(pastaExecutavel, kArquivoEnvios);
    std::string linha = diario::Formata(entrada);
    if (!TerminaEmLinha(caminho)) {
        linha.insert(0, "\r\n");
    }
    linha.append("\r\n");
    arquivos::Acrescenta(caminho, linha, true);
}

std::string NovaReferencia()
{
    static std::mt19937_64 sorteio{[] {
        std::random_device rd;
        return (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
    }()};
    static constexpr char kHexa[] = "0123456789abcdef";
    std::uint64_t v = sorteio();
    std::string r(16, '0');
    for (char& c : r) {
        c = kHexa[v & 15];
        v >>= 4;
    }
    return r;
}

Trava TravaEnvios(const std::string& pastaExecutavel, std::chrono::milliseconds espera)
{
    arquivos::CriaPastas(pastaExecutavel + "bkpdig");
    return Trava::Tenta(NaPasta(pastaExecutavel, kArquivoTrava), espera);
}

Trava TravaDiario(const std::string& pastaExecutavel, std::chrono::milliseconds espera)
{
    Trava t = Trava::Tenta(NaPasta(pastaExecutavel, kArquivoTravaDiario), espera);
    if (!t) {
        throw std::runtime_error("O registro de envios " +
                                 plataforma::CaminhoParaUtf8(NaPasta(pastaExecutavel, kArquivoEnvios)) +
                                 " está em uso por outro programa");
    }
    return t;
}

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
        arquivos::Acrescenta(NaPasta(pastaExecutavel, kArquivoHistorico), historico, true);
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

// The call and its outcome's entry.
ResultadoEnvio Envia(TdmDados& dados, const std::string& referencia, std::string_view payload)
{
    ResultadoEnvio r;
    r.retorno = dados.EnviaComando("R_DIG", payload);
    r.mensagem = LeTag(dados.RespostaAtual, "mensagem");
    try {
        Registra(dados.PastaExecutavel, diario::Retorno{referencia, r.retorno, r.mensagem});
    } catch (const std::exception& e) {
        // The command went out: its code is the caller's. Without the outcome the attempt stays pending, and a
        // resend of the same finger is harmless.
        try {
            dados.GravaLog("Falha: " + texto::Utf8ParaCp1252(e.what()));
        } catch (...) {
        }
    }
    return r;
}

const std::string& EstaEstacao()
{
    static const std::string nome = texto::Utf8ParaCp1252(plataforma::NomeDoComputador());
    return nome;
}

} // namespace

EstadoEnvios LeEstadoEnvios(const std::string& pastaExecutavel)
{
    const Diario d = LeDiario(pastaExecutavel);
    std::map<Chave, Estado> estados = Estados(d);
    EstadoEnvios r;
    Classifica(pastaExecutavel, d, estados, r);
    for (const BackupConferido& b : ConfereBackups(pastaExecutavel, d)) {
        for (const std::string& carimbo : b.semRegistro) {
            r.semRegistro.push_back({b.id, b.dedo, carimbo});
        }
    }
    return r;
}

EstadoEnvios PendenciasDoDiario(const std::string& pastaExecutavel, std::string bytesDoDiario)
{
    const Diario d = LeDiarioDe(std::move(bytesDoDiario), false);
    std::map<Chave, Estado> estados = Estados(d);
    EstadoEnvios r;
    Classifica(pastaExecutavel, d, estados, r);
    return r;
}

std::size_t ContaPendencias(const std::string& pastaExecutavel)
{
    const Diario d = LeDiario(pastaExecutavel, false);
    std::map<Chave, Estado> estados = Estados(d);
    std::size_t n = 0;
    for (auto& [chave, s] : estados) {
        n += s.pendente && AchaPayload(pastaExecutavel, d, s) == Achado::Payload ? 1 : 0;
    }
    return n;
}

ResultadoEnvio EnviaDigital(TdmDados& dados, const DestinoEnvio& destino, std::string_view payload,
                            std::chrono::milliseconds espera)
{
    const std::optional<PayloadRDig> lido = LePayloadRDig(payload);
    if (!lido || lido->idPessoa != destino.idPessoa || lido->dedo != destino.dedo || lido->panico != destino.panico) {
        throw std::invalid_argument("Os dados da digital não são da pessoa e do dedo a enviar");
    }
    const std::string& pasta = dados.PastaExecutavel;
    ArquivoBackup(pasta, destino.idPessoa, destino.dedo); // refuses an id that cannot name a file
    const std::string carimbo = CarimboBackupAgora();
    const std::string referencia = NovaReferencia();
    diario::Envio antes{referencia, destino.idPessoa, destino.dedo,      destino.panico,
                        carimbo,    Md5Hex(payload),  destino.matricula, destino.nome};
    antes.operador = dados.UsuarioAutenticado;
    antes.qualidade = destino.qualidade;
    antes.estacao = EstaEstacao();
    antes.quando = carimbo;
    antes.tambemIdPessoa = destino.tambemDe.idPessoa;
    antes.tambemDedo = destino.tambemDe.idPessoa.empty() ? 0 : destino.tambemDe.dedo;
    antes.tambemMatricula = destino.tambemDe.matricula;
    antes.tambemNome = destino.tambemDe.nome;

    Trava envio = TravaEnvios(pasta, espera);
    if (!envio) {
        // Kept pending, so that the read is not lost: the entries under the journal's own lock, which compaction
        // takes too.
        const Trava diarioTravado = TravaDiario(pasta, espera);
        Registra(pasta, antes);
        GravaBackup(pasta, destino.idPessoa, destino.dedo, payload, carimbo);
        ResultadoEnvio r{ResultadoEnvio::Situacao::Ocupado, -1,
                         texto::Utf8ParaCp1252("Não enviada: outro envio em andamento nesta estação")};
        Registra(pasta, diario::Retorno{referencia, r.retorno, r.mensagem});
        return r;
    }
    MantemDiario(dados);
    // The journal entry before the backup line: after a crash between the two the finger is listed as pending
    // without its copy (to be read again), never as a line nobody knows about.
    Registra(pasta, antes);
    GravaBackup(pasta, destino.idPessoa, destino.dedo, payload, carimbo);
    return Envia(dados, referencia, payload);
}

ResultadoEnvio ReenviaPendencia(TdmDados& dados, const Pendencia& pendencia, std::chrono::milliseconds espera)
{
    const std::string& pasta = dados.PastaExecutavel;
    Trava envio = TravaEnvios(pasta, espera);
    if (!envio) {
        return {ResultadoEnvio::Situacao::Ocupado, -1, {}};
    }
    MantemDiario(dados);
    // What the journal says now, not what it said when the list was read.
    const Diario d = LeDiario(pasta, false);
    std::map<Chave, Estado> estados = Estados(d);
    const auto it = estados.find({pendencia.destino.idPessoa, pendencia.destino.dedo});
    const Tentativa* achada = nullptr;
    if (it == estados.end() || !it->second.pendente || it->second.pendencia.referencia != pendencia.referencia ||
        AchaPayload(pasta, d, it->second, &achada) != Achado::Payload ||
        it->second.pendencia.payload != pendencia.payload) {
        return {ResultadoEnvio::Situacao::Superado, 0, {}};
    }
    const Pendencia& atual = it->second.pendencia;
    const std::string referencia = NovaReferencia();
    // The read and its override are those of the attempt that wrote the line; the operator and the time are now's.
    diario::Envio novo = achada->e;
    novo.referencia = referencia;
    novo.panico = atual.destino.panico;
    novo.resumo = Md5Hex(atual.payload);
    novo.matricula = pendencia.destino.matricula;
    novo.nome = pendencia.destino.nome;
    novo.operador = dados.UsuarioAutenticado;
    novo.estacao = EstaEstacao();
    novo.quando = CarimboBackupAgora();
    Registra(pasta, novo);
    return Envia(dados, referencia, atual.payload);
}

bool CompactaDiario(const std::string& pastaExecutavel, std::chrono::milliseconds espera)
{
    const Trava envio = TravaEnvios(pastaExecutavel, espera);
    if (!envio) {
        return false;
    }
    Compacta(pastaExecutavel);
    return true;
}

std::vector<DigitalGuardada> DigitaisParaComparar(const std::string& pastaExecutavel, std::string_view idPessoa,
                                                  int dedo, const AvisoBackupIlegivel& ilegivel)
{
    std::map<Chave, Estado> estados;
    Diario d;
    try {
        d = LeDiario(pastaExecutavel);
        estados = Estados(d);
    } catch (const std::runtime_error& e) {
        ilegivel(e.what());
    }
    std::vector<DigitalGuardada> r;
    for (int outro = 1; outro <= 10; ++outro) {
        if (outro == dedo) {
            continue;
        }
        const auto it = estados.find({std::string(idPessoa), outro});
        if (it == estados.end()) {
            // Never journalled: the latest line of its file, as written before the journal existed.
            if (std::optional<DigitalGuardada> g =
                    LeUltimaDigitalGuardada(pastaExecutavel, idPessoa, outro, ilegivel)) {
                r.push_back(*g);
            }
            continue;
        }
        Estado& s = it->second;
        const std::string arquivo = ArquivoBackup(pastaExecutavel, idPessoa, outro);
        LinhasBackup linhas;
        if (!linhas.Le(arquivo)) {
            std::error_code erro;
            if (std::filesystem::exists(std::filesystem::path(arquivo), erro)) {
                ilegivel(plataforma::CaminhoParaUtf8(arquivo) + ": não foi possível ler");
            }
            continue;
        }
        std::vector<std::string_view> payloads;
        if (s.entregue) {
            if (const auto p = linhas.Acha(s.entregue->e.carimbo, s.entregue->e.resumo)) {
                payloads.push_back(*p);
            }
        }
        if (s.pendente) {
            for (auto t = s.desde.rbegin(); t != s.desde.rend(); ++t) {
                if (const auto p = linhas.Acha((*t)->e.carimbo, (*t)->e.resumo)) {
                    payloads.push_back(*p);
                    break;
                }
            }
        }
        for (const std::string_view p : payloads) {
            if (std::optional<DigitalGuardada> g = DigitalDoPayload(p, idPessoa, outro)) {
                r.push_back(*g);
            }
        }
    }
    return r;
}

std::vector<DigitalDaEstacao> DigitaisDaEstacao(const std::string& pastaExecutavel, const AvisoBackupIlegivel& ilegivel)
{
    Diario d;
    std::map<Chave, Estado> estados;
    try {
        d = LeDiario(pastaExecutavel, false);
        estados = Estados(d);
    } catch (const std::runtime_error& e) {
        ilegivel(e.what());
    }
    std::unordered_map<std::string_view, const diario::Envio*> nomes;
    for (const Tentativa& t : d.tentativas) {
        nomes[t.e.idPessoa] = &t.e;
    }

    std::vector<DigitalDaEstacao> r;
    const auto guarda = [&r, &nomes](const std::string& id, std::optional<DigitalGuardada> digital, bool pendente) {
        if (!digital) {
            return;
        }
        DigitalDaEstacao e{id, *digital, pendente, {}, {}};
        if (const auto n = nomes.find(id); n != nomes.end()) {
            e.matricula = n->second->matricula;
            e.nome = n->second->nome;
        }
        r.push_back(std::move(e));
    };
    LinhasBackup linhas;
    for (const auto& [numero, dedo, id, nome] : BackupsNaPasta(Pasta(pastaExecutavel))) {
        // Only names as the enrolment writes them: 42_02.dig is nobody's finger 2.
        if (nome != id + "_" + std::to_string(dedo) + ".dig") {
            continue;
        }
        const auto it = estados.find({id, dedo});
        if (it == estados.end()) {
            guarda(id, LeUltimaDigitalGuardada(pastaExecutavel, id, dedo, ilegivel), false);
            continue;
        }
        const std::string arquivo = ArquivoBackup(pastaExecutavel, id, dedo);
        if (!linhas.Le(arquivo)) {
            ilegivel(plataforma::CaminhoParaUtf8(arquivo) + ": não foi possível ler");
            continue;
        }
        const Estado& s = it->second;
        if (s.entregue) {
            if (const auto p = linhas.Acha(s.entregue->e.carimbo, s.entregue->e.resumo)) {
                guarda(id, DigitalDoPayload(*p, id, dedo), false);
            }
        }
        if (s.pendente) {
            for (auto t = s.desde.rbegin(); t != s.desde.rend(); ++t) {
                if (const auto p = linhas.Acha((*t)->e.carimbo, (*t)->e.resumo)) {
                    guarda(id, DigitalDoPayload(*p, id, dedo), true);
                    break;
                }
            }
        }
    }
    return r;
}
