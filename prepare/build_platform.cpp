/*
 * Maps each Platform to one row of a fixed table holding its name, label, build factor and Linux
 * flag, and answers every lookup from that row. The table's order must match the Platform values,
 * because the enum's value is the index.
 */
#include "prepare/build_platform.h"

namespace {

struct PlatformRow {
    const char* name;
    const char* label;  // the drop-downs' text key
    double build_factor;
    bool has_linux;
};

constexpr PlatformRow PLATFORM_ROWS[PLATFORM_COUNT] = {
    {"windows", "plat_windows", 1.0, false},
    {"linux", "plat_linux", 1.06, true},
    {"both", "plat_both", 1.62, true},
};

const PlatformRow& row(Platform p) {
    const auto i = static_cast<int32_t>(p);
    // An out-of-range value falls back to row 0, windows.
    return PLATFORM_ROWS[i >= 0 && i < PLATFORM_COUNT ? i : 0];
}

}  // namespace

const OptionItem platform_options[PLATFORM_COUNT] = {
    {PLATFORM_ROWS[0].name, PLATFORM_ROWS[0].label},
    {PLATFORM_ROWS[1].name, PLATFORM_ROWS[1].label},
    {PLATFORM_ROWS[2].name, PLATFORM_ROWS[2].label},
};

const char* platform_name(Platform p) { return row(p).name; }

bool parse_platform(const std::string& text, Platform& out) {
    for (int32_t i = 0; i < PLATFORM_COUNT; ++i) {
        // The match is exact and case-sensitive: "Windows" does not parse.
        if (text == PLATFORM_ROWS[i].name) {
            out = static_cast<Platform>(i);
            return true;
        }
    }
    return false;
}

double platform_factor(Platform p) { return row(p).build_factor; }

bool platform_has_linux(Platform p) { return row(p).has_linux; }

Platform platform_of_systems(bool windows, bool linux) {
    // Linux decides between linux and both; otherwise windows.
    if (linux) return windows ? Platform::both : Platform::linux;
    return Platform::windows;
}
