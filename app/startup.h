// The launcher's starting state (language, folders, version, platform, the remembered update
// offer, the update check, the style, the first screen) and the "--play" start.
#pragma once

#include <string>
#include <vector>

#include "app/sdl_compat.h"
#include "foundation/i18n.h"
#include "foundation/json.h"
#include "prepare/build_platform.h"

extern CompatWindow* main_window;
extern bool python_found;  // an interpreter was found for the tools folder (true until known)
// What the start found missing of the launcher's own files (missing_launcher_files), shown by
// the missing-files screen.
extern std::vector<std::string> launcher_files_missing;

// Once, after the window, the interface library and the fonts are up.
void init_launcher(CompatWindow* window);
// After init_launcher and any demo scenario, when the first argument was "--play".
void start_play_mode();

// The platform a build record names: "both" when its "platforms" list holds "linux" and
// "windows", "linux" when it holds "linux", else "windows".
Platform platform_from_setup(const JsonValue& setup);
// Language of a "lang" setting: 1 Russian when it begins with "ru" in any case, else 0.
Language language_of_setting(const std::string& value);
