// The update path's download on its own, for the benchmark: the archive at URL, SIZE bytes with
// digest SHA256, into DIR exactly as the update client fetches and verifies it. Prints the
// seconds it took on standard output, or the failure text on standard error (exit code 1).
//   bench_download URL SIZE SHA256 DIR
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "prepare/http.h"
#include "prepare/update_check.h"
#include "prepare/update_download.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: bench_download URL SIZE SHA256 DIR\n");
        return 2;
    }
    UpdateInfo info;
    info.version = "9.9.9";
    info.name = std::string("Varnhollow-9.9.9") + UPDATE_ASSET_SUFFIX;
    info.url = argv[1];
    info.size = std::strtoull(argv[2], nullptr, 10);
    info.sha256 = argv[3];
    // The update check always comes first: the transfer helper and its HTTP and TLS libraries are
    // then in the page cache (each transfer starts the helper anew, and the figure counts that
    // start; curl's own figure does not count its start). So a first, tiny request (a name the
    // server does not have) before the clock starts.
    HttpRequest first;
    first.url = info.url + ".none";
    http_get(first, [](const char*, size_t) { return true; });
    std::atomic<bool> cancel{false};
    std::atomic<uint64_t> done{0};
    std::string final_path;
    const auto t0 = std::chrono::steady_clock::now();
    const std::string error = download_archive(info, argv[4], "", cancel, done, final_path);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!error.empty()) {
        std::fprintf(stderr, "bench_download: %s\n", error.c_str());
        return 1;
    }
    std::printf("%.4f\n", secs);
    return 0;
}
