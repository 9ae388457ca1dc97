#include "prepare/openssl_library.h"

#include <mutex>

#include "foundation/log.h"
#include "foundation/platform.h"

const OpensslLibrary* openssl_library() {
    static OpensslLibrary lib;
    static bool ready = false;
    static std::once_flag once;
    std::call_once(once, [] {
        // Never unloaded: it keeps its global state until the process ends.
        std::string error;
        void* h = plat_load_library("libcrypto.so.3", error);
        OpensslLibrary& l = lib;
        ready = h && plat_find_symbol(h, "OPENSSL_init_crypto", l.init_crypto) &&
                plat_find_symbol(h, "EVP_MD_CTX_new", l.md_ctx_new) && plat_find_symbol(h, "EVP_MD_CTX_free", l.md_ctx_free) &&
                plat_find_symbol(h, "EVP_sha256", l.sha256) && plat_find_symbol(h, "EVP_DigestInit_ex", l.digest_init_ex) &&
                plat_find_symbol(h, "EVP_DigestUpdate", l.digest_update) &&
                plat_find_symbol(h, "EVP_DigestFinal_ex", l.digest_final_ex);
        if (!ready) {
            log_line("crypto: libcrypto cannot be loaded (%s)", h ? "a function is missing" : error.c_str());
            return;
        }
        // No exit handler: the library is first loaded by a download's digest, after the update
        // client's own handler is in place, so its clean-up would run first, under a download
        // thread still hashing. Its memory goes with the process.
        l.init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    });
    return ready ? &lib : nullptr;
}
