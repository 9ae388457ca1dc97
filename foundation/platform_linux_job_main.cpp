// varnhollow-launcher-job: the launcher's job supervisor as a program of its own. The launcher
// starts it with posix_spawn for every tool run, so that no run start copies the launcher's
// memory (a fork's copy of the page tables grows with the launcher and stalls the interface).
// It is of no use on its own: started any other way it says so and does nothing.
#include "foundation/platform_linux.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A descriptor number or pid as the launcher wrote it (-1 for none); false for anything else.
bool read_number(const char* text, int& out) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < -1 || v > INT_MAX) return false;
    out = static_cast<int>(v);
    return true;
}

bool is_socket(int fd) {
    struct stat st;
    return fd >= 0 && fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

bool read_exactly(int fd, void* buf, size_t size) {
    char* p = static_cast<char*>(buf);
    while (size > 0) {
        ssize_t n = read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Far more than any tool's command line; a length beyond it is not the launcher's.
constexpr uint32_t MAX_REQUEST = 64u << 20;

}  // namespace

int main(int argc, char** argv) {
    JobStart s;
    int launcher = 0;
    bool ok = argc == 7 && std::strcmp(argv[1], job_helper_mode) == 0 && read_number(argv[2], s.std_fds[0]) &&
              read_number(argv[3], s.std_fds[1]) && read_number(argv[4], s.std_fds[2]) &&
              read_number(argv[5], s.job_end) && read_number(argv[6], launcher) && launcher > 0 &&
              is_socket(s.job_end);
    if (!ok) {
        std::fprintf(stderr, "%s: runs the launcher's tools for it; it is not started by hand\n", job_helper_name);
        return 2;
    }
    // The working folder, the program and its arguments, NUL between them.
    uint32_t size = 0;
    if (!read_exactly(s.job_end, &size, sizeof size) || size > MAX_REQUEST) return 127;
    std::vector<char> request(size + 1, '\0');
    if (!read_exactly(s.job_end, request.data(), size)) return 127;
    std::vector<char*> words;
    for (size_t at = 0; at <= size; at += std::strlen(request.data() + at) + 1) words.push_back(request.data() + at);
    if (words.size() < 3 || words[1][0] != '/') return 127;
    words.push_back(nullptr);
    s.launcher = launcher;
    s.cwd = words[0];
    s.program = words[1];
    s.argv = words.data() + 2;
    supervise_job(s);
}
