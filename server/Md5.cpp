/*
 * Computes the MD5 of a byte string as 32 lowercase hexadecimal digits and throws when the crypto
 * library cannot supply the digest.
 */
#include <openssl/evp.h>

#include <stdexcept>

#include "Envelope.h"

std::string Md5Hex(std::string_view bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int tamanho = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &tamanho, EVP_md5(), nullptr) != 1) {
        throw std::runtime_error("MD5 indisponível na biblioteca de criptografia");
    }
    static constexpr char kHexa[] = "0123456789abcdef";
    std::string hex(2 * tamanho, '0');
    for (unsigned int i = 0; i < tamanho; ++i) {
        // High half first, and leading zeros stay: byte 10 becomes "0a".
        hex[2 * i] = kHexa[digest[i] >> 4];
        hex[2 * i + 1] = kHexa[digest[i] & 15];
    }
    return hex;
}
