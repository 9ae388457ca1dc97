// OpenSSL's libcrypto, loaded when it is first needed (the digest of a download) rather than
// with the program: most starts never need it.
#pragma once

#include <openssl/crypto.h>
#include <openssl/evp.h>

struct OpensslLibrary {
    decltype(&::OPENSSL_init_crypto) init_crypto = nullptr;
    decltype(&::EVP_MD_CTX_new) md_ctx_new = nullptr;
    decltype(&::EVP_MD_CTX_free) md_ctx_free = nullptr;
    decltype(&::EVP_sha256) sha256 = nullptr;
    decltype(&::EVP_DigestInit_ex) digest_init_ex = nullptr;
    decltype(&::EVP_DigestUpdate) digest_update = nullptr;
    decltype(&::EVP_DigestFinal_ex) digest_final_ex = nullptr;
};

// Loaded and set up once per process, from any thread (with no exit handler of its own); null,
// said once in the log, when the library or a function is missing.
const OpensslLibrary* openssl_library();
