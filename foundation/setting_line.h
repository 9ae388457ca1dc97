// The check both settings files make before a key and value become one "key=value" line: a
// line break would start another setting at the next read, and "=" in a key would move the
// split point, so either would let a folder name or a downloaded text set other keys.
#pragma once

#include <string>

inline bool is_safe_setting_line(const std::string& key, const std::string& value) {
    return key.find_first_of("\r\n=") == std::string::npos && value.find_first_of("\r\n") == std::string::npos;
}
