#pragma once

#include <chrono>
#include <string>

// An exclusive lock on a file, between processes and within one: flock on POSIX, LockFileEx on Windows. The system
// releases it when the process dies, so a crash never leaves a station locked. Taking it again in a process that
// holds it already succeeds (the folder's owner nests, it does not wait for itself).
class Trava
{
public:
    // An object that holds nothing.
    Trava() noexcept = default;
    ~Trava();
    Trava(Trava&& outra) noexcept;
    Trava& operator=(Trava&& outra) noexcept;
    Trava(const Trava&) = delete;
    Trava& operator=(const Trava&) = delete;

    // Tries for up to `espera` (at least once). The file is created when missing. A lock held elsewhere gives an
    // object that holds nothing; any other failure throws std::runtime_error naming the file.
    static Trava Tenta(const std::string& caminho, std::chrono::milliseconds espera);

    // The same, in the order the waiters came: each takes a ticket in the queue file beside the lock (its name and
    // ".fila") and tries for the lock only once every ticket before its own was served or given up, so a holder that
    // lets go and takes it again between two items goes behind whoever waits. A waiter that dies, or gives up, leaves
    // the queue with its ticket (the system drops its byte lock). Those that take the lock with Tenta are not queued.
    static Trava NaVez(const std::string& caminho, std::chrono::milliseconds espera);

    bool Obtida() const noexcept { return !m_caminho.empty(); }
    explicit operator bool() const noexcept { return Obtida(); }

    // Lets go before the object ends; nothing when it holds nothing.
    void Libera() noexcept;

private:
    explicit Trava(const std::string& caminho) : m_caminho(caminho) {}

    std::string m_caminho; // the key in the process's table of held locks; empty when nothing is held
};
