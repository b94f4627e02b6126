/*
 * Reads whole files, replaces or appends to them and creates folders, hiding the differences
 * between Windows and POSIX behind a few small wrappers. Both readers go through Le, which reduces
 * the outcome to an errno value that each caller interprets in its own way. The writers open with
 * Abre and pass the descriptor to GravaTudo, then flush and close. Failures that are thrown pass
 * through Falha, which builds one std::runtime_error from the action, the path and the system's
 * reason. No state is kept between calls.
 */
#include "Arquivos.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "Plataforma.h"

#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#include <fcntl.h>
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

// The path is converted to UTF-8 because main reads what() as UTF-8 when it shows the message.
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
int Abre(const std::string& c, int flags)
{
    return _open(c.c_str(), flags | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}
// _write takes an unsigned count and may write less than asked; GravaTudo copes with that by
// looping on the returned count.
int Grava(int fd, const char* p, std::size_t n) { return _write(fd, p, static_cast<unsigned>(n)); }
int Descarrega(int fd) { return _commit(fd); }
int Fecha(int fd) { return _close(fd); }
#else
int Abre(const std::string& c, int flags) { return ::open(c.c_str(), flags | O_CLOEXEC, 0644); }
ssize_t Grava(int fd, const char* p, std::size_t n) { return ::write(fd, p, n); }
int Descarrega(int fd) { return ::fsync(fd); }
int Fecha(int fd) { return ::close(fd); }
#endif

// Repeats the write until every byte is accepted, since one call may take only part: for 10 bytes
// with 4 accepted, feito becomes 4 and the next call gets the remaining 6. Empty input makes no
// call at all. On failure the descriptor is closed here, so the caller must not use it after an
// exception.
void GravaTudo(int fd, std::string_view bytes, const std::string& caminho)
{
    std::size_t feito = 0;
    while (feito < bytes.size()) {
        const auto n = Grava(fd, bytes.data() + feito, bytes.size() - feito);
        if (n < 0) {
            // A signal interrupted the call before anything was written; feito is unchanged, so
            // the same range is tried again.
            if (errno == EINTR) {
                continue;
            }
            // Saved first, because the close may overwrite errno.
            const int e = errno;
            Fecha(fd);
            FalhaC("Não foi possível gravar em", caminho, e);
        }
        feito += static_cast<std::size_t>(n);
    }
}

} // namespace

namespace {

// 0 when the whole file was read, else the errno of the failure (ENOENT when it does not exist).
int Le(const std::string& caminho, std::string& bytes)
{
    bytes.clear();
    // Cleared so that an old value is not taken for the reason of this failure; EIO stands in when
    // the library sets none.
    errno = 0;
    std::FILE* f = std::fopen(caminho.c_str(), "rb");
    if (f == nullptr) {
        return errno != 0 ? errno : EIO;
    }
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        bytes.append(buf, n);
    }
    // fread returns 0 both at the end of the file and on an error, and only ferror tells them
    // apart.
    const int erro = std::ferror(f) != 0 ? (errno != 0 ? errno : EIO) : 0;
    std::fclose(f);
    if (erro != 0) {
        // Drops a partial read, so that a caller never sees the beginning of a file as its whole
        // content.
        bytes.clear();
    }
    return erro;
}

} // namespace

bool LeTudo(const std::string& caminho, std::string& bytes)
{
    return Le(caminho, bytes) == 0;
}

// Only ENOENT counts as absence. Any other failure, such as a denied permission, throws instead of
// looking like a missing file.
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

bool SomenteLeitura(const std::string& caminho)
{
#ifdef _WIN32
    const DWORD a = GetFileAttributesA(caminho.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY) != 0;
#else
    struct stat st{};
    // Looks at the owner's write bit alone: mode 0444 gives true, 0644 gives false. A file that
    // cannot be examined gives false.
    return ::stat(caminho.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0;
#endif
}

void SubstituiAtomico(const std::string& caminho, std::string_view bytes)
{
    // Kept in the same folder so that the rename stays within one file system, where it can
    // replace the target in one step.
    const std::string temporario = caminho + ".tmp";
    const int fd = Abre(temporario, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd < 0) {
        FalhaC("Não foi possível gravar em", caminho, errno);
    }
    GravaTudo(fd, bytes, caminho);
    if (Descarrega(fd) != 0 || Fecha(fd) != 0) {
        const int e = errno;
        std::remove(temporario.c_str());
        FalhaC("Não foi possível gravar em", caminho, e);
    }
#ifdef _WIN32
    if (!MoveFileExA(temporario.c_str(), caminho.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // Read before DeleteFileA, which may change the last error.
        const int e = static_cast<int>(GetLastError());
        DeleteFileA(temporario.c_str());
        Falha("Não foi possível gravar em", caminho, plataforma::TextoDoErro(e));
    }
#else
    if (std::rename(temporario.c_str(), caminho.c_str()) != 0) {
        const int e = errno;
        std::remove(temporario.c_str());
        FalhaC("Não foi possível gravar em", caminho, e);
    }
#endif
}

void Acrescenta(const std::string& caminho, std::string_view bytes, bool duravel)
{
    // Without O_TRUNC the existing content stays, and O_APPEND sends the writes to the end of the
    // file.
    const int fd = Abre(caminho, O_WRONLY | O_CREAT | O_APPEND);
    if (fd < 0) {
        FalhaC("Não foi possível abrir", caminho, errno);
    }
    GravaTudo(fd, bytes, caminho);
    if (duravel && Descarrega(fd) != 0) {
        const int e = errno;
        Fecha(fd);
        FalhaC("Não foi possível gravar em", caminho, e);
    }
    if (Fecha(fd) != 0) {
        FalhaC("Não foi possível fechar", caminho, errno);
    }
}

void CriaPastas(const std::string& caminho)
{
    // With an error_code the call does not throw, and a folder that already exists is not an
    // error.
    std::error_code erro;
    std::filesystem::create_directories(std::filesystem::path(caminho), erro);
    if (erro) {
        // On Windows the code is GetLastError's, whose text the library gives in the ANSI code page.
        Falha("Não foi possível criar a pasta", caminho,
              erro.category() == std::system_category() ? plataforma::TextoDoErro(erro.value()) : erro.message());
    }
}

} // namespace arquivos
