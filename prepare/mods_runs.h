// The mods tool's listing run and where the mods folder is. The mods page reads the listing's
// report and ends the run; the build run belongs to the play chain.
#pragma once

#include <string>

#include "foundation/tool_run.h"

extern ToolRun mods_list_run;        // the "list" run
extern bool mods_list_failed;        // the last listing gave no report
extern bool mods_list_rerun;         // a listing was asked for while one was live

// The game setting "mods_dir" (absolute, or relative to the install folder), else install/mods.
std::string mods_dir_path();
// Starts a listing, or queues one rerun while a listing is live.
void start_mods_list();
