#include "Plataforma.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace plataforma {

char Separador() noexcept
{
#ifdef _WIN32
    return '\\';
#else
    return '/';
#endif
}

std::string ComSeparadorFinal(std::string pasta)
{
#ifdef _WIN32
    const bool termina = !pasta.empty() && (pasta.back() == '\\' || pasta.back() == '/');
#else
    const bool termina = !pasta.empty() && pasta.back() == '/';
#endif
    if (!termina) {
        pasta.push_back(Separador());
    }
    return pasta;
}

namespace {

std::string CaminhoDoExecutavel()
{
#ifdef _WIN32
    std::string caminho(MAX_PATH, '\0');
    for (;;) {
        // The call returns the length without the terminator when the path fits, and the full
        // buffer size when it was cut, so only a smaller n proves a whole path. Otherwise the
        // buffer doubles, from 260 to 520 and on. A failure returns 0, which ends the loop with an
        // empty string.
        const DWORD n = GetModuleFileNameA(nullptr, caminho.data(), static_cast<DWORD>(caminho.size()));
        if (n < caminho.size()) {
            caminho.resize(n);
            return caminho;
        }
        caminho.resize(caminho.size() * 2);
    }
#else
    std::error_code erro;
    const auto p = std::filesystem::read_symlink("/proc/self/exe", erro);
    return erro ? std::string() : p.string();
#endif
}

} // namespace

namespace {

// Where the folder part of a path ends: the position of its last separator.
std::size_t UltimoSeparador(const std::string& caminho)
{
#ifdef _WIN32
    return caminho.find_last_of("\\/:");
#else
    return caminho.find_last_of('/');
#endif
}

} // namespace

std::string PastaDoExecutavel()
{
    const std::string caminho = CaminhoDoExecutavel();
    const std::size_t barra = UltimoSeparador(caminho);
    // The cut keeps its slash, so no second one is added. An unknown path has no separator and
    // gives the current folder, "./" on POSIX.
    return ComSeparadorFinal(barra == std::string::npos ? std::string(".") : caminho.substr(0, barra + 1));
}

std::string NomeDoExecutavel()
{
    const std::string caminho = CaminhoDoExecutavel();
    const std::size_t barra = UltimoSeparador(caminho);
    return barra == std::string::npos ? caminho : caminho.substr(barra + 1);
}

Separadores SeparadoresRegionais()
{
    Separadores s;
#ifdef _WIN32
    char buf[8] = {};
    // The returned length counts the terminator, so above 1 means at least one character. Only the
    // first is kept: a separator of ". " gives '.'. On failure the default in Separadores stays.
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDATE, buf, sizeof buf) > 1 && buf[0] != '\0') {
        s.data = buf[0];
    }
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STIME, buf, sizeof buf) > 1 && buf[0] != '\0') {
        s.hora = buf[0];
    }
#endif
    return s;
}

DataHora AgoraLocal()
{
#ifdef _WIN32
    SYSTEMTIME st;
    GetLocalTime(&st);
    return {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
#else
    const auto agora = std::chrono::system_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(agora.time_since_epoch()).count() % 1000;
    const std::time_t t = std::chrono::system_clock::to_time_t(agora);
    std::tm tm{};
    localtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms)};
#endif
}

void AgoraLocalEUtc(DataHora& local, DataHora& utc)
{
#ifdef _WIN32
    SYSTEMTIME u;
    GetSystemTime(&u);
    SYSTEMTIME l;
    if (!SystemTimeToTzSpecificLocalTime(nullptr, &u, &l)) {
        GetLocalTime(&l);
    }
    local = {l.wYear, l.wMonth, l.wDay, l.wHour, l.wMinute, l.wSecond, l.wMilliseconds};
    utc = {u.wYear, u.wMonth, u.wDay, u.wHour, u.wMinute, u.wSecond, u.wMilliseconds};
#else
    const auto agora = std::chrono::system_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(agora.time_since_epoch()).count() % 1000;
    const std::time_t t = std::chrono::system_clock::to_time_t(agora);
    std::tm l{};
    std::tm u{};
    localtime_r(&t, &l);
    gmtime_r(&t, &u);
    local = {l.tm_year + 1900, l.tm_mon + 1, l.tm_mday, l.tm_hour, l.tm_min, l.tm_sec, static_cast<int>(ms)};
    utc = {u.tm_year + 1900, u.tm_mon + 1, u.tm_mday, u.tm_hour, u.tm_min, u.tm_sec, static_cast<int>(ms)};
#endif
}

#ifdef _WIN32
namespace {

std::string Utf16ParaUtf8(const wchar_t* w, int n);

} // namespace
#endif

std::string NomeDoComputador()
{
#ifdef _WIN32
    wchar_t nome[MAX_COMPUTERNAME_LENGTH + 1];
    // Goes in as the capacity with the terminator and comes back as the length without it, which
    // is what the conversion needs.
    DWORD n = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(nome, &n)) {
        return {};
    }
    return Utf16ParaUtf8(nome, static_cast<int>(n));
#else
    char nome[256] = {};
    // The last byte is held back and stays zero, so the name is terminated even if the system cuts
    // it without a terminator.
    if (gethostname(nome, sizeof nome - 1) != 0) {
        return {};
    }
    return nome;
#endif
}

#ifdef _WIN32
namespace {

// The first call only measures and the second fills. As n is explicit, no terminator is counted or
// written; a failed or empty conversion gives an empty string.
std::string Utf16ParaUtf8(const wchar_t* w, int n)
{
    const int tamanho = WideCharToMultiByte(CP_UTF8, 0, w, n, nullptr, 0, nullptr, nullptr);
    std::string r(static_cast<std::size_t>(tamanho > 0 ? tamanho : 0), '\0');
    if (tamanho > 0) {
        WideCharToMultiByte(CP_UTF8, 0, w, n, r.data(), tamanho, nullptr, nullptr);
    }
    return r;
}

} // namespace
#endif

std::string TextoDoErro(int codigo)
{
#ifdef _WIN32
    // The wide form: the narrow one comes in the ANSI code page, and error messages are UTF-8.
    wchar_t* texto = nullptr;
    const DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(codigo), 0, reinterpret_cast<LPWSTR>(&texto), 0, nullptr);
    std::string r =
        n > 0 && texto != nullptr ? Utf16ParaUtf8(texto, static_cast<int>(n)) : "Erro " + std::to_string(codigo);
    LocalFree(texto);
    // System messages end in a line break, which would split the sentence they are quoted in.
    while (!r.empty() && (r.back() == '\n' || r.back() == '\r' || r.back() == ' ')) {
        r.pop_back();
    }
    return r;
#else
    return TextoDoErrno(codigo);
#endif
}

std::string TextoDoErrno(int codigo)
{
    return std::generic_category().message(codigo);
}

#ifdef _WIN32
std::wstring CaminhoLargo(const std::string& caminho)
{
    const int n = MultiByteToWideChar(CP_ACP, 0, caminho.data(), static_cast<int>(caminho.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) {
        MultiByteToWideChar(CP_ACP, 0, caminho.data(), static_cast<int>(caminho.size()), w.data(), n);
    }
    return w;
}
#endif

std::string CaminhoParaUtf8(const std::string& caminho)
{
#ifdef _WIN32
    const std::wstring w = CaminhoLargo(caminho);
    if (w.empty()) {
        return caminho;
    }
    return Utf16ParaUtf8(w.data(), static_cast<int>(w.size()));
#else
    return caminho;
#endif
}

} // namespace plataforma
