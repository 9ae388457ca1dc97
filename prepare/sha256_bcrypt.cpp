// Streamed SHA-256 on Windows through BCrypt (sha256.cpp is the OpenSSL one of Linux).
// Built for Windows only; the Linux build compiles it empty.
#ifdef _WIN32
#include "prepare/sha256.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstdio>

namespace {

// The provider and the hash object of one digest.
struct BcryptHash {
    BCRYPT_ALG_HANDLE provider = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    ~BcryptHash() {
        if (hash) BCryptDestroyHash(hash);
        if (provider) BCryptCloseAlgorithmProvider(provider, 0);
    }
};

bool ok(NTSTATUS status) { return status >= 0; }

}  // namespace

bool sha256_begin(Sha256& h) {
    sha256_discard(h);
    BcryptHash* state = new BcryptHash;
    if (!ok(BCryptOpenAlgorithmProvider(&state->provider, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
        !ok(BCryptCreateHash(state->provider, &state->hash, nullptr, 0, nullptr, 0, 0))) {
        // Without a working hash the archive can never verify: no digits come out.
        delete state;
        return false;
    }
    h.ctx = state;
    return true;
}

void sha256_add(Sha256& h, const void* data, size_t size) {
    if (!h.ctx) return;
    BcryptHash* state = static_cast<BcryptHash*>(h.ctx);
    const unsigned char* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        ULONG chunk = size > 0x40000000 ? 0x40000000 : static_cast<ULONG>(size);
        if (!ok(BCryptHashData(state->hash, const_cast<PUCHAR>(p), chunk, 0))) {
            sha256_discard(h);
            return;
        }
        p += chunk;
        size -= chunk;
    }
}

std::string sha256_finish_hex(Sha256& h) {
    if (!h.ctx) return "";
    BcryptHash* state = static_cast<BcryptHash*>(h.ctx);
    unsigned char md[32];
    bool done = ok(BCryptFinishHash(state->hash, md, sizeof md, 0));
    sha256_discard(h);
    if (!done) return "";
    std::string hex;
    char two[3];
    for (unsigned char b : md) {
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    return hex;
}

void sha256_discard(Sha256& h) {
    delete static_cast<BcryptHash*>(h.ctx);
    h.ctx = nullptr;
}
#endif
