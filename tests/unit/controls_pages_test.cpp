// The controls tab drawn headless: the gamepad, keyboard and sticks sub-pages through the whole
// frame on the ready screen, and the parts below the fold drawn alone with the page moved up
// (the body does not scroll in a test). Clicks are read back from the game settings file.
// With UI_SHOT_DIR set the pictures are also written there as BMP files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/assets.h"
#include "app/bindings.h"
#include "app/demo.h"
#include "app/frame.h"
#include "app/gamepads.h"
#include "app/page_controls.h"
#include "app/page_sticks.h"
#include "app/screen_ready.h"
#include "app/settings_widgets.h"
#include "app/style.h"
#include "app/widgets.h"
#include "foundation/game_settings.h"
#include "foundation/i18n.h"
#include "foundation/paths.h"
#include "app/screen.h"
#include "test_util.h"
#include "ui_harness.h"
#include "app/program.h"

using namespace test_util;

namespace {

class ControlsPage : public ::testing::Test {
protected:
    UiHarness h;
    std::string dir, cfg;
    float shift = 0;  // logical units the page is moved up in the alone mode; < 0: whole frame

    void open(float scale) {
        ASSERT_TRUE(h.open(scale));
        apply_launcher_style();
    }
    void SetUp() override {
        dir = make_temp_dir("vrnhw-controls");
        program().context.root_dir = program().context.install_dir = program().context.tools_dir = dir;
        cfg = dir + "/varnhollow.cfg";
        game_settings_cache = GameSettingsCache();
        ui_lang = Language::english;
        screen = Screen::ready;
        current_tab = ReadyTab::controls;
        controls_device = ControlsDevice::buttons;
        renew_program().binding_capture;
        renew_program().stick_calibration;
        unsetenv("SteamDeck");
    }
    void TearDown() override {
        screen = Screen::choice;
        current_tab = ReadyTab::display;
        controls_device = ControlsDevice::buttons;
        renew_program().binding_capture;
        renew_program().stick_calibration;
        ui_lang = Language::english;
        game_settings_cache = GameSettingsCache();
        unsetenv("SteamDeck");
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
    std::string cfg_text() { return fs::exists(cfg) ? read_text(cfg) : std::string(); }

    // The page alone on a window of its own, moved up by `shift` so lower parts come into view.
    void draw_alone() {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("alone", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        ui_scale = h.scale;
        ImDrawList* list = ImGui::GetWindowDrawList();
        {
            const ScopedDrawContext alone(list, ImVec2(0, -shift * h.scale));
            // Cards go below their rows on channel 0, as in the frame's body.
            list->ChannelsSplit(2);
            list->ChannelsSetCurrent(1);
            draw_ready_body();
            list->ChannelsMerge();
        }
        ImGui::End();
    }
    void draw() {
        if (shift < 0)
            draw_launcher_frame(h.scale);
        else
            draw_alone();
    }
    void frames(int n = 3) {
        for (int i = 0; i < n; ++i) h.frame([this] { draw(); });
    }
    void shot(const char* name) {
        const char* out = std::getenv("UI_SHOT_DIR");
        if (out) h.save_bmp(std::string(out) + "/" + name + ".bmp");
    }
    // A click at a logical point of the page (in page coordinates, before the shift).
    void click(float x, float y) {
        h.click(x, shift < 0 ? y : y - shift, [this] { draw(); });
    }
    int area(float x0, float y0, float x1, float y1, int r, int g, int b, int tol = 2) {
        const float s = shift < 0 ? 0 : shift;
        return static_cast<int>(h.count_near(x0, y0 - s, x1, y1 - s, r, g, b, tol) / (h.scale * h.scale));
    }
    float box_width(const std::string& shown) {
        return std::max(132.0f, text_width(fonts[font_control], shown) + 28);
    }
};

// Height of a page note (after a first frame, once the fonts are built).
float note_height(const char* key, float wrap) {
    const std::string text = tr(key);
    std::vector<RichWord> words;
    return layout_rich_text(fonts[font_small], wrap, {TextRun{text.c_str(), COL_MUTED, nullptr}}, 17, words);
}
// The gamepad sub-page's layout card ends below its note.
float layout_card_bottom() { return 200 + note_height("layout_note", 696) + 12; }

TEST_F(ControlsPage, GamepadPageLayoutChoice) {
    open(1.0f);
    shift = -1;
    frames();
    shot("controls_pad");
    const float w0 = text_width(fonts[font_control], tr("layout_nintendo")) + 24;
    const float w1 = text_width(fonts[font_control], tr("layout_xbox")) + 24;
    const float left = 748 - (w0 + 4 + w1);
    // Nintendo is current without a setting or a Steam Deck.
    EXPECT_GT(area(left + 4, 164, left + w0 - 2, 188, 0x3a, 0x3a, 0x3a), 300);
    EXPECT_LT(area(left + w0 + 6, 164, 744, 188, 0x3a, 0x3a, 0x3a), 20);
    click(left + w0 + 10, 176);
    EXPECT_EQ(setting("pad_layout"), "xbox");
    frames(1);
    EXPECT_GT(area(left + w0 + 6, 164, 744, 188, 0x3a, 0x3a, 0x3a), 300);
    click(left + 10, 176);
    EXPECT_EQ(setting("pad_layout"), "");  // Nintendo is the default here: the line goes
    EXPECT_EQ(cfg_text(), "");
}

TEST_F(ControlsPage, SteamDeckDefaultsToXbox) {
    setenv("SteamDeck", "1", 1);
    open(1.6f);
    shift = -1;
    frames();
    shot("controls_pad_deck");
    const float w0 = text_width(fonts[font_control], tr("layout_nintendo")) + 24;
    const float left = 748 - (w0 + 4 + text_width(fonts[font_control], tr("layout_xbox")) + 24);
    EXPECT_GT(area(left + w0 + 6, 164, 744, 188, 0x3a, 0x3a, 0x3a), 300);
    click(left + 10, 176);
    EXPECT_EQ(setting("pad_layout"), "nintendo");
    click(left + w0 + 10, 176);
    EXPECT_EQ(setting("pad_layout"), "");
}

TEST_F(ControlsPage, BindingCaptureFromTheBoxAndItsEnds) {
    open(1.0f);
    shift = 0;
    frames();
    const float y0 = layout_card_bottom() + 8;
    const float cy_a = y0 + 52;  // row 0, "a"
    const float cy_x = y0 + 52 + 38 * 2;
    // Clicking the box of a starts a gamepad capture for it.
    click(700, cy_a);
    ASSERT_TRUE(program().binding_capture.capturing);
    EXPECT_TRUE(program().binding_capture.capture_pad);
    EXPECT_EQ(program().binding_capture.capture_action, "a");
    frames(1);
    EXPECT_GT(area(600, cy_a - 17, 749, cy_a + 17, 0x40, 0xb3, 0x96, 20), 100);  // capture colour
    shot("controls_pad_capture");
    // A click on another box moves the capture there.
    click(700, cy_x);
    EXPECT_EQ(program().binding_capture.capture_action, "x");

    // The pad button pressed goes to x, and b's holder gets x's old input.
    SDL_Event e{};
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.button = SDL_CONTROLLER_BUTTON_B;
    EXPECT_TRUE(capture_binding_input(e));
    EXPECT_FALSE(program().binding_capture.capturing);
    EXPECT_EQ(setting("pad_x"), "b");
    EXPECT_EQ(setting("pad_a"), "y");  // a held b (Nintendo layout); x held y
    program().binding_capture.capture_release_wait = false;
    frames(1);
    // Changed rows offer their reset; the reset gives a its default back and takes it from x.
    const float bw = box_width(pad_display_name("y", 0, false));
    click(748 - bw - 36 + 14, cy_a);
    EXPECT_EQ(setting("pad_a"), "");
    EXPECT_EQ(setting("pad_x"), "");

    // Time-out after 8000 ms, and the device switch, end a capture without a change.
    start_capture(true, "zr");
    program().binding_capture.capture_started = SDL_GetTicks64() - 8001;
    frames(1);
    EXPECT_FALSE(program().binding_capture.capturing);
    start_capture(true, "zr");
    frames(1);
    EXPECT_TRUE(program().binding_capture.capturing);
    const float wd0 = text_width(fonts[font_control], tr("ctl_gamepad")) + 24;
    const float wd1 = text_width(fonts[font_control], tr("ctl_sticks")) + 24;
    click(38 + wd0 + wd1 + 10, 98);  // Keyboard
    EXPECT_EQ(controls_device, ControlsDevice::keyboard);
    EXPECT_FALSE(program().binding_capture.capturing);
    EXPECT_EQ(cfg_text(), "");
}

TEST_F(ControlsPage, UnboundRowAndResetAllPerDevice) {
    open(1.0f);
    set_cfg("key_a=none\nkey_b=E\npad_a=x\npad_layout=xbox\n");
    controls_device = ControlsDevice::keyboard;
    shift = -1;
    frames();
    shot("controls_keys");
    // "none" in dim text in a's box, with a reset button beside it.
    const float cy_a = 124 + 52;
    const float bw = box_width(tr("ctl_unbound"));
    EXPECT_GT(area(748 - bw, cy_a - 10, 748, cy_a + 10, 110, 110, 110, 20), 10);
    click(748 - bw - 36 + 14, cy_a);
    EXPECT_EQ(setting("key_a"), "");
    EXPECT_EQ(setting("key_b"), "none");  // b gave E back and had nothing to get

    // Reset all on the keyboard side leaves the pad lines and the layout alone.
    set_cfg("key_a=G\nkey_move_up=Z\npad_a=x\npad_layout=xbox\nmouse_sens=2.0\n");
    shift = 0;
    frames(1);
    const float reset_y = 1136 + 152 + note_height("mouse_note", 696) + 12 + 8;
    shift = reset_y - 300;
    frames();
    shot("controls_keys_bottom");
    const float w = text_width(fonts[font_body_medium], tr("ctl_reset_all")) + 34;
    click(748 - w / 2, reset_y + 25);
    EXPECT_EQ(cfg_text(), "pad_a=x\npad_layout=xbox\nmouse_sens=2.0\n");

    // And on the gamepad side the reverse.
    set_cfg("key_a=G\npad_a=x\npad_layout=xbox\n");
    controls_device = ControlsDevice::buttons;
    shift = 0;
    const float pad_reset_y = layout_card_bottom() + 8 + 52 + 38 * 15 + 28 + 8;
    shift = pad_reset_y - 300;
    frames();
    click(748 - w / 2, pad_reset_y + 25);
    EXPECT_EQ(cfg_text(), "key_a=G\npad_layout=xbox\n");
}

TEST_F(ControlsPage, MouseCard) {
    open(1.0f);
    controls_device = ControlsDevice::keyboard;
    const float y = 1136;  // the mouse card's top: two sections of 16 and 8 rows above it
    shift = y - 100;
    set_cfg("mouse_sens=0\nmouse_aim=9\nmouse_invert=true\n");
    frames();
    shot("controls_mouse");
    // Invert reads off for "true"; a click writes "1", another removes it.
    EXPECT_GT(area(712, y + 128 - 9, 746, y + 128 + 9, 43, 43, 43), 200);
    click(729, y + 128);
    EXPECT_EQ(setting("mouse_invert"), "1");
    click(729, y + 128);
    EXPECT_EQ(setting("mouse_invert"), "");
    // The slider at the place of 1.0 removes the line; at 2.5 it writes 2.5.
    click(340 + 356 * (0.9f / 4.9f), y + 52);
    EXPECT_EQ(setting("mouse_sens"), "");
    click(340 + 356 * (2.4f / 4.9f), y + 52);
    EXPECT_EQ(setting("mouse_sens"), "2.5");
    ui_lang = Language::russian;  // Russian shows a decimal comma; the file keeps the point
    click(340 + 356 * (1.4f / 2.9f), y + 90);
    EXPECT_EQ(setting("mouse_aim"), "1.5");
    EXPECT_EQ(decimal_text(1.5, 1), "1,5");
}

TEST(ControlsWidgets, SliderSteps) {
    struct Case {
        float t, min, max, step, want;
    } cases[] = {
        {0.0f, 0.1f, 5.0f, 0.1f, 0.1f},  {1.0f, 0.1f, 5.0f, 0.1f, 5.0f},  {-1.0f, 0.1f, 5.0f, 0.1f, 0.1f},
        {2.0f, 0, 50, 1, 50},           {0.5f, 0, 5, 0.1f, 2.5f},        {0.22f, 0, 50, 1, 11},
        {0.25f, 0, 2, 1, 1},            {0.75f, 0, 2, 1, 2},  // halves away from zero
        {0.3f, 0, 5, 0.1f, 1.5f},
    };
    for (const Case& c : cases) EXPECT_NEAR(slider_value_at(c.t, c.min, c.max, c.step), c.want, 1e-4) << c.t;
    ui_lang = Language::english;
    EXPECT_EQ(decimal_text(1.25, 1).substr(0, 2), "1.");
    EXPECT_EQ(decimal_text(50, 0), "50");
    EXPECT_EQ(setting_decimal(1.2f), "1.2");
    ui_lang = Language::russian;
    EXPECT_EQ(setting_decimal(1.2f), "1.2");
    ui_lang = Language::english;
}

TEST_F(ControlsPage, SliderKeysStayInRange) {
    open(1.0f);
    controls_device = ControlsDevice::sticks;
    shift = 0;
    set_cfg("stick_deadzone_left=49\n");
    frames();
    // Focus the left stick's slider with a click on its knob at 49, then press Right twice.
    const float lw = text_width(fonts[font_row], tr("row_deadzone"));
    const float sx = 36 + 32 + lw, sw = 36 + 292 - sx;
    click(sx + sw * 49 / 50, 256);
    EXPECT_EQ(setting("stick_deadzone_left"), "49");
    h.key(SDL_SCANCODE_RIGHT, [this] { draw(); });
    EXPECT_EQ(setting("stick_deadzone_left"), "50");
    h.key(SDL_SCANCODE_RIGHT, [this] { draw(); });
    EXPECT_EQ(setting("stick_deadzone_left"), "50");
    h.key(SDL_SCANCODE_LEFT, [this] { draw(); });
    EXPECT_EQ(setting("stick_deadzone_left"), "49");
}

// --- sticks and gyro ---

struct Sticks : ControlsPage {};

PadReadings resting(float l, float r, bool gyro, float gx = 0) {
    PadReadings p;
    p.present = true;
    p.left[0] = l;
    p.right[1] = r;
    p.has_gyro = gyro;
    p.gyro[0] = gx;
    return p;
}

void begin_calibration(uint64_t at) {
    StickCalibration& calibration = renew_program().stick_calibration;
    calibration.calibrating = true;
    calibration.calibration_started = at;
}

TEST_F(Sticks, AutomaticSetUp) {
    struct Case {
        const char* what;
        float left, right;
        std::vector<float> gyro_x;  // one frame each; empty: no gyro
        const char* want_left;
        const char* want_right;
        const char* want_gyro;
        const char* want_text;
    } cases[] = {
        {"resting, no gyro", 0.05f, 0.05f, {}, "", "", "keep",
         "Done: left stick 10%, right stick 10%, gyro Auto."},
        {"peaks 0.2", 0.2f, 0.2f, {}, "27", "27", "keep", "Done: left stick 27%, right stick 27%, gyro Auto."},
        {"capped", 0.45f, 0.0f, {}, "50", "", "keep", "Done: left stick 50%, right stick 10%, gyro Auto."},
        {"gyro spread 0.5", 0, 0, {0.5f, -0.5f}, "", "", "", "Done: left stick 10%, right stick 10%, gyro Auto."},
        {"gyro spread 1.0", 0, 0, {1.0f, -1.0f}, "", "", "1.7",
         "Done: left stick 10%, right stick 10%, gyro 1.7\u00b0/s."},
        {"gyro spread large", 0, 0, {19.0f, -19.0f}, "", "", "5.0",
         "Done: left stick 10%, right stick 10%, gyro 5.0\u00b0/s."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set_cfg("stick_deadzone_left=33\ngyro_deadzone=keep\n");
        begin_calibration(1000);
        // One frame per gyro sample (one frame without a gyro), the last one after 3 s.
        const bool g = !c.gyro_x.empty();
        const size_t n = g ? c.gyro_x.size() : 2;
        for (size_t i = 0; i + 1 < n; ++i) {
            calibration_step(resting(c.left, c.right, g, g ? c.gyro_x[i] : 0), 1000 + i * 10);
            EXPECT_TRUE(program().stick_calibration.calibrating);
        }
        EXPECT_EQ(setting("stick_deadzone_left"), "33");  // nothing written before the end
        calibration_step(resting(c.left, c.right, g, g ? c.gyro_x.back() : 0), 4000);
        EXPECT_FALSE(program().stick_calibration.calibrating);
        EXPECT_EQ(setting("stick_deadzone_left"), c.want_left);
        EXPECT_EQ(setting("stick_deadzone_right"), c.want_right);
        EXPECT_EQ(setting("gyro_deadzone"), c.want_gyro);
        EXPECT_EQ(program().stick_calibration.calibration_text, c.want_text);
    }
}

TEST_F(Sticks, SetUpFailsOrStops) {
    set_cfg("stick_deadzone_left=33\n");
    begin_calibration(1000);
    calibration_step(resting(0.51f, 0, false), 1100);
    EXPECT_FALSE(program().stick_calibration.calibrating);
    EXPECT_EQ(program().stick_calibration.calibration_text, tr("calib_moved"));

    begin_calibration(1000);
    calibration_step(resting(0, 0, true, 0), 1100);
    calibration_step(resting(0, 0, true, 41), 1200);  // 20.5 from the mean of 0 and 41
    EXPECT_FALSE(program().stick_calibration.calibrating);
    EXPECT_EQ(program().stick_calibration.calibration_text, tr("calib_moved"));

    // The gamepad goes away: the set-up stops and keeps the last note.
    begin_calibration(1000);
    program().stick_calibration.calibration_text = "earlier";
    calibration_step(PadReadings{}, 1100);
    EXPECT_FALSE(program().stick_calibration.calibrating);
    EXPECT_EQ(program().stick_calibration.calibration_text, "earlier");
    EXPECT_EQ(setting("stick_deadzone_left"), "33");
    EXPECT_EQ(setting("stick_deadzone_right"), "");
}

TEST_F(Sticks, DeadZoneValues) {
    EXPECT_EQ(stick_deadzone_value(""), 10);
    EXPECT_EQ(stick_deadzone_value("abc"), 0);
    EXPECT_EQ(stick_deadzone_value("75"), 50);
    EXPECT_EQ(stick_deadzone_value("-3"), 0);
    EXPECT_EQ(stick_deadzone_value("27"), 27);
}

TEST_F(Sticks, PageWithoutAndWithTheDemoPad) {
    open(1.0f);
    controls_device = ControlsDevice::sticks;
    shift = -1;
    set_cfg("stick_deadzone_left=abc\nstick_deadzone_right=75\n");
    frames();
    shot("sticks_no_pad");
    EXPECT_FALSE(is_frame_busy()) << "no pad, no live view: the page idles";
    // Both rows changed: both offer their reset; no dot without a pad.
    EXPECT_EQ(area(36 + 180 - 30, 202 - 30, 36 + 180 + 30, 202 + 30, 0x3d, 0xd6, 0x8c, 10), 0);
    // The set-up button is disabled: a click starts nothing.
    click(740, 98);
    EXPECT_FALSE(program().stick_calibration.calibrating);

    show_demo_sticks();
    set_cfg("gyro_deadzone=1.2\n");
    frames();
    shot("sticks_demo");
    EXPECT_TRUE(is_frame_busy()) << "a pad's live view redraws at the display's rate";
    // The right stick (0.55, 0.32) is past its 10 % zone: its dot is green, on its disc.
    const float rx = 404 + 180 + 0.55f * 38, ry = 202 + 0.32f * 38;
    EXPECT_GT(area(rx - 5, ry - 5, rx + 5, ry + 5, 0x3d, 0xd6, 0x8c, 10), 20);
    // The gyro's deviation in the demo is 0.8, inside the 1.2 zone: a marker in text colour.
    const float mx = 52 + 0.8f * 60;
    EXPECT_GT(area(mx - 2, 324, mx + 2, 340, 242, 242, 242, 10), 10);
    EXPECT_EQ(area(mx - 2, 324, mx + 2, 340, 0x3d, 0xd6, 0x8c, 10), 0);
    // The reset of the gyro returns to Auto.
    click(734, 304);
    EXPECT_EQ(setting("gyro_deadzone"), "");
    // With the demo pad the set-up can start; its right stick at 0.63 ends it as moved.
    click(740, 98);
    frames(1);
    EXPECT_FALSE(program().stick_calibration.calibrating);
    EXPECT_EQ(program().stick_calibration.calibration_text, tr("calib_moved"));
    frames(1);
    shot("sticks_demo_moved");
}

TEST_F(Sticks, GyroSliderWritesEvenTheAutomaticValue) {
    open(1.0f);
    controls_device = ControlsDevice::sticks;
    shift = 0;
    frames();
    const float lw = text_width(fonts[font_row], tr("row_deadzone"));
    const float sx = 456 + lw, sw = 672 - sx;
    click(sx + sw * 3.0f / 5, 332);
    EXPECT_EQ(setting("gyro_deadzone"), "3.0");
    click(sx + sw * 1.2f / 5, 332);
    EXPECT_EQ(setting("gyro_deadzone"), "1.2");  // not Auto: only the reset returns there
    // A stick slider at 10 removes the line.
    const float slw = 36 + 32 + lw, slw_w = 36 + 292 - slw;
    click(slw + slw_w * 20 / 50, 256);
    EXPECT_EQ(setting("stick_deadzone_left"), "20");
    click(slw + slw_w * 10 / 50, 256);
    EXPECT_EQ(setting("stick_deadzone_left"), "");
    click(slw + slw_w * 20 / 50, 256);
    EXPECT_EQ(setting("stick_deadzone_left"), "20");
}

}  // namespace

namespace {

// A virtual pad's shoulder button captured through the platform's own events: it is bound,
// the release wait holds until it is let go, and the press does not switch the tab as well.
TEST_F(ControlsPage, PadButtonCapturedFromARealEvent) {
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    open(1.0f);
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) GTEST_SKIP() << SDL_GetError();
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0 || !SDL_IsGameController(index)) GTEST_SKIP() << "no virtual game controller";
    SDL_GameController* pad = SDL_GameControllerOpen(index);
    ASSERT_NE(pad, nullptr);
    SDL_Joystick* joy = SDL_GameControllerGetJoystick(pad);
    open_gamepads.push_back(pad);
    shift = -1;
    frames();

    start_capture(true, "x");
    frames(1);
    SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 1);
    SDL_JoystickUpdate();
    SDL_PumpEvents();
    // The main loop hands every event to the capture first.
    SDL_Event e;
    bool taken = false;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLERBUTTONDOWN) == 1)
        taken = capture_binding_input(e) || taken;
    EXPECT_TRUE(taken);
    EXPECT_FALSE(program().binding_capture.capturing);
    EXPECT_EQ(setting("pad_x"), "leftshoulder");
    EXPECT_EQ(setting("pad_l"), "y");
    frames(2);
    EXPECT_EQ(current_tab, ReadyTab::controls);
    EXPECT_TRUE(program().binding_capture.capture_release_wait);
    SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0);
    frames(1);
    EXPECT_FALSE(program().binding_capture.capture_release_wait);
    EXPECT_EQ(current_tab, ReadyTab::controls);

    close_all_gamepads();
    SDL_JoystickDetachVirtual(index);
}

}  // namespace
