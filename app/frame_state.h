// The frame's own state, apart from the frame's drawing (app/frame.h), so that the program can
// hold it without the interface.
#pragma once

#include <cstdint>
#include <optional>

#include "app/screen.h"

// What the frame keeps from one frame to the next (interface thread only).
struct FrameState {
    std::optional<Screen> last_frame_screen;  // screen after the previous frame's polls, none at start
    bool ready_screen_entered = false;        // set on entering the ready screen, cleared once its footer put the focus on Play
    bool frame_busy = false;                  // also set by the live gamepad view of the sticks page
    bool work_waiting = false;                // tool lines wait for the next frame
    int32_t nav_stick_dir = -1;               // last left-stick direction: -1 none, ImGuiDir otherwise
    double nav_repeat_at = 0.0;               // ImGui time before which that direction does not move again
    bool scroll_dragging = false;             // the body is being scrolled by a mouse drag
    bool first_frame_done = false;
    uint32_t nav_focus_lost = 0;              // the focused item, when the last frame did not draw it
};
