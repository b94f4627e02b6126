#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// The journal of sending attempts, bkpdig/envios.txt: Windows-1252 lines ended by CRLF, fields split by tabs, one
// entry a line, the first field its kind. A backslash, tab, CR or LF inside a field is written as \\, \t, \r or \n, so
// that no name or message can end a field or a line. Every line is read and written here alone: a later version adds
// fields at the end of an entry, and the fields an entry has always stay where they are, so older lines still read
// and newer ones read here too (extra fields are passed over). A line that does not parse is skipped: a crash may
// leave the last one torn.
namespace diario {

// E: before the call. The backup line that holds the payload is named by its time stamp and the MD5 of the payload.
struct Envio
{
    std::string referencia;
    std::string idPessoa; // decimal
    int dedo = 0;         // 1 to 10
    bool panico = false;
    std::string carimbo;
    std::string resumo; // MD5 hex of the payload
    std::string matricula;
    std::string nome;
    // Fields added later: empty (0) in older entries.
    std::string operador{}; // the login signed in when the attempt was made
    int qualidade = 0;      // of the read whose template is sent; 0 when unknown
    std::string estacao{};  // the computer's name
    std::string quando{};   // when the attempt was made, as the backup stamps write it (a resend's is not the line's)
    // Sent although the template matched this finger of another person on this station.
    std::string tambemIdPessoa{};
    int tambemDedo = 0;
    std::string tambemMatricula{};
    std::string tambemNome{};
    // The same instant as `quando` in UTC ("yyyy-mm-ddThh:nn:ss.zzzZ"), which a clock's change of time zone or of
    // daylight saving does not move; empty in older entries.
    std::string utc{};
};

// R: after the call, the result code and the reply's mensagem.
struct Retorno
{
    std::string referencia;
    int codigo = 0;
    std::string mensagem;
};

// P: written by compaction in place of the attempts of a pending finger before its latest one: how many there were
// since the last 100, and how the last of them that ended did.
struct Anteriores
{
    std::string idPessoa;
    int dedo = 0;
    int tentativas = 0;
    bool terminou = false;
    int codigo = 0;
    std::string mensagem;
};

// S: written by compaction: the first `bytes` of the finger's backup file were accounted for then, so their lines
// count as known (the attempts that named them are in the history file) unless a U entry lists one. `semLinha`, when
// not empty, is a pending attempt whose line those bytes do not hold: while the file keeps that size, it is not
// searched again.
struct Conferido
{
    std::string idPessoa;
    int dedo = 0;
    std::uint64_t bytes = 0;
    std::string semLinha;
};

// U: written by compaction: a line inside a Conferido prefix that no attempt ever named.
struct Avulsa
{
    std::string idPessoa;
    int dedo = 0;
    std::string carimbo;
};

// C: the first line of a compacted journal, with the size of the rest then (the next compaction waits until the
// journal has grown) and, added later, the size of the history file once this compaction had written to it: every
// attempt entry of those `bytes` is in the history too, and what lies in the history past that size was written by
// a compaction that stopped before its rename.
struct Compactado
{
    std::uint64_t bytes = 0;
    std::optional<std::uint64_t> historico{};
};

// H: in the history file, written once: every attempt entry after it is there in the journal's order (each one
// copied once by the compaction after it was written). The entries before it were moved there by compactions that
// kept some attempts behind, so only their times order them.
struct EmOrdem
{
};

using Entrada = std::variant<Envio, Retorno, Anteriores, Conferido, Avulsa, Compactado, EmOrdem>;

std::optional<Entrada> LeEntrada(std::string_view linha);

// Where the part that a compaction wrote ends in a journal whose first line, ending at `fimDaLinha`, is its C entry
// of `corpo` bytes: what follows was appended since. At most the journal's end.
std::size_t FimDoCompactado(std::string_view diario, std::size_t fimDaLinha, std::uint64_t corpo);

// One line, without its CRLF.
std::string Formata(const Entrada& entrada);

bool IdValido(std::string_view s);
bool LeDedo(std::string_view s, int& dedo);

// The complete lines of a text, without their line ends (CRLF as written here, but LF or CR alone too: a file saved
// by an editor), with where each starts; a last line without its end is torn and left out. A UTF-8 byte-order mark
// that an editor put at the start is not part of the first line.
template <typename F> void CadaLinha(std::string_view texto, F&& f)
{
    std::size_t inicio = texto.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    std::size_t lf = texto.find('\n', inicio);
    while (inicio < texto.size()) {
        if (lf != std::string_view::npos && lf < inicio) {
            lf = texto.find('\n', inicio);
        }
        const std::size_t limite = lf == std::string_view::npos ? texto.size() : lf;
        const std::size_t cr = texto.substr(inicio, limite - inicio).find('\r');
        std::size_t fim = limite;
        std::size_t proximo = limite + 1;
        if (cr != std::string_view::npos) {
            fim = inicio + cr;
            proximo = fim + 1 == lf ? lf + 1 : fim + 1;
        } else if (lf == std::string_view::npos) {
            return;
        }
        f(texto.substr(inicio, fim - inicio), inicio);
        inicio = proximo;
    }
}

} // namespace diario
