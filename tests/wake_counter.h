// The loop's wake-ups, counted, for tests that poll as a resting loop does: only after a wake-up.
// Install with set_wake_hook(wake_counter::count) and remove it with set_wake_hook(nullptr).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "patience.h"

namespace wake_counter {

inline std::mutex mutex;
inline std::condition_variable changed;
inline int wakes = 0;

inline void count() {
    std::lock_guard<std::mutex> lock(mutex);
    ++wakes;
    changed.notify_all();
}

// The wake-ups so far.
inline int so_far() {
    std::lock_guard<std::mutex> lock(mutex);
    return wakes;
}

// Waits for a wake-up after the seen ones and counts it seen; false when the patience passed
// without one: none is coming.
inline bool next(int& seen) {
    std::unique_lock<std::mutex> lock(mutex);
    if (!changed.wait_for(lock, std::chrono::duration<double>(patience::SECS), [&] { return wakes > seen; }))
        return false;
    seen = wakes;
    return true;
}

}  // namespace wake_counter
