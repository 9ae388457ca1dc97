// The launcher log: "[%8.3f] %s\n" lines in varnhollow-launcher.log, the text alone on stderr.
#pragma once

#include <string>

// printf-style log line; it ends in the launcher log once that is open, and on standard error.
void log_line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// One finished message, as log_line writes it (the window library's own messages come here too).
// It becomes one line: line breaks and other control characters are shown as one_line shows them.
void log_message(const char* message);

// Where messages go instead of the launcher log and standard error (a test's capture);
// nullptr restores the usual place. The sink is called under the log's lock.
using LogSink = void (*)(const char* message);
void set_log_sink(LogSink sink);

// Seconds since the program started (a static clock, so it runs on after the window closes).
double log_seconds();

// Deletes prev_path, renames path to it and opens path anew. A log that another launcher still
// holds without letting it be renamed (one of an earlier release, closing after an update's
// restart started this one) is waited for, up to LOG_HANDOVER_WAIT_MS, rather than emptied
// under the launcher that still writes it.
// False when the log cannot be opened (lines then go to standard error only).
bool open_launcher_log(const std::string& path, const std::string& prev_path);
constexpr int LOG_HANDOVER_WAIT_MS = 20000;
void close_launcher_log();
