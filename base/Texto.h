#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Text inside the client is Windows-1252; the wire and the reply are UTF-8. Every conversion between the two
// happens here.
namespace texto {

// Windows-1252 bytes to UTF-8. The five bytes that Windows-1252 leaves undefined map to the C1 controls of the same
// value, as Windows itself does.
std::string Cp1252ParaUtf8(std::string_view cp1252);

// The Unicode code point of one Windows-1252 byte.
char16_t CodigoDe(unsigned char cp1252) noexcept;

// UTF-8 to Windows-1252, one byte per character; a character without a Windows-1252 form, and every malformed
// sequence, becomes '?'.
std::string Utf8ParaCp1252(std::string_view utf8);

// Folds only A to Z, as the tag reader compares names.
constexpr char MinusculaAscii(char c) noexcept
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IgualSemCaixaAscii(std::string_view a, std::string_view b) noexcept;

// Blanks and control characters (bytes up to 0x20) at both ends, as the windows trim.
std::string_view Apara(std::string_view s) noexcept;

// A signed 32-bit decimal integer: leading blanks and one sign allowed, nothing after the digits.
bool LeInteiro32(std::string_view s, std::int32_t& valor) noexcept;

// As LeInteiro32, also accepting a hexadecimal value after 0x, 0X or $ (up to 32 bits, taken as signed).
bool LeInteiro32ComHexa(std::string_view s, std::int32_t& valor) noexcept;

// The value of one hexadecimal digit in either letter case; -1 for any other character.
constexpr int ValorHexa(char c) noexcept
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

} // namespace texto
