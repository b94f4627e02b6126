#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace servidor {

// Connections waiting for a request (a new one before its first byte, a kept-alive one between two), in the order
// they began to wait. When every slot is taken, the one that has waited longest is closed to make room: idle
// connections cost a client nothing to hold, and would otherwise keep fresh requests out until they time out.
class Ociosas
{
public:
    // fecha closes the connection on its own thread; it is given the number Entra returned.
    using Fecha = std::function<void(std::uint64_t)>;

    std::uint64_t Entra(Fecha fecha)
    {
        std::lock_guard<std::mutex> l(m_mutex);
        const std::uint64_t n = ++m_ultima;
        m_lista.emplace(n, std::move(fecha));
        return n;
    }

    void Sai(std::uint64_t n) noexcept
    {
        std::lock_guard<std::mutex> l(m_mutex);
        m_lista.erase(n);
    }

    // False when none is waiting.
    bool FechaMaisAntiga()
    {
        Fecha fecha;
        std::uint64_t n = 0;
        {
            std::lock_guard<std::mutex> l(m_mutex);
            if (m_lista.empty()) {
                return false;
            }
            const auto it = m_lista.begin();
            n = it->first;
            fecha = std::move(it->second);
            m_lista.erase(it);
        }
        fecha(n);
        return true;
    }

private:
    std::mutex m_mutex;
    std::map<std::uint64_t, Fecha> m_lista;
    std::uint64_t m_ultima = 0;
};

// Connections per peer address and in all.
class Vagas
{
public:
    Vagas(std::size_t total, std::size_t porEndereco) : m_limiteTotal(total), m_limitePorEndereco(porEndereco) {}

    enum class Falta { Nada, Total, Endereco };

    // With alemDoTotal the total may run a little over its limit, while the connections closed to make room for
    // this one let go of their slots.
    Falta Ocupa(const std::string& endereco, bool alemDoTotal = false)
    {
        std::lock_guard<std::mutex> l(m_mutex);
        auto [it, novo] = m_porEndereco.try_emplace(endereco, 0);
        const std::size_t limite = alemDoTotal ? m_limiteTotal + m_limiteTotal / 4 + 1 : m_limiteTotal;
        const Falta falta = it->second >= m_limitePorEndereco ? Falta::Endereco
                            : m_total >= limite               ? Falta::Total
                                                              : Falta::Nada;
        if (falta != Falta::Nada) {
            if (novo) {
                m_porEndereco.erase(it);
            }
            return falta;
        }
        ++it->second;
        ++m_total;
        return Falta::Nada;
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
    // With ociosas, a connection that only lacks a slot in all gets the one an idle connection is made to give up.
    Vaga(Vagas& vagas, std::string endereco, Ociosas* ociosas = nullptr) : m_endereco(std::move(endereco))
    {
        Vagas::Falta falta = vagas.Ocupa(m_endereco);
        if (falta == Vagas::Falta::Total && ociosas != nullptr && ociosas->FechaMaisAntiga()) {
            falta = vagas.Ocupa(m_endereco, true);
        }
        if (falta == Vagas::Falta::Nada) {
            m_vagas = &vagas;
        }
    }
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
