#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// File access shared by the settings store, the log and the backup records. Paths are narrow strings in the
// system's encoding.
namespace arquivos {

// Reads the whole file into bytes; false (bytes empty) when it does not exist or cannot be read.
bool LeTudo(const std::string& caminho, std::string& bytes);

// Reads the whole file into bytes; false (bytes empty) when it does not exist. Throws std::runtime_error naming the
// file when it exists and cannot be read: whoever rewrites it must not take it for empty.
bool LeSeExiste(const std::string& caminho, std::string& bytes);

// What tells one state of a file from another without reading it: size, times of the last change and, on POSIX,
// identity and the time of the last change of its attributes (a chmod, a replacement by rename).
struct Marca
{
    bool existe = false;
    std::uint64_t tamanho = 0;
    std::int64_t escrito = 0; // nanoseconds
    std::int64_t alterado = 0;
    std::uint64_t dispositivo = 0;
    std::uint64_t identidade = 0;
    // Changed less than two seconds before the mark was taken: a second write within the same tick of the file
    // system's clock (two seconds on FAT) could keep every value above.
    bool recente = true;
};

// The file's mark now; a missing or unreachable file has existe false.
Marca MarcaDe(const std::string& caminho);

// Whether the file surely holds what it held when the first mark was taken: a recent mark proves nothing.
bool Inalterado(const Marca& antes, const Marca& agora) noexcept;

// How long after a change a mark still counts as recent: two seconds, or what a test sets (0: only the values
// above tell one state from another).
void DefineMargemDeMarca(std::int64_t nanossegundos) noexcept;

// Reads the file from byte `inicio` to its end into bytes (empty when it is shorter), and gives its size. False
// when it does not exist or cannot be read.
bool LeDesde(const std::string& caminho, std::uint64_t inicio, std::string& bytes, std::uint64_t& tamanho);

// The file carries the read-only attribute (no write permission for its owner on POSIX). Honoured even for
// administrators, as Windows does.
bool SomenteLeitura(const std::string& caminho);

// Replaces the file's content through a temporary file in the same folder that is flushed and renamed over it.
// Throws std::runtime_error naming the file.
void SubstituiAtomico(const std::string& caminho, std::string_view bytes);

// Opens for appending (creating when missing), writes the bytes, flushes them to the disk when duravel is set, and
// closes. Throws std::runtime_error naming the file and the system's reason.
void Acrescenta(const std::string& caminho, std::string_view bytes, bool duravel);

// Appends whole lines (bytes ending in a line end) to a text file, creating it when missing. A file whose last line
// was cut (a crash or a full disk in the middle of an earlier append) gets a line end first, so that the first new
// line stands on its own and stays readable. A write that fails is cut back to the size the file had before it, where
// the system allows and no one else appended meanwhile, so that no half line is left for the next append. Flushed to
// the disk when duravel is set. Throws std::runtime_error naming the file and the system's reason.
void AcrescentaLinhas(const std::string& caminho, std::string_view linhas, bool duravel);

// Creates the folder and every missing folder above it. Throws std::runtime_error naming it.
void CriaPastas(const std::string& caminho);

} // namespace arquivos
