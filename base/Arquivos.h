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

// Creates the folder and every missing folder above it. Throws std::runtime_error naming it.
void CriaPastas(const std::string& caminho);

} // namespace arquivos
