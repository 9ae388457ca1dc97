// The display page of the ready screen: window mode, resolution, scene scale and upscaler,
// anti-aliasing, sharpness, frame limit, vertical sync and the in-game frame counter.
#pragma once

void draw_display_page();
