// The mark of an installation that was begun: a file in the update folder, written before the
// update tool starts and removed once the tool's end has been judged. A start that finds it
// knows that the last installation never ended (the launcher was killed, the power went) and
// that the verified archive beside it is the one thing that can still repair the install.
#pragma once

#include <string>

#include "prepare/update_state.h"

// The mark's name in the update folder (no ".zip", ".AppImage" or ".log" in it: the clean-up
// never takes it for a download).
inline constexpr const char* INSTALL_MARK_NAME = "installing.txt";

// Writes the offer being installed into update_dir's mark, replacing the file atomically.
bool write_install_mark(const std::string& update_dir, const UpdateInfo& offer);

enum class InstallMark : int32_t { none = 0, offer = 1, unreadable = 2 };
// Reads the mark back: none when there is no mark; offer (and the offer) when it names a sane
// offer; unreadable for anything else (a damaged file, or one edited into an unsafe offer).
InstallMark read_install_mark(const std::string& update_dir, UpdateInfo& offer);

// True when there is no mark afterwards.
bool remove_install_mark(const std::string& update_dir);
