#include "prepare/openssl_library.h"

#include <dlfcn.h>

#include <mutex>

#include "foundation/log.h"

namespace {

template <typename F>
bool find_symbol(void* handle, const char* name, F& out) {
    out = reinterpret_cast<F>(dlsym(handle, name));
    return out != nullptr;
}

}  // namespace

const OpensslLibrary* openssl_library() {
    static OpensslLibrary lib;
    static bool ready = false;
    static std::once_flag once;
    std::call_once(once, [] {
        // Never unloaded: its exit handler runs when the process ends.
        void* h = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        OpensslLibrary& l = lib;
        ready = h && find_symbol(h, "OPENSSL_init_crypto", l.init_crypto) &&
                find_symbol(h, "EVP_MD_CTX_new", l.md_ctx_new) && find_symbol(h, "EVP_MD_CTX_free", l.md_ctx_free) &&
                find_symbol(h, "EVP_sha256", l.sha256) && find_symbol(h, "EVP_DigestInit_ex", l.digest_init_ex) &&
                find_symbol(h, "EVP_DigestUpdate", l.digest_update) &&
                find_symbol(h, "EVP_DigestFinal_ex", l.digest_final_ex);
        if (!ready) {
            log_line("crypto: libcrypto cannot be loaded (%s)", h ? "a function is missing" : dlerror());
            return;
        }
        l.init_crypto(0, nullptr);
    });
    return ready ? &lib : nullptr;
}
