/*
 * Keeps the wake hook and a one-way ending flag in atomics; once mark_program_ending runs,
 * wake_main_loop no longer calls the hook.
 */
#include "foundation/wake.h"

#include <atomic>

namespace {
std::atomic<WakeHook> wake_hook{nullptr};
std::atomic<bool> ending{false};
}

void set_wake_hook(WakeHook hook) { wake_hook.store(hook); }

void wake_main_loop() {
    if (ending.load()) return;
    WakeHook hook = wake_hook.load();
    if (hook) hook();
}

void mark_program_ending() { ending.store(true); }

bool program_ending() { return ending.load(); }
