/*
 * Converts between journal lines and typed entries, in memory only. A line is a set of fields
 * separated by tabs, and its first field is a letter that selects the entry type. LeEntrada splits
 * the line, checks the fields and undoes the escapes; Formata writes the same fields in the same
 * order, without the line break, which the caller adds. A field added or moved in one must be
 * added or moved in the other. FimDoCompactado works on the whole journal text and finds where its
 * compacted part ends.
 */
#include "DiarioEnvios.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "Texto.h"

namespace diario {
namespace {

// Keeps free text within one field and one line. The backslash is doubled so that a real backslash
// followed by the letter t stays distinct from a tab, which becomes a single backslash and t.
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
    if (s.find('\\') == std::string_view::npos) {
        return std::string(s);
    }
    std::string r;
    r.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (s[i] != '\\' || i + 1 == s.size()) {
            r += s[i];
            continue;
        }
        const char c = s[++i];
        // The last case turns a doubled backslash into one; an unknown escape loses its backslash
        // and keeps its letter.
        r += c == 't' ? '\t' : c == 'r' ? '\r' : c == 'n' ? '\n' : c;
    }
    return r;
}

// Up to `maximo` fields, each cut at its tab; fields after those are passed over.
std::size_t Campos(std::string_view linha, std::string_view* campos, std::size_t maximo)
{
    std::size_t n = 0;
    std::size_t inicio = 0;
    // An empty line still gives one empty field, and a tab at the end gives an empty last field.
    // Slots past the returned count are not touched.
    while (n < maximo) {
        const std::size_t tab = linha.find('\t', inicio);
        campos[n++] = linha.substr(inicio, tab == std::string_view::npos ? std::string_view::npos : tab - inicio);
        if (tab == std::string_view::npos) {
            break;
        }
        inicio = tab + 1;
    }
    return n;
}

bool LeNatural(std::string_view s, std::uint64_t& v)
{
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole field must be digits: a sign, an overflow or a trailing character fails. `v` may
    // change even then, as "12x" leaves 12 in it.
    return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool LeCodigo(std::string_view s, int& v)
{
    std::int32_t c = 0;
    if (!texto::LeInteiro32(s, c)) {
        return false;
    }
    v = c;
    return true;
}

std::string Dedo(int dedo)
{
    return std::to_string(dedo);
}

// An optional number of a later field: a value that does not read as one in range is taken as absent.
int LeOpcional(std::string_view s, int minimo, int maximo)
{
    std::int32_t v = 0;
    return texto::LeInteiro32(s, v) && v >= minimo && v <= maximo ? v : 0;
}

// Counterpart of LeOpcional: zero means absent and is written as an empty field.
std::string Opcional(int v)
{
    return v == 0 ? std::string() : std::to_string(v);
}

} // namespace

bool IdValido(std::string_view s)
{
    std::int32_t v = 0;
    return texto::LeInteiro32(s, v) && s.find(' ') == std::string_view::npos;
}

// `dedo` is changed only on success.
bool LeDedo(std::string_view s, int& dedo)
{
    std::int32_t v = 0;
    if (!texto::LeInteiro32(s, v) || v < 1 || v > 10 || s.find(' ') != std::string_view::npos) {
        return false;
    }
    dedo = v;
    return true;
}

