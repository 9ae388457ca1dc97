// What reaches the interface library around a binding capture, driven by real SDL events as the
// main loop hands them on (capture first, then the interface library): clicks of the pointer of
// a private X server (moved and pressed with xdotool), key events through SDL's queue, and
// virtual gamepads. The controls page is drawn through the whole frame on the ready screen.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "app/bindings.h"
#include "app/frame.h"
#include "app/page_controls.h"
#include "app/screen_ready.h"
#include "app/gamepads.h"
#include "app/imgui_compat.h"
#include "app/style.h"
#include "app/widgets.h"
#include "foundation/game_settings.h"
#include "foundation/i18n.h"
#include "foundation/paths.h"
#include "app/screen.h"
#include "own_x_server.h"
#include "test_util.h"

#include <imgui_internal.h>
#include "ui_harness.h"
#include "app/program.h"

using namespace test_util;

namespace {

// An X server of this test alone: the pointer it moves can land on no other test's window.
using x_session::OwnXServer;

class InterfaceInputTest : public ::testing::Test {
protected:
    OwnXServer xserver;  // outlives the window on it
    UiHarness h;
    std::string dir;
    std::string saved_display;
    bool display_changed = false;

    void SetUp() override {
        dir = make_temp_dir("vrnhw-input");
        program().context.root_dir = program().context.install_dir = program().context.tools_dir = dir;
        game_settings_cache = GameSettingsCache();
        ui_lang = Language::english;
        screen = Screen::ready;
        current_tab = ReadyTab::controls;
        controls_device = ControlsDevice::keyboard;
        renew_program().binding_capture;
        unsetenv("SteamDeck");
    }
    void TearDown() override {
        h.close();
        close_all_gamepads();
        screen = Screen::choice;
        current_tab = ReadyTab::display;
        controls_device = ControlsDevice::buttons;
        renew_program().binding_capture;
        game_settings_cache = GameSettingsCache();
        if (display_changed) {
            setenv("DISPLAY", saved_display.c_str(), 1);
            unsetenv("UI_HARNESS_X11");
        }
        remove_tree(dir);
    }
    void open_on(const std::string& display) {
        const char* d = std::getenv("DISPLAY");
        saved_display = d ? d : "";
        display_changed = true;
        setenv("DISPLAY", display.c_str(), 1);
        setenv("UI_HARNESS_X11", "1", 1);
        ASSERT_TRUE(h.open(1.0f)) << SDL_GetError();
        apply_launcher_style();
    }
    void open() {
        ASSERT_TRUE(h.open(1.0f));
        apply_launcher_style();
    }
    void frames(int n = 1) {
        for (int i = 0; i < n; ++i) h.frame([this] { draw_launcher_frame(h.scale); });
    }
    std::string setting(const char* key) {
        game_settings_cache.game_settings_loaded_at = 0;
        return get_game_setting(program().context, key);
    }
    void key(SDL_Scancode sc, bool down) {
        UiHarness::push_key(sc, down);
        frames();
    }
    // The binding box of a row on the keyboard sub-page: rows from y 124, centred 52 + 38 × i below.
    static float row_y(int row) { return 124 + 52 + 38.0f * row; }

