#include "foundation/log.h"

#include <SDL.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {
const auto program_start = std::chrono::steady_clock::now();
std::FILE* log_file = nullptr;
std::mutex log_mutex;

void write_log_line(void*, int, SDL_LogPriority, const char* message) {
    std::lock_guard<std::mutex> lock(log_mutex);
    if (log_file) {
        std::fprintf(log_file, "[%8.3f] %s\n", log_seconds(), message);
        std::fflush(log_file);
    }
    std::fprintf(stderr, "%s\n", message);
}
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
    SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "%s", buf);
}

bool open_launcher_log(const std::string& path, const std::string& prev_path) {
    std::remove(prev_path.c_str());
    std::rename(path.c_str(), prev_path.c_str());
    std::lock_guard<std::mutex> lock(log_mutex);
    log_file = std::fopen(path.c_str(), "we");
    SDL_LogSetOutputFunction(write_log_line, nullptr);
    return log_file != nullptr;
}

void close_launcher_log() {
    std::lock_guard<std::mutex> lock(log_mutex);
    if (log_file) std::fclose(log_file);
    log_file = nullptr;
}
