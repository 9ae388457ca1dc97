// The check both settings files make before a key and value become one "key=value" line: a
// line break would start another setting at the next read, and "=" in a key would move the
// split point, so either would let a folder name or a downloaded text set other keys. Also what
// both files share on reading: the size limit and the byte-order mark.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline bool is_safe_setting_line(const std::string& key, const std::string& value) {
    return key.find_first_of("\r\n=") == std::string::npos && value.find_first_of("\r\n") == std::string::npos;
}

// No real settings file comes near this; a larger one is taken as unreadable (and so never
// overwritten) rather than held in memory.
constexpr uint64_t SETTINGS_FILE_MAX = 16u << 20;

// Editors on Windows like to put a UTF-8 byte-order mark first; it belongs to no key.
inline size_t skip_byte_order_mark(const std::string& text) {
    return text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
}
