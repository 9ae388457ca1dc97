// The update check's whole road for one releases list (the request, the body, the choice) in a
// process of its own, which then prints its peak resident memory in MiB: bench.py compares a
// hostile list of almost 8 MiB with a small one.
//
//     bench_releases_memory URL
#include <cstdio>
#include <fstream>
#include <string>

#include "prepare/update_check.h"

namespace {

double peak_rss_mb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmHWM:") == 0) return std::stod(line.substr(6)) / 1024.0;
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_releases_memory URL\n");
        return 2;
    }
    UpdateInfo offer;
    std::string error;
    if (!fetch_update_offer("0.0.1", argv[1], "", offer, error)) {
        std::fprintf(stderr, "bench_releases_memory: %s\n", error.c_str());
        return 1;
    }
    std::printf("%.1f %s\n", peak_rss_mb(), offer.version.empty() ? "-" : offer.version.c_str());
    return 0;
}
