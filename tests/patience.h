// How long a test waits for a program to reach the state it waits for: a log line, a file, a
// picture, the end of a process. A wait ends as soon as its state is reached; this bound only
// keeps a program that never gets there (a fault) from holding the run for ever. It lies far
// beyond what any state takes with two dozen copies of a test running side by side on a loaded
// machine (scripts/side-by-side.sh), and below ctest's time-out of a test (CMakeLists.txt), so
// that a test that gives up still says what it was waiting for. No wait is bounded by what a
// fast machine needs.
#pragma once

#include <chrono>
#include <thread>

namespace patience {

inline constexpr double SECS = 600;

// Looks until cond() holds, every step; false when the bound passed first.
template <class F>
bool until(F cond, double limit_secs = SECS, std::chrono::milliseconds step = std::chrono::milliseconds(20)) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit_secs);
    for (;;) {
        if (cond()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(step);
    }
}

}  // namespace patience
