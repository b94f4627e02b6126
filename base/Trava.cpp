#include "Trava.h"

#include <cerrno>
#include <cstdint>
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

// The queue: a counter of tickets at byte 0 and the lowest ticket that may still wait at byte 8; the counter is
// taken under a byte lock of its own, and each ticket is a byte lock held by its waiter, far past both, so that no
// lock covers the bytes read and written (a lock on Windows keeps other handles from them).
constexpr std::uint64_t kDistribuidor = 64;
constexpr std::uint64_t kPrimeiroBilhete = 1u << 20;

#ifdef _WIN32
OVERLAPPED Posicao(std::uint64_t p)
{
    OVERLAPPED o{};
    o.Offset = static_cast<DWORD>(p & 0xFFFFFFFFu);
    o.OffsetHigh = static_cast<DWORD>(p >> 32);
    return o;
}
#else
struct flock UmByte(short tipo, std::uint64_t p)
{
    struct flock l
    {
    };
    l.l_type = tipo;
    l.l_whence = SEEK_SET;
    l.l_start = static_cast<off_t>(p);
    l.l_len = 1;
    return l;
}
#endif

// True when the byte was locked now; false when another handle holds it.
bool TravaByte(Alca a, std::uint64_t p, const std::string& caminho)
{
#ifdef _WIN32
    OVERLAPPED o = Posicao(p);
    if (LockFileEx(a, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &o)) {
        return true;
    }
    const DWORD e = GetLastError();
    if (e == ERROR_LOCK_VIOLATION || e == ERROR_IO_PENDING) {
        return false;
    }
    Falha(caminho, static_cast<int>(e));
#else
    struct flock l = UmByte(F_WRLCK, p);
    for (;;) {
        if (::fcntl(a, F_OFD_SETLK, &l) == 0) {
            return true;
        }
        if (errno == EAGAIN || errno == EACCES) {
            return false;
        }
        if (errno != EINTR) {
            Falha(caminho, errno);
        }
    }
#endif
}

void SoltaByte(Alca a, std::uint64_t p)
{
#ifdef _WIN32
    OVERLAPPED o = Posicao(p);
    UnlockFileEx(a, 0, 1, 0, &o);
#else
    struct flock l = UmByte(F_UNLCK, p);
    ::fcntl(a, F_OFD_SETLK, &l);
#endif
}

// Another handle holds the byte: its ticket still waits.
bool ByteTravado(Alca a, std::uint64_t p, const std::string& caminho)
{
#ifdef _WIN32
    if (!TravaByte(a, p, caminho)) {
        return true;
    }
    SoltaByte(a, p);
    return false;
#else
    struct flock l = UmByte(F_WRLCK, p);
    while (::fcntl(a, F_OFD_GETLK, &l) != 0) {
        if (errno != EINTR) {
            Falha(caminho, errno);
        }
    }
    return l.l_type != F_UNLCK;
#endif
}

std::uint64_t LeNumero(Alca a, std::uint64_t p)
{
    unsigned char b[8] = {};
#ifdef _WIN32
    OVERLAPPED o = Posicao(p);
    DWORD lidos = 0;
    if (!ReadFile(a, b, 8, &lidos, &o) || lidos != 8) {
        return 0;
    }
#else
    if (::pread(a, b, 8, static_cast<off_t>(p)) != 8) {
        return 0;
    }
#endif
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) {
        v = (v << 8) | b[i];
    }
    return v;
}

void GravaNumero(Alca a, std::uint64_t p, std::uint64_t v, const std::string& caminho)
{
    unsigned char b[8];
    for (unsigned char& c : b) {
        c = static_cast<unsigned char>(v & 0xFF);
        v >>= 8;
    }
#ifdef _WIN32
    OVERLAPPED o = Posicao(p);
    DWORD escritos = 0;
    if (!WriteFile(a, b, 8, &escritos, &o) || escritos != 8) {
        Falha(caminho, static_cast<int>(GetLastError()));
    }
#else
    if (::pwrite(a, b, 8, static_cast<off_t>(p)) != 8) {
        Falha(caminho, errno);
    }
#endif
}

