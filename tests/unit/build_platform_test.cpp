// The platform's rules and its names at the edges where it is read and stored.
#include "prepare/build_platform.h"

#include <gtest/gtest.h>

#include "prepare/game_folder.h"

// For each platform, checks its stored name, cost factor, whether it includes Linux, that its name
// parses back to it, and that the drop-down row indexed by its enum value stores that name.
TEST(BuildPlatform, RowsNamesAndTheDropDownsOrder) {
    struct Case {
        Platform platform;
        const char* name;
        double factor;
        bool has_linux;
    };
    const Case cases[] = {
        {Platform::windows, "windows", 1.0, false},
        {Platform::linux, "linux", 1.06, true},
        {Platform::both, "both", 1.62, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(platform_name(c.platform), c.name);
        EXPECT_DOUBLE_EQ(platform_factor(c.platform), c.factor);
        EXPECT_EQ(platform_has_linux(c.platform), c.has_linux);
        // Starts from a different platform, so a parse that left the value untouched would fail
        // the check.
        Platform parsed = c.platform == Platform::windows ? Platform::both : Platform::windows;
        ASSERT_TRUE(parse_platform(c.name, parsed));
        EXPECT_EQ(parsed, c.platform);
        // The drop-down's row of that number stores the same name.
        EXPECT_STREQ(platform_options[static_cast<int32_t>(c.platform)].value, c.name);
    }
}

// Parsing is exact: case, surrounding spaces and a trailing newline all fail, and a failed parse
// leaves the output unchanged.
TEST(BuildPlatform, OnlyTheExactNamesParse) {
    for (const char* text : {"", "Linux", "WINDOWS", " both", "both ", "mac", "linux\n"}) {
        Platform p = Platform::both;
        EXPECT_FALSE(parse_platform(text, p)) << text;
        EXPECT_EQ(p, Platform::both) << "a failed parse leaves the platform as it was: " << text;
    }
}

// Windows when the record has neither system or only the first, Linux when it has only the second,
// both when it has both.
TEST(BuildPlatform, FromTheSystemsOfARecord) {
    EXPECT_EQ(platform_of_systems(false, false), Platform::windows);
    EXPECT_EQ(platform_of_systems(true, false), Platform::windows);
    EXPECT_EQ(platform_of_systems(false, true), Platform::linux);
    EXPECT_EQ(platform_of_systems(true, true), Platform::both);
}
