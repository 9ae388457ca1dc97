// Recursive-descent JSON reader. The input comes from outside the launcher, so every read is
// bounds-checked against the end of the text and the recursion stops at 33 nested containers.
#include "foundation/json.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#ifdef _WIN32
#include "foundation/c_locale_win32.h"
#endif

const JsonValue json_null;

namespace {

constexpr int MAX_DEPTH = 33;
constexpr size_t MAX_NUMBER_BYTES = 64;

// Numbers are always read and printed with a full stop as the decimal point, whatever locale
// the process or a library may have switched to.
locale_t c_locale() {
    static locale_t loc = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    return loc;
}

double c_strtod(const char* s, char** end) {
    locale_t loc = c_locale();
    if (loc) return strtod_l(s, end, loc);
    return strtod(s, end);
}

struct Reader {
    const char* p;
    const char* end;

    void skip_ws() {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
    }

    static int hex_digit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Four hexadecimal digits at q (the caller has checked that four bytes remain).
    static bool read_hex4(const char* q, uint32_t& out) {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            int d = hex_digit(q[i]);
            if (d < 0) return false;
            v = (v << 4) | uint32_t(d);
        }
        out = v;
        return true;
    }

    static void append_utf8(std::string& dst, uint32_t cp) {
        if (cp < 0x80) {
            dst += char(cp);
        } else if (cp < 0x800) {
            dst += char(0xC0 | (cp >> 6));
            dst += char(0x80 | (cp & 0x3F));
        } else if (cp <= 0xFFFF) {
            dst += char(0xE0 | (cp >> 12));
            dst += char(0x80 | ((cp >> 6) & 0x3F));
            dst += char(0x80 | (cp & 0x3F));
        } else {
            dst += char(0xF0 | (cp >> 18));
            dst += char(0x80 | ((cp >> 12) & 0x3F));
            dst += char(0x80 | ((cp >> 6) & 0x3F));
            dst += char(0x80 | (cp & 0x3F));
        }
    }

    // Appends the decoded string to *dst; on failure *dst keeps what was decoded so far. Without
    // a dst the string is only checked, and nothing of it is kept.
    bool read_string(std::string* dst) {
        if (p >= end || *p != '"') return false;
        ++p;
        std::string escaped;  // one decoded escape when nothing is kept: a few bytes, no allocation
        while (p < end) {
            // Copy the run of plain bytes in one go.
            const char* run = p;
            while (p < end && *p != '"' && *p != '\\') ++p;
            if (dst) dst->append(run, size_t(p - run));
            if (p >= end) break;
            if (*p == '"') {
                ++p;
                return true;
            }
            // A backslash.
            ++p;
            if (p >= end) return false;
            std::string& out = dst ? *dst : escaped;
            escaped.clear();
            char e = *p++;
            switch (e) {
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                uint32_t u = 0;
                if (end - p < 4 || !read_hex4(p, u)) return false;
                p += 4;
                uint32_t cp = u;
                if (u >= 0xD800 && u <= 0xDBFF && end - p >= 6 && p[0] == '\\' && p[1] == 'u') {
                    uint32_t v = 0;
                    if (!read_hex4(p + 2, v)) return false;
                    // Only a real low half joins the pair; any other escape stays for the
                    // next round and the high surrogate stands alone.
                    if (v >= 0xDC00 && v <= 0xDFFF) {
                        p += 6;
                        cp = 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00);
                    }
                }
                append_utf8(out, cp);
                break;
            }
            default: out += e; break;
            }
        }
        return false;  // unterminated
    }

    bool starts_with(const char* lit, size_t n) const {
        return size_t(end - p) >= n && std::memcmp(p, lit, n) == 0;
    }

    bool read_number(JsonValue* out) {
        char buf[MAX_NUMBER_BYTES + 1];
        size_t n = size_t(end - p);
        if (n > MAX_NUMBER_BYTES) n = MAX_NUMBER_BYTES;
        std::memcpy(buf, p, n);
        buf[n] = '\0';
        char* stop = buf;
        double d = c_strtod(buf, &stop);
        if (stop == buf) return false;
        if (out) {
            out->kind = JSON_NUMBER;
            out->number = d;
        }
        p += (stop - buf);
        return true;
    }

    // Reads one value into *out, or, without an out, checks it by the same rules and keeps
    // nothing of it (so a large part of a document that is not wanted costs no memory).
    bool read_value(JsonValue* out, int depth) {
        skip_ws();
        if (p >= end || depth >= MAX_DEPTH) return false;
        char c = *p;
        if (c == '"') {
            if (out) out->kind = JSON_STRING;
            return read_string(out ? &out->text : nullptr);
        }
        if (c == '[') {
            if (out) out->kind = JSON_ARRAY;
            ++p;
            skip_ws();
            if (p < end && *p == ']') {
                ++p;
                return true;
            }
            for (;;) {
                JsonValue* item = nullptr;
                if (out) {
                    out->items.emplace_back();
                    item = &out->items.back();
                }
                if (!read_value(item, depth + 1)) return false;
                skip_ws();
                if (p >= end) return false;
                char sep = *p++;
                if (sep == ']') return true;
                if (sep != ',') return false;
            }
        }
        if (c == '{') {
            if (out) out->kind = JSON_OBJECT;
            ++p;
            skip_ws();
            if (p < end && *p == '}') {
                ++p;
                return true;
            }
            for (;;) {
                if (!read_member_name(out)) return false;
                JsonValue* item = nullptr;
                if (out) {
                    out->items.emplace_back();
                    item = &out->items.back();
                }
                if (!read_value(item, depth + 1)) return false;
                skip_ws();
                if (p >= end) return false;
                char sep = *p++;
                if (sep == '}') return true;
                if (sep != ',') return false;
            }
        }
        if (starts_with("true", 4)) {
            p += 4;
            if (out) {
                out->kind = JSON_BOOL;
                out->boolean = true;
            }
            return true;
        }
        if (starts_with("false", 5)) {
            p += 5;
            if (out) {
                out->kind = JSON_BOOL;
                out->boolean = false;
            }
            return true;
        }
        if (starts_with("null", 4)) {
            p += 4;
            return true;
        }
        return read_number(out);
    }

    // A member's name and its ":"; the name is added to out's keys (when there is an out).
    bool read_member_name(JsonValue* out) {
        std::string name;
        if (!read_name(out ? &name : nullptr)) return false;
        if (out) out->keys.push_back(std::move(name));
        return true;
    }

    bool read_name(std::string* name) {
        skip_ws();
        if (!read_string(name)) return false;
        skip_ws();
        if (p >= end) return false;
        return *p++ == ':';
    }
};

}  // namespace

