#include "RelatorioCadastros.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "Arquivos.h"
#include "DiarioEnvios.h"
#include "Pendencias.h"
#include "Plataforma.h"
#include "Texto.h"

namespace {

// 05/03/2024 14:07:09,250 becomes 20240305140709250, which needs 64 bits. Dividing by this
// constant gives the day 20240305, and the remainder 140709250 fits an int.
constexpr std::int64_t kPorDia = 1'000'000'000; // quando = yyyymmdd * kPorDia + hhnnsszzz

// The folder must already end in a separator, because "bkpdig" is glued straight onto it.
std::string NaPasta(const std::string& pastaExecutavel, std::string_view nome)
{
    std::string p = pastaExecutavel + "bkpdig";
    p.push_back(plataforma::Separador());
    return p.append(nome);
}

// "dd/mm/yyyy hh:nn:ss,zzz" with whatever separators the regional settings gave: the first seven runs of digits.
bool LeCarimbo(std::string_view s, std::int64_t& quando)
{
    // Zero-filled, so a stamp with six runs of digits is accepted below with its milliseconds at
    // 0.
    int partes[7] = {};
    std::size_t n = 0;
    std::size_t i = 0;
    while (n < 7 && i < s.size()) {
        if (s[i] < '0' || s[i] > '9') {
            ++i;
            continue;
        }
        int v = 0;
        std::size_t digitos = 0;
        // Four digits at most keep v within 9999. A longer run spills into the next part:
        // "20240305" reads as 2024 and 305, and 2024 then fails as a day.
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9' && digitos < 4; ++i, ++digitos) {
            v = v * 10 + (s[i] - '0');
        }
        partes[n++] = v;
    }
    const auto [dia, mes, ano, hora, minuto, segundo, ms] = partes;
    // These ranges keep each part inside its own decimal digits of quando, so comparing two
    // numbers compares two moments. A two-digit year is refused, while second 60 passes. On
    // failure quando is left untouched.
    if (n < 6 || dia < 1 || dia > 31 || mes < 1 || mes > 12 || ano < 1000 || hora > 23 || minuto > 59 || segundo > 60 ||
        ms > 999) {
        return false;
    }
    quando = (static_cast<std::int64_t>(ano) * 10000 + mes * 100 + dia) * kPorDia +
             static_cast<std::int64_t>(hora) * 10'000'000 + minuto * 100'000 + segundo * 1000 + ms;
    return true;
}

// The reverse of LeCarimbo, with fixed separators and without the milliseconds. It relies on the
// four-digit year that LeCarimbo enforces.
std::string DataHora(std::int64_t quando)
{
    const auto dia = static_cast<int>(quando / kPorDia);
    const auto resto = static_cast<int>(quando % kPorDia);
    char texto[20];
    const int d = dia % 100, m = dia / 100 % 100, a = dia / 10000;
    const int h = resto / 10'000'000, n = resto / 100'000 % 100, s = resto / 1000 % 100;
    // Digits are 0 to 9, so negative numbers can mark the separators: -1 is a slash, -2 a blank
    // and -3 a colon.
    const int pedacos[] = {d / 10, d % 10, -1,     m / 10, m % 10, -1,     a / 1000, a / 100 % 10, a / 10 % 10, a % 10,
                           -2,     h / 10, h % 10, -3,     n / 10, n % 10, -3,       s / 10,       s % 10};
    for (std::size_t i = 0; i < 19; ++i) {
        const int p = pedacos[i];
        texto[i] = p == -1 ? '/' : p == -2 ? ' ' : p == -3 ? ':' : static_cast<char>('0' + p);
    }
    return std::string(texto, 19);
}

// A person and finger, viewing text that outlives the map it keys.
using ChaveDedo = std::pair<std::string_view, int>;

// Multiplying by 16 leaves the low four bits to the finger, so fingers 0 to 15 of one person get
// different hashes. Other collisions are settled by the pair's own equality.
struct HashDedo
{
    std::size_t operator()(const ChaveDedo& k) const noexcept
    {
        return std::hash<std::string_view>()(k.first) * 16 + static_cast<std::size_t>(k.second);
    }
};

