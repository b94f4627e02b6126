/*
 * Takes an exclusive file lock that several objects of one process can share. A table guarded by a
 * mutex maps each path to its open handle and a count of users. Tenta joins an existing entry or
 * opens the file and polls for the system lock; Libera lowers the count and closes the handle at
 * zero. A Trava holds only the path, its key into that table.
 */
#include "Trava.h"

#include <cerrno>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include "Plataforma.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
using Alca = HANDLE;
const Alca kNenhuma = INVALID_HANDLE_VALUE;
#else
using Alca = int;
constexpr Alca kNenhuma = -1;
#endif

// The locks this process holds, by file, with how many objects share each: flock and LockFileEx are per open file,
// so a second open in the same process would wait for the first.
struct Tomada
{
    // An entry stays in the table only while usos is at least 1, and it owns the handle. The key
    // is the path as spelled, so callers sharing a lock must spell it alike.
    Alca alca = kNenhuma;
    int usos = 0;
};

std::mutex& Guarda()
{
    static std::mutex m;
    return m;
}

std::map<std::string, Tomada>& Tomadas()
{
    static std::map<std::string, Tomada> t;
    return t;
}

[[noreturn]] void Falha(const std::string& caminho, int codigo)
{
    throw std::runtime_error("Não foi possível travar " + plataforma::CaminhoParaUtf8(caminho) + ": " +
                             plataforma::TextoDoErro(codigo));
}

Alca Abre(const std::string& caminho)
{
#ifdef _WIN32
    // Sharing is fully open so that a second process gets past this call and meets the lock
    // itself, where it can wait.
    const HANDLE h = CreateFileA(caminho.c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        Falha(caminho, static_cast<int>(GetLastError()));
    }
    return h;
#else
    // A flock belongs to the open file, so a child program that inherited the descriptor would
    // keep the lock alive; O_CLOEXEC prevents that. With O_NOFOLLOW a symbolic link as the last
    // component fails and throws.
    const int fd = ::open(caminho.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        Falha(caminho, errno);
    }
    return fd;
#endif
}

void Fecha(Alca a)
{
#ifdef _WIN32
    CloseHandle(a);
#else
    ::close(a);
#endif
}

// True when taken, false when held elsewhere; throws for anything else.
bool TentaUmaVez(Alca a, const std::string& caminho)
{
#ifdef _WIN32
    // The zeroed structure means offset 0, and one byte is locked there. Windows allows locking
    // past the end, so an empty file will do.
    OVERLAPPED o{};
    if (LockFileEx(a, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &o)) {
        return true;
    }
    const DWORD e = GetLastError();
    if (e == ERROR_LOCK_VIOLATION || e == ERROR_IO_PENDING) {
        return false;
    }
    Falha(caminho, static_cast<int>(e));
#else
    for (;;) {
        if (::flock(a, LOCK_EX | LOCK_NB) == 0) {
            return true;
        }
        if (errno == EWOULDBLOCK) {
            return false;
        }
        // A signal is not a refusal, so the attempt is repeated.
        if (errno != EINTR) {
            Falha(caminho, errno);
        }
    }
#endif
}

} // namespace

Trava Trava::Tenta(const std::string& caminho, std::chrono::milliseconds espera)
{
    {
        const std::lock_guard<std::mutex> g(Guarda());
        const auto it = Tomadas().find(caminho);
        if (it != Tomadas().end()) {
            ++it->second.usos;
            Trava t;
            t.m_caminho = caminho;
            return t;
        }
    }
    // Done without the mutex, so a long wait here does not stop other threads from taking or
    // releasing other locks.
    const Alca a = Abre(caminho);
    const auto limite = std::chrono::steady_clock::now() + espera;
    try {
        for (;;) {
            if (TentaUmaVez(a, caminho)) {
                break;
            }
            // Checked after the attempt, so a zero wait still tries once. With 50 ms the tries
            // fall near 0, 20, 40 and 60 ms.
            if (std::chrono::steady_clock::now() >= limite) {
                Fecha(a);
                return Trava();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    } catch (...) {
        Fecha(a);
        throw;
    }
    const std::lock_guard<std::mutex> g(Guarda());
    Tomadas()[caminho] = Tomada{a, 1};
    Trava t;
    t.m_caminho = caminho;
    return t;
}

void Trava::Libera() noexcept
{
    if (m_caminho.empty()) {
        return;
    }
    const std::lock_guard<std::mutex> g(Guarda());
    const auto it = Tomadas().find(m_caminho);
    // Only the last user closes the handle; earlier ones just lower the count.
    if (it != Tomadas().end() && --it->second.usos == 0) {
        // Closing the last handle releases the lock.
        Fecha(it->second.alca);
        Tomadas().erase(it);
    }
    m_caminho.clear();
}

Trava::~Trava()
{
    Libera();
}

// The exchange leaves outra empty, so its destructor does not lower the count a second time.
Trava::Trava(Trava&& outra) noexcept : m_caminho(std::exchange(outra.m_caminho, {})) {}

Trava& Trava::operator=(Trava&& outra) noexcept
{
    // Without this test, self-assignment would release the lock it should keep.
    if (this != &outra) {
        Libera();
        m_caminho = std::exchange(outra.m_caminho, {});
    }
    return *this;
}