JsonValue& JsonValue::operator=(const JsonValue& other) {
    if (this == &other) return *this;
    // Copy first: other may be a part of this value's own tree.
    JsonValue copy(other);
    return *this = std::move(copy);
}

JsonValue& JsonValue::operator=(JsonValue&& other) noexcept {
    if (this == &other) return *this;
    // Take the source's parts before releasing ours: the source may live inside this value's
    // tree, and releasing our items would then destroy it.
    JsonKind k = other.kind;
    bool b = other.boolean;
    double n = other.number;
    std::string t = std::move(other.text);
    std::vector<JsonValue> it = std::move(other.items);
    std::vector<std::string> ks = std::move(other.keys);
    other.text.clear();
    other.items.clear();
    other.keys.clear();
    kind = k;
    boolean = b;
    number = n;
    text = std::move(t);
    items = std::move(it);
    keys = std::move(ks);
    return *this;
}

bool parse_json(const std::string& text, JsonValue& out) {
    out = JsonValue();
    Reader r{text.data(), text.data() + text.size()};
    if (!r.read_value(&out, 0)) return false;
    r.skip_ws();
    return r.p == r.end;
}

JsonWalk::JsonWalk(const std::string& text) : p_(text.data()), end_(text.data() + text.size()) {}

bool JsonWalk::fail() {
    failed_ = true;
    pending_ = false;
    return false;
}

bool JsonWalk::value_ahead() {
    if (failed_) return false;
    // The top-level value comes once; inside a container only after next() announced one.
    if (open_.empty() ? started_ : !pending_) return fail();
    return true;
}

JsonKind JsonWalk::peek() {
    if (failed_ || (open_.empty() ? started_ : !pending_)) return JSON_NULL;
    Reader r{p_, end_};
    r.skip_ws();
    p_ = r.p;
    if (p_ >= end_) return JSON_NULL;
    switch (*p_) {
    case '"': return JSON_STRING;
    case '[': return JSON_ARRAY;
    case '{': return JSON_OBJECT;
    default: break;
    }
    if (r.starts_with("true", 4) || r.starts_with("false", 5)) return JSON_BOOL;
    if (r.starts_with("null", 4)) return JSON_NULL;
    return JSON_NUMBER;
}

bool JsonWalk::enter() {
    if (!value_ahead()) return false;
    Reader r{p_, end_};
    r.skip_ws();
    if (r.p >= r.end || int(open_.size()) >= MAX_DEPTH || (*r.p != '[' && *r.p != '{')) return fail();
    open_.push_back(*r.p);
    first_.push_back(true);
    p_ = r.p + 1;
    pending_ = false;
    started_ = true;
    return true;
}

