#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/assets.h"
#include "app/frame.h"
#include "app/screen_ready.h"
#include "app/gamepads.h"
#include "app/imgui_compat.h"
#include "app/style.h"
#include "app/widgets.h"
#include "foundation/i18n.h"
#include "app/screen.h"
#include "foundation/paths.h"
#include "prepare/play_chain.h"
#include "prepare/update_client.h"
#include "test_util.h"

#include <imgui_internal.h>
#include "ui_harness.h"
#include "app/program.h"

namespace {

class Frame : public ::testing::Test {
protected:
    UiHarness h;
    void SetUp() override {
        ASSERT_TRUE(h.open(1.0f));
        apply_launcher_style();
        screen = Screen::choice;
        ui_lang = Language::english;
        renew_program().binding_capture;
    }
    void TearDown() override { screen = Screen::choice; }
    void frame() { h.frame([this] { draw_launcher_frame(h.scale); }); }
    void shot(const char* name) {
        const char* dir = std::getenv("UI_SHOT_DIR");
        if (dir) h.save_bmp(std::string(dir) + "/" + name + ".bmp");
    }
};

}  // namespace

TEST(StickDirection, DeadBandAndTies) {
    struct Case {
        float h, v;
        int32_t dir;
    };
    const Case cases[] = {
        {0.9f, 0.1f, ImGuiDir_Right}, {-0.9f, 0.2f, ImGuiDir_Left}, {0.1f, 0.8f, ImGuiDir_Down},
        {0.0f, -0.6f, ImGuiDir_Up},   {0.5f, 0.0f, -1},             {0.0f, -0.5f, -1},
        {0.7f, 0.7f, ImGuiDir_Down},  {-0.7f, -0.7f, ImGuiDir_Up},  {0.4f, 0.3f, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(stick_direction(c.h, c.v), c.dir) << c.h << "," << c.v;
    EXPECT_EQ(stick_repeat_delays[0], 0.35);
    EXPECT_EQ(stick_repeat_delays[1], 0.12);
}

TEST_F(Frame, HeaderBackgroundAndLanguageButton) {
    frame();
    frame();
    shot("frame_header_en");
    // The background between the tiles' dots stays near (12, 12, 12).
    EXPECT_GT(h.count_near(100, 300, 700, 390, 12, 12, 12, 12), 40000);
    // The emblem's green at (36..76, 20..60).
    EXPECT_GT(h.count_near(40, 24, 72, 56, 40, 170, 120, 60), 300);
    // The brand name in light text beside it.
    EXPECT_GT(h.count_bright(86, 28, 200, 52), 40);
    // The language button ends at 764, its fill (46, 46, 46).
    EXPECT_GT(h.count_near(700, 25, 764, 55, 46, 46, 46, 2), 300);

    // The ready screen has the tab bar instead: no emblem, no language button.
    screen = Screen::ready;
    frame();
    EXPECT_LT(h.count_near(40, 24, 72, 56, 40, 170, 120, 60), 10);
    EXPECT_LT(h.count_near(700, 25, 764, 55, 46, 46, 46, 2), 50);
}

// With an update known, the header's banner (its green button left of the language button) is on
// the choice screen only; the language button is on the choice and the missing-files screens.
TEST_F(Frame, UpdateBannerOnlyOnTheChoiceScreen) {
    UpdateInfo offer;
    offer.version = "0.3.0";
    renew_program().update_client.show_offer_for_demo(offer);
    const struct {
        Screen screen;
        bool banner, language;
    } cases[] = {{Screen::choice, true, true}, {Screen::missing, false, true}, {Screen::update, false, false}};
    for (const auto& c : cases) {
        screen = c.screen;
        frame();
        frame();
        const int green = h.count_near(300, 24, 680, 56, 32, 122, 96, 3);
        EXPECT_EQ(green > 1000, c.banner) << static_cast<int>(c.screen) << ": " << green;
        EXPECT_EQ(h.count_near(700, 25, 764, 55, 46, 46, 46, 2) > 300, c.language) << static_cast<int>(c.screen);
    }
    renew_program().update_client;
}

TEST_F(Frame, LanguagePopupSwitchesTheLanguage) {
    auto draw = [this] { draw_launcher_frame(h.scale); };
    frame();
    h.click(740, 40, draw);
    h.frame(draw);
    shot("frame_lang_popup");
    // The pop-up below the button holds two rows; the current one (English) is marked.
    EXPECT_GT(h.count_near(700, 66, 758, 92, 38, 38, 38, 2), 200);
    const float L = 764 - (text_width(fonts[font_body_medium], language_display_name(Language::english)) + 64);
    h.click(L + 20, 64 + 30 + 15, draw);
    EXPECT_EQ(ui_lang, Language::russian);
    h.frame(draw);
    EXPECT_LT(h.count_near(700, 66, 758, 92, 38, 38, 38, 2), 50);  // closed
    ui_lang = Language::english;
}

TEST_F(Frame, ReleaseWaitEndsWhenNothingIsHeld) {
    program().binding_capture.capture_release_wait = true;
    frame();
    EXPECT_FALSE(program().binding_capture.capture_release_wait);
    EXPECT_TRUE(ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard);
    program().binding_capture.capturing = true;
    frame();
    EXPECT_FALSE(ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard);
    program().binding_capture.capturing = false;
    frame();
    EXPECT_TRUE(ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NavEnableGamepad);
    EXPECT_FALSE(is_frame_busy());
}

// A virtual pad stands in for a real one: the left stick held down moves the focus at once,
// again after 0.35 s, then every 0.12 s; its shoulder buttons and the release wait see it too.
TEST_F(Frame, VirtualPadStickAndButtons) {
    // The headless window never has the focus; SDL drops pad input without it unless told.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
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

    frame();
    EXPECT_TRUE(compat_has_gamepad());
    EXPECT_EQ(compat_pad_stick(pad_lstick_down), 0.0f);

    SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_LEFTY, 32767);
    std::vector<double> moves;
    double last = program().frame_state.nav_repeat_at;
    for (int i = 0; i < 40; ++i) {  // 40 frames of 1/60 s
        frame();
        EXPECT_TRUE(is_frame_busy());
        if (program().frame_state.nav_repeat_at != last) {
            moves.push_back(ImGui::GetTime());
            last = program().frame_state.nav_repeat_at;
        }
    }
    ASSERT_EQ(moves.size(), 4u);  // at 0, 0.35, 0.47, 0.59
    EXPECT_NEAR(moves[1] - moves[0], 0.35, 0.02);
    EXPECT_NEAR(moves[2] - moves[1], 0.12, 0.02);
    EXPECT_NEAR(moves[3] - moves[2], 0.12, 0.02);
    EXPECT_TRUE(compat_nav_cursor_visible());
    EXPECT_NE(GImGui->NavId, 0u);
    // Inside the dead zone nothing moves and the frame idles again.
    SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_LEFTY, 7000);
    frame();
    EXPECT_EQ(program().frame_state.nav_stick_dir, -1);
    EXPECT_FALSE(is_frame_busy());

    // A held button keeps the release wait; a deflected stick does not.
    SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_LEFTX, 32767);
    SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_A, 1);
    program().binding_capture.capture_release_wait = true;
    frame();
    EXPECT_TRUE(program().binding_capture.capture_release_wait);
    SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_A, 0);
    frame();
    EXPECT_FALSE(program().binding_capture.capture_release_wait);
    SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_LEFTX, 0);

    // The ready screen's shoulder buttons switch tabs, wrapping both ways.
    screen = Screen::ready;
    current_tab = ReadyTab::display;
    frame();
    SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 1);
    frame();
    EXPECT_EQ(current_tab, ReadyTab::debug);
    frame();  // still held: no repeat
    EXPECT_EQ(current_tab, ReadyTab::debug);
    SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0);
    frame();
    SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 1);
    frame();
    EXPECT_EQ(current_tab, ReadyTab::display);
    SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0);
    frame();
    current_tab = ReadyTab::display;

    close_all_gamepads();
    SDL_JoystickDetachVirtual(index);
}

