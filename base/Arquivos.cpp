#include "Arquivos.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "ArquivoAberto.h"
#include "Plataforma.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace arquivos {
namespace {

[[noreturn]] void Falha(const std::string& oQue, const std::string& caminho, const std::string& motivo)
{
    throw std::runtime_error(oQue + " " + plataforma::CaminhoParaUtf8(caminho) + ": " + motivo);
}

// The C library's calls report through errno on both systems.
[[noreturn]] void FalhaC(const std::string& oQue, const std::string& caminho, int codigo)
{
    Falha(oQue, caminho, plataforma::TextoDoErrno(codigo));
}

// File creation flags: bytes as they are (no CRLF translation on Windows) and no handle inherited by a program that
// the client starts.
#ifdef _WIN32
Descritor Abre(const std::string& c, int flags)
{
    return Descritor(_open(c.c_str(), flags | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE));
}
int Grava(int fd, const char* p, std::size_t n)
{
    return _write(fd, p, static_cast<unsigned>(n));
}
int Descarrega(int fd)
{
    return _commit(fd);
}
#else
// Never through a symbolic link as the last component: a link planted as log.txt, as a backup record or as the
// temporary file would send the bytes elsewhere, or create its target.
Descritor Abre(const std::string& c, int flags)
{
    return Descritor(::open(c.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, 0644));
}
ssize_t Grava(int fd, const char* p, std::size_t n)
{
    return ::write(fd, p, n);
}
int Descarrega(int fd)
{
    return ::fsync(fd);
}
#endif

// Writes the bytes and flushes them to the disk when duravel is set: 0, or the errno of what failed, with `feito`
// the bytes that were written.
int Escreve(int fd, std::string_view bytes, bool duravel, std::size_t& feito)
{
    feito = 0;
    while (feito < bytes.size()) {
        const auto n = Grava(fd, bytes.data() + feito, bytes.size() - feito);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        feito += static_cast<std::size_t>(n);
    }
    return duravel && Descarrega(fd) != 0 ? errno : 0;
}

// Writes the bytes, flushes them to the disk when duravel is set, and closes the file: closed also when it throws.
void GravaTudo(Descritor fd, std::string_view bytes, const std::string& caminho, bool duravel)
{
    std::size_t feito = 0;
    if (const int erro = Escreve(fd.get(), bytes, duravel, feito); erro != 0) {
        FalhaC("Não foi possível gravar em", caminho, erro);
    }
    if (!fd.Fecha()) {
        FalhaC("Não foi possível fechar", caminho, errno);
    }
}

#ifdef _WIN32
// The full path: ReplaceFileW fails on relative ones under Wine.
std::wstring CaminhoCompleto(const std::string& caminho)
{
    const std::wstring w = plataforma::CaminhoLargo(caminho);
    const DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
    if (n == 0) {
        return w;
    }
    std::wstring r(n, L'\0');
    const DWORD m = GetFullPathNameW(w.c_str(), n, r.data(), nullptr);
    r.resize(m < n ? m : 0);
    return r.empty() ? w : r;
}

// A symbolic link or a junction. Other reparse points (cloud placeholders, deduplicated files) are the file itself.
bool EhLink(HANDLE h)
{
    FILE_ATTRIBUTE_TAG_INFO info{};
    return GetFileInformationByHandleEx(h, FileAttributeTagInfo, &info, sizeof info) != 0 &&
           (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(info.ReparseTag);
}

bool EhLink(const std::wstring& caminho)
{
    const HANDLE h =
        CreateFileW(caminho.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool link = EhLink(h);
    CloseHandle(h);
    return link;
}

// Opens for appending, creating the file, without following a link as its name: the link itself is opened and
// refused. Append data is the only data right asked for (with reading, for the end of the last line), so that the
// system puts every write at the end of the file as it is then; a seek to the end followed by a write would let another
// process's line land in between and be overwritten. (CreateFile adds the attribute-reading right that the checks below
// use.) Throws std::runtime_error naming the file.
Descritor AbreParaAcrescentar(const std::string& caminho)
{
    const auto cria = [&](DWORD bandeiras) {
        return CreateFileA(caminho.c_str(), FILE_APPEND_DATA | FILE_READ_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | bandeiras, nullptr);
    };
    HANDLE h = cria(FILE_FLAG_OPEN_REPARSE_POINT);
    if (h != INVALID_HANDLE_VALUE && EhLink(h)) {
        CloseHandle(h);
        Falha("Não foi possível abrir", caminho, plataforma::TextoDoErro(ERROR_CANT_RESOLVE_FILENAME));
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        CloseHandle(h); // not a link: its content is reached through the normal open
        h = cria(0);
    }
    if (h == INVALID_HANDLE_VALUE) {
        Falha("Não foi possível abrir", caminho, plataforma::TextoDoErro(static_cast<int>(GetLastError())));
    }
    Descritor fd(_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY));
    if (!fd) {
        CloseHandle(h);
        FalhaC("Não foi possível abrir", caminho, errno);
    }
    return fd;
}
#endif

} // namespace

namespace {

// 0 when the whole file was read, else the errno of the failure (ENOENT when it does not exist).
int Le(const std::string& caminho, std::string& bytes)
{
    bytes.clear();
    errno = 0;
    // Only read: a failed close loses nothing.
    const Fluxo f(std::fopen(caminho.c_str(), "rb"));
    if (!f) {
        return errno != 0 ? errno : EIO;
    }
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) {
        bytes.append(buf, n);
    }
    const int erro = std::ferror(f.get()) != 0 ? (errno != 0 ? errno : EIO) : 0;
    if (erro != 0) {
        bytes.clear();
    }
    return erro;
}

} // namespace

