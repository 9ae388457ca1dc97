// Gives the mods listing and the mods page's view fresh objects between tests.
#pragma once

#include "prepare/mods_report.h"
#include "foundation/child_process.h"
#include "foundation/json.h"
#include "prepare/mods_runs.h"
#include "prepare/play_chain.h"

inline void reset_mods_state() {
    renew_mods_listing();  // the last listing's run ends with its object; no report is loaded
    renew_mods_view();
}
