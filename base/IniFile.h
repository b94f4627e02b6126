#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Arquivos.h"

// The settings store over an INI file in the single-byte Windows code page. Section and key names match in any
// ASCII letter case; the first section and the first key of a name win, as on Windows.
class IniConteudo
{
public:
    IniConteudo() = default;
    explicit IniConteudo(std::string bytes) : m_bytes(std::move(bytes)) {}

    // The value, or the default when the section or the key is missing. A key present with an empty value reads
    // as empty. Blanks around names and values are not part of them.
    std::string ReadString(std::string_view secao, std::string_view chave, std::string_view padrao) const;
    bool Tem(std::string_view secao, std::string_view chave) const;

    // The same text with that one value set: the key or the section is added when missing, every other byte kept.
    std::string ComValor(std::string_view secao, std::string_view chave, std::string_view valor) const;

    const std::string& Bytes() const noexcept { return m_bytes; }

private:
    std::string m_bytes;
};

class IniFile
{
public:
    explicit IniFile(std::string caminho) : m_caminho(std::move(caminho)) {}

    const std::string& Caminho() const noexcept { return m_caminho; }

    // Reads the file as it is now; a missing or unreadable file reads as empty, so every read gives its default.
    IniConteudo Le() const;

    // Reads the file unless it surely still holds what it held at the reading that gave marca; marca becomes the
    // file's mark now. A file that cannot be read reads as empty and is read again the next time.
    std::optional<IniConteudo> LeSeMudou(arquivos::Marca& marca) const;

    std::string ReadString(std::string_view secao, std::string_view chave, std::string_view padrao) const
    {
        return Le().ReadString(secao, chave, padrao);
    }

    // Writes at once, creating the file when missing. Throws std::runtime_error naming the file, and writes
    // nothing, when it cannot be read or written, the read-only attribute included.
    void WriteString(std::string_view secao, std::string_view chave, std::string_view valor) const;

private:
    std::string m_caminho;
};
