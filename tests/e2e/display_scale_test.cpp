// The main loop's display-scale step, under SDL's dummy driver: a display change pushed as the
// window library sends it, with the new display's scale given by the test (SDL 2 reports none on
// Linux), against the launcher program's own picture at that scale.
#include "app/display_scale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/assets.h"
#include "app/frame.h"
#include "app/program.h"
#include "app/screen.h"
#include "app/style.h"
#include "foundation/i18n.h"
#include "foundation/log.h"
#include "launcher_copy.h"
#include "test_util.h"
#include "ui_harness.h"

namespace {

std::vector<std::string> logged;
void keep_line(const char* message) { logged.push_back(message); }

float display_scale_given = 1.0f;
float given_display_scale(const CompatEvent&, CompatWindow*) { return display_scale_given; }

// The window as the launcher shows it first: the choice screen of a fresh program.
void open_launcher(UiHarness& h, float scale) {
    ASSERT_TRUE(h.open(scale));
    apply_launcher_style();
    screen = Screen::choice;
    ui_lang = Language::english;
    renew_program();
}

void draw_frames(UiHarness& h, int n) {
    for (int i = 0; i < n; ++i) h.frame([&h] { draw_launcher_frame(h.scale); });
}

// Pushes one event, takes everything queued as the main loop does (the interface library first,
// then the step); true when the step changed the scale. The harness then draws at the window's
// new size.
bool pass_display_event(UiHarness& h, SDL_Event pushed) {
    SDL_PushEvent(&pushed);
    bool changed = false;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        pass_event_to_interface(e);
        changed |= follow_display_scale(e, h.window, h.renderer, h.scale, given_display_scale);
    }
    SDL_GetWindowSize(h.window, &h.width, &h.height);
    return changed;
}

SDL_Event display_changed(SDL_Window* window) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_DISPLAY_CHANGED;
    e.window.windowID = SDL_GetWindowID(window);
    e.window.data1 = 1;  // the new display's index
    return e;
}

int texture_width(const TextureAsset& t) {
    int w = 0, h = 0;
    if (t.texture) SDL_QueryTexture(t.texture, nullptr, nullptr, &w, &h);
    return w;
}

class DisplayScale : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("SteamDeck");
        unsetenv("VRNHW_LAUNCHER_SCALE");
        logged.clear();
        set_log_sink(keep_line);
    }
    void TearDown() override {
        set_log_sink(nullptr);
        unsetenv("SteamDeck");
        unsetenv("VRNHW_LAUNCHER_SCALE");
        screen = Screen::choice;
    }
};

// What the screenshot mode photographs when the launcher starts at that scale: its first screen
// (the choice screen: a Python interpreter for the tools, no game), under SDL's dummy driver and
// its software renderer, as the harness draws.
std::string screenshot_at(const char* scale) {
    launcher_copy::LauncherDir d;
    launcher_copy::write_file(d.dir + "/varnhollow-launcher.ini", "lang=en\n");
    const std::vector<std::string> env = {
        "VRNHW_LAUNCHER_SHOT=" + d.dir + "/shot.bmp", std::string("VRNHW_LAUNCHER_SCALE=") + scale,
        "SDL_VIDEODRIVER=dummy", "SteamDeck=", "VRNHW_LAUNCHER_SHOT_KEYS=", "VRNHW_LAUNCHER_SHOT_SECS=",
        "VRNHW_LAUNCHER_DEMO=", "VRNHW_PYTHON=" + test_util::python3()};
    EXPECT_EQ(launcher_copy::run(d.exe, {}, env), 0) << d.log();
    return launcher_copy::read_file(d.dir + "/shot.bmp");
}

// The picture of a 24-bit BMP file as the screenshot mode writes it (bottom row first, each row
// padded to four bytes): its size, and its pixels top to bottom in R, G, B order like the
// harness's. Empty when it is no such file.
std::vector<uint8_t> bmp_pixels(const std::string& bmp, int& w, int& h) {
    std::vector<uint8_t> out;
    w = h = 0;
    if (bmp.size() < 54 || bmp[0] != 'B' || bmp[1] != 'M' || bmp[28] != 24) return out;
    const auto le32 = [&](size_t at) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bmp[at + i]);
        return v;
    };
    const size_t offset = le32(10);
    const int width = static_cast<int>(le32(18)), height = static_cast<int>(le32(22));
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t(3);
    if (width <= 0 || height <= 0 || bmp.size() < offset + stride * height) return out;
    for (int y = 0; y < height; ++y) {
        const char* row = bmp.data() + offset + stride * (height - 1 - y);
        for (int x = 0; x < width; ++x)
            for (int c = 2; c >= 0; --c) out.push_back(static_cast<uint8_t>(row[3 * x + c]));
    }
    w = width;
    h = height;
    return out;
}

}  // namespace

