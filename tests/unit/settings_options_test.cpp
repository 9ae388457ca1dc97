// The rules of the display and language pages apart from drawing: which row a stored value
// selects and what a pick writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "prepare/settings_options.h"
#include "foundation/game_settings.h"
#include "foundation/paths.h"
#include "temp_folder.h"
#include "model_program.h"

namespace {

// Each case gives setting_default a key and the deck flag; a key with no default for that device,
// such as scale on the deck or antialias off it, gives empty text.
TEST(SettingsOptions, DefaultsFollowTheSteamDeck) {
    struct Case {
        const char* key;
        bool deck;
        const char* shown;
    } cases[] = {
        {"window", false, "window"},        {"window", true, "fullscreen"},
        {"resolution", false, "1920x1080"}, {"resolution", true, "1280x800"},
        {"fps", false, "60"},               {"fps", true, "60"},
        {"scale", true, ""},                {"antialias", false, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(setting_default(c.key, c.deck), c.shown) << c.key << " " << c.deck;
}

TEST(SettingsOptions, StoredValueOverridesDefaultOnlyWhenNotEmpty) {
    TempFolder dir;
    // Points the program's install at an empty folder and drops the cache, so reads load this
    // folder's missing varnhollow.cfg instead of settings cached from an earlier install.
    program().context.install_dir = dir.path;
    game_settings_cache = GameSettingsCache();
    // With no stored values, only the SteamDeck variable decides, and "1" brings the deck defaults
    // fullscreen and 1280x800.
    setenv("SteamDeck", "1", 1);
    EXPECT_EQ(get_game_setting_or_default(program().context, "window"), "fullscreen");
    EXPECT_EQ(get_game_setting_or_default(program().context, "resolution"), "1280x800");
    setenv("SteamDeck", "true", 1);  // only "1" counts
    EXPECT_EQ(get_game_setting_or_default(program().context, "window"), "window");
    unsetenv("SteamDeck");
    // A stored "borderless" beats the default, while the empty "fps=" falls back to the default
    // 60.
    write_text(dir / "varnhollow.cfg", "window=borderless\nfps=\n");
    // The cache must be dropped after the file is written, or the empty settings loaded above
    // would still be served.
    game_settings_cache = GameSettingsCache();
    EXPECT_EQ(get_game_setting_or_default(program().context, "window"), "borderless");
    EXPECT_EQ(get_game_setting_or_default(program().context, "fps"), "60");
    // Dropped again so later tests never read this folder's settings.
    game_settings_cache = GameSettingsCache();
}

// option_index returns the row whose value equals the stored text, or -1; empty text selects the
// row of default_text, so for sharpness "" finds "50" at row 2. Matching is exact text: "5",
// "Fifty" and "50.0" find nothing.
TEST(SettingsOptions, RowOfAStoredValue) {
    struct Case {
        const OptionItem* table;
        const char* value;
        const char* default_text;
        int row;
    } cases[] = {
        {scale_options, "50", "", 0},     {scale_options, "", "", 4},       {scale_options, "77", "", 3},
        {scale_options, "150", "", -1},  // beyond the five rows of the short table
        {scale_options, "100", "", -1},   {scale_options, "5", "", -1},     {scale_options, "Fifty", "", -1},
        {sharpness_options, "50", "50", 2},  // the stored default shows the default row
        {sharpness_options, "", "50", 2}, {sharpness_options, "0", "50", 0}, {sharpness_options, "100", "50", 4},
        {sharpness_options, "50.0", "50", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(option_index(c.table, c.value, c.default_text), c.row) << c.value;
    // find_option searches SCALE_COUNT rows, so 150 and 200, for which option_index gives -1, are
    // found at rows 5 and 6.
    EXPECT_EQ(find_option(scale_options, SCALE_COUNT, "150"), 5);
    EXPECT_EQ(find_option(scale_options, SCALE_COUNT, "200"), 6);
    EXPECT_EQ(find_option(fps_options, FPS_COUNT, "unlimited"), 7);
    EXPECT_EQ(find_option(fps_options, FPS_COUNT, "Display"), -1);  // case matters
    // Empty text matches row 0 of the game languages, and "pt-br" misses "pt-BR" because case
    // counts.
    EXPECT_EQ(find_option(game_lang_options, GAME_LANG_COUNT, ""), 0);
    EXPECT_EQ(find_option(game_lang_options, GAME_LANG_COUNT, "pt-BR"), 8);
    EXPECT_EQ(find_option(game_lang_options, GAME_LANG_COUNT, "pt-br"), -1);
}

// Every aspect list ends in "display"; each other row's label must turn into its value by putting
// an x in place of the separator.
TEST(SettingsOptions, TablesHoldTheirRowsInScreenOrder) {
    for (const AspectRow& a : aspect_table) {
        ASSERT_GT(a.count, 1);
        EXPECT_STREQ(a.resolutions[a.count - 1].value, "display") << a.aspect;
        for (int i = 0; i + 1 < a.count; ++i) {
            // value "WxH", label "W × H"
            const std::string label = a.resolutions[i].label, value = a.resolutions[i].value;
            const size_t times = label.find(" × ");
            ASSERT_NE(times, std::string::npos) << label;
            // Put together piece by piece: GCC 12 warns falsely (-Wrestrict) about replace here.
            std::string plain = label.substr(0, times);
            plain += 'x';
            // The separator " × " is four bytes in UTF-8, the × taking two, so "1920 × 1080"
            // becomes "1920", then 'x', then "1080".
            plain += label.substr(times + 4);
            EXPECT_EQ(plain, value);
        }
    }
    // Row i of aspect_options must name aspect_table[i], since a pick's row indexes the table.
    for (int i = 0; i < ASPECT_COUNT; ++i) EXPECT_STREQ(aspect_options[i].value, aspect_table[i].aspect);
    EXPECT_STREQ(ui_lang_options[0].value, "ru");
    EXPECT_STREQ(game_lang_options[12].value, "zh-Hans");
}

// resolution_size turns stored text plus the desktop size into a width and height, and
// nearest_aspect maps their ratio to an aspect row; text that does not parse falls back to 1920 ×
// 1080, row 0.
TEST(SettingsOptions, ResolutionPicksItsAspectList) {
    struct Case {
        const char* res;
        int display_w, display_h;
        int aspect;
    } cases[] = {
        {"1920x1080", 0, 0, 0}, {"1680x1050", 0, 0, 1}, {"3440x1440", 0, 0, 2}, {"2560x1080", 0, 0, 2},
        {"5120x1440", 0, 0, 3}, {"1366x768", 0, 0, 0},  // ratio 1.7786: 16:9, no row of it
        {"1280x800", 0, 0, 1},  {"display", 3440, 1440, 2}, {"display", 0, 0, 0},  // no desktop mode: 1920 × 1080
        {"garbage", 0, 0, 0},   {"", 0, 0, 0},          {"800x0", 0, 0, 3},  // height 0 counts as 1: widest
        {"1280x", 0, 0, 0},
    };
    for (const Case& c : cases) {
        int32_t w = 0, h = 0;
        resolution_size(c.res, c.display_w, c.display_h, w, h);
        EXPECT_EQ(nearest_aspect(w, h), c.aspect) << c.res;
    }
}

// resolution_for_aspect takes the row of the chosen aspect whose height is nearest the current
// one: from 1080, 16:10 offers 1050 (30 off) and 1200 (120 off), so 1680x1050.
TEST(SettingsOptions, AnotherAspectTakesTheNearestHeight) {
    struct Case {
        const char* res;
        int aspect;
        const char* written;
    } cases[] = {
        {"1920x1080", 1, "1680x1050"},  // 1050 and 1200 against 1080
        {"2560x1440", 3, "5120x1440"}, {"1920x1080", 2, "2560x1080"}, {"1280x800", 0, "1280x720"},
        {"display", 0, "display"},      // follows the screen
        {"", 1, "1680x1050"},           {"junk", 3, "3840x1080"},     {"3840x2160", 3, "5120x1440"},
        {"1600x900", 0, "1280x720"},    // 720 and 1080 equally near: the earlier row
    };
    for (const Case& c : cases) EXPECT_EQ(resolution_for_aspect(c.res, c.aspect), c.written) << c.res;
}

// An antialias of exactly "fsr3" means FSR 3 whatever the scale; otherwise a scale of "100" means
// no upscaling, and anything else, empty included, means FSR 1.
TEST(SettingsOptions, UpscalerOfStoredValues) {
    EXPECT_EQ(upscaler_index("fsr3", "100"), Upscaler::fsr3);
    EXPECT_EQ(upscaler_index("fsr3", ""), Upscaler::fsr3);
    EXPECT_EQ(upscaler_index("", "100"), Upscaler::none);
    EXPECT_EQ(upscaler_index("smaa", "100"), Upscaler::none);
    EXPECT_EQ(upscaler_index("", ""), Upscaler::fsr1);
    EXPECT_EQ(upscaler_index("FSR3", "150"), Upscaler::fsr1);
}

// upscaler_pick_writes lists only the keys a pick must change, an empty value clearing the key:
// FSR 3 to FSR 1 at scale 67 only clears antialias, while picking FSR 3 from scale 150 also clears
// the scale.
TEST(SettingsOptions, UpscalerPickWrites) {
    struct Case {
        const char* antialias;
        const char* scale;
        Upscaler p;
        SettingWrites writes;
    } cases[] = {
        {"fsr3", "", Upscaler::none, {{"antialias", ""}, {"scale", "100"}}},
        {"fsr3", "67", Upscaler::fsr1, {{"antialias", ""}}},
        {"fsr3", "100", Upscaler::fsr1, {{"antialias", ""}, {"scale", ""}}},
        {"", "150", Upscaler::fsr3, {{"antialias", "fsr3"}, {"scale", ""}}},
        {"", "200", Upscaler::fsr3, {{"antialias", "fsr3"}, {"scale", ""}}},
        {"smaa", "77", Upscaler::fsr3, {{"antialias", "fsr3"}}},
        {"", "100", Upscaler::fsr1, {{"scale", ""}}},
        {"", "100", Upscaler::fsr3, {{"antialias", "fsr3"}, {"scale", ""}}},
        {"off", "150", Upscaler::none, {{"scale", "100"}}},
        {"", "", Upscaler::fsr1, {}},  // already FSR 1
    };
    // The current upscaler is derived from the stored values, as the page would show it, rather
    // than written into each case.
    for (const Case& c : cases) {
        const Upscaler u = upscaler_index(c.antialias, c.scale);
        EXPECT_EQ(upscaler_pick_writes(u, c.p, c.antialias, c.scale), c.writes)
            << c.antialias << "/" << c.scale << " -> " << static_cast<int>(c.p);
    }
}

}  // namespace
