// A small JSON document model and reader. Every JSON text the launcher reads comes from outside
// (tool output, data files, the releases service): the reader never crashes, never reads past
// its input and never nests deeper than 33 containers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum JsonKind : int32_t { JSON_NULL = 0, JSON_BOOL = 1, JSON_NUMBER = 2, JSON_STRING = 3, JSON_ARRAY = 4, JSON_OBJECT = 5 };

struct JsonValue {
    JsonKind kind = JSON_NULL;
    bool boolean = false;
    double number = 0.0;
    std::string text;
    std::vector<JsonValue> items;   // array elements, or object member values
    std::vector<std::string> keys;  // object member names, parallel to items

    JsonValue() = default;
    JsonValue(const JsonValue&) = default;
    // Deep copy; safe when the source lives inside the target (v = v.items[0]).
    JsonValue& operator=(const JsonValue& other);
    JsonValue(JsonValue&&) noexcept = default;
    // Safe when the source lives inside the target (v = std::move(v.items[0])).
    JsonValue& operator=(JsonValue&& other) noexcept;
};

// The shared null value that failed lookups return; never written.
extern const JsonValue json_null;

// True when the whole text is one JSON value with only whitespace around it. The output holds
// what was built up to a failure (see the readers that use partial trees).
bool parse_json(const std::string& text, JsonValue& out);
const JsonValue& json_get(const JsonValue& v, const char* name);
const JsonValue& json_at(const JsonValue& v, uint64_t index);
std::string json_to_text(const JsonValue& v, const std::string& def);
double json_as_number(const JsonValue& v, double def);
bool json_truthy(const JsonValue& v);

// Member helpers used everywhere: member text (default "") and member number.
inline std::string json_member_text(const JsonValue& v, const char* name) { return json_to_text(json_get(v, name), ""); }
inline double json_member_number(const JsonValue& v, const char* name, double def) { return json_as_number(json_get(v, name), def); }

// Defined conversions of numbers from outside to integers: NaN gives 0, values beyond the range
// are clamped (a plain cast would be undefined there).
int64_t clamp_to_i64(double d);
uint64_t clamp_to_u64(double d);
int32_t clamp_to_i32(double d);
