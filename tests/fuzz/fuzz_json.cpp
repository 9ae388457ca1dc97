// Feeds arbitrary bytes to parse_json and walks whatever tree comes back (complete or partial)
// through every lookup, copy and move, so that the sanitizers see all of it; the same bytes go
// through JsonWalk, which must give parse_json's verdict.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "foundation/json.h"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

void walk(const JsonValue& v, int depth) {
    check(depth <= 34);
    if (v.kind == JSON_OBJECT) check(v.keys.size() == v.items.size());
    if (v.kind != JSON_OBJECT) check(v.keys.empty());
    if (v.kind != JSON_ARRAY && v.kind != JSON_OBJECT) check(v.items.empty());
    std::string t = json_to_text(v, "default");
    check(!t.empty() || v.kind == JSON_STRING);
    (void)json_as_number(v, 1.0);
    (void)json_truthy(v);
    (void)clamp_to_i64(v.number);
    (void)clamp_to_u64(v.number);
    (void)clamp_to_i32(v.number);
    for (const std::string& k : v.keys) check(&json_get(v, k.c_str()) != &json_null || k.find('\0') != std::string::npos);
    check(&json_at(v, v.items.size()) == &json_null);
    for (const JsonValue& item : v.items) walk(item, depth + 1);
}

// Every value walked into (containers entered, scalars read), as a reader of the whole text would.
void walk_all(JsonWalk& w) {
    JsonKind kind = w.peek();
    if (kind != JSON_ARRAY && kind != JSON_OBJECT) {
        JsonValue scalar;
        w.read_scalar(scalar);
        return;
    }
    if (!w.enter()) return;
    std::string name;
    while (w.next(&name)) walk_all(w);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    JsonValue v;
    bool ok = parse_json(text, v);
    walk(v, 0);

    // A copy is deep and equal in shape; a parse of the same text gives the same verdict.
    JsonValue copy = v;
    JsonValue again;
    check(parse_json(text, again) == ok);
    check(again.items.size() == v.items.size() && again.kind == v.kind);
    JsonWalk walked(text);
    walk_all(walked);
    check(walked.finish() == ok);
    check(JsonWalk(text).finish() == ok);

    // Replace the value by its own first element, first by copy, then by move.
    if (!copy.items.empty()) copy = copy.items[0];
    while (!v.items.empty()) v = std::move(v.items[v.items.size() - 1]);
    walk(v, 0);
    walk(copy, 0);
    return 0;
}
