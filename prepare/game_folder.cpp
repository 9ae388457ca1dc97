#include "prepare/game_folder.h"

#include <cctype>
#include <climits>
#include <cstdio>

#include "foundation/paths.h"
#include "foundation/platform.h"

std::string port_version;
std::string version_text;
Platform platform = Platform::windows;

const OptionItem platform_options[PLATFORM_COUNT] = {
    {"windows", "plat_windows"},
    {"linux", "plat_linux"},
    {"both", "plat_both"},
};

namespace {
const char VERSION_PREFIX[] = "Varnhollow ";
constexpr size_t VERSION_PREFIX_LEN = sizeof VERSION_PREFIX - 1;

// The version file's content when it carries the prefix; false otherwise.
bool load_version_file(const std::string& folder, std::string& text) {
    if (!plat_read_file(join_path(folder, "VERSION.txt"), text)) return false;
    return text.size() >= VERSION_PREFIX_LEN && text.compare(0, VERSION_PREFIX_LEN, VERSION_PREFIX) == 0;
}

// One scanf "%d": white space, an optional sign, at least one digit. Clamped where scanf's
// result would be undefined.
bool scan_int(const std::string& s, size_t& pos, int32_t& out) {
    while (pos < s.size() && std::isspace(static_cast<unsigned char>(s[pos]))) pos++;
    bool neg = false;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) neg = s[pos++] == '-';
    if (pos >= s.size() || !std::isdigit(static_cast<unsigned char>(s[pos]))) return false;
    int64_t v = 0;
    while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) {
        if (v <= INT64_C(1) << 40) v = v * 10 + (s[pos] - '0');
        pos++;
    }
    if (neg) v = -v;
    out = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
    return true;
}

bool installed_in(const std::string& folder, const char* rel) { return is_file(join_path(folder, rel)); }
}  // namespace

bool scan_version(const std::string& text, int32_t& major, int32_t& minor, int32_t& patch) {
    size_t pos = text.find_first_of("0123456789");
    if (pos == std::string::npos) return false;
    if (!scan_int(text, pos, major)) return false;
    if (pos >= text.size() || text[pos++] != '.') return false;
    if (!scan_int(text, pos, minor)) return false;
    if (pos >= text.size() || text[pos++] != '.') return false;
    return scan_int(text, pos, patch);
}

void set_install_dir(const std::string& path) {
    // Once absolute here, the folder names the same place in every tool run, whatever folder the
    // tool runs in.
    install_dir = absolute_folder(path);
    tools_dir = installed_in(install_dir, "tools/setup.py") ? install_dir : root_dir;
    port_version = read_version(tools_dir);
    version_text = read_version_text(tools_dir);
}

bool is_game_installed() {
    return installed_in(install_dir, "Varnhollow.exe") && installed_in(install_dir, "varnhollow.cfg");
}

bool is_package_outdated() {
    std::string text = read_version_text(tools_dir);
    if (!is_game_installed() || text.empty()) return false;
    return json_member_text(read_setup_json(), "package") != VERSION_PREFIX + text;
}

JsonValue read_setup_json() {
    std::string text;
    JsonValue doc;
    if (!plat_read_file(join_path(install_dir, "data/setup.json"), text)) return doc;
    parse_json(text, doc);  // a partial document is still used
    return doc;
}

bool is_romfs_present() {
    if (json_member_text(read_setup_json(), "romfs").empty()) return false;
    return installed_in(install_dir, "data/romfs/romfs.bin") &&
           installed_in(install_dir, "data/romfs/runtime-index.bin") && installed_in(install_dir, "data/exefs/main");
}

bool is_deck_package_missing() {
    return installed_in(install_dir, "data/setup.json") && !is_game_installed() &&
           !installed_in(install_dir, "Varnhollow-SteamDeck.tar");
}

bool needs_install_copy() {
    if (same_path(install_dir, root_dir)) return false;
    if (!installed_in(install_dir, "tools/setup.py")) return true;
    std::string launcher_text = read_version_text(root_dir);
    std::string install_text = read_version_text(install_dir);
    if (launcher_text.empty() || launcher_text == install_text) return false;
    std::string launcher_version = read_version(root_dir);
    std::string install_version = read_version(install_dir);
    if (launcher_version.empty() || install_version.empty()) return true;
    return !is_version_newer(install_version, launcher_version);
}

bool same_path(std::string a, std::string b) { return plat_same_path(std::move(a), std::move(b)); }

bool is_version_newer(const std::string& a, const std::string& b) {
    int32_t a1, a2, a3, b1, b2, b3;
    if (!scan_version(a, a1, a2, a3) || !scan_version(b, b1, b2, b3)) return false;
    if (a1 != b1) return a1 > b1;
    if (a2 != b2) return a2 > b2;
    return a3 > b3;
}

std::string read_version_text(const std::string& folder) {
    std::string text;
    if (!load_version_file(folder, text)) return "";
    text.erase(0, VERSION_PREFIX_LEN);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n')) text.pop_back();
    return text;
}

std::string read_version(const std::string& folder) {
    std::string text;
    int32_t major, minor, patch;
    if (!load_version_file(folder, text) || !scan_version(text, major, minor, patch)) return "";
    char buf[48];
    std::snprintf(buf, sizeof buf, "%d.%d.%d", major, minor, patch);
    return buf;
}

int32_t platform_index(const OptionItem* table, const std::string& text) { return find_option(table, 3, text); }
