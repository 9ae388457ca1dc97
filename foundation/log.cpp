#include "foundation/log.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "foundation/i18n.h"
#include "foundation/platform.h"

namespace {
const auto program_start = std::chrono::steady_clock::now();
std::FILE* log_file = nullptr;
LogSink log_sink = nullptr;
std::mutex log_mutex;
}  // namespace

double log_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - program_start).count();
}

void log_message(const char* raw) {
    // Each message is one line: a line break in it (an error text from a tool or a server) is
    // shown with the mark the screens use, so that no part of it reads as a line of its own.
    const std::string line = one_line(raw);
    const char* message = line.c_str();
    std::lock_guard<std::mutex> lock(log_mutex);
    if (log_sink) {
        log_sink(message);
        return;
    }
    if (log_file) {
        std::fprintf(log_file, "[%8.3f] %s\n", log_seconds(), message);
        std::fflush(log_file);
    }
    std::fprintf(stderr, "%s\n", message);
}

void set_log_sink(LogSink sink) {
    std::lock_guard<std::mutex> lock(log_mutex);
    log_sink = sink;
}

void log_line(const char* fmt, ...) {
    char buf[4096];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    log_message(buf);
}

bool open_launcher_log(const std::string& path, const std::string& prev_path) {
    plat_remove_file(prev_path);
    plat_rename(path, prev_path);
    std::lock_guard<std::mutex> lock(log_mutex);
    log_file = plat_open_for_writing(path);
    return log_file != nullptr;
}

void close_launcher_log() {
    std::lock_guard<std::mutex> lock(log_mutex);
    if (log_file) std::fclose(log_file);
    log_file = nullptr;
}
