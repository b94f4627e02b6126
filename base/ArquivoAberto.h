#pragma once

// Owners of an open plain file: a descriptor and a C stream. Both close on destruction, ignoring the result, for the
// paths that are already failing. The success path calls Fecha and checks it: a close can be the first report of a
// write that did not reach the disk. Header-only, so that the scanner stand-in can use it without linking base.

#include <cerrno>
#include <cstdio>
#include <utility>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace arquivos {

class Descritor
{
public:
    Descritor() noexcept = default;
    explicit Descritor(int fd) noexcept : m_fd(fd) {}
    ~Descritor() { Descarta(); }
    Descritor(Descritor&& outro) noexcept : m_fd(std::exchange(outro.m_fd, -1)) {}
    Descritor& operator=(Descritor&& outro) noexcept
    {
        if (this != &outro) {
            Descarta();
            m_fd = std::exchange(outro.m_fd, -1);
        }
        return *this;
    }
    Descritor(const Descritor&) = delete;
    Descritor& operator=(const Descritor&) = delete;

    int get() const noexcept { return m_fd; }
    explicit operator bool() const noexcept { return m_fd >= 0; }

    // False, with errno set, when the close failed. The descriptor is released either way.
    [[nodiscard]] bool Fecha() noexcept
    {
        const int fd = std::exchange(m_fd, -1);
        return fd < 0 || Fecha(fd) == 0;
    }

private:
    static int Fecha(int fd) noexcept
    {
#ifdef _WIN32
        return _close(fd);
#else
        return ::close(fd);
#endif
    }

    // The errno of the failure being reported survives the close.
    void Descarta() noexcept
    {
        if (m_fd >= 0) {
            const int e = errno;
            Fecha(std::exchange(m_fd, -1));
            errno = e;
        }
    }

    int m_fd = -1;
};

class Fluxo
{
public:
    Fluxo() noexcept = default;
    explicit Fluxo(std::FILE* f) noexcept : m_f(f) {}
    ~Fluxo() { Descarta(); }
    Fluxo(Fluxo&& outro) noexcept : m_f(std::exchange(outro.m_f, nullptr)) {}
    Fluxo& operator=(Fluxo&& outro) noexcept
    {
        if (this != &outro) {
            Descarta();
            m_f = std::exchange(outro.m_f, nullptr);
        }
        return *this;
    }
    Fluxo(const Fluxo&) = delete;
    Fluxo& operator=(const Fluxo&) = delete;

    std::FILE* get() const noexcept { return m_f; }
    explicit operator bool() const noexcept { return m_f != nullptr; }

    // Flushes and closes; false, with errno set, when either failed. The stream is released either way.
    [[nodiscard]] bool Fecha() noexcept
    {
        std::FILE* f = std::exchange(m_f, nullptr);
        return f == nullptr || std::fclose(f) == 0;
    }

private:
    void Descarta() noexcept
    {
        if (m_f != nullptr) {
            const int e = errno;
            std::fclose(std::exchange(m_f, nullptr));
            errno = e;
        }
    }

    std::FILE* m_f = nullptr;
};

} // namespace arquivos