template <typename T> using PorDedo = std::unordered_map<ChaveDedo, T, HashDedo>;

// The key views c.idPessoa, so it holds only while that record neither moves nor changes. While t
// still grows, Le therefore takes its keys from the journal text instead.
ChaveDedo Chave(const CadastroRelatado& c)
{
    return {c.idPessoa, c.dedo};
}

// The n-th tab-separated field of a journal line (empty past the last).
std::string_view Campo(std::string_view linha, std::size_t n)
{
    std::size_t inicio = 0;
    for (; n > 0; --n) {
        const std::size_t tab = linha.find('\t', inicio);
        if (tab == std::string_view::npos) {
            return {};
        }
        inicio = tab + 1;
    }
    // For the last field find returns npos; the length is then larger than what is left and substr
    // cuts it at the end of the line.
    return linha.substr(inicio, linha.find('\t', inicio) - inicio);
}

bool Entregue(const CadastroRelatado& c)
{
    return c.situacao == SituacaoCadastro::Enviada;
}

} // namespace

// 20240305 splits into 2024, 3 and 5.
Dia CadastroRelatado::DiaDoCadastro() const noexcept
{
    const auto d = static_cast<int>(quando / kPorDia);
    return {d / 10000, d / 100 % 100, d % 100};
}

std::string CadastroRelatado::Tipo() const
{
    return panico ? "P\xE2nico" : "Normal";
}

std::string CadastroRelatado::Situacao() const
{
    switch (situacao) {
    case SituacaoCadastro::Enviada:
        return tambemDe.empty() ? "Enviada" : "Enviada (digital tamb\xE9m de " + tambemDe + ")";
    case SituacaoCadastro::Pendente:
        return "Pendente";
    case SituacaoCadastro::Recusada:
        return "Recusada: " + (mensagem.empty() ? "c\xF3"
                                                  "digo " +
                                                      std::to_string(codigo)
                                                : mensagem);
    case SituacaoCadastro::SemBackup:
        return "Sem backup";
    case SituacaoCadastro::EnviadaDepois:
        return "N\xE3o enviada; enviada pela tentativa de " + enviadaEm;
    }
    return {};
}

