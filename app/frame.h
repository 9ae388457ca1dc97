// One frame of the launcher interface: the polls of the background runs, the input state the
// widgets rely on, the background, the panel with the scrollable body of the current screen,
// its footer and the header.
#pragma once

#include <cstdint>
#include <optional>

#include "app/bindings.h"  // the binding capture holds input back from the frame and widgets
#include "app/screen.h"

void draw_launcher_frame(float scale);
// The frame asks for quick redraws (held stick, drag, live pad view): wait 1 ms, not 50 ms.
bool is_frame_busy();
// Run output was left over for the next pass, which must then come at once.
bool frame_has_waiting_work();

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
// The program's one frame state; renew_frame_state() gives a fresh one (tests start from it).
FrameState& frame_state();
FrameState& renew_frame_state();
// Delays of a held left stick: before the first repeat, and between later repeats.
extern const double stick_repeat_delays[2];

// Left-stick direction from horizontal h = right − left and vertical v = down − up deflection:
// -1 none, else ImGuiDir_Left/Right/Up/Down. Vertical wins a tie; exactly ±0.5 is none.
int32_t stick_direction(float h, float v);
