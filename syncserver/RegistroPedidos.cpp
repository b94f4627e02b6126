/*
 * Writes one line per request to a log file opened for appending, or to standard error. Registra
 * builds the line without the lock and holds m_mutex only to write it, so threads can share one
 * object and their lines do not mix.
 */
#include "RegistroPedidos.h"

#include <chrono>
#include <ctime>
#include <stdexcept>

namespace {

// Log fields come from the client: no line breaks or control characters get through.
std::string Limpo(std::string_view s)
{
    // Each field is cut at 200 bytes, and an empty one becomes "-" so that the fields after it
    // keep their place.
    std::string r;
    r.reserve(s.size());
    for (const char c : s.substr(0, 200)) {
        r += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
    }
    return r.empty() ? "-" : r;
}

} // namespace

RegistroPedidos::RegistroPedidos(const std::string& arquivo)
{
    if (arquivo.empty()) {
        m_arquivo = stderr;
        return;
    }
    // m_proprio owns the file, while m_arquivo is what Registra writes to in either case.
    m_proprio = arquivos::Fluxo(std::fopen(arquivo.c_str(), "a"));
    if (!m_proprio) {
        throw std::runtime_error("não foi possível abrir o log '" + arquivo + "'");
    }
    m_arquivo = m_proprio.get();
}

RegistroPedidos::~RegistroPedidos() = default;

void RegistroPedidos::Registra(const std::string& peer, std::string_view comando, std::string_view login,
                               std::string_view resultado)
{
    const auto agora = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(agora);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(agora.time_since_epoch()).count() % 1000;
    std::tm tm{};
    // gmtime_r fills a local struct; this runs outside the mutex, where gmtime's shared buffer
    // would be a race.
    gmtime_r(&t, &tm);
    char quando[96];
    std::snprintf(quando, sizeof quando, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
    const std::string linha = std::string(quando) + " " + Limpo(peer) + " " + Limpo(comando) + " " + Limpo(login) +
                              " " + Limpo(resultado) + "\n";
    std::lock_guard<std::mutex> l(m_mutex);
    std::fputs(linha.c_str(), m_arquivo);
    // Flushed at each line, so that a crash of the process does not lose lines already recorded.
    std::fflush(m_arquivo);
}
