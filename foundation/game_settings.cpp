#include "foundation/game_settings.h"

#include <algorithm>

#include "foundation/log.h"
#include "foundation/paths.h"
#include "foundation/platform.h"
#include "foundation/setting_line.h"

GameSettingsCache game_settings_cache;

std::string game_settings_path(const InstallContext& ctx) { return join_path(ctx.install_dir, "varnhollow.cfg"); }

std::vector<std::string> split_game_settings(const std::string& text) {
    std::vector<std::string> lines;
    lines.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    size_t pos = skip_byte_order_mark(text);
    while (pos < text.size()) {  // so the empty rest after a final line feed is no line
        size_t nl = text.find('\n', pos);
        size_t end = nl == std::string::npos ? text.size() : nl;
        size_t len = end - pos;
        if (len > 0 && text[end - 1] == '\r') --len;
        lines.emplace_back(text, pos, len);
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
    size_t size = key.size() + value.size() + 2;
    for (const auto& line : lines) size += line.size() + 1;
    std::string text;
    text.reserve(size);
    bool matched = false;
    const auto add_own_line = [&] {
        text.append(key).append(1, '=').append(value).append(1, '\n');
    };
    for (const auto& line : lines) {
        if (belongs_to(line, key)) {
            if (!matched && !value.empty()) add_own_line();
            matched = true;
            continue;
        }
        text.append(line).append(1, '\n');
    }
    if (!matched && !value.empty()) add_own_line();
    return text;
}

namespace {

uint64_t key_hash(const char* p, size_t n) {
    uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a
    for (size_t i = 0; i < n; ++i) {
        h ^= static_cast<unsigned char>(p[i]);
        h *= 0x100000001b3ull;
    }
    return h ^ (h >> 29);
}

constexpr uint64_t LINE_MASK = 0xffffffffull;

// Adds line number i under its key unless the key has an earlier line; false when it had one.
bool index_line(GameSettingsCache& c, size_t i) {
    const std::string& line = c.game_settings_lines[i];
    const size_t eq = line.find('=');
    if (eq == std::string::npos) return true;
    const uint64_t h = key_hash(line.data(), eq);
    const uint64_t tag = h & ~LINE_MASK;
    const size_t mask = c.index.size() - 1;
    for (size_t slot = static_cast<size_t>(h) & mask;; slot = (slot + 1) & mask) {
        const uint64_t e = c.index[slot];
        if (e == 0) {
            c.index[slot] = tag | (static_cast<uint64_t>(i) + 1);
            return true;
        }
        if ((e & ~LINE_MASK) != tag) continue;
        const std::string& other = c.game_settings_lines[(e & LINE_MASK) - 1];
        if (other.size() > eq && other[eq] == '=' && other.compare(0, eq, line, 0, eq) == 0) return false;
    }
}

void index_lines(GameSettingsCache& c) {
    size_t slots = 16;
    while (slots < 2 * c.game_settings_lines.size() + 2) slots *= 2;
    c.index.assign(slots, 0);
    c.repeated_keys = false;
    for (size_t i = 0; i < c.game_settings_lines.size(); ++i)
        if (!index_line(c, i)) c.repeated_keys = true;
}

// The number of the key's first line, or -1. The key holds no "=".
long find_line(const GameSettingsCache& c, const std::string& key) {
    if (c.index.empty()) return -1;
    const uint64_t h = key_hash(key.data(), key.size());
    const uint64_t tag = h & ~LINE_MASK;
    const size_t mask = c.index.size() - 1;
    for (size_t slot = static_cast<size_t>(h) & mask;; slot = (slot + 1) & mask) {
        const uint64_t e = c.index[slot];
        if (e == 0) return -1;
        if ((e & ~LINE_MASK) != tag) continue;
        const size_t i = (e & LINE_MASK) - 1;
        if (belongs_to(c.game_settings_lines[i], key)) return static_cast<long>(i);
    }
}

// The lines as set_game_setting has just written them, worked into the cache in place.
void take_change(GameSettingsCache& c, const std::string& key, const std::string& value, const std::string& written) {
    if (c.repeated_keys) {
        // Several lines of one key: the written text is the plain truth, split again.
        c.game_settings_lines = split_game_settings(written);
        index_lines(c);
        return;
    }
    const long at = find_line(c, key);
    const std::string own = key + "=" + value;
    if (at >= 0 && !value.empty()) {
        c.game_settings_lines[static_cast<size_t>(at)] = own;  // same key, same place: the index stands
    } else if (at >= 0) {
        c.game_settings_lines.erase(c.game_settings_lines.begin() + at);
        index_lines(c);
    } else if (!value.empty()) {
        c.game_settings_lines.push_back(own);
        if (2 * c.game_settings_lines.size() + 2 > c.index.size())
            index_lines(c);
        else
            index_line(c, c.game_settings_lines.size() - 1);
    }
}

}  // namespace

void load_game_settings(const InstallContext& ctx) {
    GameSettingsCache& c = game_settings_cache;
    uint64_t now = plat_ticks_ms();
    std::string path = game_settings_path(ctx);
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
    index_lines(c);
    // Taken before the read: a write during it leaves a newer time, and the next look reads again.
    c.stamp = stamp;
    c.read_from = path;
    c.game_settings_loaded_at = now ? now : 1;  // 0 would mean "read again" in the first millisecond
}

std::string get_game_setting(const InstallContext& ctx, const std::string& key) {
    load_game_settings(ctx);
    const GameSettingsCache& c = game_settings_cache;
    if (key.find('=') == std::string::npos) {
        const long at = find_line(c, key);
        return at < 0 ? std::string() : c.game_settings_lines[static_cast<size_t>(at)].substr(key.size() + 1);
    }
    // A key holding "=" cannot be stored, but a line may still begin with it.
    for (const auto& line : c.game_settings_lines)
        if (belongs_to(line, key)) return line.substr(key.size() + 1);
    return "";
}

bool set_game_setting(const InstallContext& ctx, const std::string& key, const std::string& value) {
    if (!is_safe_setting_line(key, value)) {
        bool key_clean = key.find_first_of("\r\n") == std::string::npos;
        log_line("game settings: refused to store \"%s\": a line break or \"=\" where it does not belong",
                 key_clean ? key.c_str() : "?");
        return false;
    }
    load_game_settings(ctx);
    std::string path = game_settings_path(ctx);
    bool ok = false;
    std::string refusal = plat_write_refusal(path);
    if (game_settings_cache.read_failed) {
        log_line("game settings: %s exists but cannot be read; \"%s\" not stored", path.c_str(), key.c_str());
    } else {
        const std::string text = rewrite_game_settings(game_settings_cache.game_settings_lines, key, value);
        if (refusal.empty()) ok = plat_write_file_atomic(path, text, &refusal);
        if (!refusal.empty()) {
            // Read-only by the player's choice, or held open by a program that lets nobody write
            // it: the pages show the change, and the next change writes it with its own once the
            // file lets it (unless the file changes meanwhile: then it is read again).
            log_line("game settings: \"%s\" not stored, %s %s; the launcher keeps the change until the file changes",
                     key.c_str(), path.c_str(), refusal.c_str());
            GameSettingsCache& c = game_settings_cache;
            c.game_settings_lines = split_game_settings(text);
            index_lines(c);
            return false;
        }
        if (ok) {
            // The cache now holds what was written, as fresh as a read of it: reading a long file
            // back would cost its whole read, split and index again. The written file's stamp
            // lets the look a second later see a change by the game as before.
            take_change(game_settings_cache, key, value, text);
            plat_file_stamp(path, game_settings_cache.stamp);
            const uint64_t now = plat_ticks_ms();
            game_settings_cache.game_settings_loaded_at = now ? now : 1;
            return true;
        }
    }
    // Not written: the next access reads the file again and shows what it holds.
    game_settings_cache.game_settings_loaded_at = 0;
    return ok;
}
