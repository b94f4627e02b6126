#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "uKRVServices.h"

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

// A piece of a text, by offsets: rows that point into a growing text must survive its moves.
struct Trecho
{
    std::uint32_t inicio = 0;
    std::uint32_t tamanho = 0;
};

// A listed record: its fields as pieces of the reply text.
struct RegistroPessoa
{
    std::int32_t id = 0;
    bool possuiBiometria = false;
    Trecho matricula, nome, cargo, digitais;
};

// The records of an S_COLAB reply text taken while the text arrives, each one as soon as it is complete: at the end
// the rows and the rest are exactly those of LeitorPessoas over LeTagBruto(texto, "dados"). Until the text is
// complete nothing is final (a "dados" field that never closes lists nothing at all), so the rows are for after
// Termina only.
class ListagemPessoas final : public AcompanhaResultado
{
public:
    void Cresceu(std::string_view textoAteAgora) override;
    void Recomeca() override;

    // The whole text, which begins with what Cresceu last saw. Throws std::length_error past 4 GiB.
    void Termina(std::string_view texto);

    std::vector<RegistroPessoa> TomaRegistros() noexcept { return std::move(m_registros); }
    // What the listing left, as LeitorPessoas::Resto(): offsets into the text given to Termina.
    Trecho Resto() const noexcept;

private:
    void Le(std::string_view texto, bool completo);
    bool Registro(std::string_view texto, std::size_t abre, std::size_t fecha);

    enum class Fase { ProcuraDados, Registros, ProcuraFimDados, Fim };
    Fase m_fase = Fase::ProcuraDados;
    std::size_t m_pos = 0;                       // where the search for the next tag goes on
    std::size_t m_resto = 0;                     // the start of what the listing left
    std::size_t m_abre = std::string_view::npos; // the first "<pessoa>" since m_resto
    std::size_t m_fimDados = 0;                  // where the first "</dados>" stands, once seen
    bool m_temDados = false;
    std::vector<RegistroPessoa> m_registros;
};
