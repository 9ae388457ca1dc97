// The launcher's own settings: key=value lines in "varnhollow-launcher.ini" in the base folder.
// Read once at start-up into an ordered list; every save rewrites the whole file.
#pragma once

#include <string>
#include <vector>

struct SettingEntry {
    std::string key;
    std::string value;
};

struct LauncherSettings {
    std::vector<SettingEntry> entries;  // order of first appearance
    // The file exists but could not be read: saving the list would replace the user's settings
    // with whatever little we hold, so saves are refused until a later load succeeds.
    bool read_failed = false;
};

extern LauncherSettings launcher_settings;

// base_dir() + "varnhollow-launcher.ini", or launcher_settings_file when that is set (tests point
// it into their own folders so that they never touch the file beside the built program).
extern std::string launcher_settings_file;
std::string launcher_settings_path();

// The list read from the file; an absent or unreadable file gives an empty list.
LauncherSettings load_launcher_settings();
LauncherSettings load_launcher_settings_from(const std::string& path);
LauncherSettings parse_launcher_settings(const std::string& text);
std::string format_launcher_settings(const LauncherSettings& settings);

std::string get_launcher_setting(const std::string& key);
// A line break in the key or the value, or "=" in the key, would turn into other keys at the
// next start: such a write is refused (and logged) and false returned.
bool set_launcher_setting(const std::string& key, const std::string& value);
// The same on a given list (the global one above goes through these).
std::string settings_get(const LauncherSettings& settings, const std::string& key);
bool settings_set(LauncherSettings& settings, const std::string& key, const std::string& value);

// Rewrites the file atomically; false (and the old file kept) when that fails or is refused.
bool save_launcher_settings();
bool save_launcher_settings_to(const LauncherSettings& settings, const std::string& path);
// Stores "lang" (the interface language) and "dump" (the game copy's folder), then saves.
bool save_lang_and_dump(const std::string& dump_dir);
