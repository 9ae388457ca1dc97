// What the tests of the mods page and its model read: the listing, the view and the play chain
// (a fresh program gives each case fresh ones; the last listing's run ends with its object).
#pragma once

#include "prepare/mods_report.h"
#include "foundation/child_process.h"
#include "foundation/json.h"
#include "prepare/mods_runs.h"
#include "prepare/play_chain.h"
