// The systems the port is prepared for. Each has one row of rules: its name (in the launcher
// settings, on the setup tool's command line, in the build record), the relative duration of a
// full build, and whether it includes the Linux build with its Steam Deck package. A name is
// parsed where it is read and written where it is stored or passed on; the rest asks the row.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/install_context.h"  // Platform, a fact of the install
#include "prepare/option_item.h"

// The platform drop-downs' rows, in the order of Platform: the names below with their labels.
extern const OptionItem platform_options[PLATFORM_COUNT];

// "windows", "linux" or "both".
const char* platform_name(Platform p);
// The platform of exactly that name; false, and out untouched, for any other text.
bool parse_platform(const std::string& text, Platform& out);
// Relative duration of a full build: windows 1.0, linux 1.06, both 1.62.
double platform_factor(Platform p);
bool platform_has_linux(Platform p);
// From the systems a build record names: both for Windows and Linux, linux for Linux alone,
// windows otherwise.
Platform platform_of_systems(bool windows, bool linux);