// The ready screen opens with the focus on Play: its frame shows only with a pad connected, and
// then the pad's south button presses Play at once (keyboard users first show the focus with an
// arrow key, which this interface library version needs before Space activates anything).
TEST_F(Frame, ReadyScreenOpensWithPlayFocused) {
    const std::string dir = test_util::make_temp_dir("vrnhw-ready");
    program().context.root_dir = program().context.install_dir = program().context.tools_dir = dir;  // no game: a Play press starts a preparation that fails
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    auto focus_on_play = [this] { return h.count_near(30, 402, 158, 462, 118, 196, 170, 25); };
    auto enter_ready = [this] {
        screen = Screen::choice;
        frame();
        screen = Screen::ready;
        frame();
        frame();
    };

    enter_ready();
    const ImGuiID play = GImGui->NavId;
    EXPECT_NE(play, 0u);
    EXPECT_FALSE(compat_nav_cursor_visible());
    EXPECT_LT(focus_on_play(), 20);

    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_GameController* pad = SDL_GameControllerOpen(index);
    ASSERT_NE(pad, nullptr);
    open_gamepads.push_back(pad);
    SDL_Joystick* joy = SDL_GameControllerGetJoystick(pad);
    current_tab = ReadyTab::debug;  // any tab: Play is in the footer
    enter_ready();
    EXPECT_EQ(GImGui->NavId, play);
    EXPECT_GT(focus_on_play(), 150);
    ASSERT_FALSE(program().play_chain.prepare_shaders_run().live());
    SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_A, 1);
    frame();
    EXPECT_TRUE(program().play_chain.prepare_shaders_run().live()) << "Play was not pressed";
    SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_A, 0);
    frame();

    renew_program().play_chain;
    current_tab = ReadyTab::display;
    close_all_gamepads();
    SDL_JoystickDetachVirtual(index);
    program().context.root_dir = program().context.install_dir = program().context.tools_dir = "";
    test_util::remove_tree(dir);
}

