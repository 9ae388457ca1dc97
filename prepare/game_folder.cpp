/*
 * Answers questions about an install folder by looking for marker files and reading its
 * data/setup.json record. It also decides whether the builder must be copied from the launcher's
 * folder into a separate install folder, by comparing the VERSION.txt of the two folders. Each
 * check reads the disk again.
 */
#include "prepare/game_folder.h"

#include "foundation/child_process.h"
#include "foundation/paths.h"
#include "foundation/platform.h"

namespace {
bool installed_in(const std::string& folder, const char* rel) { return is_file(join_path(folder, rel)); }
}  // namespace

bool is_game_installed(const InstallContext& ctx) {
    // The executable and its config must both be present; either one alone counts as not
    // installed.
    return installed_in(ctx.install_dir, "Varnhollow.exe") && installed_in(ctx.install_dir, "varnhollow.cfg");
}

bool is_package_outdated(const InstallContext& ctx) {
    std::string text = read_version_text(ctx.tools_dir);
    if (!is_game_installed(ctx) || text.empty()) return false;
    // Outdated when the record's "package" differs from the prefix plus the tools folder's version
    // text; with no game or no version text, never.
    return json_member_text(read_setup_json(ctx), "package") != VERSION_PREFIX + text;
}

JsonValue read_setup_json(const InstallContext& ctx) {
    std::string text;
    JsonValue doc;
    // A missing file gives the default JsonValue, so lookups on it return their fallbacks.
    if (!plat_read_file(join_path(ctx.install_dir, "data/setup.json"), text)) return doc;
    parse_json(text, doc);  // a partial document is still used
    return doc;
}

bool is_romfs_present(const InstallContext& ctx) {
    // The record must name a romfs and all three files must exist.
    if (json_member_text(read_setup_json(ctx), "romfs").empty()) return false;
    return installed_in(ctx.install_dir, "data/romfs/romfs.bin") &&
           installed_in(ctx.install_dir, "data/romfs/runtime-index.bin") &&
           installed_in(ctx.install_dir, "data/exefs/main");
}

bool is_deck_package_missing(const InstallContext& ctx) {
    // True when a record exists but neither the game nor the tar package does.
    return installed_in(ctx.install_dir, "data/setup.json") && !is_game_installed(ctx) &&
           !installed_in(ctx.install_dir, "Varnhollow-SteamDeck.tar");
}

bool needs_install_copy(const InstallContext& ctx) {
    // The launcher's own folder never needs a copy.
    if (same_path(ctx.install_dir, ctx.root_dir)) return false;
    if (!installed_in(ctx.install_dir, "tools/setup.py")) return true;
    std::string launcher_text = read_version_text(ctx.root_dir);
    std::string install_text = read_version_text(ctx.install_dir);
    // Identical version text, or none in the launcher's folder, means the copy is current.
    if (launcher_text.empty() || launcher_text == install_text) return false;
    std::string launcher_version = read_version(ctx.root_dir);
    std::string install_version = read_version(ctx.install_dir);
    // A version that cannot be read on either side forces a copy.
    if (launcher_version.empty() || install_version.empty()) return true;
    // The copy is skipped only when the install is strictly newer: install 1.2.0 against launcher
    // 1.3.0 copies, and so do equal numbers with different text.
    return !is_version_newer(install_version, launcher_version);
}

std::vector<std::string> missing_launcher_files(const InstallContext& ctx) {
    std::vector<std::string> missing;
    if (find_python(ctx.tools_dir).empty()) missing.push_back(join_path(ctx.tools_dir, plat_python_relative_path));
    // Named in the system's own spelling.
    if (!installed_in(ctx.tools_dir, "tools/setup.py"))
        missing.push_back(join_path(join_path(ctx.tools_dir, "tools"), "setup.py"));
    return missing;
}

bool same_path(std::string a, std::string b) { return plat_same_path(std::move(a), std::move(b)); }

// Only the first three entries of table are searched.
int32_t platform_index(const OptionItem* table, const std::string& text) { return find_option(table, 3, text); }
