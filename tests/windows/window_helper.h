// The window helper of the Windows program's tests (tests/windows/program_test.py): looks at and
// acts on the launcher's window from outside, as the user or the system would.
#pragma once

#include <string>

// op: "minimise", "state" (prints "minimised", "normal" or "none"), "close" (a close request),
// "message-box" (prints the texts of the launcher's error box, then presses its button), "size"
// (prints the window's inner size, "800x480"), "dpi N" (tells the window its DPI is now N, as
// the system does when it moves to a display of that DPI).
// 0 when done, 1 when there is no such window.
int window_helper(const std::string& op);

// Prints the resources of a program file: "icon" and the sizes of its icon group (one line,
// smallest first), then "manifest" and the manifest's text. 0 when both are there.
int print_program_resources(const std::string& exe);
