#include "foundation/wake.h"

#include <atomic>

namespace {
std::atomic<WakeHook> wake_hook{nullptr};
}

void set_wake_hook(WakeHook hook) { wake_hook.store(hook); }

void wake_main_loop() {
    WakeHook hook = wake_hook.load();
    if (hook) hook();
}
