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

// Walks a JSON text value by value without building its tree, for texts from outside that may be
// far larger than what is kept of them (a hostile releases list of 8 MiB holds millions of
// values, and a tree of them would take hundreds of megabytes). It accepts exactly the texts
// that parse_json accepts; a failure anywhere stays, and finish() reports it.
//
//     JsonWalk w(text);
//     if (w.peek() == JSON_ARRAY && w.enter())
//         while (w.next(nullptr)) { ...one of enter, read_scalar or skip for the element... }
//     bool whole = w.finish();
//
// next() skips an element or member whose value was not consumed.
class JsonWalk {
public:
    explicit JsonWalk(const std::string& text);
    // The kind of the value at the cursor as far as its first byte tells (JSON_NUMBER for
    // anything that is no other kind); JSON_NULL after a failure or at the end of the text.
    JsonKind peek();
    // Steps into the array or object at the cursor; false when there is none.
    bool enter();
    // True while the container entered last has another element, or member (its name into
    // *name when given); false at its end, where the walk is back in the enclosing container.
    bool next(std::string* name);
    // Reads the value at the cursor: a scalar into out, while an array or object is checked,
    // skipped and leaves out null.
    bool read_scalar(JsonValue& out);
    // Checks and skips the value at the cursor.
    bool skip();
    // True when the text was one whole value with only whitespace after it and nothing failed.
    // Containers that are still open are read to their ends first.
    bool finish();

private:
    bool fail();
    bool value_ahead();  // a value is due at the cursor: none failed yet and the depth allows one
    const char* p_;
    const char* end_;
    std::vector<char> open_;  // the entered containers, innermost last: '[' or '{'
    std::vector<bool> first_;  // parallel: no element of it was reached yet
    bool pending_ = false;     // next() announced a value that was not consumed
    bool failed_ = false;
    bool started_ = false;     // the top-level value was consumed
};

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