RelatorioCadastros RelatorioCadastros::Le(const std::string& pastaExecutavel)
{
    // The history first: compaction appends to it what it drops from the journal, and a crash between the two writes
    // leaves an entry in both, which its reference tells apart.
    std::string historico;
    std::string diarioBytes;
    arquivos::LeSeExiste(NaPasta(pastaExecutavel, kArquivoHistorico), historico);
    arquivos::LeSeExiste(NaPasta(pastaExecutavel, kArquivoEnvios), diarioBytes);

    RelatorioCadastros r;
    std::vector<CadastroRelatado> t;
    // Keyed by views of the two texts above, which live until the end.
    std::unordered_map<std::string_view, std::size_t> porReferencia;
    // The journal's lines of each finger, and its latest attempt there, so that only the fingers that may still be
    // pending are read again for their backup lines.
    struct LinhaDoDiario
    {
        std::size_t inicio;
        std::size_t tamanho;
        ChaveDedo chave;
    };
    std::vector<LinhaDoDiario> doDiario;
    PorDedo<std::size_t> ultimaNoDiario;
    PorDedo<bool> resumidas; // fingers with a summary of earlier attempts (pending by compaction), or odd entries
    bool lendoDiario = false;
    // The attempts are in the journal's order, as the history and then the journal hold them, except those that
    // compactions of an earlier version left out of order (moved to the history before its mark H, or kept in a
    // journal they compacted): only their times order those, before all others, as they always did.
    std::vector<bool> foraDeOrdem;
    bool depoisDaMarca = false;
    std::size_t fimDoAntigo = 0; // of the part of the journal an earlier version's compaction wrote
    if (diarioBytes.starts_with("C\t")) {
        const std::size_t fim = diarioBytes.find_first_of("\r\n");
        const auto c = diario::LeEntrada(std::string_view(diarioBytes).substr(0, fim));
        if (const auto* k = c ? std::get_if<diario::Compactado>(&*c) : nullptr; k && !k->historico) {
            fimDoAntigo = diario::FimDoCompactado(diarioBytes, fim, k->bytes);
        }
    }
    const auto le = [&](std::string_view linha, std::size_t inicio) {
        if (!lendoDiario && linha == "H") {
            depoisDaMarca = true;
        }
        if (linha.size() < 2 || linha[1] != '\t') {
            return;
        }
        if (linha[0] != 'E' && linha[0] != 'R') {
            if (lendoDiario && (linha[0] == 'P' || linha[0] == 'S' || linha[0] == 'C')) {
                int dedo = 0;
                const ChaveDedo chave{Campo(linha, 1), diario::LeDedo(Campo(linha, 2), dedo) ? dedo : 0};
                doDiario.push_back({inicio, linha.size(), chave});
                if (linha[0] == 'P') {
                    resumidas[chave] = true;
                }
            }
            return;
        }
        std::optional<diario::Entrada> entrada = diario::LeEntrada(linha);
        if (!entrada) {
            return;
        }
        const std::string_view referencia = Campo(linha, 1);
        if (auto* e = std::get_if<diario::Envio>(&*entrada)) {
            CadastroRelatado c;
            const bool nova = LeCarimbo(e->quando.empty() ? e->carimbo : e->quando, c.quando) &&
                              porReferencia.emplace(referencia, t.size()).second;
            if (lendoDiario) {
                const ChaveDedo chave{Campo(linha, 2), e->dedo};
                doDiario.push_back({inicio, linha.size(), chave});
                if (nova) {
                    ultimaNoDiario[chave] = t.size();
                } else if (const auto ja = porReferencia.find(referencia); ja != porReferencia.end()) {
                    ultimaNoDiario[chave] = ja->second; // in the history too, as a compaction copies every entry
                } else {
                    resumidas[chave] = true; // an attempt the report leaves out still counts for the pending sends
                }
            }
            if (!nova) {
                return;
            }
            c.operador = std::move(e->operador);
            c.estacao = std::move(e->estacao);
            c.idPessoa = std::move(e->idPessoa);
            c.matricula = std::move(e->matricula);
            c.nome = std::move(e->nome);
            c.dedo = e->dedo;
            c.panico = e->panico;
            c.qualidade = e->qualidade;
            c.tambemDe = std::move(e->tambemMatricula);
            c.tambemNome = std::move(e->tambemNome);
            if (c.tambemDe.empty() && !e->tambemIdPessoa.empty()) {
                c.tambemDe = "id " + e->tambemIdPessoa;
            }
            t.push_back(std::move(c));
            foraDeOrdem.push_back(lendoDiario ? inicio < fimDoAntigo : !depoisDaMarca);
        } else if (auto* ret = std::get_if<diario::Retorno>(&*entrada)) {
            const auto it = porReferencia.find(referencia);
            if (lendoDiario) {
                // By its attempt's finger; one whose attempt is unknown here is passed on as it is.
                doDiario.push_back({inicio, linha.size(), {referencia, it == porReferencia.end() ? 0 : -1}});
            }
            if (it == porReferencia.end()) {
                return;
            }
            CadastroRelatado& c = t[it->second];
            c.codigo = ret->codigo;
            c.mensagem = std::move(ret->mensagem);
            c.situacao = ret->codigo == 100  ? SituacaoCadastro::Enviada
                         : ret->codigo == -1 ? SituacaoCadastro::Pendente
                                             : SituacaoCadastro::Recusada;
        }
    };
    diario::CadaLinha(historico, le);
    lendoDiario = true;
    diario::CadaLinha(diarioBytes, le);

    // A pending finger whose backup line is gone shows so on its latest attempt. Only the journal's lines of the
    // fingers whose latest attempt there was not delivered can say so: the rest is not read a second time.
    std::string pendentes;
    for (const LinhaDoDiario& l : doDiario) {
        ChaveDedo chave = l.chave;
        if (chave.second == -1) {
            chave = Chave(t[porReferencia.find(chave.first)->second]);
        }
        const auto ultima = ultimaNoDiario.find(chave);
        const bool talvez = (ultima != ultimaNoDiario.end() && !Entregue(t[ultima->second])) ||
                            resumidas.count(chave) > 0 || chave.second == 0;
        if (talvez) {
            pendentes.append(diarioBytes, l.inicio, l.tamanho).append("\r\n");
        }
    }
    const EstadoEnvios estado = PendenciasDoDiario(pastaExecutavel, std::move(pendentes));
    for (const auto* lista : {&estado.semBackup, &estado.alheias}) {
        for (const Pendencia& p : *lista) {
            const auto it = porReferencia.find(p.referencia);
            if (it != porReferencia.end() && t[it->second].situacao == SituacaoCadastro::Pendente) {
                t[it->second].situacao = SituacaoCadastro::SemBackup;
            }
        }
    }

    // In the journal's order, whatever the clock said (a change of daylight saving, a clock set back); those left out
    // of order by an earlier version first, by their times.
    std::vector<std::size_t> ordem(t.size());
    for (std::size_t i = 0; i < ordem.size(); ++i) {
        ordem[i] = i;
    }
    std::stable_sort(ordem.begin(), ordem.end(), [&](std::size_t a, std::size_t b) {
        if (foraDeOrdem[a] != foraDeOrdem[b]) {
            return foraDeOrdem[a] > foraDeOrdem[b];
        }
        return foraDeOrdem[a] && t[a].quando < t[b].quando;
    });
    {
        PorDedo<int> desdeEntrega;
        // The attempts left unanswered since the finger's previous delivery: the next delivery settles them, and
        // they say so instead of staying "Pendente" (the pending sends no longer list them).
        PorDedo<std::vector<std::size_t>> semResposta;
        for (const std::size_t i : ordem) {
            CadastroRelatado& c = t[i];
            c.dataHora = DataHora(c.quando);
            int& n = desdeEntrega[Chave(c)];
            c.tentativas = ++n;
            if (Entregue(c)) {
                n = 0;
                const auto abertas = semResposta.find(Chave(c));
                if (abertas != semResposta.end()) {
                    for (const std::size_t j : abertas->second) {
                        t[j].situacao = SituacaoCadastro::EnviadaDepois;
                        t[j].enviadaEm = c.dataHora;
                    }
                    semResposta.erase(abertas);
                }
            } else if (c.situacao == SituacaoCadastro::Pendente) {
                semResposta[Chave(c)].push_back(i);
            }
        }
    }
    r.m_tentativas.reserve(t.size());
    for (const std::size_t i : ordem) {
        r.m_tentativas.push_back(std::move(t[i]));
    }
    return r;
}

