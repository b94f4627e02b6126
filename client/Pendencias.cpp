#include "Pendencias.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <system_error>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "Arquivos.h"
#include "Cadastro.h"
#include "dados.h"
#include "Envelope.h"
#include "Plataforma.h"
#include "Texto.h"

// The journal, bkpdig/envios.txt: Windows-1252 lines ended by CRLF, fields split by tabs, one line per entry.
//
//     E <ref> <id> <finger> <N|P> <backup time stamp> <MD5 of the payload> <matricula> <name>   before the call
//     R <ref> <result code> <mensagem>                                                           after it
//
// A backslash, tab, CR or LF inside a field is written as \\, \t, \r or \n, so that no name or message can end a
// field or a line. A line with fewer fields, or one that does not parse, is skipped: a crash may leave the last one
// torn. Extra fields are left for later versions.

namespace {

constexpr std::size_t kCamposEnvio = 9;
constexpr std::size_t kCamposRetorno = 4;

std::string Escapa(std::string_view s)
{
    std::string r;
    r.reserve(s.size());
    for (const char c : s) {
        switch (c) {
        case '\\':
            r += "\\\\";
            break;
        case '\t':
            r += "\\t";
            break;
        case '\r':
            r += "\\r";
            break;
        case '\n':
            r += "\\n";
            break;
        default:
            r += c;
        }
    }
    return r;
}

std::string Desescapa(std::string_view s)
{
    std::string r;
    r.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            r += s[i];
            continue;
        }
        const char c = s[++i];
        r += c == 't' ? '\t' : c == 'r' ? '\r' : c == 'n' ? '\n' : c;
    }
    return r;
}

std::vector<std::string_view> Campos(std::string_view linha)
{
    std::vector<std::string_view> campos;
    std::size_t inicio = 0;
    for (;;) {
        const std::size_t tab = linha.find('\t', inicio);
        campos.push_back(linha.substr(inicio, tab == std::string_view::npos ? std::string_view::npos : tab - inicio));
        if (tab == std::string_view::npos) {
            return campos;
        }
        inicio = tab + 1;
    }
}

// The complete lines of a text, without their CRLF; a last line without its end is torn and left out.
template <typename F> void CadaLinha(std::string_view texto, F&& f)
{
    std::size_t inicio = 0;
    for (;;) {
        const std::size_t fim = texto.find('\n', inicio);
        if (fim == std::string_view::npos) {
            return;
        }
        std::string_view linha = texto.substr(inicio, fim - inicio);
        if (!linha.empty() && linha.back() == '\r') {
            linha.remove_suffix(1);
        }
        f(linha);
        inicio = fim + 1;
    }
}

bool LeDedo(std::string_view s, int& dedo)
{
    std::int32_t v = 0;
    if (!texto::LeInteiro32(s, v) || v < 1 || v > 10 || s.find(' ') != std::string_view::npos) {
        return false;
    }
    dedo = v;
    return true;
}

bool IdValido(std::string_view s)
{
    std::int32_t v = 0;
    return texto::LeInteiro32(s, v) && s.find(' ') == std::string_view::npos;
}

struct Tentativa
{
    DestinoEnvio destino;
    std::string carimbo;
    std::string resumo; // MD5 hex of the payload
    bool terminou = false;
    int retorno = 0;
    std::string mensagem;
};

using Chave = std::pair<std::string, int>; // person, finger

std::string Pasta(const std::string& pastaExecutavel)
{
    std::string p = pastaExecutavel + "bkpdig";
    p.push_back(plataforma::Separador());
    return p;
}

std::string ArquivoEnvios(const std::string& pastaExecutavel)
{
    return Pasta(pastaExecutavel) + std::string(kArquivoEnvios);
}

