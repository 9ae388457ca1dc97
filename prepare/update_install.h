// The update client's last stage: the update tool puts the verified archive in place, the launcher
// restarts itself; at the next start the leftovers the tool listed are removed.
#pragma once

#include <cstdint>
#include <string>

struct ChildProcess;

extern int32_t update_state;  // 0 offer, 1 downloading, 2 installing, 3 failed
extern std::string update_error;  // shown under "The update failed"
extern ChildProcess* apply_update_run;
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

// Start-up: removes the files that root/update/cleanup.txt lists (only lines naming ".old-update"
// files inside root; a line with a NUL byte is refused); with nothing left pending, clears the
// update folder of archives, AppImages and logs and removes it when it is empty. No link is
// followed: an update folder that is a link is left alone (and logged), and links inside it stay.
void cleanup_old_update(const std::string& root);