std::optional<Entrada> LeEntrada(std::string_view linha)
{
    // Fields the line does not have stay empty views, so the later fields of an E line can be read
    // without looking at n.
    std::string_view c[18];
    const std::size_t n = Campos(linha, c, 18);
    // Only the nine fields up to the name are required; a shorter line is refused, while one
    // without the later fields still reads.
    if (c[0] == "E" && n >= 9) {
        Envio e;
        if (c[1].empty() || !IdValido(c[2]) || !LeDedo(c[3], e.dedo) || (c[4] != "N" && c[4] != "P")) {
            return std::nullopt;
        }
        e.referencia = c[1];
        e.idPessoa = c[2];
        e.panico = c[4] == "P";
        e.carimbo = Desescapa(c[5]);
        e.resumo = c[6];
        e.matricula = Desescapa(c[7]);
        e.nome = Desescapa(c[8]);
        e.operador = Desescapa(c[9]);
        e.qualidade = LeOpcional(c[10], 0, 100);
        e.estacao = Desescapa(c[11]);
        e.quando = Desescapa(c[12]);
        // A bad second id is dropped rather than costing the whole entry.
        e.tambemIdPessoa = IdValido(c[13]) ? c[13] : std::string_view();
        e.tambemDedo = LeOpcional(c[14], 1, 10);
        e.tambemMatricula = Desescapa(c[15]);
        e.tambemNome = Desescapa(c[16]);
        e.utc = Desescapa(c[17]);
        return e;
    }
    if (c[0] == "R" && n >= 4) {
        Retorno r;
        if (c[1].empty() || !LeCodigo(c[2], r.codigo)) {
            return std::nullopt;
        }
        r.referencia = c[1];
        r.mensagem = Desescapa(c[3]);
        return r;
    }
    if (c[0] == "P" && n >= 7) {
        Anteriores p;
        std::uint64_t tentativas = 0;
        // The upper limit keeps the count within an int for the cast below.
        if (!IdValido(c[1]) || !LeDedo(c[2], p.dedo) || !LeNatural(c[3], tentativas) || tentativas > 1'000'000'000 ||
            (c[4] != "0" && c[4] != "1") || !LeCodigo(c[5], p.codigo)) {
            return std::nullopt;
        }
        p.idPessoa = c[1];
        p.tentativas = static_cast<int>(tentativas);
        p.terminou = c[4] == "1";
        p.mensagem = Desescapa(c[6]);
        return p;
    }
    if (c[0] == "S" && n >= 4) {
        Conferido s;
        if (!IdValido(c[1]) || !LeDedo(c[2], s.dedo) || !LeNatural(c[3], s.bytes)) {
            return std::nullopt;
        }
        s.idPessoa = c[1];
        if (n >= 5) {
            s.semLinha = c[4];
        }
        return s;
    }
    if (c[0] == "U" && n >= 4) {
        Avulsa u;
        if (!IdValido(c[1]) || !LeDedo(c[2], u.dedo)) {
            return std::nullopt;
        }
        u.idPessoa = c[1];
        u.carimbo = Desescapa(c[3]);
        return u;
    }
    if (c[0] == "C" && n >= 2) {
        Compactado k;
        if (!LeNatural(c[1], k.bytes)) {
            return std::nullopt;
        }
        // A missing or unreadable history size leaves the field unset, not zero; Compacta then
        // reads the history from its start.
        if (std::uint64_t h = 0; n >= 3 && LeNatural(c[2], h)) {
            k.historico = h;
        }
        return k;
    }
    if (c[0] == "H" && n == 1) {
        return EmOrdem{};
    }
    return std::nullopt;
}

// std::visit picks the overload for the type held, so a new entry type needs one here to compile.
std::string Formata(const Entrada& entrada)
{
    struct Formatador
    {
        std::string operator()(const Envio& e) const
        {
            // The reference, both ids and the summary go out unescaped, so they must hold no tab
            // or line break. Empty optional fields keep their tabs, because the reader goes by
            // position; only the last, utc, is left out when empty, giving 17 fields instead of
            // 18.
            return "E\t" + e.referencia + "\t" + e.idPessoa + "\t" + Dedo(e.dedo) + (e.panico ? "\tP\t" : "\tN\t") +
                   Escapa(e.carimbo) + "\t" + e.resumo + "\t" + Escapa(e.matricula) + "\t" + Escapa(e.nome) + "\t" +
                   Escapa(e.operador) + "\t" + Opcional(e.qualidade) + "\t" + Escapa(e.estacao) + "\t" +
                   Escapa(e.quando) + "\t" + e.tambemIdPessoa + "\t" + Opcional(e.tambemDedo) + "\t" +
                   Escapa(e.tambemMatricula) + "\t" + Escapa(e.tambemNome) +
                   (e.utc.empty() ? std::string() : "\t" + Escapa(e.utc));
        }
        std::string operator()(const Retorno& r) const
        {
            return "R\t" + r.referencia + "\t" + std::to_string(r.codigo) + "\t" + Escapa(r.mensagem);
        }
        std::string operator()(const Anteriores& p) const
        {
            return "P\t" + p.idPessoa + "\t" + Dedo(p.dedo) + "\t" + std::to_string(p.tentativas) +
                   (p.terminou ? "\t1\t" : "\t0\t") + std::to_string(p.codigo) + "\t" + Escapa(p.mensagem);
        }
        std::string operator()(const Conferido& s) const
        {
            return "S\t" + s.idPessoa + "\t" + Dedo(s.dedo) + "\t" + std::to_string(s.bytes) +
                   (s.semLinha.empty() ? std::string() : "\t" + s.semLinha);
        }
        std::string operator()(const Avulsa& u) const
        {
            return "U\t" + u.idPessoa + "\t" + Dedo(u.dedo) + "\t" + Escapa(u.carimbo);
        }
        std::string operator()(const Compactado& k) const
        {
            // Tests whether a size is present, not its value, so a history size of 0 is still
            // written.
            return "C\t" + std::to_string(k.bytes) + (k.historico ? "\t" + std::to_string(*k.historico) : "");
        }
        std::string operator()(const EmOrdem&) const { return "H"; }
    };
    return std::visit(Formatador{}, entrada);
}

// `fimDaLinha` is the position of the break that ends the first line, and `corpo` counts the bytes
// after that break. With "C", a tab and "500" the break is at 5; CRLF puts the start at 7 and the
// end at 507, or at the end of the journal if that comes sooner.
std::size_t FimDoCompactado(std::string_view diario, std::size_t fimDaLinha, std::uint64_t corpo)
{
    const std::size_t inicio = fimDaLinha + (diario.compare(fimDaLinha, 2, "\r\n") == 0 ? 2 : 1);
    return static_cast<std::size_t>(std::min<std::uint64_t>(inicio + corpo, diario.size()));
}

} // namespace diario
