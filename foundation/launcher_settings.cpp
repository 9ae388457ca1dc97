/*
 * Loads the launcher's key=value settings file into an ordered entry list, lets callers read and
 * change entries in that list, and writes the whole list back atomically. A load marks the list
 * read_failed when the file exists but cannot be read or is too large, and every save of such a
 * list is refused. The global launcher_settings is the list that the get, set and save wrappers
 * work on.
 */
#include "foundation/launcher_settings.h"

#include "foundation/i18n.h"
#include "foundation/log.h"
#include "foundation/paths.h"
#include "foundation/platform.h"
#include "foundation/setting_line.h"

#include <unordered_map>

LauncherSettings launcher_settings;

std::string launcher_settings_file;

// An empty launcher_settings_file selects the file beside the executable.
std::string launcher_settings_path() {
    return launcher_settings_file.empty() ? join_path(base_dir(), "varnhollow-launcher.ini") : launcher_settings_file;
}

namespace {
// Reading goes through here without the line check: a line of the file is one line already.
void put_entry(LauncherSettings& settings, const std::string& key, const std::string& value) {
    // A linear scan: an existing key gets the new value in place and keeps its position.
    for (auto& e : settings.entries) {
        if (e.key == key) {
            e.value = value;
            return;
        }
    }
    settings.entries.push_back({key, value});
}
}  // namespace

LauncherSettings parse_launcher_settings(const std::string& text) {
    LauncherSettings settings;
    // Where each key stands, so that a long file loads in linear time (put_entry scans the list).
    std::unordered_map<std::string, size_t> index;
    size_t pos = skip_byte_order_mark(text);
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        size_t end = nl == std::string::npos ? text.size() : nl;
        std::string line = text.substr(pos, end - pos);
        pos = nl == std::string::npos ? text.size() : nl + 1;
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
        // A line is a comment only when '#' is its first byte.
        if (line.empty() || line[0] == '#') continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        // The key ends at the first '=': "a=b=c" gives key "a" and value "b=c", and "=x" gives the
        // empty key.
        std::string key = line.substr(0, eq);
        // A repeated key overwrites the value but keeps its first position: "a=1\nb=2\na=3" gives
        // a=3 then b=2.
        auto [at, added] = index.try_emplace(key, settings.entries.size());
        if (added)
            settings.entries.push_back({std::move(key), line.substr(eq + 1)});
        else
            settings.entries[at->second].value = line.substr(eq + 1);
    }
    return settings;
}

std::string format_launcher_settings(const LauncherSettings& settings) {
    // The header line starts with '#', so the parser skips it on the next load.
    std::string text = "# Varnhollow Launcher\n";
    for (const auto& e : settings.entries) text += e.key + "=" + e.value + "\n";
    return text;
}

LauncherSettings load_launcher_settings_from(const std::string& path) {
    std::string text;
    ReadFailure why = ReadFailure::none;
    if (!plat_read_file(path, text, SETTINGS_FILE_MAX, &why)) {
        LauncherSettings none;
        if (why == ReadFailure::too_large) {
            none.read_failed = true;
            log_line("launcher settings: %s is larger than 16 MiB; it is not read and will not be overwritten",
                     path.c_str());
        } else if (why != ReadFailure::missing || plat_path_kind(path) != PathKind::none) {
            none.read_failed = true;
            log_line("launcher settings: %s exists but cannot be read; it will not be overwritten", path.c_str());
        }
        return none;
    }
    return parse_launcher_settings(text);
}

LauncherSettings load_launcher_settings() { return load_launcher_settings_from(launcher_settings_path()); }

std::string settings_get(const LauncherSettings& settings, const std::string& key) {
    for (const auto& e : settings.entries)
        if (e.key == key) return e.value;
    return "";
}

bool settings_set(LauncherSettings& settings, const std::string& key, const std::string& value) {
    if (!is_safe_setting_line(key, value)) {
        // The key is shown only when it is itself one clean line.
        bool key_clean = key.find_first_of("\r\n") == std::string::npos;
        log_line("launcher settings: refused to store \"%s\": a line break or \"=\" where it does not belong",
                 key_clean ? key.c_str() : "?");
        return false;
    }
    put_entry(settings, key, value);
    return true;
}

std::string get_launcher_setting(const std::string& key) { return settings_get(launcher_settings, key); }

bool set_launcher_setting(const std::string& key, const std::string& value) {
    return settings_set(launcher_settings, key, value);
}

bool save_launcher_settings_to(const LauncherSettings& settings, const std::string& path) {
    if (settings.read_failed) {
        log_line("launcher settings: not saved, %s could not be read at start", path.c_str());
        return false;
    }
    // A non-empty refusal skips the write; the change stays only in the list.
    std::string refusal = plat_write_refusal(path);
    if (refusal.empty()) {
        if (plat_write_file_atomic(path, format_launcher_settings(settings), &refusal)) return true;
        // Any other failure returns false without this log line.
        if (refusal.empty()) return false;
    }
    // The list keeps the change: the next save writes it once the file lets it.
    log_line("launcher settings: not saved, %s %s; the change is kept for the next save", path.c_str(),
             refusal.c_str());
    return false;
}

bool save_launcher_settings() { return save_launcher_settings_to(launcher_settings, launcher_settings_path()); }

bool save_lang_and_dump(const std::string& dump_dir) {
    // The results of both sets are ignored: a refused value leaves the old entry, and the file is
    // saved anyway.
    set_launcher_setting("lang", language_code(ui_lang));
    set_launcher_setting("dump", dump_dir);
    return save_launcher_settings();
}
