/*
 * Caps simultaneous connections: Vagas counts them under one mutex, and a Vaga holds one slot for
 * its lifetime. Constructing a Vaga tries Ocupa, its bool conversion tells whether the slot was
 * granted, and its destructor calls Libera only in that case. The Vagas object must outlive every
 * Vaga pointing to it.
 */
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace servidor {

// Connections per peer address and in all.
class Vagas
{
public:
    Vagas(std::size_t total, std::size_t porEndereco) : m_limiteTotal(total), m_limitePorEndereco(porEndereco) {}

    bool Ocupa(const std::string& endereco)
    {
        std::lock_guard<std::mutex> l(m_mutex);
        auto [it, novo] = m_porEndereco.try_emplace(endereco, 0);
        if (m_total >= m_limiteTotal || it->second >= m_limitePorEndereco) {
            // Drops the entry just inserted, so refused addresses do not pile up in the map with a
            // zero count.
            if (novo) {
                m_porEndereco.erase(it);
            }
            return false;
        }
        ++it->second;
        ++m_total;
        return true;
    }

    // Must be paired with one successful Ocupa for the same address.
    void Libera(const std::string& endereco)
    {
        std::lock_guard<std::mutex> l(m_mutex);
        const auto it = m_porEndereco.find(endereco);
        if (it != m_porEndereco.end() && --it->second == 0) {
            m_porEndereco.erase(it);
        }
        --m_total;
    }

private:
    std::mutex m_mutex;
    std::map<std::string, std::size_t> m_porEndereco;
    std::size_t m_total = 0;
    const std::size_t m_limiteTotal;
    const std::size_t m_limitePorEndereco;
};

class Vaga
{
public:
    Vaga(Vagas& vagas, std::string endereco) : m_endereco(std::move(endereco))
    {
        if (vagas.Ocupa(m_endereco)) {
            m_vagas = &vagas;
        }
    }
    // Empties the source, so the slot is released once.
    Vaga(Vaga&& o) noexcept : m_vagas(std::exchange(o.m_vagas, nullptr)), m_endereco(std::move(o.m_endereco)) {}
    Vaga(const Vaga&) = delete;
    Vaga& operator=(const Vaga&) = delete;
    Vaga& operator=(Vaga&&) = delete;
    ~Vaga()
    {
        if (m_vagas) {
            m_vagas->Libera(m_endereco);
        }
    }
    explicit operator bool() const noexcept { return m_vagas != nullptr; }

private:
    Vagas* m_vagas = nullptr;
    std::string m_endereco;
};

} // namespace servidor
