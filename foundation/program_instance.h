// The program's one object of a concern (the preparation, the update client, ...), made on its
// first use and destroyed at exit like any function-local static; tests start again from a
// fresh one.
#pragma once

#include <memory>

template <class T>
std::unique_ptr<T>& program_instance_slot() {
    static std::unique_ptr<T> one = std::make_unique<T>();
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
