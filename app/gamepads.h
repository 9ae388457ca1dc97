// Every connected gamepad is kept open, so that its buttons, sticks and sensors can be read.
#pragma once

#include <vector>

#include "app/sdl_compat.h"

extern std::vector<CompatGamepad*> open_gamepads;  // in the order they were connected

// Main-loop handling of the add and remove events; true when the event was one of them.
bool handle_gamepad_event(const CompatEvent& e);
void close_all_gamepads();