    // The real pointer of the private X server, moved to a logical point of the window.
    void pointer_to(float x, float y) {
        int wx = 0, wy = 0;
        SDL_GetWindowPosition(h.window, &wx, &wy);
        xdotool("mousemove " + std::to_string(wx + static_cast<int>(x)) + " " + std::to_string(wy + static_cast<int>(y)));
        ASSERT_TRUE(frames_until([&] {
            int mx = -1, my = -1;
            SDL_GetMouseState(&mx, &my);
            return SDL_GetMouseFocus() == h.window && mx == static_cast<int>(x) && my == static_cast<int>(y);
        }));
    }
    void button(bool down) {
        xdotool(down ? "mousedown 1" : "mouseup 1");
        ASSERT_TRUE(frames_until([&] { return ((SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) != 0) == down; }));
        frames(2);
    }
    void real_click(float x, float y) {
        pointer_to(x, y);
        button(true);
        button(false);
    }
    static void xdotool(const std::string& args) {
        ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << args;
    }
    template <class F>
    bool frames_until(F cond) {
        for (int i = 0; i < 300; ++i) {
            frames();
            if (cond()) return true;
            SDL_Delay(10);
        }
        return false;
    }
};

// A click taken by a keyboard capture binds "Mouse Left" and reaches nothing else: not the row
// it lands on, not the tab bar. During a gamepad capture the same click ends the capture and
// still acts as a click, starting a capture on the row it lands on.
TEST_F(InterfaceInputTest, ClickTakenByTheCaptureDoesNotClick) {
    ASSERT_TRUE(xserver.start()) << "Xvfb did not start: " << xserver.why;
    open_on(xserver.display);
    frames(3);

    real_click(700, row_y(0));  // the box of a starts a keyboard capture
    ASSERT_TRUE(program().binding_capture.capturing);
    ASSERT_EQ(program().binding_capture.capture_action, "a");
    real_click(700, row_y(2));  // the click on x's box is what a gets
    EXPECT_FALSE(program().binding_capture.capturing) << "the click started a capture on " << program().binding_capture.capture_action;
    EXPECT_EQ(setting("key_a"), "Mouse Left");
    EXPECT_EQ(setting("key_y"), "E,T");  // y's left click went, a's old key came

    // Nor does it switch the tab it lands on.
    real_click(700, row_y(1));  // b's box
    ASSERT_TRUE(program().binding_capture.capturing);
    real_click(36 + (text_width(fonts[font_control], tr("tab_main")) + 24) / 2, 36);
    EXPECT_FALSE(program().binding_capture.capturing);
    EXPECT_EQ(current_tab, ReadyTab::controls);
    EXPECT_EQ(setting("key_b"), "Mouse Left");

    // On the gamepad sub-page the click ends the capture and still clicks: x's box captures now.
    controls_device = ControlsDevice::buttons;
    frames(3);
    std::vector<RichWord> words;
    const std::string note = tr("layout_note");
    const float rows = 200 + layout_rich_text(fonts[font_small], 696, {TextRun{note.c_str(), 0, nullptr}}, 17, words) +
                       12 + 8 + 52;
    real_click(700, rows);  // a's box
    ASSERT_TRUE(program().binding_capture.capturing);
    ASSERT_TRUE(program().binding_capture.capture_pad);
    real_click(700, rows + 38 * 2);
    EXPECT_TRUE(program().binding_capture.capturing);
    EXPECT_EQ(program().binding_capture.capture_action, "x");
    EXPECT_EQ(setting("pad_a"), "");
}

// Each real mouse button reaches the interface under its own number and stays held there for as
// long as the window library holds it (the frame start drops a button that library no longer
// holds); Return and keypad Enter both hold the activation input while they are down.
TEST_F(InterfaceInputTest, ButtonsAndEnterKeysReachTheInterfaceByTheirNumbers) {
    ASSERT_TRUE(xserver.start()) << "Xvfb did not start: " << xserver.why;
    open_on(xserver.display);
    frames(3);
    pointer_to(10, 90);  // an empty corner of the body
    // Without widgets: nothing a press could act on.
    const auto blank_frames = [&](int n) {
        for (int i = 0; i < n; ++i) h.frame([] {});
    };
    const auto blank_until = [&](const std::function<bool()>& cond) {
        for (int i = 0; i < 300; ++i) {
            blank_frames(1);
            if (cond()) return true;
            SDL_Delay(10);
        }
        return false;
    };
    const ImGuiIO& io = ImGui::GetIO();
    struct ButtonCase {
        int x_button;  // the X server's number
        int index;     // the interface library's
    };
    for (const ButtonCase& c : {ButtonCase{1, 0}, ButtonCase{2, 2}, ButtonCase{3, 1}}) {
        SCOPED_TRACE("X button " + std::to_string(c.x_button));
        xdotool("mousedown " + std::to_string(c.x_button));
        ASSERT_TRUE(blank_until([&] { return io.MouseDown[c.index]; }));
        blank_frames(3);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(io.MouseDown[i], i == c.index) << "interface button " << i;
        xdotool("mouseup " + std::to_string(c.x_button));
        EXPECT_TRUE(blank_until([&] { return !io.MouseDown[c.index]; }));
    }

    struct KeyCase {
        SDL_Scancode key;
        bool InterfaceInput::*held;
    };
    for (const KeyCase& c : {KeyCase{SDL_SCANCODE_RETURN, &InterfaceInput::return_held},
                             KeyCase{SDL_SCANCODE_KP_ENTER, &InterfaceInput::kp_enter_held}}) {
        SCOPED_TRACE(SDL_GetScancodeName(c.key));
        float activate = -1;
        const auto read_activate = [&] { activate = io.NavInputs[ImGuiNavInput_Activate]; };
        UiHarness::push_key(c.key, true);
        h.frame(read_activate);
        EXPECT_TRUE(interface_input.*c.held);
        EXPECT_EQ(activate, 1.0f);
        UiHarness::push_key(c.key, false);
        h.frame(read_activate);
        EXPECT_FALSE(interface_input.*c.held);
        EXPECT_EQ(activate, 0.0f);
    }
}

// A mouse button whose release never reached the interface is not left held for it: the window
// library's own state says it was let go. (On this display server a release outside the window
// still arrives, as the window holds the pointer while a button is down; here the release event
// is lost on its way instead, after the window library has taken it in.)
TEST_F(InterfaceInputTest, ReleaseTheInterfaceNeverSawIsNotLeftHeld) {
    ASSERT_TRUE(xserver.start()) << "Xvfb did not start: " << xserver.why;
    open_on(xserver.display);
    frames(3);
    pointer_to(10, 90);  // an empty corner of the body
    const ImGuiIO& io = ImGui::GetIO();
    xdotool("mousedown 1");
    ASSERT_TRUE(frames_until([&] { return io.MouseDown[0]; }));
    xdotool("mouseup 1");
    bool released = false;
    for (int i = 0; i < 300 && !released; ++i) {
        SDL_PumpEvents();
        SDL_FlushEvent(SDL_MOUSEBUTTONUP);
        released = (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) == 0;
        if (!released) SDL_Delay(10);
    }
    ASSERT_TRUE(released);
    frames(3);
    EXPECT_FALSE(io.MouseDown[0]) << "the button stays held for the interface";
    EXPECT_FALSE(interface_input.mouse_held[0]);
}

// A capture started from the keyboard (Return or Space on the focused box) takes the key's
// release; the key must still work at its next press, and the focus frame stays on the row
// when the capture ends.
TEST_F(InterfaceInputTest, KeyThatStartedACaptureWorksAgain) {
    open();
    for (SDL_Scancode start_key : {SDL_SCANCODE_RETURN, SDL_SCANCODE_SPACE}) {
        SCOPED_TRACE(SDL_GetScancodeName(start_key));
        game_settings_cache = GameSettingsCache();
        write_text(dir + "/varnhollow.cfg", "");
        frames(3);
        // The focus on a's box, shown, as arrow keys would leave it.
        h.mouse_override = true;
        h.mouse = ImVec2(690, row_y(0));
        frames();
        h.mouse = ImVec2(700, row_y(0));  // a move: hover counts again after keyboard use
        frames();
        const ImGuiID box = GImGui->HoveredId;
        ASSERT_NE(box, 0u);
        ImGui::SetFocusID(box, GImGui->HoveredWindow);
        compat_set_nav_cursor_visible(true);
        h.mouse = ImVec2(-100, -100);
        h.mouse_override = false;
        frames();

        key(start_key, true);
        ASSERT_TRUE(program().binding_capture.capturing);
        EXPECT_EQ(program().binding_capture.capture_action, "a");
        frames(2);
        key(start_key, false);  // taken by the capture
        key(SDL_SCANCODE_Q, true);
        EXPECT_FALSE(program().binding_capture.capturing);
        EXPECT_EQ(setting("key_a"), "Q");
        key(SDL_SCANCODE_Q, false);
        frames(2);
        EXPECT_FALSE(program().binding_capture.capture_release_wait);
        EXPECT_EQ(GImGui->NavId, box);
        EXPECT_TRUE(compat_nav_cursor_visible()) << "the focus frame left the row";
        EXPECT_GT(h.count_near(560, row_y(0) - 22, 754, row_y(0) + 22, 118, 196, 170, 25), 150);
        if (const char* out = std::getenv("UI_SHOT_DIR"))
            h.save_bmp(std::string(out) + "/capture_ended_focus_" + SDL_GetScancodeName(start_key) + ".bmp");
        // The same key starts a capture on the row again.
        key(start_key, true);
        EXPECT_TRUE(program().binding_capture.capturing) << "the key's next press was lost";
        key(start_key, false);
        key(SDL_SCANCODE_ESCAPE, true);
        key(SDL_SCANCODE_ESCAPE, false);
        EXPECT_FALSE(program().binding_capture.capturing);
        frames(2);
    }
}

// The scrollable body of the frame.
ImGuiWindow* body_window() {
    for (ImGuiWindow* w : GImGui->Windows)
        if (std::string(w->Name).rfind("launcher/body", 0) == 0) return w;
    return nullptr;
}

// A drag inside the body scrolls it by the pointer's movement once past 10 units, and the
// release ends no click on the box it began on; in the body's rightmost 14 units a drag
// scrolls nothing. At both scales.
TEST_F(InterfaceInputTest, DragScrollsTheBody) {
    open();
    struct Case {
        float scale, x;
        bool scrolls;
    };
    for (const Case& c : {Case{1.0f, 700, true}, Case{1.0f, 790, false}, Case{1.6f, 700, true}, Case{1.6f, 790, false}}) {
        SCOPED_TRACE(std::to_string(c.scale) + " at x " + std::to_string(c.x));
        if (h.scale != c.scale) h.rescale(c.scale);
        frames(3);
        ImGuiWindow* body = body_window();
        ASSERT_NE(body, nullptr);
        body->Scroll.y = 0;
        h.mouse_override = true;
        h.mouse = ImVec2(c.x, row_y(3));  // on y's box when inside
        h.mouse_down = false;
        frames();
        h.mouse_down = true;
        frames();
        for (int i = 1; i <= 10; ++i) {  // 150 units up in steps of 15
            h.mouse.y = row_y(3) - 15.0f * i;
            frames();
            if (c.scrolls && i >= 2) {
                EXPECT_TRUE(program().frame_state.scroll_dragging);
            }
        }
        h.mouse_down = false;
        frames(2);
        h.mouse_override = false;
        const float scrolled = body->Scroll.y / c.scale;
        if (c.scrolls) {
            // Scrolled from the frame in which the drag passed its threshold on.
            EXPECT_GT(scrolled, 125.0f);
            EXPECT_LE(scrolled, 150.5f);
        } else {
            EXPECT_EQ(scrolled, 0.0f);
        }
        EXPECT_FALSE(program().binding_capture.capturing) << "the drag's release clicked the box";
        EXPECT_FALSE(program().frame_state.scroll_dragging);
        program().binding_capture.capturing = false;
    }
}

// A virtual pad of the given maker and product with every button and axis of a controller;
// the device index, or -1.
int attach_virtual_pad(Uint16 vendor, Uint16 product, const char* name) {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.vendor_id = vendor;
    desc.product_id = product;
    desc.name = name;
    return SDL_JoystickAttachVirtualEx(&desc);
}

SDL_Event pad_event(Uint32 type, Sint32 which) {
    SDL_Event e{};
    e.type = type;
    e.cdevice.which = which;
    return e;
}

// A Switch Pro pad's face buttons are named by position, as the button layouts assume: its
// south button (printed "B") is "a" and shows as "B" in the Nintendo layout. SDL's controller
// database maps such pads twice, by printed label and by position, each entry under a
// condition on the labels hint; the virtual pad gets the same pair.
TEST_F(InterfaceInputTest, SwitchProPadNamedByPosition) {
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    open();  // sets the start hints as the launcher does
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    const int index = attach_virtual_pad(0x057e, 0x2009, "Nintendo Switch Pro Controller");
    ASSERT_GE(index, 0) << SDL_GetError();
    char guid[33];
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), guid, sizeof guid);
    // Raw buttons 0 to 3: south, east, west, north.
    const std::string rest = ",Nintendo Switch Pro Controller,back:b4,start:b6,leftshoulder:b9,rightshoulder:b10,"
                             "leftx:a0,lefty:a1,rightx:a2,righty:a3,lefttrigger:a4,righttrigger:a5,";
    SDL_GameControllerAddMapping(
        (guid + rest + "a:b1,b:b0,x:b3,y:b2,hint:SDL_GAMECONTROLLER_USE_BUTTON_LABELS:=1,").c_str());
    SDL_GameControllerAddMapping(
        (guid + rest + "a:b0,b:b1,x:b2,y:b3,hint:!SDL_GAMECONTROLLER_USE_BUTTON_LABELS:=1,").c_str());
    ASSERT_TRUE(SDL_IsGameController(index));
    handle_gamepad_event(pad_event(SDL_CONTROLLERDEVICEADDED, index));
    ASSERT_EQ(open_gamepads.size(), 1u);
    EXPECT_EQ(SDL_GameControllerGetType(open_gamepads[0]), SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_PRO);
    SDL_Joystick* joy = SDL_GameControllerGetJoystick(open_gamepads[0]);

    controls_device = ControlsDevice::buttons;
    struct Case {
        int raw;
        const char* stored;
        const char* shown;  // in the Nintendo layout: the button's printed label
    };
    for (const Case& c : {Case{0, "a", "B"}, Case{1, "b", "A"}, Case{2, "x", "Y"}, Case{3, "y", "X"}}) {
        start_capture(true, "zr");
        frames();
        SDL_JoystickSetVirtualButton(joy, c.raw, 1);
        frames(2);
        SDL_JoystickSetVirtualButton(joy, c.raw, 0);
        frames(2);
        EXPECT_FALSE(program().binding_capture.capturing) << c.raw;
        ASSERT_EQ(get_action_inputs(true, action_row_index("zr")), std::vector<std::string>{c.stored}) << c.raw;
        EXPECT_EQ(pad_display_name(c.stored, 0, false), c.shown);
    }
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
    SDL_JoystickDetachVirtual(index);
    frames();
    handle_gamepad_event(pad_event(SDL_CONTROLLERDEVICEREMOVED, id));
}