std::vector<const CadastroRelatado*> RelatorioCadastros::Linhas(Dia de, Dia ate, bool porDedo) const
{
    const std::int64_t inicio = de.Chave() * kPorDia;
    const std::int64_t fim = (static_cast<std::int64_t>(ate.Chave()) + 1) * kPorDia;
    // In the journal's order, which the times need not follow.
    std::vector<const CadastroRelatado*> linhas;
    for (const CadastroRelatado& c : m_tentativas) {
        if (c.quando >= inicio && c.quando < fim) {
            linhas.push_back(&c);
        }
    }
    if (!porDedo) {
        return linhas;
    }
    PorDedo<std::size_t> ultima;
    for (std::size_t i = 0; i < linhas.size(); ++i) {
        ultima[Chave(*linhas[i])] = i;
    }
    std::vector<const CadastroRelatado*> r;
    r.reserve(ultima.size());
    for (std::size_t i = 0; i < linhas.size(); ++i) {
        if (ultima[Chave(*linhas[i])] == i) {
            r.push_back(linhas[i]);
        }
    }
    return r;
}

// Overwriting keeps the last row of each person and finger, the same row that porDedo selects,
// hence equal totals either way. A finger refused and then sent counts as one finger and none
// pending; one whose last row is a refusal does count in pendentes.
TotaisRelatorio Totaliza(const std::vector<const CadastroRelatado*>& linhas)
{
    PorDedo<const CadastroRelatado*> ultima;
    std::unordered_set<std::string_view> pessoas;
    for (const CadastroRelatado* c : linhas) {
        ultima[Chave(*c)] = c;
        pessoas.insert(c->idPessoa);
    }
    TotaisRelatorio r;
    r.pessoas = pessoas.size();
    r.dedos = ultima.size();
    for (const auto& [chave, c] : ultima) {
        r.dedosPanico += c->panico ? 1 : 0;
        r.pendentes += Entregue(*c) ? 0 : 1;
    }
    return r;
}

