#pragma once

#include <cstddef>
#include <string_view>

// Where the characters of an encoding that libxml2 converts through iconv end: the same conversion, run beside
// libxml2's from the same byte on, its output dropped. libxml2's push parser goes wrong when a piece ends inside
// such a character, and only a converter can tell where one ends (in EUC-JP or ISO-2022-JP, say).
class FronteirasIconv
{
public:
    // Not open (Aberta() false) for an encoding iconv does not know, or where there is no iconv (Windows).
    explicit FronteirasIconv(const char* codificacao);
    ~FronteirasIconv();
    FronteirasIconv(const FronteirasIconv&) = delete;
    FronteirasIconv& operator=(const FronteirasIconv&) = delete;

    bool Aberta() const noexcept;

    // How many bytes from the start are whole characters; the conversion goes on past them. After bytes that are
    // not of the encoding it is all of them: libxml2 refuses those itself.
    std::size_t Inteiros(std::string_view s) noexcept;

private:
    void* m_cd;
    bool m_invalida = false;
};