bool LeTudo(const std::string& caminho, std::string& bytes)
{
    return Le(caminho, bytes) == 0;
}

bool LeDesde(const std::string& caminho, std::uint64_t inicio, std::string& bytes, std::uint64_t& tamanho)
{
    bytes.clear();
    tamanho = 0;
    const Fluxo f(std::fopen(caminho.c_str(), "rb"));
    if (!f) {
        return false;
    }
#ifdef _WIN32
    if (_fseeki64(f.get(), 0, SEEK_END) != 0) {
        return false;
    }
    const long long fim = _ftelli64(f.get());
#else
    if (::fseeko(f.get(), 0, SEEK_END) != 0) {
        return false;
    }
    const long long fim = ::ftello(f.get());
#endif
    if (fim < 0) {
        return false;
    }
    tamanho = static_cast<std::uint64_t>(fim);
    if (inicio >= tamanho) {
        return true;
    }
#ifdef _WIN32
    const bool posicionado = _fseeki64(f.get(), static_cast<long long>(inicio), SEEK_SET) == 0;
#else
    const bool posicionado = ::fseeko(f.get(), static_cast<off_t>(inicio), SEEK_SET) == 0;
#endif
    if (!posicionado) {
        return false;
    }
    bytes.resize(static_cast<std::size_t>(tamanho - inicio));
    const std::size_t lidos = std::fread(bytes.data(), 1, bytes.size(), f.get());
    bytes.resize(lidos);
    return std::ferror(f.get()) == 0;
}

bool LeSeExiste(const std::string& caminho, std::string& bytes)
{
    const int erro = Le(caminho, bytes);
    if (erro == ENOENT) {
        return false;
    }
    if (erro != 0) {
        FalhaC("Não foi possível ler", caminho, erro);
    }
    return true;
}

