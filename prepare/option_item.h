// One row of an option table: the value written to a setting and its label (a text key, or a
// literal label when the text table has no such key).
#pragma once

struct OptionItem {
    const char* value;
    const char* label;
};
