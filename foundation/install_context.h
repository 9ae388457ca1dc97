// What the launcher knows of the install it works on: its folders, the systems it prepares the
// port for and the version of the tools that prepare it. The program holds one and hands it to
// the objects that need it; a test makes its own.
#pragma once

#include <cstdint>
#include <string>

// The systems the port is prepared for, in the order of the choice screen's drop-down. Each
// one's rules (its name, build-time factor, whether it includes Linux) are the model's:
// prepare/build_platform.h.
enum class Platform : int32_t { windows = 0, linux = 1, both = 2 };
constexpr int32_t PLATFORM_COUNT = 3;

struct InstallContext {
    std::string root_dir;     // the launcher root: base folder or "VRNHW_ROOT"
    std::string install_dir;  // where the game is built and run (set only by set_install_dir)
    std::string tools_dir;    // install_dir when it holds tools/setup.py, else root_dir
    std::string dump_dir;     // the user's extracted game copy
    Platform platform = Platform::windows;  // the systems being prepared for
    std::string port_version;  // "a.b.c" of the tools folder's VERSION.txt, or ""
    std::string version_text;  // the text after "Varnhollow " in that file, or ""

    // Sets install_dir (made absolute), derives tools_dir (install_dir when it holds
    // tools/setup.py, else root_dir) and reads port_version and version_text from the tools
    // folder.
    void set_install_dir(const std::string& path);
};
