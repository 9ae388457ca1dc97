// One row of an option table: the value written to a setting and its label (a text key, or a
// literal label when the text table has no such key).
#pragma once

#include <cstdint>
#include <string>

struct OptionItem {
    const char* value;
    const char* label;
};

// The one lookup every option table uses: the first of count rows whose value is exactly the
// value (case-sensitive), or -1.
inline int32_t find_option(const OptionItem* table, int32_t count, const std::string& value) {
    for (int32_t i = 0; i < count; ++i)
        if (value == table[i].value) return i;
    return -1;
}
