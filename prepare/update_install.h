// The update client's last stage: the update tool puts the verified archive in place, the launcher
// restarts itself; at the next start the leftovers the tool listed are removed.
#pragma once

#include <cstdint>
#include <string>

#include "prepare/update_state.h"

#include "foundation/tool_run.h"

extern UpdateState update_state;
extern std::string update_error;  // shown under "The update failed"
extern ToolRun apply_update_run;
extern double apply_progress;  // done / total of the last "progress" event
extern bool restart_after_update;  // a "done" event came during this installation

// Starts tools/apply_update.py of tools_dir on the archive, logging to update/update.log.
void start_update_install(const std::string& archive);
// The frame's poll of the installation run: its events, and at its end the restart or the failure.
void poll_update_install_step();
// While the update tool runs, the launcher refuses to close.
bool is_update_install_running();

// Starts the launcher anew once the update is in place (tests put their own here).
extern bool (*relaunch_for_update)();
// Starts the launcher's own executable anew after giving up the single instance.
bool relaunch_launcher();
// True once after the installation restarted the launcher: the window is to close now.
bool take_update_quit_request();

// Start-up: removes the files that root/update/cleanup.txt lists (only lines naming ".old-update"
// files inside root; a line with a NUL byte is refused); with nothing left pending, clears the
// update folder of archives, AppImages and logs and removes it when it is empty. No link is
// followed: an update folder that is a link is left alone (and logged), and links inside it stay.
void cleanup_old_update(const std::string& root);
