// The current screen. The interface owns it: it follows the preparation's outcomes, the update
// screen's buttons and the start-up. The numbers are the ones logs and tests show.
#pragma once

#include <cstdint>

class Preparation;

enum class Screen : uint32_t { choice = 0, progress = 1, hardware = 2, ready = 3, update = 4, missing = 5 };

extern Screen screen;

// Maps a new outcome of the preparation onto the screen (a run shows its progress, the
// hardware question its own screen, a declined or stopped run the choice); nothing when the
// preparation reported nothing since the last call.
void follow_preparation(Preparation& preparation);
