#pragma once

#include <atomic>
#include <cstddef>

namespace servidor {

// Bytes held by all connections together: one for request bodies, one for replies.
class Orcamento
{
public:
    explicit Orcamento(std::size_t limite) : m_limite(limite) {}
    bool Reserva(std::size_t n)
    {
        if (m_usado.fetch_add(n) + n > m_limite) {
            m_usado.fetch_sub(n);
            return false;
        }
        return true;
    }
    void Libera(std::size_t n) { m_usado.fetch_sub(n); }

private:
    std::atomic<std::size_t> m_usado{0};
    const std::size_t m_limite;
};

} // namespace servidor
