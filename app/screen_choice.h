// Screen 0: the game copy, the install folder and the platform, the space and time a
// preparation needs, and the button that starts it.
#pragma once

#include <string>

#include "prepare/builder_runs.h"

void draw_choice_body();
void draw_choice_footer();

// Opens the desktop's folder chooser off the interface thread for purpose 1 (game copy) or 2
// (install folder); its answer reaches the next frame through the folder-dialog poll. Without
// a chooser nothing opens and the screen says so (a dropped folder still works).
// A folder dropped on the window: on the choice and ready screens it goes to the check of a
// game copy (a dropped file too: the check reports on it); elsewhere it is ignored.
void handle_dropped_folder(const std::string& path);
void open_folder_dialog(DialogPurpose purpose, const std::string& default_dir);
// Whether a folder chooser was found (looked up once).
bool folder_chooser_present();

// The Linux kit of tools_dir: incomplete when its sysroot, its package description or either of
// the two downloads it names is missing; gone when the release's file list is there but the
// sysroot is not (and the platform includes Linux).
bool is_linux_kit_incomplete();
bool is_linux_kit_gone();
// The space a preparation needs is there: free unknown, enough free, the game installed, or a
// stopped preparation to continue.
bool space_suffices();
