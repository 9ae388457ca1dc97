// The interface scale: what the environment fixes or the window's display asks for, at start-up
// and whenever the window's display changes its content scale.
#pragma once

#include "app/sdl_compat.h"

// The interface scale for the window's display (the primary display without a window): 1.6 with
// "SteamDeck" set to "1", else "VRNHW_LAUNCHER_SCALE" when it reads as a number from 0.5 to 4
// (another value is said once in the log, unless log_ignored is false, and counts as unset), else
// the display's content scale, 1.0 when that is not positive.
float compute_ui_scale(CompatWindow* window, bool log_ignored = true);

// Integer parts of 800 × and 480 × the scale: the window's size in pixels.
int window_width(float scale);
int window_height(float scale);

// Starts reporting the window's display-scale changes as events (on Windows the system's word for
// a new DPI of the window; elsewhere the window library's own display events suffice). Once,
// right after the window is made.
void watch_display_scale(CompatWindow* window);

// The content scale of the display the window is on after a display-scale event; tests give one
// of their own.
using DisplayScaleSource = float (*)(const CompatEvent& e, CompatWindow* window);

// The main loop's step for one event: when it tells of a change of the window's display (a move
// to another display, a new DPI), the scale is computed for the window anew, and when it differs
// from scale, the window is resized to the new scale, the renderer back-end's font texture
// destroyed, every font and texture loaded again at the new scale, the font texture made again,
// and scale takes the new value: true then. Any other event, a scale fixed by the environment, or
// the same scale: false, nothing touched. Each display-scale event leaves one log line. Between
// frames only (the font atlas is rebuilt).
bool follow_display_scale(const CompatEvent& e, CompatWindow* window, CompatRenderer* renderer, float& scale,
                          DisplayScaleSource source = compat_display_scale_after);
