/*
 * Derives, stores and checks operator passwords with PBKDF2, and draws random texts. GeraHash
 * writes a self-describing record of four parts joined by '$', and Confere takes it apart and
 * repeats the derivation with the salt and count found in it. A new iteration count therefore
 * leaves older records usable. The random texts all go through Sorteia, and a failure of the
 * random source or of the derivation throws.
 */
#include "Senha.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <stdexcept>
#include <vector>

#include "Texto.h"
#include "uBase64.h"

namespace senha {
namespace {

constexpr std::size_t kTamanhoSal = 16;
constexpr std::size_t kTamanhoChave = 32;
// Beyond this a stored record would let one sign-in hold a core for minutes.
constexpr unsigned kIteracoesMaximas = 10000000;

// The failure must throw: the buffer starts as zeros, and returning it would make a key that does
// not depend on the password.
std::string Deriva(std::string_view senha, std::string_view sal, unsigned iteracoes)
{
    std::string chave(kTamanhoChave, '\0');
    if (PKCS5_PBKDF2_HMAC(senha.data(), static_cast<int>(senha.size()),
                          reinterpret_cast<const unsigned char*>(sal.data()), static_cast<int>(sal.size()),
                          static_cast<int>(iteracoes), EVP_sha256(), static_cast<int>(chave.size()),
                          reinterpret_cast<unsigned char*>(chave.data())) != 1) {
        throw std::runtime_error("PBKDF2 falhou");
    }
    return chave;
}

std::string BytesAleatorios(std::size_t n)
{
    std::string b(n, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(b.data()), static_cast<int>(n)) != 1) {
        throw std::runtime_error("fonte aleatória do sistema indisponível");
    }
    return b;
}

// alfabeto must not be empty, since Sorteia(0) returns 0 and index 0 would not exist.
std::string Sorteados(std::string_view alfabeto, std::size_t tamanho)
{
    std::string s;
    s.reserve(tamanho);
    for (std::size_t i = 0; i < tamanho; ++i) {
        s.push_back(alfabeto[Sorteia(static_cast<unsigned>(alfabeto.size()))]);
    }
    return s;
}

} // namespace

unsigned Sorteia(unsigned limite)
{
    if (limite == 0) {
        return 0;
    }
    // Rejection keeps the draw uniform.
    const std::uint32_t teto = UINT32_MAX - UINT32_MAX % limite;
    while (true) {
        std::uint32_t v = 0;
        if (RAND_bytes(reinterpret_cast<unsigned char*>(&v), sizeof v) != 1) {
            throw std::runtime_error("fonte aleatória do sistema indisponível");
        }
        if (v < teto) {
            return v % limite;
        }
    }
}

std::string GeraHash(std::string_view senha, unsigned iteracoes)
{
    // The same bounds as in Confere, so that no record is written that could not be checked later.
    if (iteracoes == 0 || iteracoes > kIteracoesMaximas) {
        throw std::invalid_argument("número de iterações fora do intervalo");
    }
    const std::string sal = BytesAleatorios(kTamanhoSal);
    return "pbkdf2-sha256$" + std::to_string(iteracoes) + "$" + uBase64::Codifica(sal) + "$" +
           uBase64::Codifica(Deriva(senha, sal, iteracoes));
}

bool Confere(std::string_view senha, std::string_view armazenado)
{
    std::vector<std::string_view> partes;
    std::size_t ini = 0;
    while (true) {
        const std::size_t p = armazenado.find('$', ini);
        // Empty parts are kept: "a$$b" gives three parts, and a trailing '$' adds an empty fifth
        // part that the count below refuses.
        partes.push_back(armazenado.substr(ini, p == std::string_view::npos ? p : p - ini));
        if (p == std::string_view::npos) {
            break;
        }
        ini = p + 1;
    }
    std::int32_t iteracoes = 0;
    // The part count comes first because the other tests index partes, and the sign is tested
    // before the cast to unsigned.
    if (partes.size() != 4 || partes[0] != "pbkdf2-sha256" || !texto::LeInteiro32(partes[1], iteracoes) ||
        iteracoes <= 0 || static_cast<unsigned>(iteracoes) > kIteracoesMaximas) {
        return false;
    }
    const auto sal = uBase64::Decodifica(partes[2]);
    const auto esperado = uBase64::Decodifica(partes[3]);
    // The comparison reads kTamanhoChave bytes from both sides, so a shorter stored key has to be
    // refused here.
    if (!sal || !esperado || esperado->size() != kTamanhoChave) {
        return false;
    }
    const std::string obtido = Deriva(senha, *sal, static_cast<unsigned>(iteracoes));
    return CRYPTO_memcmp(obtido.data(), esperado->data(), kTamanhoChave) == 0;
}

std::string Aleatoria(std::size_t tamanho)
{
    // No 0/O and 1/l/I: the demo password is read off a screen and typed.
    return Sorteados("ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789", tamanho);
}

std::string ChaveProtocolo(std::size_t tamanho)
{
    return Sorteados("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!$%()*+,-./:?@^_{|}~", tamanho);
}

} // namespace senha