namespace {
std::atomic<std::int64_t> g_margemMarca{2'000'000'000}; // FAT's two seconds; finer clocks are well inside it
} // namespace

void DefineMargemDeMarca(std::int64_t nanossegundos) noexcept
{
    g_margemMarca.store(nanossegundos, std::memory_order_relaxed);
}

Marca MarcaDe(const std::string& caminho)
{
    const std::int64_t kTick = g_margemMarca.load(std::memory_order_relaxed);
    Marca m;
#ifdef _WIN32
    WIN32_FILE_ATTRIBUTE_DATA d{};
    if (GetFileAttributesExA(caminho.c_str(), GetFileExInfoStandard, &d) == 0) {
        m.recente = false;
        return m;
    }
    const auto Nano = [](const FILETIME& t) {
        return static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) * 100;
    };
    FILETIME agora{};
    GetSystemTimeAsFileTime(&agora);
    m.existe = true;
    m.tamanho = (static_cast<std::uint64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
    m.escrito = Nano(d.ftLastWriteTime);
    m.alterado = (std::max)(m.escrito, Nano(d.ftCreationTime));
    m.recente = Nano(agora) - m.alterado < kTick;
#else
    struct stat st
    {
    };
    if (::stat(caminho.c_str(), &st) != 0) {
        m.recente = false;
        return m;
    }
    const auto Nano = [](const timespec& t) {
        return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(t.tv_nsec);
    };
    timespec agora{};
    ::clock_gettime(CLOCK_REALTIME, &agora);
    m.existe = true;
    m.tamanho = static_cast<std::uint64_t>(st.st_size);
    m.escrito = Nano(st.st_mtim);
    m.alterado = Nano(st.st_ctim);
    m.dispositivo = static_cast<std::uint64_t>(st.st_dev);
    m.identidade = static_cast<std::uint64_t>(st.st_ino);
    m.recente = Nano(agora) - (std::max)(m.escrito, m.alterado) < kTick;
#endif
    return m;
}

bool Inalterado(const Marca& antes, const Marca& agora) noexcept
{
    return !antes.recente && !agora.recente && antes.existe == agora.existe && antes.tamanho == agora.tamanho &&
           antes.escrito == agora.escrito && antes.alterado == agora.alterado &&
           antes.dispositivo == agora.dispositivo && antes.identidade == agora.identidade;
}

bool SomenteLeitura(const std::string& caminho)
{
#ifdef _WIN32
    const DWORD a = GetFileAttributesA(caminho.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY) != 0;
#else
    struct stat st
    {
    };
    return ::stat(caminho.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0;
#endif
}

void SubstituiAtomico(const std::string& caminho, std::string_view bytes)
{
    // The replaced file is the one a link points to, so that the link stays; a dangling one is refused rather than
    // its target created.
    std::string destino = caminho;
#ifdef _WIN32
    const std::wstring largo = CaminhoCompleto(caminho);
    const DWORD atributos = GetFileAttributesW(largo.c_str());
    if (atributos != INVALID_FILE_ATTRIBUTES && EhLink(largo)) {
        Falha("Não foi possível gravar em", caminho, plataforma::TextoDoErro(ERROR_CANT_RESOLVE_FILENAME));
    }
#else
    struct stat original
    {
    };
    const bool existe = ::lstat(caminho.c_str(), &original) == 0;
    if (existe && S_ISLNK(original.st_mode)) {
        char* real = ::realpath(caminho.c_str(), nullptr);
        if (real == nullptr || ::stat(real, &original) != 0) {
            const int e = errno;
            std::free(real);
            FalhaC("Não foi possível gravar em", caminho, e);
        }
        destino = real;
        std::free(real);
    }
#endif
    const std::string temporario = destino + ".tmp";
#ifdef _WIN32
    // One left by a crash may carry the original's hidden attribute, with which the create below is refused.
    const std::wstring largoTemporario = CaminhoCompleto(temporario);
    DeleteFileW(largoTemporario.c_str());
#endif
    Descritor fd = Abre(temporario, O_WRONLY | O_CREAT | O_TRUNC);
    if (!fd) {
        FalhaC("Não foi possível gravar em", caminho, errno);
    }
    try {
#ifndef _WIN32
        if (existe) {
            // The owner and permission bits of the file replaced: a settings file kept private (it holds the
            // envelope key) stays private.
            mode_t modo = original.st_mode & 07777;
            if ((original.st_uid != ::geteuid() || original.st_gid != ::getegid()) &&
                ::fchown(fd.get(), original.st_uid, original.st_gid) != 0) {
                modo &= ~static_cast<mode_t>(S_IRWXG | S_IRWXO); // under our name: nobody else gains access
            }
            if (::fchmod(fd.get(), modo) != 0) {
                const int e = errno;
                fd = Descritor(); // closed before the temporary file is removed
                FalhaC("Não foi possível gravar em", caminho, e);
            }
        }
#endif
        GravaTudo(std::move(fd), bytes, caminho, true);
#ifdef _WIN32
        bool substituido = false;
        if (atributos != INVALID_FILE_ATTRIBUTES) {
            // ReplaceFileW keeps the original's attributes and security. The new file carries the attributes too,
            // for where they are not merged (Wine drops them).
            const DWORD herdados = atributos & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                                FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
            SetFileAttributesW(largoTemporario.c_str(), herdados != 0 ? herdados : FILE_ATTRIBUTE_NORMAL);
            substituido = ReplaceFileW(largo.c_str(), largoTemporario.c_str(), nullptr, 0, nullptr, nullptr) != 0;
            const DWORD e = substituido ? ERROR_SUCCESS : GetLastError();
            if (!substituido && e != ERROR_FILE_NOT_FOUND) {
                Falha("Não foi possível gravar em", caminho, plataforma::TextoDoErro(static_cast<int>(e)));
            }
        }
        // No file to replace (any more): a plain move.
        if (!substituido &&
            !MoveFileExW(largoTemporario.c_str(), largo.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            Falha("Não foi possível gravar em", caminho, plataforma::TextoDoErro(static_cast<int>(GetLastError())));
        }
#else
        if (std::rename(temporario.c_str(), destino.c_str()) != 0) {
            FalhaC("Não foi possível gravar em", caminho, errno);
        }
#endif
    } catch (...) {
        std::remove(temporario.c_str());
        throw;
    }
}

namespace {

// Opens for appending, creating the file; on POSIX `acesso` is O_WRONLY, or O_RDWR to read it too.
Descritor AbreNoFim(const std::string& caminho, [[maybe_unused]] int acesso)
{
#ifdef _WIN32
    return AbreParaAcrescentar(caminho);
#else
    Descritor fd = Abre(caminho, acesso | O_CREAT | O_APPEND);
    if (!fd) {
        FalhaC("Não foi possível abrir", caminho, errno);
    }
    return fd;
#endif
}

} // namespace

void Acrescenta(const std::string& caminho, std::string_view bytes, bool duravel)
{
    GravaTudo(AbreNoFim(caminho, O_WRONLY), bytes, caminho, duravel);
}

namespace {

// The file's size and its last byte (a line end for an empty file); false when they cannot be told.
bool FimDoArquivo(int fd, std::uint64_t& tamanho, char& ultimo)
{
    ultimo = '\n';
#ifdef _WIN32
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    LARGE_INTEGER t{};
    if (h == INVALID_HANDLE_VALUE || !GetFileSizeEx(h, &t)) {
        return false;
    }
    tamanho = static_cast<std::uint64_t>(t.QuadPart);
    if (tamanho == 0) {
        return true;
    }
    OVERLAPPED o{};
    o.Offset = static_cast<DWORD>((tamanho - 1) & 0xFFFFFFFFu);
    o.OffsetHigh = static_cast<DWORD>((tamanho - 1) >> 32);
    DWORD lidos = 0;
    return ReadFile(h, &ultimo, 1, &lidos, &o) && lidos == 1;
#else
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0) {
        return false;
    }
    tamanho = static_cast<std::uint64_t>(st.st_size);
    return tamanho == 0 || ::pread(fd, &ultimo, 1, static_cast<off_t>(tamanho - 1)) == 1;
#endif
}

// Cuts what a failed append left back to `antes`, unless the file holds more than that append wrote: another
// writer's line after it must stay.
void DesfazAcrescimo(const std::string& caminho, int fd, std::uint64_t antes, std::uint64_t escritos)
{
    std::uint64_t agora = 0;
    char ultimo = 0;
    if (!FimDoArquivo(fd, agora, ultimo) || agora <= antes || agora > antes + escritos) {
        return;
    }
#ifdef _WIN32
    // The append handle cannot move the end of the file: a second one, for this alone.
    (void)fd;
    const HANDLE h = CreateFileA(caminho.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return;
    }
    FILE_END_OF_FILE_INFO fim{};
    fim.EndOfFile.QuadPart = static_cast<LONGLONG>(antes);
    SetFileInformationByHandle(h, FileEndOfFileInfo, &fim, sizeof fim);
    CloseHandle(h);
#else
    (void)caminho;
    while (::ftruncate(fd, static_cast<off_t>(antes)) != 0 && errno == EINTR) {
    }
#endif
}

} // namespace

void AcrescentaLinhas(const std::string& caminho, std::string_view linhas, bool duravel)
{
    Descritor fd = AbreNoFim(caminho, O_RDWR);
    std::uint64_t antes = 0;
    char ultimo = '\n';
    // When the end cannot be told: a line end costs an empty line at worst, a glued line costs the line.
    const bool conhecido = FimDoArquivo(fd.get(), antes, ultimo);
    std::string junto;
    if (!conhecido || ultimo != '\n') {
        junto.reserve(2 + linhas.size());
        junto.append(ultimo == '\r' ? "\n" : "\r\n").append(linhas);
        linhas = junto;
    }
    std::size_t feito = 0;
    if (const int erro = Escreve(fd.get(), linhas, duravel, feito); erro != 0) {
        if (conhecido) {
            DesfazAcrescimo(caminho, fd.get(), antes, feito);
        }
        FalhaC("Não foi possível gravar em", caminho, erro);
    }
    if (!fd.Fecha()) {
        FalhaC("Não foi possível fechar", caminho, errno);
    }
}

void CriaPastas(const std::string& caminho)
{
    std::error_code erro;
    std::filesystem::create_directories(std::filesystem::path(caminho), erro);
    if (erro) {
        // On Windows the code is GetLastError's, whose text the library gives in the ANSI code page.
        Falha("Não foi possível criar a pasta", caminho,
              erro.category() == std::system_category() ? plataforma::TextoDoErro(erro.value()) : erro.message());
    }
}

} // namespace arquivos
