// One frame of the launcher interface.
#pragma once

void draw_launcher_frame(float scale);
// The frame asks for quick redraws (held stick, drag, live pad view): wait 1 ms, not 50 ms.
bool is_frame_busy();