// The frames read the launcher's open pad for navigation and keep no reference of their own:
// once the pad is unplugged and the launcher closes it, SDL frees it.
TEST_F(InterfaceInputTest, FramesKeepNoReferenceToAPad) {
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    open();
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    const int index = attach_virtual_pad(0, 0, "Virtual pad");
    ASSERT_GE(index, 0) << SDL_GetError();
    ASSERT_TRUE(SDL_IsGameController(index));
    handle_gamepad_event(pad_event(SDL_CONTROLLERDEVICEADDED, index));
    ASSERT_EQ(open_gamepads.size(), 1u);
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
    SDL_Joystick* joy = SDL_GameControllerGetJoystick(open_gamepads[0]);

    frames(10);
    EXPECT_TRUE(ImGui::GetIO().BackendFlags & ImGuiBackendFlags_HasGamepad);
    SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_A, 1);  // the south button activates
    float activate = 0;
    h.frame([&] {
        activate = ImGui::GetIO().NavInputs[ImGuiNavInput_Activate];
        draw_launcher_frame(h.scale);
    });
    EXPECT_EQ(activate, 1.0f);
    SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_A, 0);
    frames();

    SDL_JoystickDetachVirtual(index);
    frames();
    handle_gamepad_event(pad_event(SDL_CONTROLLERDEVICEREMOVED, id));
    EXPECT_TRUE(open_gamepads.empty());
    EXPECT_EQ(SDL_GameControllerFromInstanceID(id), nullptr) << "the pad is still open";
    frames();
    EXPECT_FALSE(ImGui::GetIO().BackendFlags & ImGuiBackendFlags_HasGamepad);
}

