// The program's one object of a concern (the preparation, the update client, ...), made on its
// first use and destroyed at exit like any function-local static; tests start again from a
// fresh one.
#pragma once

#include <cstdlib>
#include <memory>

#include "foundation/wake.h"

template <class T>
std::unique_ptr<T>& program_instance_slot() {
    static std::unique_ptr<T> one = std::make_unique<T>();
    // Registered after the object's destructor, so it runs before it: however the exit came
    // (libX11 calls exit when the display goes away), the object's runs are ended without
    // waiting on a thread that may be stuck in a wake-up of the dead display.
    [[maybe_unused]] static const bool ending_marked_first = (std::atexit(mark_program_ending), true);
    return one;
}

template <class T>
T& program_instance() {
    return *program_instance_slot<T>();
}

template <class T>
T& renew_program_instance() {
    program_instance_slot<T>() = std::make_unique<T>();
    return *program_instance_slot<T>();
}
