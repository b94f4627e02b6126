/*
 * Answers questions about the system the program runs on: path separators, where the executable
 * is, regional date and time separators, the local time and the text of error codes. Each function
 * picks its Windows or POSIX branch at compile time and gives its callers the same result type.
 * The folder and the name of the executable are both cut from the path that CaminhoDoExecutavel
 * finds.
 */
#include "Plataforma.h"

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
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

// Adds a separator only when one is missing: "/opt/app" becomes "/opt/app/", and "/opt/app/" stays
// as it is. An empty string becomes the separator alone.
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
        const DWORD n = GetModuleFileNameA(nullptr, caminho.data(), static_cast<DWORD>(caminho.size()));
        // A truncated path returns the full buffer size, so only a smaller count is a complete
        // answer; otherwise the buffer doubles, from 260 to 520 and so on. A failure returns 0,
        // which ends the loop with an empty string.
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

std::string PastaDoExecutavel()
{
    const std::string caminho = CaminhoDoExecutavel();
#ifdef _WIN32
    const std::size_t barra = caminho.find_last_of("\\/:");
#else
    const std::size_t barra = caminho.find_last_of('/');
#endif
    // The cut keeps the separator: "/opt/app/prog" gives "/opt/app/". With no separator in the
    // path, or no path at all, the current folder is used.
    return ComSeparadorFinal(barra == std::string::npos ? std::string(".") : caminho.substr(0, barra + 1));
}

std::string NomeDoExecutavel()
{
    const std::string caminho = CaminhoDoExecutavel();
#ifdef _WIN32
    const std::size_t barra = caminho.find_last_of("\\/:");
#else
    const std::size_t barra = caminho.find_last_of('/');
#endif
    return barra == std::string::npos ? caminho : caminho.substr(barra + 1);
}

Separadores SeparadoresRegionais()
{
    Separadores s;
#ifdef _WIN32
    char buf[8] = {};
    // The returned count includes the terminating null, so more than 1 means that there is at
    // least one character. Only the first is kept; on failure the default from Separadores
    // remains.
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
    // Taken from the same clock reading as the seconds below, so that both describe one instant.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(agora.time_since_epoch()).count() % 1000;
    const std::time_t t = std::chrono::system_clock::to_time_t(agora);
    std::tm tm{};
    localtime_r(&t, &tm);
    // tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms)};
#endif
}

std::string TextoDoErro(int codigo)
{
#ifdef _WIN32
    char* texto = nullptr;
    // The system allocates the buffer and stores its address in texto, hence the cast and the
    // LocalFree below. Inserts are ignored because no arguments are passed for them.
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, static_cast<DWORD>(codigo), 0, reinterpret_cast<LPSTR>(&texto), 0, nullptr);
    std::string r = n > 0 && texto != nullptr ? std::string(texto, n) : "Erro " + std::to_string(codigo);
    LocalFree(texto);
    // System messages end in a line break, which would split the sentence they are placed in.
    while (!r.empty() && (r.back() == '\n' || r.back() == '\r' || r.back() == ' ')) {
        r.pop_back();
    }
    return r;
#else
    return std::strerror(codigo);
#endif
}

} // namespace plataforma
