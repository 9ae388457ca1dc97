#include "app/program.h"

#include <cstdlib>
#include <memory>

#include "foundation/wake.h"

namespace {
std::unique_ptr<Program>& program_slot() {
    static std::unique_ptr<Program> one = std::make_unique<Program>();
    // Registered after the program's destructor, so it runs before it: however the exit came
    // (libX11 calls exit when the display goes away), the objects' runs are ended without
    // waiting on a thread that may be stuck in a wake-up of the dead display.
    [[maybe_unused]] static const bool ending_marked_first = (std::atexit(mark_program_ending), true);
    return one;
}
}  // namespace

Program& program() { return *program_slot(); }

Program& renew_program() {
    std::unique_ptr<Program>& slot = program_slot();
    auto fresh = std::make_unique<Program>();
    take_over_from(*fresh, *slot);
    slot = std::move(fresh);
    return *slot;
}
