// The static table of interface texts in English and Russian.
#pragma once

#include <cstddef>

struct TextRow {
    const char* key;
    const char* en;
    const char* ru;  // may be empty: the English text serves for both
};

constexpr size_t TEXT_ROW_COUNT = 288;
extern const TextRow text_rows[TEXT_ROW_COUNT];