// Closes the handle on every way out.
struct Fechada
{
    Alca a;
    explicit Fechada(Alca alca) : a(alca) {}
    ~Fechada()
    {
        if (a != kNenhuma) {
            Fecha(a);
        }
    }
    Fechada(const Fechada&) = delete;
    Fechada& operator=(const Fechada&) = delete;
};

// True when taken, false when held elsewhere; throws for anything else.
bool TentaUmaVez(Alca a, const std::string& caminho)
{
#ifdef _WIN32
    return TravaByte(a, 0, caminho);
#else
    for (;;) {
        if (::flock(a, LOCK_EX | LOCK_NB) == 0) {
            return true;
        }
        if (errno == EWOULDBLOCK) {
            return false;
        }
        if (errno != EINTR) {
            Falha(caminho, errno);
        }
    }
#endif
}

// A lock this process holds already: one more object shares it.
bool Reusa(const std::string& caminho)
{
    const std::lock_guard<std::mutex> g(Guarda());
    const auto it = Tomadas().find(caminho);
    if (it == Tomadas().end()) {
        return false;
    }
    ++it->second.usos;
    return true;
}

void Registra(const std::string& caminho, Alca a)
{
    const std::lock_guard<std::mutex> g(Guarda());
    Tomadas()[caminho] = Tomada{a, 1};
}

} // namespace

Trava Trava::Tenta(const std::string& caminho, std::chrono::milliseconds espera)
{
    if (Reusa(caminho)) {
        return Trava(caminho);
    }
    Fechada trava{Abre(caminho)};
    const auto limite = std::chrono::steady_clock::now() + espera;
    while (!TentaUmaVez(trava.a, caminho)) {
        if (std::chrono::steady_clock::now() >= limite) {
            return Trava();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Registra(caminho, std::exchange(trava.a, kNenhuma));
    return Trava(caminho);
}

Trava Trava::NaVez(const std::string& caminho, std::chrono::milliseconds espera)
{
    if (Reusa(caminho)) {
        return Trava(caminho);
    }
    using std::chrono::milliseconds;
    const auto limite = std::chrono::steady_clock::now() + espera;
    const auto esgotado = [&limite] { return std::chrono::steady_clock::now() >= limite; };
    const std::string arquivoFila = caminho + ".fila";
    const Fechada fila{Abre(arquivoFila)};
    // The ticket: the counter is held for a read and a write, so a short wait for it is enough.
    while (!TravaByte(fila.a, kDistribuidor, arquivoFila)) {
        if (esgotado()) {
            return Trava();
        }
        std::this_thread::sleep_for(milliseconds(1));
    }
    std::uint64_t bilhete = 0;
    try {
        bilhete = LeNumero(fila.a, 0);
        GravaNumero(fila.a, 0, bilhete + 1, arquivoFila);
        if (!TravaByte(fila.a, kPrimeiroBilhete + bilhete, arquivoFila)) {
            // Nobody may hold a ticket not given yet: the file is not one this queue keeps.
            throw std::runtime_error("Fila de espera inválida em " + plataforma::CaminhoParaUtf8(arquivoFila));
        }
    } catch (...) {
        SoltaByte(fila.a, kDistribuidor);
        throw;
    }
    SoltaByte(fila.a, kDistribuidor);

    std::uint64_t piso = LeNumero(fila.a, 8);
    if (piso > bilhete) {
        piso = 0; // not one this queue wrote
    }
    Fechada trava{Abre(caminho)};
    for (;;) {
        // Tickets before this one that no one holds were served or given up, and never come back.
        while (piso < bilhete && !ByteTravado(fila.a, kPrimeiroBilhete + piso, arquivoFila)) {
            ++piso;
        }
        if (piso == bilhete && TentaUmaVez(trava.a, caminho)) {
            break;
        }
        if (esgotado()) {
            return Trava();
        }
        std::this_thread::sleep_for(milliseconds(2));
    }
    if (LeNumero(fila.a, 8) < bilhete) {
        GravaNumero(fila.a, 8, bilhete, arquivoFila);
    }
    // Handed over to the table; closing `fila` drops the ticket, and the next waiter's turn begins.
    Registra(caminho, std::exchange(trava.a, kNenhuma));
    return Trava(caminho);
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
