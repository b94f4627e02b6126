#pragma once

#include <optional>
#include <string>
#include <string_view>

// RFC 4648 section 4 Base64, standard alphabet, padded, no line breaks.
namespace uBase64 {

std::string Codifica(std::string_view bytes);

// Strict reverse of Codifica: padding required, no blanks; nothing for malformed text.
std::optional<std::string> Decodifica(std::string_view texto);

} // namespace uBase64