// The attempts of the journal, in the order they were made.
std::vector<Tentativa> LeDiario(const std::string& pastaExecutavel)
{
    std::string bytes;
    arquivos::LeSeExiste(ArquivoEnvios(pastaExecutavel), bytes);
    std::vector<Tentativa> tentativas;
    std::unordered_map<std::string, std::size_t> porReferencia;
    CadaLinha(bytes, [&](std::string_view linha) {
        const auto c = Campos(linha);
        if (c[0] == "E" && c.size() >= kCamposEnvio) {
            Tentativa t;
            if (c[1].empty() || !IdValido(c[2]) || !LeDedo(c[3], t.destino.dedo) || (c[4] != "N" && c[4] != "P") ||
                porReferencia.count(std::string(c[1])) != 0) {
                return;
            }
            t.destino.idPessoa = c[2];
            t.destino.panico = c[4] == "P";
            t.carimbo = Desescapa(c[5]);
            t.resumo = c[6];
            t.destino.matricula = Desescapa(c[7]);
            t.destino.nome = Desescapa(c[8]);
            porReferencia.emplace(std::string(c[1]), tentativas.size());
            tentativas.push_back(std::move(t));
        } else if (c[0] == "R" && c.size() >= kCamposRetorno) {
            const auto it = porReferencia.find(std::string(c[1]));
            std::int32_t retorno = 0;
            if (it == porReferencia.end() || !texto::LeInteiro32(c[2], retorno)) {
                return;
            }
            Tentativa& t = tentativas[it->second];
            t.terminou = true;
            t.retorno = retorno;
            t.mensagem = Desescapa(c[3]);
        }
    });
    return tentativas;
}

struct LinhaBackup
{
    std::string_view carimbo;
    std::string_view payload;
};

// The lines of one backup file: time stamp, " - ", payload.
std::vector<LinhaBackup> LinhasBackup(std::string_view bytes)
{
    std::vector<LinhaBackup> linhas;
    CadaLinha(bytes, [&](std::string_view linha) {
        const std::size_t sep = linha.find(" - ");
        if (sep != std::string_view::npos) {
            linhas.push_back({linha.substr(0, sep), linha.substr(sep + 3)});
        }
    });
    return linhas;
}

struct Montagem
{
    Pendencia pendencia;
    std::vector<const Tentativa*> desdeUltimo100; // oldest first
};

// Pending per person and finger, in the order of each one's first attempt since its last 100.
std::vector<Montagem> Pendentes(const std::vector<Tentativa>& tentativas)
{
    std::map<Chave, Montagem> porChave;
    std::map<Chave, std::size_t> primeira;
    for (std::size_t i = 0; i < tentativas.size(); ++i) {
        const Tentativa& t = tentativas[i];
        const Chave chave{t.destino.idPessoa, t.destino.dedo};
        if (t.terminou && t.retorno == 100) {
            porChave.erase(chave);
            primeira.erase(chave);
            continue;
        }
        Montagem& m = porChave[chave];
        primeira.emplace(chave, i);
        m.desdeUltimo100.push_back(&t);
        Pendencia& p = m.pendencia;
        p.destino = t.destino;
        p.carimbo = t.carimbo;
        ++p.tentativas;
        if (t.terminou) {
            p.terminou = true;
            p.ultimoRetorno = t.retorno;
            p.ultimaMensagem = t.mensagem;
        }
    }
    std::vector<std::pair<std::size_t, Chave>> ordem;
    for (const auto& [chave, i] : primeira) {
        ordem.emplace_back(i, chave);
    }
    std::sort(ordem.begin(), ordem.end());
    std::vector<Montagem> r;
    r.reserve(ordem.size());
    for (const auto& [i, chave] : ordem) {
        r.push_back(std::move(porChave[chave]));
    }
    return r;
}

// Finds in the backup file the payload of the latest attempt that a line still holds (same time stamp and digest).
bool AchaPayload(const std::string& pastaExecutavel, Montagem& m)
{
    std::string bytes;
    if (!arquivos::LeTudo(ArquivoBackup(pastaExecutavel, m.pendencia.destino.idPessoa, m.pendencia.destino.dedo),
                          bytes)) {
        return false;
    }
    const auto linhas = LinhasBackup(bytes);
    for (auto t = m.desdeUltimo100.rbegin(); t != m.desdeUltimo100.rend(); ++t) {
        for (auto l = linhas.rbegin(); l != linhas.rend(); ++l) {
            if (l->carimbo == (*t)->carimbo && Md5Hex(l->payload) == (*t)->resumo) {
                m.pendencia.carimbo = (*t)->carimbo;
                m.pendencia.payload = l->payload;
                return true;
            }
        }
    }
    return false;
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
    return IdValido(id) && LeDedo(std::string_view(nome).substr(sub + 1, nome.size() - 4 - sub - 1), dedo);
}

