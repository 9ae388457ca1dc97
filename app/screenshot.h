// Screenshot mode: presses a scripted list of keys, then saves one rendered frame as a BMP file
// and ends the launcher. On while "VRNHW_LAUNCHER_SHOT" names a file.
#pragma once

#include <cstdint>
#include <string>

#include "app/sdl_compat.h"

bool screenshot_mode_on();
// Starts the mode afresh and reads the waiting time; call once, right after start-up.
void screenshot_start();
// In every rendered frame, after the interface is drawn and before presenting. True when the
// picture has been taken (or tried) and presented: the loop ends then.
bool screenshot_frame(CompatWindow* window, CompatRenderer* renderer);

// Saves the renderer's whole output as a 24-bit BMP file; false when nothing was written.
bool save_render_bmp(CompatRenderer* renderer, const std::string& path);
