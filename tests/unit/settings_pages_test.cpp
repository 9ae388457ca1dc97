// The display, language and debug pages drawn headless through the whole frame on the ready
// screen, at scale 1 and at the Steam Deck's 1.6: pictures checked for facts that show a fault,
// and clicks whose writes to the settings files are read back. With UI_SHOT_DIR set the
// pictures are also written there as BMP files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/assets.h"
#include "app/frame.h"
#include "app/screen_ready.h"
#include "app/page_debug.h"
#include "prepare/settings_options.h"
#include "app/startup.h"
#include "app/style.h"
#include "app/widgets.h"
#include "foundation/game_settings.h"
#include "foundation/i18n.h"
#include "foundation/launcher_settings.h"
#include "foundation/paths.h"
#include "prepare/builder_runs.h"
#include "prepare/game_folder.h"
#include "app/screen.h"
#include "test_util.h"
#include "ui_harness.h"
#include "app/program.h"

using namespace test_util;

namespace {

class SettingsPages : public ::testing::Test {
protected:
    UiHarness h;
    std::string dir, cfg;

    void open(float scale) {
        ASSERT_TRUE(h.open(scale));
        apply_launcher_style();
    }
    void SetUp() override {
        process_setup();
        dir = make_temp_dir("vrnhw-pages");
        program().context.root_dir = program().context.install_dir = program().context.tools_dir = dir;
        cfg = dir + "/varnhollow.cfg";
        game_settings_cache = GameSettingsCache();
        launcher_settings_file = dir + "/varnhollow-launcher.ini";
        launcher_settings = LauncherSettings();
        ui_lang = Language::english;
        screen = Screen::ready;
        renew_program().full_rebuild_request;
        renew_program().preparation;
        program().context.platform = Platform::windows;
        unsetenv("SteamDeck");
    }
    void TearDown() override {
        renew_program().preparation;  // ends the case's runs
        screen = Screen::choice;
        current_tab = ReadyTab::display;
        ui_lang = Language::english;
        renew_program().full_rebuild_request;
        launcher_settings_file.clear();
        game_settings_cache = GameSettingsCache();
        unsetenv("SteamDeck");
        unsetenv("VRNHW_STANDIN_RECORD");
        unsetenv("VRNHW_PYTHON");
        remove_tree(dir);
    }
    void set_cfg(const std::string& text) {
        write_text(cfg, text);
        game_settings_cache.game_settings_loaded_at = 0;
    }
    std::string setting(const char* key) {
        game_settings_cache.game_settings_loaded_at = 0;
        return get_game_setting(program().context, key);
    }
    void frame() { h.frame([this] { draw_launcher_frame(h.scale); }); }
    void show(ReadyTab tab, const char* shot = nullptr) {
        current_tab = tab;
        for (int i = 0; i < 3; ++i) frame();
        const char* out = std::getenv("UI_SHOT_DIR");
        if (out && shot) h.save_bmp(std::string(out) + "/" + shot + ".bmp");
    }
    void click(float x, float y) {
        h.click(x, y, [this] { draw_launcher_frame(h.scale); });
    }
    // Pixels near a colour in a logical rectangle, in logical units.
    int area(float x0, float y0, float x1, float y1, int r, int g, int b, int tol = 2) {
        return static_cast<int>(h.count_near(x0, y0, x1, y1, r, g, b, tol) / (h.scale * h.scale));
    }
    int green_switch(float y) { return area(712, y - 9, 746, y + 9, 32, 122, 96); }
    int grey_switch(float y) { return area(712, y - 9, 746, y + 9, 43, 43, 43); }
    float control_width(const char* key) { return text_width(fonts[font_control], option_label(OptionItem{"", key})); }
    float scale_width() {
        float ws = 126;
        for (const OptionItem& o : scale_options) ws = std::max(ws, text_width(fonts[font_control], option_label(o)) + 52);
        return ws;
    }
};

TEST_F(SettingsPages, DisplayDefaultsOnTheSteamDeckWriteNothing) {
    setenv("SteamDeck", "1", 1);
    open(1.6f);
    show(ReadyTab::display, "page_display_deck");
    // Fullscreen, the first segment, is the selected one.
    const float w0 = control_width("win_full") + 24, w1 = control_width("win_borderless") + 24,
                w2 = control_width("win_window") + 24;
    const float left = 748 - (w0 + w1 + w2 + 4) + 2;
    EXPECT_GT(area(left + 2, 120, left + w0 - 2, 144, 58, 58, 58), 300);
    EXPECT_LT(area(left + w0 + w1 + 2, 120, 746, 144, 58, 58, 58), 20);
    // FSR 1 with a scale list, not the box of no upscaling; the anti-aliasing row is there.
    EXPECT_LT(area(748 - scale_width() + 4, 194, 744, 222, 36, 36, 36), 20);
    EXPECT_GT(area(700, 234, 746, 258, 43, 43, 43), 500);
    EXPECT_GT(green_switch(360), 200);  // vertical sync on
    EXPECT_GT(area(40, 84, 760, 100, 28, 28, 28), 4000);  // the card
    EXPECT_FALSE(fs::exists(cfg));
}

// A NUL byte in the "install" setting (install=<a file>\0/sub) names no folder: start-up logs the
// setting and ignores it, and a click on a window mode writes the game settings of the folder it
// took instead, never the file whose name stands before the NUL.
TEST_F(SettingsPages, AnInstallSettingWithANulByteNeverReachesAFile) {
    static std::vector<std::string> logged;
    logged.clear();
    const std::string victim = dir + "/victim.txt";
    write_text(victim, "precious\n");
    write_text(launcher_settings_file, "updates=off\ninstall=" + victim + std::string(1, '\0') + "/sub\n");
    open(1.0f);
    setenv("VRNHW_ROOT", dir.c_str(), 1);
    set_log_sink([](const char* m) { logged.push_back(m); });
    init_launcher(nullptr);
    set_log_sink(nullptr);
    unsetenv("VRNHW_ROOT");
    screen = Screen::ready;
    python_found = true;
    EXPECT_EQ(program().context.install_dir, dir);
    EXPECT_NE(std::find(logged.begin(), logged.end(),
                        "launcher settings: install=" + victim + "·/sub holds a character that no path can hold; it is ignored"),
              logged.end());

    show(ReadyTab::display);
    const float w0 = control_width("win_full") + 24, w1 = control_width("win_borderless") + 24,
                w2 = control_width("win_window") + 24;
    const float left = 748 - (w0 + w1 + w2 + 4) + 2;
    click(left + w0 / 2, 132);  // "Fullscreen"
    EXPECT_EQ(setting("window"), "fullscreen");
    EXPECT_EQ(read_text(victim), "precious\n");
}

TEST_F(SettingsPages, NoUpscalingShowsTheFixedBoxAndFsr3HidesAntiAliasing) {
    open(1.0f);
    set_cfg("scale=100\n");
    show(ReadyTab::display, "page_display_none");
    const float ws = scale_width();
    EXPECT_GT(area(748 - ws + 2, 194, 746, 222, 36, 36, 36), 1500);
    EXPECT_GT(area(748 - ws + 8, 196, 748 - ws + 50, 220, 110, 110, 110, 30), 15);  // "100%" in dim text
    EXPECT_GT(green_switch(360), 200);

    set_cfg("antialias=fsr3\nvsync=0\nfps_overlay=1\n");
    show(ReadyTab::display, "page_display_fsr3");
    EXPECT_LT(area(748 - ws + 2, 194, 746, 222, 36, 36, 36), 20);
    EXPECT_GT(grey_switch(322), 200);   // the sync row moved up to 322 and shows off for "0"
    EXPECT_GT(green_switch(360), 200);  // the counter row, on for "1"
}

TEST_F(SettingsPages, SwitchesWriteAtOnce) {
    open(1.0f);
    set_cfg("# kept\nvsync=0\n");
    show(ReadyTab::display);
    click(729, 360);
    EXPECT_EQ(setting("vsync"), "");
    EXPECT_EQ(read_text(cfg), "# kept\n");  // on is the line removed
    click(729, 360);
    EXPECT_EQ(setting("vsync"), "off");
}

TEST_F(SettingsPages, UpscalerAndAspectPicks) {
    open(1.0f);
    set_cfg("antialias=fsr3\nscale=150\nresolution=1920x1080\n");
    show(ReadyTab::display);
    const float ws = scale_width();
    const float wu = std::max({control_width("up_none"), control_width("aa_game"), control_width("FSR 3.1")}) + 50;
    const float ux = 748 - ws - 8 - wu / 2;
    click(ux, 208);      // open the upscaler list
    click(ux, 232 + 15);  // "None"
    EXPECT_EQ(setting("antialias"), "");
    EXPECT_EQ(setting("scale"), "100");
    show(ReadyTab::display, "page_display_after_none");
    EXPECT_GT(area(748 - ws + 2, 194, 746, 222, 36, 36, 36), 1500);
    EXPECT_GT(area(700, 234, 746, 258, 43, 43, 43), 500);  // anti-aliasing is back

    float w = 126;
    for (int i = 0; i < aspect_table[0].count; ++i)
        w = std::max(w, text_width(fonts[font_control], option_label(aspect_table[0].resolutions[i])) + 52);
    float wa = 0;
    for (const OptionItem& o : aspect_options) wa = std::max(wa, text_width(fonts[font_control], o.label));
    const float ax = 748 - w - 8 - (wa + 50) / 2;
    click(ax, 170);
    click(ax, 190 + 30 + 15);  // "16:10"
    EXPECT_EQ(setting("resolution"), "1680x1050");
}

TEST_F(SettingsPages, LanguagePagePicks) {
    open(1.0f);
    show(ReadyTab::languages, "page_lang_en");
    EXPECT_GT(area(40, 84, 760, 100, 28, 28, 28), 4000);
    EXPECT_GT(area(40, 172, 760, 180, 28, 28, 28), 3000);
    EXPECT_LT(area(40, 162, 760, 166, 28, 28, 28), 100);  // two cards with a gap between
    click(700, 132);
    click(700, 152 + 4 + 15);  // "Русский"
    EXPECT_EQ(ui_lang, Language::russian);
    EXPECT_EQ(get_launcher_setting("lang"), "ru");
    EXPECT_NE(read_text(launcher_settings_file).find("lang=ru"), std::string::npos);
    show(ReadyTab::languages, "page_lang_ru");
    click(700, 220);
    click(700, 244 + 90 + 15);  // row 3: "Español"
    EXPECT_EQ(setting("lang"), "es");
}

TEST_F(SettingsPages, DebugOffRemovesTheExtendedSwitches) {
    open(1.0f);
    set_cfg("debug=1\nsnapshots=true\ngpu_marks=1\nfps=30\n");
    show(ReadyTab::debug, "page_debug_on");
    EXPECT_GT(green_switch(108), 200);
    EXPECT_GT(grey_switch(152), 200);  // "true" is not "1"
    EXPECT_GT(green_switch(216), 200);
    EXPECT_GT(area(40, 250, 760, 262, 28, 28, 28), 3000);  // the card reaches 266
    click(729, 108);
    EXPECT_EQ(read_text(cfg), "fps=30\n");
    show(ReadyTab::debug, "page_debug_off");
    EXPECT_LT(green_switch(216) + grey_switch(216), 20);
    EXPECT_LT(area(40, 140, 760, 160, 28, 28, 28), 1000);  // the card ends at 136 (a full row would be 14000)
    click(729, 108);
    EXPECT_EQ(setting("debug"), "1");
}

TEST_F(SettingsPages, NoFullRebuildWithoutAnInterpreter) {
    open(1.0f);
    python_found = false;
    show(ReadyTab::debug, "page_debug_no_python");
    python_found = true;
    // The page is there, with its switches' card and the debug switch...
    EXPECT_GT(area(40, 84, 760, 100, 28, 28, 28), 3000);
    EXPECT_GT(green_switch(108) + grey_switch(108), 150);
    // ...and without the full rebuild's card and its control.
    EXPECT_LT(area(40, 324, 760, 330, 28, 28, 28), 500);
    EXPECT_LT(area(600, 340, 740, 368, 43, 43, 43), 50);
}

TEST_F(SettingsPages, FullRebuildQuestion) {
    make_launcher_root(dir);
    const std::string record = dir + "/record.jsonl";
    setenv("VRNHW_STANDIN_RECORD", record.c_str(), 1);
    setenv("VRNHW_PYTHON", python3().c_str(), 1);
    program().preparation.show_dump_scene_for_demo(DumpState::not_needed);
    open(1.0f);
    show(ReadyTab::debug, "page_debug_full");
    EXPECT_GT(area(40, 324, 760, 330, 28, 28, 28), 3000);
    EXPECT_GT(area(600, 340, 740, 368, 43, 43, 43), 1000);  // "Rebuild completely"
    // The list does not fit below the 38-high button: it opens above, rows from y 237.
    click(680, 354);
    click(680, 237 + 30 + 15);  // "For Linux (Steam Deck)"
    EXPECT_TRUE(program().full_rebuild_request.full_rebuild_confirm);
    EXPECT_EQ(program().full_rebuild_request.full_rebuild_platform, Platform::linux);
    current_tab = ReadyTab::display;
    frame();
    show(ReadyTab::debug, "page_debug_question");  // still open after leaving the tab
    ImFont* medium = fonts[font_body_medium];
    const float wg = text_width(medium, tr("full_go")) + 34, wc = text_width(medium, tr("cancel")) + 34;
    EXPECT_GT(area(748 - wg + 2, 337, 746, 371, 32, 122, 96), 1000);
    click(748 - wg - 8 - wc / 2, 354);  // "Cancel"
    EXPECT_FALSE(program().full_rebuild_request.full_rebuild_confirm);
    EXPECT_EQ(screen, Screen::ready);

    click(680, 354);
    click(680, 237 + 30 + 15);
    ASSERT_TRUE(program().full_rebuild_request.full_rebuild_confirm);
    click(748 - wg / 2, 354);  // "Rebuild"
    EXPECT_FALSE(program().full_rebuild_request.full_rebuild_confirm);
    EXPECT_EQ(screen, Screen::progress);
    EXPECT_EQ(program().context.platform, Platform::linux);
    EXPECT_EQ(get_launcher_setting("platform"), "linux");
    EXPECT_NE(read_text(launcher_settings_file).find("platform=linux"), std::string::npos);
    ASSERT_TRUE(wait_for([&] { return read_text(record).find("setup") != std::string::npos; }));
    const std::string rec = read_text(record);
    EXPECT_NE(rec.find("\"--full\""), std::string::npos) << rec;
    EXPECT_NE(rec.find("\"--platform\", \"linux\""), std::string::npos) << rec;
}

}  // namespace