bool JsonWalk::next(std::string* name) {
    if (failed_ || open_.empty()) return false;
    if (pending_ && !skip()) return false;
    Reader r{p_, end_};
    r.skip_ws();
    const char close = open_.back() == '[' ? ']' : '}';
    if (first_.back()) {
        first_.back() = false;
        if (r.p < r.end && *r.p == close) {
            p_ = r.p + 1;
            open_.pop_back();
            first_.pop_back();
            return false;
        }
    } else {
        if (r.p >= r.end) return fail();
        char sep = *r.p++;
        if (sep == close) {
            p_ = r.p;
            open_.pop_back();
            first_.pop_back();
            return false;
        }
        if (sep != ',') return fail();
    }
    if (open_.back() == '{') {
        if (name) name->clear();
        if (!r.read_name(name)) return fail();
    }
    p_ = r.p;
    pending_ = true;
    return true;
}

bool JsonWalk::read_scalar(JsonValue& out) {
    out = JsonValue();
    if (!value_ahead()) return false;
    Reader r{p_, end_};
    r.skip_ws();
    const bool container = r.p < r.end && (*r.p == '[' || *r.p == '{');
    if (!r.read_value(container ? nullptr : &out, int(open_.size()))) {
        out = JsonValue();
        return fail();
    }
    p_ = r.p;
    pending_ = false;
    started_ = true;
    return true;
}

bool JsonWalk::skip() {
    if (!value_ahead()) return false;
    Reader r{p_, end_};
    if (!r.read_value(nullptr, int(open_.size()))) return fail();
    p_ = r.p;
    pending_ = false;
    started_ = true;
    return true;
}

bool JsonWalk::finish() {
    if (!failed_ && !started_ && !skip()) return false;
    while (!failed_ && !open_.empty())
        while (next(nullptr)) {
        }
    if (failed_) return false;
    Reader r{p_, end_};
    r.skip_ws();
    p_ = r.p;
    return p_ == end_;
}

const JsonValue& json_get(const JsonValue& v, const char* name) {
    if (v.kind != JSON_OBJECT || !name) return json_null;
    size_t len = std::strlen(name);
    size_t n = v.keys.size() < v.items.size() ? v.keys.size() : v.items.size();
    for (size_t i = 0; i < n; ++i) {
        const std::string& k = v.keys[i];
        if (k.size() == len && std::memcmp(k.data(), name, len) == 0) return v.items[i];
    }
    return json_null;
}

const JsonValue& json_at(const JsonValue& v, uint64_t index) {
    if (v.kind != JSON_ARRAY || index >= v.items.size()) return json_null;
    return v.items[size_t(index)];
}

std::string json_to_text(const JsonValue& v, const std::string& def) {
    switch (v.kind) {
    case JSON_BOOL: return v.boolean ? "true" : "false";
    case JSON_STRING: return v.text;
    case JSON_NUMBER: {
        double d = v.number;
        char buf[64];
        // Integral values print as integers while they fit in 64 bits; beyond that (and for
        // infinities and NaN) the "%g" form is the only defined one.
        if (!std::isnan(d) && d == std::trunc(d) && d >= -9223372036854775808.0 &&
            d < 9223372036854775808.0) {
            std::snprintf(buf, sizeof buf, "%lld", (long long)d);
        } else {
            locale_t loc = c_locale();
            locale_t old = loc ? uselocale(loc) : (locale_t)0;
            std::snprintf(buf, sizeof buf, "%g", d);
            if (loc) uselocale(old);
        }
        return buf;
    }
    default: return def;
    }
}

double json_as_number(const JsonValue& v, double def) {
    if (v.kind == JSON_NUMBER) return v.number;
    if (v.kind == JSON_STRING) return c_strtod(v.text.c_str(), nullptr);
    return def;
}

bool json_truthy(const JsonValue& v) {
    switch (v.kind) {
    case JSON_BOOL: return v.boolean;
    case JSON_NUMBER: return v.number != 0.0;  // NaN compares unequal, so it counts as true
    case JSON_STRING: return !v.text.empty();
    default: return false;
    }
}

int64_t clamp_to_i64(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 9223372036854775808.0) return INT64_MAX;
    if (d <= -9223372036854775808.0) return INT64_MIN;
    return int64_t(d);
}

uint64_t clamp_to_u64(double d) {
    if (std::isnan(d) || d <= 0.0) return 0;
    if (d >= 18446744073709551616.0) return UINT64_MAX;
    return uint64_t(d);
}

int32_t clamp_to_i32(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 2147483647.0) return INT32_MAX;
    if (d <= -2147483648.0) return INT32_MIN;
    return int32_t(d);
}
