// The game's settings file "varnhollow.cfg" in the install folder, shared with the game.
// A cache of its lines, looked at again once it is 1001 ms old and read again only when the file's
// size or modification time changed since; a change rewrites the whole file and leaves every other
// line where it was. The cache takes over what a change wrote instead of reading it back, so a
// long file costs one pass over its lines per change, not three.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/install_context.h"
#include "foundation/platform.h"

struct GameSettingsCache {
    std::vector<std::string> game_settings_lines;  // without line ends; empty when no file
    uint64_t game_settings_loaded_at = 0;          // plat_ticks_ms of the last look; 0: read again
    // Where each key's first line stands, so that a lookup in a long file scans nothing: an
    // open-addressed table (a power of two, at most half full) of entries holding the upper half
    // of the key's hash and its line number + 1 (0: a free slot). Built without an allocation
    // per line, which is what a 100 000-line file made slow.
    std::vector<uint64_t> index;
    bool repeated_keys = false;  // some key has more than one line (a change then starts over)
    FileStamp stamp;   // size and time of the file when it was read (size -1: there was none)
    uint64_t reads = 0;  // times the file was read, for tests
    // The file exists but could not be read: a rewrite from the empty cache would wipe it.
    bool read_failed = false;
    // The file the lines came from: after the install folder changes, the old folder's lines
    // must neither be shown nor written into the new folder's file.
    std::string read_from;
};

extern GameSettingsCache game_settings_cache;

std::string game_settings_path(const InstallContext& ctx);  // install_dir + "varnhollow.cfg"

void load_game_settings(const InstallContext& ctx);
std::string get_game_setting(const InstallContext& ctx, const std::string& key);
// An empty value removes the key's lines. Refused (logged, false) when the key holds "=" or a
// line break or the value a line break, and when the file could not be read; false also when
// the file cannot be written (the old one stays).
bool set_game_setting(const InstallContext& ctx, const std::string& key, const std::string& value);

// The pure parts, for the cache and for tests.
std::vector<std::string> split_game_settings(const std::string& text);
std::string rewrite_game_settings(const std::vector<std::string>& lines, const std::string& key,
                                  const std::string& value);
