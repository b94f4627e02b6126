/*
 * Turns typed values into the little-endian bytes that the client and the 32-bit host exchange,
 * and back. Escrita appends values to a growing body; Leitura consumes a view of one from the
 * front in the same order. A failed read yields zeros, so a caller can read a whole message and
 * test Falhou() once at the end.
 */
#include "ProtocoloHospedeiro.h"

namespace biometria::hospedeiro {

Escrita& Escrita::U8(std::uint8_t v)
{
    m_corpo.push_back(static_cast<char>(v));
    return *this;
}

Escrita& Escrita::I32(std::int32_t v)
{
    // Unsigned, so that the shifts work on the plain bit pattern: -1 goes out as four 0xff bytes,
    // 258 as 02 01 00 00.
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) {
        m_corpo.push_back(static_cast<char>((u >> (8 * i)) & 0xff));
    }
    return *this;
}

Escrita& Escrita::U64(std::uint64_t v)
{
    for (int i = 0; i < 8; ++i) {
        m_corpo.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    }
    return *this;
}

Escrita& Escrita::Texto(std::string_view v)
{
    I32(static_cast<std::int32_t>(v.size()));
    m_corpo.append(v);
    return *this;
}

std::string Escrita::Mensagem() const
{
    // Works on a second Escrita, so the body here stays without a prefix and can still grow.
    Escrita m;
    m.I32(static_cast<std::int32_t>(m_corpo.size()));
    return m.m_corpo + m_corpo;
}

// Failure is sticky: after one read past the end even a shorter one gives nothing, so later fields
// are never taken from the wrong offset.
std::string_view Leitura::Bytes(std::size_t n)
{
    if (m_falhou || n > m_resto.size()) {
        m_falhou = true;
        return {};
    }
    const std::string_view b = m_resto.substr(0, n);
    m_resto.remove_prefix(n);
    return b;
}

std::uint8_t Leitura::U8()
{
    const std::string_view b = Bytes(1);
    return b.empty() ? 0 : static_cast<std::uint8_t>(b[0]);
}

std::int32_t Leitura::I32()
{
    const std::string_view b = Bytes(4);
    std::uint32_t u = 0;
    // After a failed read b is empty, the loop does not run and the result is 0.
    for (std::size_t i = 0; i < b.size(); ++i) {
        u |= static_cast<std::uint32_t>(static_cast<unsigned char>(b[i])) << (8 * i);
    }
    return static_cast<std::int32_t>(u);
}

std::uint64_t Leitura::U64()
{
    const std::string_view b = Bytes(8);
    std::uint64_t u = 0;
    for (std::size_t i = 0; i < b.size(); ++i) {
        u |= static_cast<std::uint64_t>(static_cast<unsigned char>(b[i])) << (8 * i);
    }
    return u;
}

std::string Leitura::Texto()
{
    const std::int32_t n = I32();
    // Refused before the cast to size_t, which would turn -1 into a huge length.
    if (n < 0) {
        m_falhou = true;
        return {};
    }
    return std::string(Bytes(static_cast<std::size_t>(n)));
}

std::string Pede(Pedido p)
{
    return Escrita().U8(static_cast<std::uint8_t>(p)).Corpo();
}

void EscreveStatus(Escrita& e, const Status& s)
{
    e.U8(static_cast<std::uint8_t>(s.falta)).I32(s.codigo);
}

Status LeStatus(Leitura& l)
{
    Status s;
    const std::uint8_t falta = l.U8();
    // An unknown value counts as Nenhuma.
    s.falta = falta == 1 ? Status::Falta::Biblioteca : falta == 2 ? Status::Falta::Funcao : Status::Falta::Nenhuma;
    s.codigo = l.I32();
    return s;
}

void* ComoHandle(std::uint64_t h)
{
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(h));
}

std::uint64_t DoHandle(void* h)
{
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(h));
}

bool LeTamanho(const unsigned char (&cabecalho)[4], std::uint32_t& tamanho) noexcept
{
    tamanho = static_cast<std::uint32_t>(cabecalho[0]) | static_cast<std::uint32_t>(cabecalho[1]) << 8 |
              static_cast<std::uint32_t>(cabecalho[2]) << 16 | static_cast<std::uint32_t>(cabecalho[3]) << 24;
    // The limit itself passes: 65536 is accepted, 65537 is not, though tamanho is set either way.
    return tamanho <= MaiorMensagem;
}

} // namespace biometria::hospedeiro
