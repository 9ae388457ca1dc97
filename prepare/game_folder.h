// The state of the install folder: versions, installed and current, the built game data, and
// whether the launcher's builder must be copied there before a preparation. Nothing is cached:
// every question reads what it needs from disk when it is asked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/install_context.h"
#include "foundation/json.h"
#include "foundation/version_file.h"
#include "prepare/build_platform.h"
#include "prepare/option_item.h"

// The questions about the context's install folder.
bool is_game_installed(const InstallContext& ctx);
bool is_package_outdated(const InstallContext& ctx);
JsonValue read_setup_json(const InstallContext& ctx);
bool is_romfs_present(const InstallContext& ctx);
bool is_deck_package_missing(const InstallContext& ctx);
bool needs_install_copy(const InstallContext& ctx);
// What the launcher's own files lack in the tools folder, as the paths looked for: the shipped
// interpreter (when none is found, "VRNHW_PYTHON" not set either) and the builder's tools
// (tools/setup.py). Empty when both are there.
std::vector<std::string> missing_launcher_files(const InstallContext& ctx);

// Same folder on this system (plat_same_path): on Linux byte for byte after "/" runs at the end
// are cut (never below one character), since folders that differ in case are different; on
// Windows ASCII letters are folded, "/" read as "\", trailing "\" cut while longer than 3.
bool same_path(std::string a, std::string b);

// Index 0..2 of text among the values of the first three rows, or -1.
int32_t platform_index(const OptionItem* table, const std::string& text);
