/*
 * Streams SHA-256 through the functions openssl_library() supplies, keeping the digest context in
 * Sha256::ctx. A failed begin, update or finish frees the context, after which add does nothing
 * and finish yields the empty text.
 */
#include "prepare/sha256.h"

#include <cstdio>

#include "prepare/openssl_library.h"

bool sha256_begin(Sha256& h) {
    // An earlier context is freed first, so begin restarts a hash.
    sha256_discard(h);
    const OpensslLibrary* ssl = openssl_library();
    if (!ssl) return false;
    EVP_MD_CTX* ctx = ssl->md_ctx_new();
    if (!ctx) return false;
    if (ssl->digest_init_ex(ctx, ssl->sha256(), nullptr) != 1) {
        // h.ctx is not set yet, so the context must be freed here.
        ssl->md_ctx_free(ctx);
        return false;
    }
    h.ctx = ctx;
    return true;
}

void sha256_add(Sha256& h, const void* data, size_t size) {
    if (!h.ctx) return;
    if (openssl_library()->digest_update(static_cast<EVP_MD_CTX*>(h.ctx), data, size) != 1) sha256_discard(h);
}

std::string sha256_finish_hex(Sha256& h) {
    if (!h.ctx) return "";
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // A digest of any length other than 32 bytes counts as a failure.
    bool ok = openssl_library()->digest_final_ex(static_cast<EVP_MD_CTX*>(h.ctx), md, &len) == 1 && len == 32;
    sha256_discard(h);
    if (!ok) return "";
    std::string hex;
    char two[3];
    for (unsigned int i = 0; i < len; ++i) {
        std::snprintf(two, sizeof two, "%02x", md[i]);
        hex += two;
    }
    return hex;
}

void sha256_discard(Sha256& h) {
    if (h.ctx) openssl_library()->md_ctx_free(static_cast<EVP_MD_CTX*>(h.ctx));
    h.ctx = nullptr;
}
