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
    const bool had_log = plat_path_kind(path) != PathKind::none;
    int retries = 0;
    const uint64_t start = plat_ticks_ms();
    const bool kept = !had_log || plat_rename_waiting(path, prev_path, LOG_HANDOVER_WAIT_MS, &retries);
    const unsigned long waited_ms = static_cast<unsigned long>(plat_ticks_ms() - start);
    bool opened = false;
    {
        std::lock_guard<std::mutex> lock(log_mutex);
        // Past the wait, whatever holds it is no launcher that is closing: the log starts anew.
        log_file = plat_open_for_writing(path);
        opened = log_file != nullptr;
    }
    if (!kept)
        log_line("log: %s could not be renamed to %s in %lu ms (another program holds it); its lines are lost",
                 path.c_str(), prev_path.c_str(), waited_ms);
    else if (retries > 0)
        log_line("log: waited %lu ms for another program to let go of %s", waited_ms, path.c_str());
    return opened;
}

void close_launcher_log() {
    std::lock_guard<std::mutex> lock(log_mutex);
    if (log_file) std::fclose(log_file);
    log_file = nullptr;
}
