// The launcher log: "[%8.3f] %s\n" lines in varnhollow-launcher.log, the text alone on stderr.
#pragma once

#include <string>

// printf-style log line through SDL's log, which ends in the launcher log once it is open.
void log_line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Seconds since the program started (a static clock, so it runs on after SDL_Quit).
double log_seconds();

// Deletes prev_path, renames path to it, opens path anew and directs SDL's log output there.
// False when the log cannot be opened (lines then go to standard error only).
bool open_launcher_log(const std::string& path, const std::string& prev_path);
void close_launcher_log();
