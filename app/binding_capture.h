// The binding capture's state, apart from the actions and the capture's work (app/bindings.h),
// so that the program can hold it without the input layer.
#pragma once

#include <cstdint>
#include <string>

// The capture that records the next input for an action being rebound (interface thread only).
// The frame and the widgets read capturing and capture_release_wait as well: while either is
// set, no click, key or stick reaches the interface.
struct BindingCapture {
    bool capturing = false;             // a rebinding waits for its input
    bool capture_release_wait = false;  // a capture just ended: no clicks until everything is released
    bool capture_pad = false;           // the capture waits for a gamepad input (else keyboard or mouse)
    std::string capture_action;         // id of the action being rebound
    uint64_t capture_started = 0;       // tick count (ms) at the start of the capture
};
