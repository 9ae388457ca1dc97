// Helper modes of the Windows test program for the launcher log across an update's restart
// (log_rotation_test.cpp): the launcher that updates, and the one its restart starts.
#pragma once

#include <string>

// The updating launcher: opens the log in dir (as the launcher does, or with old_open as the
// launcher did before its log could be renamed while open), logs its session, prints "open",
// then waits for a line on standard input (the new launcher has started) to log "closed" last.
int log_session(const std::string& dir, bool old_open);
// The restarted launcher: prints "rotating", rotates and opens the log in dir, logs its own
// lines and ends.
int log_start(const std::string& dir);
