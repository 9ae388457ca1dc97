// The launcher log on Windows, where no SDL log carries the lines: the same "[%8.3f] %s\n" lines
// in the log file and the text alone on standard error.
// Built for Windows only, in place of log.cpp; the Linux build compiles it empty.
#ifdef _WIN32
#include "foundation/log.h"

#include <windows.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "foundation/wide_text.h"

namespace {
const auto program_start = std::chrono::steady_clock::now();
std::FILE* log_file = nullptr;
std::mutex log_mutex;
}  // namespace

double log_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - program_start).count();
}

void log_line(const char* fmt, ...) {
    char buf[4096];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    std::lock_guard<std::mutex> lock(log_mutex);
    if (log_file) {
        std::fprintf(log_file, "[%8.3f] %s\n", log_seconds(), buf);
        std::fflush(log_file);
    }
    std::fprintf(stderr, "%s\n", buf);
}

bool open_launcher_log(const std::string& path, const std::string& prev_path) {
    std::wstring wide = utf8_to_wide(path);
    std::wstring prev = utf8_to_wide(prev_path);
    DeleteFileW(prev.c_str());
    MoveFileW(wide.c_str(), prev.c_str());
    std::lock_guard<std::mutex> lock(log_mutex);
    // "N": not inherited by the tools the launcher starts.
    log_file = _wfopen(wide.c_str(), L"wN");
    return log_file != nullptr;
}

void close_launcher_log() {
    std::lock_guard<std::mutex> lock(log_mutex);
    if (log_file) std::fclose(log_file);
    log_file = nullptr;
}
#endif
