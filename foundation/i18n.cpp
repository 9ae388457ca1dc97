// Interface language, text lookup with its fallbacks, placeholder filling and duration texts.
#include "foundation/i18n.h"

#include <cstring>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "foundation/platform.h"
#include "foundation/text_table.h"

// Any value other than 1 reads as English, because tr and the index pick the Russian column only
// for exactly 1.
int32_t ui_lang = 0;

namespace {

// The table is looked up many times a frame: an index by key (the first row of a key wins, as
// a scan from the top would find it) and both languages' texts as strings, made once.
struct TextIndex {
    std::unordered_map<std::string_view, size_t> rows;
    std::vector<std::string> texts[2];  // [0] English, [1] Russian or its English fallback
};

const TextIndex& text_index() {
    // Built on the first lookup and then fixed for the run; a function-local static is initialised
    // once, even when several threads reach it at the same time.
    static const TextIndex index = [] {
        TextIndex ix;
        ix.rows.reserve(TEXT_ROW_COUNT);
        ix.texts[0].reserve(TEXT_ROW_COUNT);
        ix.texts[1].reserve(TEXT_ROW_COUNT);
        for (size_t i = 0; i < TEXT_ROW_COUNT; ++i) {
            ix.texts[0].emplace_back(text_of_row(text_rows[i], 0));
            ix.texts[1].emplace_back(text_of_row(text_rows[i], 1));
            // Rows without a key still get their texts but no index entry, and emplace never
            // overwrites, so when a key repeats its first row wins.
            if (text_rows[i].key) ix.rows.emplace(text_rows[i].key, i);
        }
        return ix;
    }();
    return index;
}

const TextRow* find_row(std::string_view key) {
    const TextIndex& ix = text_index();
    auto it = ix.rows.find(key);
    return it == ix.rows.end() ? nullptr : &text_rows[it->second];
}

// A key the table lacks stands for itself; each such key is kept once so that its reference
// lasts (the set's nodes never move).
const std::string& missing_key_text(std::string_view key) {
    static std::mutex lock;
    static std::unordered_set<std::string> keys;
    std::lock_guard<std::mutex> hold(lock);
    // emplace hands back the element already there for a repeated key, so each missing key is
    // stored once. The set keeps every distinct missing key for the rest of the run.
    return *keys.emplace(key).first;
}

}  // namespace

bool tr_has_key(std::string_view key) { return find_row(key) != nullptr; }

const char* text_of_row(const TextRow& row, int32_t lang) {
    // A null or empty Russian cell falls back to English, and a null English cell gives "".
    if (lang == 1 && row.ru && row.ru[0]) return row.ru;
    return row.en ? row.en : "";
}

const std::string& tr(std::string_view key) {
    const TextIndex& ix = text_index();
    auto it = ix.rows.find(key);
    if (it == ix.rows.end()) return missing_key_text(key);
    // texts[1] already holds the English fallback, so this lookup needs no further check.
    return ix.texts[ui_lang == 1 ? 1 : 0][it->second];
}

std::string substitute_placeholders(const std::string& templ, const PlaceholderPairs& pairs) {
    std::string out;
    out.reserve(templ.size());
    const size_t n = templ.size();
    // The first "}" after a position only moves forward as the scan does, so it is found once
    // per stretch rather than once per "{".
    size_t close = 0;
    bool close_known = false;
    size_t i = 0;
    while (i < n) {
        char c = templ[i];
        if (c != '{') {
            out += c;
            ++i;
            continue;
        }
        // The search runs again only once the scan has passed the known "}". For "{a}{b}", at 0 it
        // finds 2; after the replacement i is 3, so it searches again and finds 5. A npos result
        // means no "}" lies ahead, so it is never searched again.
        if (!close_known || (close != std::string::npos && close <= i)) {
            close = templ.find('}', i + 1);
            close_known = true;
        }
        if (close == std::string::npos) {
            out.append(templ, i, std::string::npos);  // no "}" anywhere further on
            break;
        }
        const char* name = templ.data() + i + 1;
        size_t len = close - i - 1;
        const std::string* value = nullptr;
        // Names are matched byte for byte, and when two pairs share a name the first one is used.
        for (const auto& p : pairs) {
            if (p.first.size() == len && std::memcmp(p.first.data(), name, len) == 0) {
                value = &p.second;
                break;
            }
        }
        if (value) {
            out += *value;
            i = close + 1;
        } else {
            out += '{';
            ++i;
        }
    }
    return out;
}

