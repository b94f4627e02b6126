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
#include "DiarioLido.h"
#include "Envelope.h"
#include "Log.h"
#include "Plataforma.h"
#include "Texto.h"
#include "Trava.h"

// The journal's entries are read and written in DiarioEnvios. Each sending attempt runs under the station's lock
// (bkpdig/envios.trava), so that one attempt at a time reads the journal, writes and sends; a resend goes only while
// its finger has no newer attempt. Compaction rewrites the journal under a second lock (bkpdig/envios-diario.trava)
// that an enrolment which could not get the first one still takes for its entries.

namespace envios {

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

Diario LeDiarioDe(std::string bytes, bool comAvulsas)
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
            if (indice == 0) {
                d.fimDoCompactado = diario::FimDoCompactado(d.bytes, inicio + texto.size(), c->bytes);
                d.historico = c->historico;
            }
        }
    });
    return d;
}

Diario LeDiario(const std::string& pastaExecutavel, bool comAvulsas)
{
    std::string bytes;
    arquivos::LeSeExiste(NaPasta(pastaExecutavel, kArquivoEnvios), bytes);
    return LeDiarioDe(std::move(bytes), comAvulsas);
}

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
            // The attempts it sums up came before the one kept after it, which has the last word.
            s.pendencia.ultimaTerminou = a.terminou;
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
        p.ultimaTerminou = t.terminou;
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
            // CR alone ends a line too; of a CRLF split here the LF is an empty line, passed over.
            const std::size_t fim = resto.find_first_of("\r\n");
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

// The payload of the newest attempt since the last 100 that a backup line still holds (same time stamp and digest).
// The end of the finger's file is read first, for the newest attempt alone; the whole file only when that line is not
// there. The destination's panic flag becomes the payload's; a payload of another person or finger is Alheio.
Achado AchaPayload(const std::string& pastaExecutavel, const Diario& d, Estado& s, const Tentativa** qual)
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

void Registra(const std::string& pastaExecutavel, const diario::Entrada& entrada)
{
    const std::string caminho = NaPasta(pastaExecutavel, kArquivoEnvios);
    arquivos::AcrescentaLinhas(caminho, diario::Formata(entrada) + "\r\n", true);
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
    // In turn: a batch that lets go between items goes behind an enrolment waiting for it.
    return Trava::NaVez(NaPasta(pastaExecutavel, kArquivoTrava), espera);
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

// The call and its outcome's entry.
ResultadoEnvio Envia(TdmDados& dados, const std::string& referencia, std::string_view payload)
{
    ResultadoEnvio r;
    r.referencia = referencia;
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

// The backup stamp of now, as the operator reads the local time, and the same instant in UTC.
std::pair<std::string, std::string> CarimbosAgora()
{
    plataforma::DataHora local{};
    plataforma::DataHora utc{};
    plataforma::AgoraLocalEUtc(local, utc);
    return {CarimboBackup(local, plataforma::SeparadoresRegionais()), CarimboUtc(utc)};
}

const std::string& EstaEstacao()
{
    static const std::string nome = texto::Utf8ParaCp1252(plataforma::NomeDoComputador());
    return nome;
}

} // namespace envios

using namespace envios;

bool Pendencia::Recusada(const RetornosTemporarios& temporarios) const noexcept
{
    return ultimaTerminou && ultimoRetorno != 100 && !temporarios.TentarDeNovo(ultimoRetorno);
}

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
    const auto [carimbo, utc] = CarimbosAgora();
    const std::string referencia = NovaReferencia();
    diario::Envio antes{referencia, destino.idPessoa, destino.dedo,      destino.panico,
                        carimbo,    Md5Hex(payload),  destino.matricula, destino.nome};
    antes.operador = dados.UsuarioAutenticado;
    antes.qualidade = destino.qualidade;
    antes.estacao = EstaEstacao();
    antes.quando = carimbo;
    antes.utc = utc;
    antes.tambemIdPessoa = destino.tambemDe.idPessoa;
    antes.tambemDedo = destino.tambemDe.idPessoa.empty() ? 0 : destino.tambemDe.dedo;
    antes.tambemMatricula = destino.tambemDe.matricula;
    antes.tambemNome = destino.tambemDe.nome;

    Trava envio = TravaEnvios(pasta, espera);
    if (!envio) {
        // Kept pending, so that the read is not lost: the entries under the journal's own lock, which compaction holds
        // only to add what arrived meanwhile and rename. Were even that held past the wait (a compaction stopped in
        // the middle), they are written without it: the backup line then keeps the read at worst.
        const Trava diarioTravado = Trava::Tenta(NaPasta(pasta, kArquivoTravaDiario), espera);
        Registra(pasta, antes);
        GravaBackup(pasta, destino.idPessoa, destino.dedo, payload, carimbo);
        ResultadoEnvio r{ResultadoEnvio::Situacao::Ocupado, -1,
                         texto::Utf8ParaCp1252("Não enviada: outro envio em andamento nesta estação"), referencia};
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
    std::tie(novo.quando, novo.utc) = CarimbosAgora();
    Registra(pasta, novo);
    return Envia(dados, referencia, atual.payload);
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