// A line is known when an attempt names its time stamp and the digest of its payload; an edited line is not.
std::vector<LinhaSemRegistro> SemRegistro(const std::string& pastaExecutavel, const std::vector<Tentativa>& tentativas)
{
    std::map<std::tuple<std::string, int, std::string>, std::set<std::string>> conhecidas;
    for (const Tentativa& t : tentativas) {
        conhecidas[{t.destino.idPessoa, t.destino.dedo, t.carimbo}].insert(t.resumo);
    }
    // Sorted by person and finger, the id kept as the file name writes it.
    std::vector<std::tuple<std::int64_t, int, std::string, std::string>> backups;
    std::error_code erro;
    for (std::filesystem::directory_iterator it(Pasta(pastaExecutavel), erro), fim; !erro && it != fim;
         it.increment(erro)) {
        std::string id;
        int dedo = 0;
        const std::string nome = it->path().filename().string();
        if (NomeBackup(nome, id, dedo)) {
            backups.emplace_back(std::stoll(id), dedo, id, nome);
        }
    }
    std::sort(backups.begin(), backups.end());
    std::vector<LinhaSemRegistro> r;
    for (const auto& [numero, dedo, id, nome] : backups) {
        std::string bytes;
        if (!arquivos::LeTudo(Pasta(pastaExecutavel) + nome, bytes)) {
            continue;
        }
        for (const LinhaBackup& l : LinhasBackup(bytes)) {
            const auto it = conhecidas.find({id, dedo, std::string(l.carimbo)});
            if (it == conhecidas.end() || it->second.count(Md5Hex(l.payload)) == 0) {
                r.push_back({id, dedo, std::string(l.carimbo)});
            }
        }
    }
    return r;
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

void Registra(const std::string& pastaExecutavel, std::string linha)
{
    const std::string caminho = ArquivoEnvios(pastaExecutavel);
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

} // namespace

EstadoEnvios LeEstadoEnvios(const std::string& pastaExecutavel)
{
    const std::vector<Tentativa> tentativas = LeDiario(pastaExecutavel);
    EstadoEnvios estado;
    for (Montagem& m : Pendentes(tentativas)) {
        (AchaPayload(pastaExecutavel, m) ? estado.pendentes : estado.semBackup).push_back(std::move(m.pendencia));
    }
    estado.semRegistro = SemRegistro(pastaExecutavel, tentativas);
    return estado;
}

std::size_t ContaPendencias(const std::string& pastaExecutavel)
{
    const std::vector<Tentativa> tentativas = LeDiario(pastaExecutavel);
    std::size_t n = 0;
    for (Montagem& m : Pendentes(tentativas)) {
        n += AchaPayload(pastaExecutavel, m) ? 1 : 0;
    }
    return n;
}

int EnviaDigital(TdmDados& dados, const DestinoEnvio& destino, std::string_view payload)
{
    if (destino.dedo < 1 || destino.dedo > 10) {
        throw std::invalid_argument("Dedo inválido: " + std::to_string(destino.dedo));
    }
    const std::string& pasta = dados.PastaExecutavel;
    const std::string carimbo = GravaBackup(pasta, destino.idPessoa, destino.dedo, payload);
    const std::string referencia = NovaReferencia();
    std::string antes = "E\t" + referencia + "\t" + destino.idPessoa + "\t" + std::to_string(destino.dedo);
    antes.append(destino.panico ? "\tP\t" : "\tN\t").append(Escapa(carimbo)).append("\t").append(Md5Hex(payload));
    antes.append("\t").append(Escapa(destino.matricula)).append("\t").append(Escapa(destino.nome));
    Registra(pasta, std::move(antes));

    const int retorno = dados.EnviaComando("R_DIG", payload);

    const std::string mensagem = LeTag(dados.RespostaAtual, "mensagem");
    try {
        Registra(pasta, "R\t" + referencia + "\t" + std::to_string(retorno) + "\t" + Escapa(mensagem));
    } catch (const std::exception& e) {
        // The command went out: its code is the caller's. Without the outcome the attempt stays pending, and a
        // resend of the same finger is harmless.
        try {
            dados.GravaLog("Falha: " + texto::Utf8ParaCp1252(e.what()));
        } catch (...) {
        }
    }
    return retorno;
}
