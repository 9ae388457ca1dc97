// Interface language, lookup of interface texts, placeholders and durations.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/json.h"

extern int32_t ui_lang;  // 0 English, 1 Russian

using PlaceholderPairs = std::vector<std::pair<std::string, std::string>>;

struct TextRow;

bool tr_has_key(std::string_view key);
// The cell of a row for a language: the Russian text for 1 when the row has one, else English.
const char* text_of_row(const TextRow& row, int32_t lang);
// The text of the key in the current language (English when the row has no Russian text);
// the key itself when the table lacks it. The reference stays valid for the whole run (a
// missing key is kept once), so a frame can look texts up without copying them.
const std::string& tr(std::string_view key);
std::string substitute_placeholders(const std::string& templ, const PlaceholderPairs& pairs);
std::string tr_format(const std::string& key, const PlaceholderPairs& pairs);
// Placeholder values come from the tools: each is put in one_line first (the text's own line
// breaks stay).
std::string tr_format_json(const std::string& key, const JsonValue& args);
// A text from outside (a tool's value, a folder name) as one line with its control characters
// shown: a line break (LF, CR or CR LF) as "¶", a tab as "→", any other control character
// (C0, DEL, C1) as "·". Drawn raw, they would run over the next row or draw nothing.
std::string one_line(const std::string& text);
// The text is well-formed UTF-8 (no stray, overlong or surrogate sequences).
bool is_utf8(const std::string& text);
const char* language_display_name(int32_t lang);
const char* language_code(int32_t lang);
bool is_russian_code(const char* code);  // null allowed
// 1 Russian when the first preferred locale of the desktop is Russian, else 0.
int32_t system_language();
std::string format_duration(double seconds);
std::string format_minutes(double seconds);
