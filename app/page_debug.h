// The debug page of the ready screen: the game's debug switches and the request for a full
// rebuild of the game.
#pragma once

#include <string>

#include "prepare/build_platform.h"

// The full-rebuild request (interface thread only).
struct FullRebuildRequest {
    Platform full_rebuild_platform = Platform::windows;  // the platform picked for a full rebuild
    bool full_rebuild_confirm = false;              // the question is open (stays open across tabs)
};
// The page's one request; renew_full_rebuild_request() gives a fresh one (tests start from it).
FullRebuildRequest& full_rebuild_request();
FullRebuildRequest& renew_full_rebuild_request();

void draw_debug_page();
