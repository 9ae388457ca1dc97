// The update client's last stage: the update tool puts the verified archive in place, the launcher
// restarts itself; at the next start the leftovers the tool listed are removed.
#pragma once

#include <string>

// (The installation's state and run are the update client's, update_client.h.)

// Starts the launcher's own executable anew after giving up the single instance.
bool relaunch_launcher();

// Start-up: removes the files that root/update/cleanup.txt lists (only lines naming ".old-update"
// files inside root; a line with a NUL byte is refused); with nothing left pending, clears the
// update folder of archives, AppImages and logs and removes it when it is empty. No link is
// followed: an update folder that is a link is left alone (and logged), and links inside it stay.
// While the mark of an installation that never ended is there, nothing at all is removed.
void cleanup_old_update(const std::string& root);