// A move to a display of scale 1.5 gives the window, fonts and icons of a start at that scale:
// the same picture, pixel for pixel, as the screenshot mode's of a launcher started there.
TEST_F(DisplayScale, AnotherScaleResizesAndReloadsAsAStartThere) {
    int shot_w = 0, shot_h = 0;
    const std::vector<uint8_t> started_there = bmp_pixels(screenshot_at("1.5"), shot_w, shot_h);
    ASSERT_EQ(shot_w, 1200);
    ASSERT_EQ(shot_h, 720);
    UiHarness h;
    open_launcher(h, 1.0f);
    draw_frames(h, 3);
    display_scale_given = 1.5f;
    ASSERT_TRUE(pass_display_event(h, display_changed(h.window)));
    EXPECT_EQ(h.scale, 1.5f);
    EXPECT_EQ(h.width, 1200);
    EXPECT_EQ(h.height, 720);
    EXPECT_EQ(logged, std::vector<std::string>{"display scale 1.50: window 1200x720"});
    // Fonts and icons were made again at the new scale: 16 × 1.5 + 0.5 and 24 × 1.5 + 0.5 pixels.
    EXPECT_EQ(texture_width(textures[icon_check]), 24);
    EXPECT_EQ(texture_width(textures[icon_folder]), 36);
    EXPECT_EQ(font_base_size(fonts[font_title]), 32.0f);
    const AssetRow* inter = find_asset("Inter-Regular.otf");
    EXPECT_NEAR(fonts[font_body]->FontSize, 15 * 1.5f * font_em_factor(inter->data, inter->size), 0.01);
    draw_frames(h, 3);
    int out_w = 0, out_h = 0;
    SDL_GetRendererOutputSize(h.renderer, &out_w, &out_h);
    EXPECT_EQ(out_w, 1200);
    EXPECT_EQ(out_h, 720);
    if (const char* dir = std::getenv("UI_SHOT_DIR")) h.save_bmp(std::string(dir) + "/display_scale_1.5.bmp");
    EXPECT_TRUE(h.pixels == started_there)
        << "the picture after the change differs from the screenshot mode's at 1.5";
}

// Nothing changes for a scale the environment fixes, for a display of the same scale, or for an
// event that is no display change of the launcher's window.
TEST_F(DisplayScale, FixedScalesAndOtherEventsChangeNothing) {
    struct Case {
        const char* name;
        const char* deck;
        const char* fixed;
        float start;
        float display;
        bool other_event;
        const char* line;  // what the log says, "" for nothing
    };
    const Case cases[] = {
        {"SteamDeck", "1", "2", 1.6f, 1.5f, false, "display scale 1.50: the window stays at scale 1.60"},
        {"VRNHW_LAUNCHER_SCALE", nullptr, "1.25", 1.25f, 2.0f, false, "display scale 2.00: the window stays at scale 1.25"},
        {"the same scale", nullptr, nullptr, 1.0f, 1.0f, false, "display scale 1.00: the window stays at scale 1.00"},
        {"no scale reported", nullptr, nullptr, 1.0f, 0.0f, false, "display scale 1.00: the window stays at scale 1.00"},
        {"a window moved", nullptr, nullptr, 1.0f, 1.5f, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.deck) setenv("SteamDeck", c.deck, 1);
        if (c.fixed) setenv("VRNHW_LAUNCHER_SCALE", c.fixed, 1);
        UiHarness h;
        open_launcher(h, c.start);
        draw_frames(h, 2);
        const float body_size = fonts[font_body]->FontSize;
        const int icon = texture_width(textures[icon_check]);
        logged.clear();
        display_scale_given = c.display;
        SDL_Event e = display_changed(h.window);
        if (c.other_event) e.window.event = SDL_WINDOWEVENT_MOVED;
        EXPECT_FALSE(pass_display_event(h, e));
        EXPECT_EQ(h.scale, c.start);
        EXPECT_EQ(h.width, static_cast<int>(800 * c.start));
        EXPECT_EQ(h.height, static_cast<int>(480 * c.start));
        EXPECT_EQ(fonts[font_body]->FontSize, body_size);
        EXPECT_EQ(texture_width(textures[icon_check]), icon);
        EXPECT_EQ(logged, c.line[0] ? std::vector<std::string>{c.line} : std::vector<std::string>{});
        unsetenv("SteamDeck");
        unsetenv("VRNHW_LAUNCHER_SCALE");
    }
}

// The start-up's scale: the environment's, else the display's, with an unusable
// "VRNHW_LAUNCHER_SCALE" said once and counted as unset; and a display change follows the
// display after such a value.
TEST_F(DisplayScale, AnIgnoredScaleSettingLeavesTheDisplayInCharge) {
    setenv("VRNHW_LAUNCHER_SCALE", "abc", 1);
    EXPECT_EQ(compute_ui_scale(nullptr), 1.0f);
    EXPECT_EQ(compute_ui_scale(nullptr), 1.0f);
    EXPECT_EQ(logged, std::vector<std::string>{"VRNHW_LAUNCHER_SCALE=abc ignored (not a number from 0.5 to 4)"});
    UiHarness h;
    open_launcher(h, 1.0f);
    display_scale_given = 2.0f;
    logged.clear();
    EXPECT_TRUE(pass_display_event(h, display_changed(h.window)));
    EXPECT_EQ(h.width, 1600);
    EXPECT_EQ(logged, std::vector<std::string>{"display scale 2.00: window 1600x960"});
}
