// The current screen, drawn by the app, also switched by the builder runs. The numbers are
// the ones logs and tests show.
#pragma once

#include <cstdint>

enum class Screen : uint32_t { choice = 0, progress = 1, hardware = 2, ready = 3, update = 4, missing = 5 };

extern Screen screen;
