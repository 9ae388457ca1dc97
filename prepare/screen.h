// The current screen: 0 choice, 1 progress, 2 hardware question, 3 ready, 4 update,
// 5 missing launcher files. Drawn by the app, also switched by the builder runs.
#pragma once

#include <cstdint>

extern uint32_t screen;
