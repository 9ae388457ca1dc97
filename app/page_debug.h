// The debug page of the ready screen: the game's debug switches and the request for a full
// rebuild of the game.
#pragma once

#include <string>

#include "app/full_rebuild_request.h"

void draw_debug_page();
