#include <algorithm>
#include <cstddef>
#include <stdexcept>

#include "Envelope.h"

#ifdef _WIN32
// Windows' own CNG: no OpenSSL to build and ship beside the client.
// clang-format off
#include <windows.h> // before bcrypt.h, which needs its types
#include <bcrypt.h>
// clang-format on
#else
#include <memory>
#include <openssl/evp.h>
#endif

namespace {

constexpr unsigned kTamanhoMd5 = 16;

std::string Hexadecimal(const unsigned char* digest, unsigned tamanho)
{
    static constexpr char kHexa[] = "0123456789abcdef";
    std::string hex(2 * tamanho, '0');
    for (unsigned i = 0; i < tamanho; ++i) {
        hex[2 * i] = kHexa[digest[i] >> 4];
        hex[2 * i + 1] = kHexa[digest[i] & 15];
    }
    return hex;
}

#ifdef _WIN32

struct Algoritmo
{
    BCRYPT_ALG_HANDLE handle = nullptr;
    Algoritmo() { BCryptOpenAlgorithmProvider(&handle, BCRYPT_MD5_ALGORITHM, nullptr, 0); }
    ~Algoritmo()
    {
        if (handle != nullptr) {
            BCryptCloseAlgorithmProvider(handle, 0);
        }
    }
    Algoritmo(const Algoritmo&) = delete;
    Algoritmo& operator=(const Algoritmo&) = delete;
};

bool Digere(std::string_view bytes, unsigned char (&digest)[kTamanhoMd5])
{
    // Opened once: the provider's lookup costs more than hashing a whole command.
    static const Algoritmo md5;
    if (md5.handle == nullptr) {
        return false;
    }
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (BCryptCreateHash(md5.handle, &hash, nullptr, 0, nullptr, 0, 0) < 0) {
        return false;
    }
    // CNG takes a ULONG length: a payload past 4 GiB goes in pieces.
    bool ok = true;
    for (std::size_t feito = 0; ok && feito < bytes.size();) {
        const ULONG parte = static_cast<ULONG>(std::min<std::size_t>(bytes.size() - feito, 1u << 30));
        ok = BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data() + feito)), parte, 0) >= 0;
        feito += parte;
    }
    ok = ok && BCryptFinishHash(hash, digest, kTamanhoMd5, 0) >= 0;
    BCryptDestroyHash(hash);
    return ok;
}

#else

struct LiberaMd
{
    void operator()(EVP_MD* md) const noexcept { EVP_MD_free(md); }
};

bool Digere(std::string_view bytes, unsigned char (&digest)[kTamanhoMd5])
{
    // Fetched once: an implicit fetch on every digest costs more than hashing a whole command.
    static const std::unique_ptr<EVP_MD, LiberaMd> md(EVP_MD_fetch(nullptr, "MD5", nullptr));
    unsigned int tamanho = 0;
    return md != nullptr && EVP_Digest(bytes.data(), bytes.size(), digest, &tamanho, md.get(), nullptr) == 1 &&
           tamanho == kTamanhoMd5;
}

#endif

} // namespace

std::string Md5Hex(std::string_view bytes)
{
    unsigned char digest[kTamanhoMd5];
    if (!Digere(bytes, digest)) {
        throw std::runtime_error("MD5 indisponível na biblioteca de criptografia");
    }
    return Hexadecimal(digest, kTamanhoMd5);
}