// The background is one texture of the window's size: drawn as one quad, kept from frame to
// frame, made again for a new scale; its pixels are the base colour with the pattern over it.
TEST_F(Frame, BackgroundIsOneTextureMadeOncePerSizeAndScale) {
    const auto background_draws = [] {
        const ImDrawList* bg = ImGui::GetBackgroundDrawList();
        int quads = 0;
        for (const ImDrawCmd& c : bg->CmdBuffer) quads += static_cast<int>(c.ElemCount / 6);
        return quads;
    };
    frame();
    SDL_Texture* first = textures[tex_background].texture;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(background_draws(), 1);
    EXPECT_EQ(ImGui::GetBackgroundDrawList()->CmdBuffer[0].TextureId, reinterpret_cast<ImTextureID>(first));
    frame();
    EXPECT_EQ(textures[tex_background].texture, first);
    // The pattern's lines show on the base colour somewhere in an empty stretch of the window.
    EXPECT_GT(h.count_near(300, 300, 500, 400, 12, 12, 12, 0), 1000);
    EXPECT_GT(h.count_near(300, 300, 500, 400, 12, 12, 12, 40) - h.count_near(300, 300, 500, 400, 12, 12, 12, 0), 100);
    h.rescale(1.6f);
    frame();
    ASSERT_NE(textures[tex_background].texture, nullptr);
    EXPECT_FLOAT_EQ(textures[tex_background].width, 800);
    EXPECT_EQ(background_draws(), 1);
}

// The background's pixels are made off the interface thread by a software renderer of their
// own: they must be the very bytes the window's software renderer draws into its target
// texture, at a scale where a tile covers whole pixels and at one where it does not.
TEST_F(Frame, BackgroundPixelsMadeInMemoryAreTheRenderersOwn) {
    const TexturePixels tile = decode_png("l_pattern.png", PATTERN_LOGICAL_SIZE, PATTERN_LOGICAL_SIZE);
    ASSERT_GT(tile.width, 0);
    struct Case { int w, h; float tile; };
    const Case cases[] = {{800, 480, 256.0f}, {1280, 768, 409.6f}, {333, 200, 100.5f}};
    for (const Case& c : cases) {
        std::vector<uint8_t> made;
        ASSERT_TRUE(compat_draw_tiles_in_memory(c.w, c.h, 12, tile.rgba.data(), tile.width, tile.height, c.tile, made));
        SDL_Texture* target = compat_make_tiled_texture(h.renderer, c.w, c.h, 12, textures[tex_pattern].texture, c.tile);
        ASSERT_NE(target, nullptr);
        std::vector<uint8_t> drawn(static_cast<size_t>(c.w) * c.h * 4);
        SDL_Texture* before = SDL_GetRenderTarget(h.renderer);
        SDL_SetRenderTarget(h.renderer, target);
        ASSERT_EQ(SDL_RenderReadPixels(h.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, drawn.data(), c.w * 4), 0);
        SDL_SetRenderTarget(h.renderer, before);
        SDL_DestroyTexture(target);
        EXPECT_TRUE(made == drawn) << c.w << "x" << c.h << " tile " << c.tile;
    }
}

// A window whose size changes and changes back shows the background it had at once.
TEST_F(Frame, TheBackgroundOfTheSizeBeforeIsKept) {
    frame();
    SDL_Texture* first = textures[tex_background].texture;
    ASSERT_NE(first, nullptr);
    // Another size: the tiles are drawn one by one until the worker has its pixels.
    CompatTexture* other = nullptr;
    for (int i = 0; i < 2000 && !other; ++i) {
        other = background_texture(700, 400, 1.0f);
        if (!other) SDL_Delay(1);
    }
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, first);
    EXPECT_EQ(background_texture(800, 480, 1.0f), first);
    EXPECT_EQ(background_texture(700, 400, 1.0f), other);
}
