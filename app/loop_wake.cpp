/*
 * Registers a user event type once and installs a hook that pushes it; wake_pending lets only one
 * wake-up sit queued until rearm_loop_wake clears it.
 */
#include "app/loop_wake.h"

#include <atomic>
#include <cstdint>

#include "app/sdl_compat.h"
#include "foundation/wake.h"

namespace {

std::atomic<uint32_t> wake_type{0};
std::atomic<bool> wake_pending{false};

void push_wake() {
    uint32_t type = wake_type.load();
    if (type == 0) return;
    // exchange sets the flag and reports whether one was already queued.
    if (wake_pending.exchange(true)) return;
    compat_push_user_event(type);
}

}  // namespace

void install_loop_wake() {
    if (wake_type.load() == 0) wake_type.store(compat_register_user_event());
    wake_pending.store(false);
    set_wake_hook(push_wake);
}

void remove_loop_wake() { set_wake_hook(nullptr); }

void rearm_loop_wake() { wake_pending.store(false); }