std::string tr_format(const std::string& key, const PlaceholderPairs& pairs) {
    return substitute_placeholders(tr(key), pairs);
}

std::string tr_format_json(const std::string& key, const JsonValue& args) {
    PlaceholderPairs pairs;
    if (args.kind == JSON_OBJECT) {
        // Keys and items are paired by position, up to the shorter of the two lists.
        size_t n = args.keys.size() < args.items.size() ? args.keys.size() : args.items.size();
        pairs.reserve(n);
        for (size_t i = 0; i < n; ++i) pairs.emplace_back(args.keys[i], one_line(json_to_text(args.items[i], "")));
    }
    return substitute_placeholders(tr(key), pairs);
}

std::string one_line(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\r' || c == '\n') {
            // CR LF counts as one break and gives a single "¶".
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += "\xC2\xB6";  // ¶
        } else if (c == '\t') {
            out += "\xE2\x86\x92";  // →
        } else if (c < 0x20 || c == 0x7F) {
            out += "\xC2\xB7";  // ·
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            ++i;  // U+0080 to U+009F
            out += "\xC2\xB7";
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

const char* language_display_name(int32_t lang) { return lang == 1 ? "Русский" : "English"; }

const char* language_code(int32_t lang) { return lang == 1 ? "ru" : "en"; }

bool is_russian_code(const char* code) {
    if (!code) return false;
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    // code[1] is read only after code[0] matched, so an empty string stops at its terminator.
    // "ru", "RU-ru" and "rus" all match.
    return lower(code[0]) == 'r' && lower(code[1]) == 'u';
}

int32_t system_language() { return is_russian_code(plat_preferred_language().c_str()) ? 1 : 0; }

std::string format_duration(double seconds) {
    // Clamped, so that NaN, infinities and huge values from a tool's estimate stay defined.
    int32_t s = clamp_to_i32(seconds + 0.5);
    if (s <= 59) return tr_format("s", {{"s", std::to_string(s)}});
    if (s <= 3599) {
        if (s % 60 == 0) return tr_format("min", {{"m", std::to_string(s / 60)}});
        return tr_format("ms", {{"m", std::to_string(s / 60)}, {"s", std::to_string(s % 60)}});
    }
    // Past an hour the seconds are dropped, so 3725 s shows as 1 h 2 min.
    return tr_format("hm", {{"h", std::to_string(s / 3600)}, {"m", std::to_string((s / 60) % 60)}});
}

std::string format_minutes(double seconds) {
    int32_t m = clamp_to_i32(seconds / 60.0 + 0.5);
    // Anything under a minute and a half, including zero and negative values, shows as 1 minute;
    // for example, 20 s gives 0.83, which truncates to 0.
    if (m < 2) m = 1;
    return tr_format("min", {{"m", std::to_string(m)}});
}

bool is_utf8(const std::string& text) {
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len = 0;
        uint32_t cp = 0, least = 0;
        // Only 110xxxxx, 1110xxxx and 11110xxx start a sequence. A stray continuation byte (80 to
        // BF) or F8 and above is rejected.
        if ((c & 0xE0) == 0xC0) len = 2, cp = c & 0x1F, least = 0x80;
        else if ((c & 0xF0) == 0xE0) len = 3, cp = c & 0x0F, least = 0x800;
        else if ((c & 0xF8) == 0xF0) len = 4, cp = c & 0x07, least = 0x10000;
        else return false;
        // The sequence would run past the end of the text.
        if (i + len > n) return false;
        for (size_t k = 1; k < len; ++k) {
            const unsigned char cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // A value below its length's minimum is overlong: C0 80 decodes to 0, which is below 0x80.
        // Values above U+10FFFF and the surrogate range are rejected as well.
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}