// The maker's family of the first pad, by which the shoulder buttons are named, follows the pad's
// maker and product ids.
TEST_F(InterfaceInputTest, PadFamilyFollowsTheMaker) {
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    open();
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    EXPECT_EQ(compat_first_pad_family(), PadFamily::other);  // no pad
    struct Case {
        Uint16 vendor, product;
        const char* name;
        PadFamily family;
    };
    for (const Case& c : {Case{0x057e, 0x2009, "Nintendo Switch Pro Controller", PadFamily::nintendo},
                          Case{0x045e, 0x02ea, "Xbox One S Controller", PadFamily::xbox},
                          Case{0, 0, "Virtual pad", PadFamily::other}}) {
        SCOPED_TRACE(c.name);
        const int index = attach_virtual_pad(c.vendor, c.product, c.name);
        ASSERT_GE(index, 0) << SDL_GetError();
        ASSERT_TRUE(SDL_IsGameController(index));
        handle_gamepad_event(pad_event(SDL_CONTROLLERDEVICEADDED, index));
        ASSERT_EQ(open_gamepads.size(), 1u);
        EXPECT_EQ(compat_first_pad_family(), c.family);
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
        SDL_JoystickDetachVirtual(index);
        frames();
        handle_gamepad_event(pad_event(SDL_CONTROLLERDEVICEREMOVED, id));
        ASSERT_TRUE(open_gamepads.empty());
    }
}

}  // namespace
