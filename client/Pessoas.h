#pragma once

#include <cstdint>
#include <string_view>

// The records of an S_COLAB reply, read in one pass over the "dados" text: every field is a view into that text
// (UTF-8, as the reply arrives), so nothing is copied and each byte is looked at a bounded number of times however
// many records there are.
struct PessoaLida
{
    std::int32_t id = 0;
    std::string_view matricula;
    std::string_view nome;
    std::string_view cargo;
    std::string_view digitais;    // as received, blanks included
    bool possuiBiometria = false; // digitais holds something besides blanks and control characters
};

// Reads the "pessoa" records of a "dados" text in reply order. A record whose "id" is not a signed 32-bit decimal
// integer is skipped; an empty record, or the end of the records, ends the reading. After each record the text
// left is what follows that record's closing tag, found in any letter case like the tag itself, so replies written
// in capitals are listed in full.
class LeitorPessoas
{
public:
    explicit LeitorPessoas(std::string_view dados) noexcept : m_resto(dados) {}

    // The next record with a usable id; false once the listing has ended.
    bool Proxima(PessoaLida& pessoa) noexcept;

    // The text not consumed yet: what follows the last record handed out or skipped.
    std::string_view Resto() const noexcept { return m_resto; }

private:
    std::string_view m_resto;
};
