#include "prepare/sha256.h"

#include <openssl/evp.h>

#include <cstdio>

bool sha256_begin(Sha256& h) {
    sha256_discard(h);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!ctx) return false;
    if (EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(ctx);
        return false;
    }
    h.ctx = ctx;
    return true;
}

void sha256_add(Sha256& h, const void* data, size_t size) {
    if (!h.ctx) return;
    if (EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(h.ctx), data, size) != 1) sha256_discard(h);
}

std::string sha256_finish_hex(Sha256& h) {
    if (!h.ctx) return "";
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    bool ok = EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(h.ctx), md, &len) == 1 && len == 32;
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
    if (h.ctx) EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(h.ctx));
    h.ctx = nullptr;
}

std::string sha256_hex(const std::string& data) {
    Sha256 h;
    if (!sha256_begin(h)) return "";
    sha256_add(h, data.data(), data.size());
    return sha256_finish_hex(h);
}
