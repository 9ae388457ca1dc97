// The tests of prepare/ link no interface: they hold the model as the program holds it
// (app/program.h), under the same names, so that a test reads the same either way.
#pragma once

#include <cstdlib>
#include <memory>

#include "foundation/wake.h"
#include "prepare/launcher_model.h"

inline std::unique_ptr<LauncherModel>& model_slot() {
    static std::unique_ptr<LauncherModel> one = std::make_unique<LauncherModel>();
    // As the program's: the runs end before a thread stuck in a dead display's wake-up is awaited.
    [[maybe_unused]] static const bool ending_marked_first = (std::atexit(mark_program_ending), true);
    return one;
}

inline LauncherModel& program() { return *model_slot(); }

// Fresh objects on the same install context (each test case starts from this).
inline LauncherModel& renew_program() {
    auto fresh = std::make_unique<LauncherModel>();
    take_over_from(*fresh, *model_slot());
    model_slot() = std::move(fresh);
    return *model_slot();
}
