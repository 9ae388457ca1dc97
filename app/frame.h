// One frame of the launcher interface: the polls of the background runs, the input state the
// widgets rely on, the background, the panel with the scrollable body of the current screen,
// its footer and the header.
#pragma once

#include <cstdint>
#include <optional>

#include "app/bindings.h"  // the binding capture holds input back from the frame and widgets
#include "app/frame_state.h"
#include "app/screen.h"

void draw_launcher_frame(float scale);
// The frame asks for quick redraws (held stick, drag, live pad view): wait 1 ms, not 50 ms.
bool is_frame_busy();
// Run output was left over for the next pass, which must then come at once.
bool frame_has_waiting_work();

// Delays of a held left stick: before the first repeat, and between later repeats.
extern const double stick_repeat_delays[2];

// Left-stick direction from horizontal h = right − left and vertical v = down − up deflection:
// -1 none, else ImGuiDir_Left/Right/Up/Down. Vertical wins a tie; exactly ±0.5 is none.
int32_t stick_direction(float h, float v);
