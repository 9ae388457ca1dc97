// Streamed SHA-256: the archive is hashed chunk by chunk while it is written, never held whole.
#pragma once

#include <cstddef>
#include <string>

struct Sha256 {
    void* ctx = nullptr;  // the library's digest context; null when it could not be set up
};

// False when the digest cannot be set up; the hash then never yields digits.
bool sha256_begin(Sha256& h);
void sha256_add(Sha256& h, const void* data, size_t size);
// 64 lower-case hexadecimal digits, or "" when the hash failed; frees the context.
std::string sha256_finish_hex(Sha256& h);
// Frees the context without a result (safe to call twice, or after finish).
void sha256_discard(Sha256& h);

// Whole-text digest, for small data and tests.
inline std::string sha256_hex(const std::string& data) {
    Sha256 h;
    if (!sha256_begin(h)) return "";
    sha256_add(h, data.data(), data.size());
    return sha256_finish_hex(h);
}
