// The debug page of the ready screen: the game's debug switches and the request for a full
// rebuild of the game.
#pragma once

#include <string>

extern std::string full_rebuild_platform;  // the platform picked for a full rebuild ("windows" at start)
extern bool full_rebuild_confirm;          // the full-rebuild question is open (stays open across tabs)

void draw_debug_page();
