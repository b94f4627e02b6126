/*
 * Builds a P-256 key and a certificate signed with that same key in memory, then writes both as
 * PEM files whose paths go back to the caller. GeraAutoassinado does the libcrypto work and hands
 * each PEM writer to GravaPem, which opens and closes the file and turns a failure into an
 * exception.
 */
#pragma once

// A throwaway self-signed certificate for 127.0.0.1 (P-256, one day), written as PEM files for a test server.

#include <cstdio>
#include <functional>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>
#include <string>

#include "ArquivoAberto.h"

namespace certificado {

struct Arquivos
{
    std::string certificado;
    std::string chave;
};

// escreve must return 1 for success, as the PEM_write functions do. Closing counts as part of the
// write, since buffered bytes may fail only then.
inline void GravaPem(const std::string& caminho, const std::function<int(std::FILE*)>& escreve)
{
    arquivos::Fluxo f(std::fopen(caminho.c_str(), "wb"));
    if (!f || escreve(f.get()) != 1 || !f.Fecha()) {
        throw std::runtime_error("não foi possível gravar " + caminho);
    }
}

// pasta must end in a separator, because the file names are simply appended to it.
inline Arquivos GeraAutoassinado(const std::string& pasta)
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> chave(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> x(X509_new(), X509_free);
    if (!chave || !x) {
        throw std::runtime_error("libcrypto: sem chave ou certificado");
    }
    // X.509 counts versions from zero, so 2 means version 3, which extensions require.
    X509_set_version(x.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(x.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(x.get()), 24 * 3600);
    X509_set_pubkey(x.get(), chave.get());
    X509_NAME* nome = X509_get_subject_name(x.get());
    X509_NAME_add_entry_by_txt(nome, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    // The name is copied, so the CN has to be in it before this call.
    X509_set_issuer_name(x.get(), nome);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, x.get(), x.get(), nullptr, nullptr, 0);
    // The IP entry makes the certificate match the address, which leaves missing trust as the
    // reason to refuse it.
    for (const auto& [nid, valor] :
         {std::pair{NID_subject_alt_name, "IP:127.0.0.1"}, std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, valor);
        if (!ext) {
            throw std::runtime_error("libcrypto: extensão recusada");
        }
        // X509_add_ext stores a copy, so ext is still ours to free.
        X509_add_ext(x.get(), ext, -1);
        X509_EXTENSION_free(ext);
    }
    // Signing comes last because the signature covers the fields and extensions set above.
    if (X509_sign(x.get(), chave.get(), EVP_sha256()) == 0) {
        throw std::runtime_error("libcrypto: assinatura falhou");
    }
    Arquivos a{pasta + "cert.pem", pasta + "chave.pem"};
    GravaPem(a.certificado, [&](std::FILE* f) { return PEM_write_X509(f, x.get()); });
    GravaPem(a.chave,
             [&](std::FILE* f) { return PEM_write_PrivateKey(f, chave.get(), nullptr, nullptr, 0, nullptr, nullptr); });
    return a;
}

} // namespace certificado