// The positions are shared with the switch in CelulaRelatorio and the column test in CsvRelatorio,
// so a change of order must be made in all three.
const std::vector<std::string>& ColunasRelatorio()
{
    static const std::vector<std::string> colunas{"Data e hora",
                                                  "Operador",
                                                  "Matr\xED"
                                                  "cula",
                                                  "Nome",
                                                  "Dedo",
                                                  "Tipo",
                                                  "Qualidade",
                                                  "Tentativas",
                                                  "Situa\xE7\xE3o"};
    return colunas;
}

std::string CelulaRelatorio(const CadastroRelatado& c, std::size_t coluna)
{
    switch (coluna) {
    case 0:
        return c.dataHora;
    case 1:
        return c.operador;
    case 2:
        return c.matricula;
    case 3:
        return c.nome;
    case 4:
        return std::to_string(c.dedo);
    case 5:
        return c.Tipo();
    case 6:
        // A quality of 0 means unknown and leaves the cell empty instead of showing a number.
        return c.qualidade == 0 ? std::string() : std::to_string(c.qualidade);
    case 7:
        return std::to_string(c.tentativas);
    case 8:
        return c.Situacao();
    default:
        return {};
    }
}

namespace {

void CampoCsv(std::string& saida, std::string_view cp1252, bool texto)
{
    std::string campo = texto::Cp1252ParaUtf8(cp1252);
    // OWASP's list: a spreadsheet may also run what follows a leading tab or carriage return.
    if (texto && !campo.empty() && std::string_view("=+-@\t\r").find(campo[0]) != std::string_view::npos) {
        campo.insert(0, "'");
    }
    if (campo.find_first_of(";\"\r\n") == std::string::npos &&
        (campo.empty() || (campo.front() != ' ' && campo.back() != ' '))) {
        saida += campo;
        return;
    }
    saida += '"';
    for (const char c : campo) {
        if (c == '"') {
            saida += '"';
        }
        saida += c;
    }
    saida += '"';
}

} // namespace

std::string CsvRelatorio(const std::vector<const CadastroRelatado*>& linhas)
{
    std::string r = "\xEF\xBB\xBF";
    const std::vector<std::string>& colunas = ColunasRelatorio();
    for (std::size_t i = 0; i < colunas.size(); ++i) {
        if (i > 0) {
            r += ';';
        }
        CampoCsv(r, colunas[i], false);
    }
    r += "\r\n";
    for (const CadastroRelatado* c : linhas) {
        for (std::size_t i = 0; i < colunas.size(); ++i) {
            if (i > 0) {
                r += ';';
            }
            // Only what came from outside can look like a formula; dates and numbers are ours.
            const bool texto = i == 1 || i == 2 || i == 3 || i == 8;
            // Situação counts as outside text because it can carry the server's message or another
            // person's matricula.
            CampoCsv(r, CelulaRelatorio(*c, i), texto);
        }
        r += "\r\n";
    }
    return r;
}
