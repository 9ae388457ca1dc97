// The window helper of the Windows program's tests (tests/windows/program_test.py): looks at and
// acts on the launcher's window from outside, as the user or the system would.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

// op: "minimise", "state" (prints "minimised", "normal" or "none"), "close" (a close request),
// "message-box" (prints the texts of the launcher's error box, then presses its button), "size"
// (prints the window's inner size, "800x480"), "dpi N" (tells the window its DPI is now N, as
// the system does when it moves to a display of that DPI), "choose-folder PATH" (chooses PATH in
// the window's folder dialog, as a user would; prints the dialog's title).
// 0 when done, 1 when there is no such window.
int window_helper(const std::string& op);

// A shown window that owner owns (its dialog, once it is shown), or null.
HWND shown_window_owned_by(HWND owner);

// Prints the resources of a program file: "icon" and the sizes of its icon group (one line,
// smallest first), then "manifest" and the manifest's text, then "version" and one line per
// field of its version resource ("FileVersion 0.2.0"). 0 when all three are there.
int print_program_resources(const std::string& exe);

// The version resource of a program file as Explorer reads it: "fixed" (the numeric file
// version a.b.c.d), "fixed product" (the numeric product version) and the texts of the English
// (United States) Unicode table by name. Empty when the file has none.
std::vector<std::pair<std::string, std::string>> program_version_fields(const std::string& exe);
