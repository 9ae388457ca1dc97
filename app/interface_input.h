// What reaches the interface library from the main loop's events. The binding capture sees every
// event first; only what it lets through goes on, and only that counts as held for the
// interface. Dear ImGui 1.86's platform back-end reads the mouse buttons from the window
// library's own state, which a click taken by the capture has changed as well, so the frame
// start puts them back to what the interface was told.
#pragma once

#include "app/sdl_compat.h"

struct InterfaceInput {
    bool mouse_held[3] = {};     // left, right, middle as the passed events left them
    bool mouse_pressed[3] = {};  // went down since the last frame start (a click within one frame counts)
    bool return_held = false;    // Return and keypad Enter, which 1.86 does not take for activation
    bool kp_enter_held = false;
    bool capture_seen = false;   // `capturing` as last seen here; a change releases every key
};
extern InterfaceInput interface_input;

// Hands one event to the binding capture and then to the interface library's back-end. False
// when the capture took it: nothing else may see that event.
bool pass_event_to_interface(const CompatEvent& e);
// The renderer and platform back-ends' new frames, then the buttons and keys the interface was
// told of. ImGui::NewFrame follows.
void start_interface_frame();
