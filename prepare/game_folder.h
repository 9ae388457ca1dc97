// The state of the install folder: versions, installed and current, the built game data, and
// whether the launcher's builder must be copied there before a preparation. Nothing is cached:
// every question reads what it needs from disk when it is asked.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/json.h"
#include "prepare/build_platform.h"
#include "prepare/option_item.h"

extern std::string port_version;  // "a.b.c" of the tools folder's VERSION.txt, or ""
extern std::string version_text;  // the text after "Varnhollow " in that file, or ""
extern Platform platform;         // the systems being prepared for

// The platform drop-down's rows, in the order of Platform.
extern const OptionItem platform_options[PLATFORM_COUNT];

// Sets install_dir, derives tools_dir (install_dir when it holds tools/setup.py, else root_dir)
// and reads port_version and version_text from the tools folder.
void set_install_dir(const std::string& path);

bool is_game_installed();
bool is_package_outdated();
JsonValue read_setup_json();
bool is_romfs_present();
bool is_deck_package_missing();
bool needs_install_copy();

// Same folder on this system (plat_same_path): on Linux byte for byte after "/" runs at the end
// are cut (never below one character), since folders that differ in case are different; on
// Windows ASCII letters are folded, "/" read as "\", trailing "\" cut while longer than 3.
bool same_path(std::string a, std::string b);

// Reads three numbers "%d.%d.%d" from the first digit of text on (scanf rules); false when
// fewer than three are there.
bool scan_version(const std::string& text, int32_t& major, int32_t& minor, int32_t& patch);
bool is_version_newer(const std::string& a, const std::string& b);
std::string read_version_text(const std::string& folder);
std::string read_version(const std::string& folder);
// Index 0..2 of text among the values of the first three rows, or -1.
int32_t platform_index(const OptionItem* table, const std::string& text);
