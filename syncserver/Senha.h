#pragma once

#include <string>
#include <string_view>

// Operator passwords, kept only as salted PBKDF2-HMAC-SHA256, and the random texts the administration tool makes.
namespace senha {

constexpr unsigned kIteracoesPadrao = 200000;

// "pbkdf2-sha256$<iterations>$<salt, Base64>$<derived key, Base64>" with a fresh 16-byte salt.
std::string GeraHash(std::string_view senha, unsigned iteracoes);

// Recomputes with the stored salt and iterations and compares in constant time; false for a malformed record.
bool Confere(std::string_view senha, std::string_view armazenado);

// Letters and digits from the system's random source.
std::string Aleatoria(std::size_t tamanho);

// A payload key: printable ASCII that survives an INI value (no blanks, quotes, ';', '#', '=' or brackets).
std::string ChaveProtocolo(std::size_t tamanho = 77);

// A uniformly drawn integer in [0, limite) from the system's random source.
unsigned Sorteia(unsigned limite);

} // namespace senha
