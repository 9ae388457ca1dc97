/*
 * Reads a folder's VERSION.txt, which counts only when it begins with VERSION_PREFIX, and gives
 * either its raw text after the prefix or a "major.minor.patch" string rebuilt from the numbers.
 * scan_version reads three scanf-style integers starting at the first digit, and is_version_newer
 * compares two such strings field by field. A missing file, a wrong prefix or unreadable numbers
 * give an empty string.
 */
#include "foundation/version_file.h"

#include <cctype>
#include <climits>
#include <cstdio>

#include "foundation/paths.h"
#include "foundation/platform.h"

namespace {
// sizeof counts the array's closing NUL, so subtracting 1 gives the prefix's character count.
constexpr size_t VERSION_PREFIX_LEN = sizeof VERSION_PREFIX - 1;

// The version file's content when it carries the prefix; false otherwise.
bool load_version_file(const std::string& folder, std::string& text) {
    if (!plat_read_file(join_path(folder, "VERSION.txt"), text)) return false;
    return text.size() >= VERSION_PREFIX_LEN && text.compare(0, VERSION_PREFIX_LEN, VERSION_PREFIX) == 0;
}

// One scanf "%d": white space, an optional sign, at least one digit. Clamped where scanf's
// result would be undefined.
bool scan_int(const std::string& s, size_t& pos, int32_t& out) {
    while (pos < s.size() && std::isspace(static_cast<unsigned char>(s[pos]))) pos++;
    bool neg = false;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) neg = s[pos++] == '-';
    if (pos >= s.size() || !std::isdigit(static_cast<unsigned char>(s[pos]))) return false;
    int64_t v = 0;
    while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) {
        // Past 2^40, further digits are consumed but not added, so v stays far inside int64 and
        // still clamps below; "99999999999999" gives INT32_MAX.
        if (v <= INT64_C(1) << 40) v = v * 10 + (s[pos] - '0');
        pos++;
    }
    if (neg) v = -v;
    out = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
    return true;
}

}  // namespace

bool scan_version(const std::string& text, int32_t& major, int32_t& minor, int32_t& patch) {
    // Text before the first digit is skipped, so "v1.2.3" scans like "1.2.3", and a minus sign
    // before the major number is never seen.
    size_t pos = text.find_first_of("0123456789");
    if (pos == std::string::npos) return false;
    if (!scan_int(text, pos, major)) return false;
    // The dot must follow the number directly: "1 .2.3" fails, while "1. 2.3" passes because
    // scan_int skips leading spaces.
    if (pos >= text.size() || text[pos++] != '.') return false;
    if (!scan_int(text, pos, minor)) return false;
    if (pos >= text.size() || text[pos++] != '.') return false;
    return scan_int(text, pos, patch);
}

bool is_version_newer(const std::string& a, const std::string& b) {
    int32_t a1, a2, a3, b1, b2, b3;
    if (!scan_version(a, a1, a2, a3) || !scan_version(b, b1, b2, b3)) return false;
    if (a1 != b1) return a1 > b1;
    if (a2 != b2) return a2 > b2;
    // Numbers compare as integers, so "1.10.0" is newer than "1.9.5"; equal or unreadable versions
    // give false.
    return a3 > b3;
}

std::string read_version_text(const std::string& folder) {
    std::string text;
    if (!load_version_file(folder, text)) return "";
    text.erase(0, VERSION_PREFIX_LEN);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n')) text.pop_back();
    return text;
}

std::string read_version(const std::string& folder) {
    std::string text;
    int32_t major, minor, patch;
    if (!load_version_file(folder, text) || !scan_version(text, major, minor, patch)) return "";
    char buf[48];
    // Whatever follows the patch number is dropped, so "01.2.3-x" becomes "1.2.3".
    std::snprintf(buf, sizeof buf, "%d.%d.%d", major, minor, patch);
    return buf;
}
