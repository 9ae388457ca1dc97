#include "foundation/game_settings.h"


#include "foundation/log.h"
#include "foundation/paths.h"
#include "foundation/platform.h"
#include "foundation/setting_line.h"

GameSettingsCache game_settings_cache;

std::string game_settings_path() { return join_path(install_dir, "varnhollow.cfg"); }

std::vector<std::string> split_game_settings(const std::string& text) {
    std::vector<std::string> lines;
    size_t pos = skip_byte_order_mark(text);
    while (pos < text.size()) {  // so the empty rest after a final line feed is no line
        size_t nl = text.find('\n', pos);
        size_t end = nl == std::string::npos ? text.size() : nl;
        std::string line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        pos = nl == std::string::npos ? text.size() : nl + 1;
    }
    return lines;
}

namespace {
bool belongs_to(const std::string& line, const std::string& key) {
    return line.size() > key.size() && line.compare(0, key.size(), key) == 0 && line[key.size()] == '=';
}
}  // namespace

std::string rewrite_game_settings(const std::vector<std::string>& lines, const std::string& key,
                                  const std::string& value) {
    std::string text;
    bool matched = false;
    for (const auto& line : lines) {
        if (belongs_to(line, key)) {
            if (!matched && !value.empty()) text += key + "=" + value + "\n";
            matched = true;
            continue;
        }
        text += line + "\n";
    }
    if (!matched && !value.empty()) text += key + "=" + value + "\n";
    return text;
}

namespace {
void index_values(GameSettingsCache& c) {
    c.values.clear();
    c.values.reserve(c.game_settings_lines.size());
    for (const auto& line : c.game_settings_lines) {
        size_t eq = line.find('=');
        // The first line of a key holds its value; emplace leaves it when a later one repeats it.
        if (eq != std::string::npos) c.values.emplace(line.substr(0, eq), line.substr(eq + 1));
    }
}
}  // namespace

void load_game_settings() {
    GameSettingsCache& c = game_settings_cache;
    uint64_t now = plat_ticks_ms();
    std::string path = game_settings_path();
    const bool same_file = c.game_settings_loaded_at != 0 && path == c.read_from;
    if (same_file && (now < c.game_settings_loaded_at || now - c.game_settings_loaded_at < 1001)) return;
    FileStamp stamp;
    plat_file_stamp(path, stamp);
    // Unchanged since the last read: the lines stand. A failed read is tried again each time.
    if (same_file && !c.read_failed && stamp == c.stamp) {
        c.game_settings_loaded_at = now ? now : 1;
        return;
    }
    std::string text;
    ReadFailure why = ReadFailure::none;
    const bool failed_before = c.read_failed && path == c.read_from;
    ++c.reads;
    if (plat_read_file(path, text, SETTINGS_FILE_MAX, &why)) {
        c.game_settings_lines = split_game_settings(text);
        c.read_failed = false;
    } else {
        c.game_settings_lines.clear();
        c.read_failed = why != ReadFailure::missing || plat_path_kind(path) != PathKind::none;
        // Said once, not at every read of the second-old cache.
        if (c.read_failed && !failed_before)
            log_line(why == ReadFailure::too_large
                         ? "game settings: %s is larger than 16 MiB; it is not read and will not be overwritten"
                         : "game settings: %s exists but cannot be read; it will not be overwritten",
                     path.c_str());
    }
    index_values(c);
    // Taken before the read: a write during it leaves a newer time, and the next look reads again.
    c.stamp = stamp;
    c.read_from = path;
    c.game_settings_loaded_at = now ? now : 1;  // 0 would mean "read again" in the first millisecond
}

std::string get_game_setting(const std::string& key) {
    load_game_settings();
    const GameSettingsCache& c = game_settings_cache;
    if (key.find('=') == std::string::npos) {
        auto it = c.values.find(key);
        return it == c.values.end() ? std::string() : it->second;
    }
    // A key holding "=" cannot be stored, but a line may still begin with it.
    for (const auto& line : c.game_settings_lines)
        if (belongs_to(line, key)) return line.substr(key.size() + 1);
    return "";
}

bool set_game_setting(const std::string& key, const std::string& value) {
    if (!is_safe_setting_line(key, value)) {
        bool key_clean = key.find_first_of("\r\n") == std::string::npos;
        log_line("game settings: refused to store \"%s\": a line break or \"=\" where it does not belong",
                 key_clean ? key.c_str() : "?");
        return false;
    }
    load_game_settings();
    std::string path = game_settings_path();
    bool ok = false;
    const std::string refusal = plat_write_refusal(path);
    if (game_settings_cache.read_failed) {
        log_line("game settings: %s exists but cannot be read; \"%s\" not stored", path.c_str(), key.c_str());
    } else if (!refusal.empty()) {
        // The player's choice stands for the file; the pages show the change until the file changes.
        log_line("game settings: \"%s\" not stored, %s %s; the launcher shows the change until the file changes", key.c_str(),
                 path.c_str(), refusal.c_str());
        GameSettingsCache& c = game_settings_cache;
        c.game_settings_lines = split_game_settings(rewrite_game_settings(c.game_settings_lines, key, value));
        index_values(c);
        return false;
    } else {
        ok = plat_write_file_atomic(path, rewrite_game_settings(game_settings_cache.game_settings_lines, key, value));
    }
    game_settings_cache.game_settings_loaded_at = 0;
    return ok;
}
