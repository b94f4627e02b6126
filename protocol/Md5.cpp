#include <memory>
#include <openssl/evp.h>
#include <stdexcept>

#include "Envelope.h"

namespace {

struct LiberaMd
{
    void operator()(EVP_MD* md) const noexcept { EVP_MD_free(md); }
};

// Fetched once: an implicit fetch on every digest costs more than hashing a whole command.
const EVP_MD* Md5()
{
    static const std::unique_ptr<EVP_MD, LiberaMd> md(EVP_MD_fetch(nullptr, "MD5", nullptr));
    return md.get();
}

} // namespace

std::string Md5Hex(std::string_view bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int tamanho = 0;
    const EVP_MD* md = Md5();
    if (md == nullptr || EVP_Digest(bytes.data(), bytes.size(), digest, &tamanho, md, nullptr) != 1) {
        throw std::runtime_error("MD5 indisponível na biblioteca de criptografia");
    }
    static constexpr char kHexa[] = "0123456789abcdef";
    std::string hex(2 * tamanho, '0');
    for (unsigned int i = 0; i < tamanho; ++i) {
        hex[2 * i] = kHexa[digest[i] >> 4];
        hex[2 * i + 1] = kHexa[digest[i] & 15];
    }
    return hex;
}
