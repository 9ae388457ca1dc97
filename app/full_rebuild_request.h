// What the debug page's full-rebuild question holds while it is open.
#pragma once

#include "foundation/install_context.h"

// The full-rebuild request (interface thread only).
struct FullRebuildRequest {
    Platform full_rebuild_platform = Platform::windows;  // the platform picked for a full rebuild
    bool full_rebuild_confirm = false;              // the question is open (stays open across tabs)
};
