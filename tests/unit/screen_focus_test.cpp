// Keyboard and gamepad focus across screen changes, driven by real key and pad events as the main
// loop hands them on: whatever item had the focus before, the first key or pad move on the new
// screen starts from that screen's first item (the ready screen puts it on Play), and the focus
// frame shows where the focus is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/demo.h"
#include "app/frame.h"
#include "app/gamepads.h"
#include "app/imgui_compat.h"
#include "app/screen_ready.h"
#include "app/style.h"
#include "app/widgets.h"
#include "foundation/i18n.h"
#include "foundation/paths.h"
#include "prepare/builder_runs.h"
#include "prepare/game_folder.h"
#include "prepare/update_client.h"
#include "prepare/update_check.h"
#include "app/screen.h"
#include "test_util.h"

#include <imgui_internal.h>
#include "ui_harness.h"
#include "app/program.h"

using namespace test_util;

namespace {

// What a preparation needs on disk is the stand-in's small figure: the prepare button must not
// turn on the free space of the machine the test runs on.
void small_disk_need(Preparation& prep) {
    prep.use_disk_space_figures(1, 0, 1);
}

// A logical area the focus frame must lie in.
struct Area {
    float x0, y0, x1, y1;
};

constexpr Area FOOTER_LEFT{28, 400, 200, 470};
constexpr Area FOOTER_RIGHT{600, 400, 772, 470};
constexpr Area PICK_CARD{28, 170, 772, 290};

float medium_width(const char* key) { return text_width(fonts[font_body_medium], tr(key)); }

class ScreenFocus : public ::testing::Test {
public:
    UiHarness h;
    std::string dir;

    void SetUp() override {
        dir = make_temp_dir("vrnhw-focus");
        program().context.root_dir = program().context.install_dir = program().context.tools_dir = dir;
        program().context.dump_dir.clear();
        program().context.platform = Platform::windows;
        ASSERT_TRUE(h.open(1.0f));
        apply_launcher_style();
        ui_lang = Language::english;
        renew_program().frame_state;
        small_disk_need(renew_program().preparation);
        renew_program().update_client;
        screen = Screen::choice;
    }
    void TearDown() override {
        h.close();
        close_all_gamepads();
        renew_program().preparation;
        renew_program().update_client;
        screen = Screen::choice;
        program().context.platform = Platform::windows;
        program().context.dump_dir.clear();
        program().context.root_dir = program().context.install_dir = program().context.tools_dir = "";
        remove_tree(dir);
    }
    void frames(int n = 1) {
        for (int i = 0; i < n; ++i) h.frame([] { draw_launcher_frame(1.0f); });
    }
    void key(SDL_Scancode sc) {
        UiHarness::push_key(sc, true);
        frames();
        UiHarness::push_key(sc, false);
        frames(2);
    }
    // Each case starts on the choice screen, with a fresh preparation and update client and an
    // empty folder.
    void start_fresh() {
        small_disk_need(renew_program().preparation);
        renew_program().update_client;
        program().context.dump_dir.clear();
        program().context.platform = Platform::windows;
        remove_tree(dir);
        std::filesystem::create_directories(dir);
        screen = Screen::choice;
        frames();
    }
    // Pixels of the focus frame's colour in the last picture, inside and outside a logical area
    // (the header's emblem shares its green, so it is left out where it is drawn).
    std::pair<int, int> focus_pixels(const Area& a) const {
        int in = 0, out = 0;
        for (int y = 0; y < h.height; ++y)
            for (int x = 0; x < h.width; ++x) {
                if (screen != Screen::ready && x < 80 && y < 64) continue;
                const uint32_t c = h.at(x, y);
                if (std::abs(int((c >> 16) & 255) - 118) > 10 || std::abs(int((c >> 8) & 255) - 196) > 10 ||
                    std::abs(int(c & 255) - 170) > 10)
                    continue;
                (x >= a.x0 && x < a.x1 && y >= a.y0 && y < a.y1 ? in : out) += 1;
            }
        return {in, out};
    }
    // The focus frame shows, and only in the area.
    ::testing::AssertionResult focus_in(const Area& a) const {
        const auto [in, out] = focus_pixels(a);
        if (in >= 300 && out < 60) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << in << " focus pixels in the area, " << out << " outside";
    }
    bool focus_shown() const { return focus_pixels(Area{0, 0, 0, 0}).second >= 300; }
    // Gives the focus to the item at the logical point, its frame shown, as arrow keys would
    // leave it.
    void focus_at(float x, float y) {
        h.mouse_override = true;
        h.mouse = ImVec2(x - 1, y);
        frames();
        h.mouse = ImVec2(x, y);  // a move: hover counts again after keyboard use
        frames();
        const ImGuiID item = GImGui->HoveredId;
        ASSERT_NE(item, 0u) << "no item at " << x << "," << y;
        ImGui::SetFocusID(item, GImGui->HoveredWindow);
        compat_set_nav_cursor_visible(true);
        h.mouse = ImVec2(-100, -100);
        frames();
        h.mouse_override = false;
        frames();
        ASSERT_TRUE(focus_shown()) << "no focus frame at " << x << "," << y;
    }
    // The choice screen with a game copy that passed its check.
    static void choice_with_copy() {
        program().context.dump_dir = "/home/player/wotm";
        program().preparation.show_dump_scene_for_demo(DumpState::good);
        screen = Screen::choice;
    }
    static void progress_running() {
        program().preparation.reset_prepare_state();
        screen = Screen::progress;
        feed_builder_lines(demo_progress_lines);
    }
    static void hardware_question() {
        progress_running();
        feed_builder_lines({R"({"ev":"ask","id":"hw"})"});
    }
    void progress_finished() {
        progress_running();
        feed_builder_lines(demo_done_lines);
        program().context.platform = Platform::linux;  // with the Steam Deck package beside Done
        write_text(dir + "/Varnhollow-SteamDeck.tar", "tar");
    }
    static Area hw_go() { return Area{28, 150, 36 + medium_width("hw_go") + 36 + 6, 260}; }
    static Area hw_no() { return Area{36 + medium_width("hw_go") + 36, 150, 772, 260}; }
};

struct Case {
    const char* name;
    std::function<void(ScreenFocus&)> before;  // the old screen, with the focus shown on one of its items
    std::function<void(ScreenFocus&)> change;  // what leads to the new screen
    Screen after;
    std::vector<std::pair<SDL_Scancode, std::function<Area()>>> keys;  // a first key and where the focus then shows
};

TEST_F(ScreenFocus, FirstKeyOnANewScreenStartsFromItsFirstItem) {
    const auto at = [](Area a) { return [a] { return a; }; };
    const std::vector<Case> cases = {
        {"progress to the hardware question",
         [](ScreenFocus& t) {
             progress_running();
             t.frames(2);
             t.focus_at(36 + 10, 436);  // Cancel
         },
         [](ScreenFocus& t) {
             feed_builder_lines({R"({"ev":"ask","id":"hw"})"});
             t.frames();
         },
         Screen::hardware,
         {{SDL_SCANCODE_DOWN, hw_go},
          {SDL_SCANCODE_UP, hw_go},
          {SDL_SCANCODE_LEFT, hw_go},
          {SDL_SCANCODE_RIGHT, hw_no},  // from the first item
          {SDL_SCANCODE_TAB, hw_go},
          {SDL_SCANCODE_SPACE, hw_go},
          {SDL_SCANCODE_RETURN, hw_go}}},
        {"choice to progress by the prepare button",
         [](ScreenFocus& t) {
             choice_with_copy();
             t.frames(2);
             t.focus_at(700, 432);  // Prepare the game
         },
         [](ScreenFocus& t) { t.key(SDL_SCANCODE_RETURN); },
         Screen::progress,
         // No interpreter here: the preparation fails at once, and "Open the log folder" is the
         // only item.
         {{SDL_SCANCODE_DOWN, at(Area{400, 400, 772, 470})}, {SDL_SCANCODE_SPACE, at(Area{400, 400, 772, 470})}}},
        {"hardware question answered yes",
         [](ScreenFocus& t) {
             hardware_question();
             t.frames(2);
             t.focus_at(40, hw_go().y0 + 50);
         },
         [](ScreenFocus& t) { t.key(SDL_SCANCODE_SPACE); },
         Screen::progress,
         {{SDL_SCANCODE_RIGHT, at(FOOTER_LEFT)}, {SDL_SCANCODE_RETURN, at(FOOTER_LEFT)}}},
        {"hardware question answered no",
         [](ScreenFocus& t) {
             hardware_question();
             t.frames(2);
             t.focus_at(hw_no().x0 + 20, hw_go().y0 + 50);
         },
         [](ScreenFocus& t) { t.key(SDL_SCANCODE_RETURN); },
         Screen::choice,
         {{SDL_SCANCODE_DOWN, at(PICK_CARD)}, {SDL_SCANCODE_TAB, at(PICK_CARD)}}},
        {"a finished run: Cancel gives way to Done",
         [](ScreenFocus& t) {
             progress_running();
             t.frames(2);
             t.focus_at(36 + 10, 436);
         },
         [](ScreenFocus& t) {
             t.progress_finished();
             t.frames();
         },
         Screen::progress,
         {{SDL_SCANCODE_DOWN, at(Area{640, 400, 772, 470})}, {SDL_SCANCODE_SPACE, at(Area{640, 400, 772, 470})}}},
        {"Done to the choice screen",
         [](ScreenFocus& t) {
             t.progress_finished();
             t.frames(2);
             t.focus_at(700, 432);
         },
         [](ScreenFocus& t) { t.key(SDL_SCANCODE_RETURN); },
         Screen::choice,
         {{SDL_SCANCODE_DOWN, at(PICK_CARD)}}},
        {"Done to the ready screen, where Play has the focus",
         [](ScreenFocus& t) {
             t.progress_finished();
             write_text(t.dir + "/Varnhollow.exe", "exe");
             write_text(t.dir + "/varnhollow.cfg", "");
             t.frames(2);
             t.focus_at(700, 432);
         },
         [](ScreenFocus& t) { t.key(SDL_SCANCODE_RETURN); },
         Screen::ready,
         {{SDL_SCANCODE_DOWN, at(Area{28, 400, 162, 466})}}},
        {"Stop to the choice screen",
         [](ScreenFocus& t) {
             progress_running();
             program().preparation.ask_stop();
             choice_with_copy();
             screen = Screen::progress;
             t.frames(2);
             t.focus_at(764 - (medium_width("go_on") + 40) - 12 - 10, 432);  // Stop
         },
         [](ScreenFocus& t) { t.key(SDL_SCANCODE_RETURN); },
         Screen::choice,
         // The game copy's "Change" is the first item; nothing lies left of it.
         {{SDL_SCANCODE_LEFT, at(Area{600, 180, 772, 250})}}},
        {"the update banner to the update screen",
         [](ScreenFocus& t) {
             UpdateInfo offer;
             offer.version = "0.3.0";
             program().update_client.show_offer_for_demo(offer);
             t.frames(2);
             const float lang = 764 - (text_width(fonts[font_body_medium], language_display_name(Language::english)) + 64);
             t.focus_at(lang - 12 - 10, 40);  // Update
         },
         [](ScreenFocus& t) { t.key(SDL_SCANCODE_RETURN); },
         Screen::update,
         {{SDL_SCANCODE_SPACE, at(FOOTER_RIGHT)}}},
        {"Not now back to the choice screen",
         [](ScreenFocus& t) {
             UpdateInfo offer;
             offer.version = "0.3.0";
             program().update_client.show_offer_for_demo(offer);
             screen = Screen::update;
             t.frames(2);
             const float go = std::max(196.0f, medium_width("upd_go") + 48);  // the widest it gets
             t.focus_at(764 - go - 12 - 10, 432);                                // Not now
         },
         [](ScreenFocus& t) { t.key(SDL_SCANCODE_RETURN); },
         Screen::choice,
         {{SDL_SCANCODE_DOWN, at(PICK_CARD)}}},
    };
    for (const Case& c : cases) {
        for (const auto& [first_key, where] : c.keys) {
            SCOPED_TRACE(std::string(c.name) + ", then " + SDL_GetScancodeName(first_key));
            start_fresh();
            c.before(*this);
            if (HasFatalFailure()) return;
            c.change(*this);
            frames(2);
            ASSERT_EQ(screen, c.after);
            key(first_key);
            EXPECT_TRUE(focus_in(where()));
            if (const char* out = std::getenv("UI_SHOT_DIR"))
                h.save_bmp(std::string(out) + "/focus_" + std::to_string(&c - cases.data()) + "_" +
                           SDL_GetScancodeName(first_key) + ".bmp");
        }
    }
}

// Tab moves the focus to the next enabled item and Shift+Tab to the one before, in the order the
// screen draws them (its body, its footer, then the header or the tab bar), round at the ends,
// on every screen, page and pop-up; a pop-up's walk stays in it. Real key events, as the main
// loop hands them on; the first Tab only shows where the focus is.
TEST_F(ScreenFocus, TabAndShiftTabWalkTheItemsInTheirOrder) {
    struct Stop {
        ImGuiID id;
        ImRect rect;  // logical, the scale being 1
        bool in_popup;
    };
    const auto where = [] {
        ImGuiContext& g = *GImGui;
        Stop s{g.NavId, ImRect(), false};
        if (g.NavWindow) {
            s.rect = ImGui::WindowRectRelToAbs(g.NavWindow, g.NavWindow->NavRectRel[g.NavLayer]);
            s.in_popup = (g.NavWindow->Flags & ImGuiWindowFlags_Popup) != 0;
        }
        return s;
    };
    const auto tab = [this](bool back) {
        if (back) {
            SDL_SetModState(KMOD_LSHIFT);  // as the keyboard's own state would have it
            UiHarness::push_key(SDL_SCANCODE_LSHIFT, true);
        }
        UiHarness::push_key(SDL_SCANCODE_TAB, true);
        frames();
        UiHarness::push_key(SDL_SCANCODE_TAB, false);
        frames();
        if (back) {
            SDL_SetModState(KMOD_NONE);
            UiHarness::push_key(SDL_SCANCODE_LSHIFT, false);
            frames();
        }
        frames();
    };
    struct Walk {
        std::string name;
        std::function<void(ScreenFocus&)> scene;
        int items;  // the enabled items of the screen; 0: at least min_items
        int min_items;
        bool popup;
    };
    std::vector<Walk> walks = {
        {"choice screen with a checked copy", [](ScreenFocus&) { choice_with_copy(); }, 5, 0, false},
        {"choice screen, the prepare button disabled (the Linux kit is gone)",
         [](ScreenFocus& t) {
             choice_with_copy();
             program().context.platform = Platform::linux;
             write_text(t.dir + "/package-files.txt", "");
         },
         4, 0, false},
        {"the platform list open",
         [](ScreenFocus&) {
             choice_with_copy();
             open_dropdown_when_drawn("platform");
         },
         3, 0, true},
        {"the language list open",
         [](ScreenFocus& t) {
             t.frames(2);
             const float lang = 764 - (text_width(fonts[font_body_medium], language_display_name(Language::english)) + 64);
             t.focus_at(lang + 10, 40);
             t.key(SDL_SCANCODE_SPACE);
         },
         2, 0, true},
        {"the hardware question", [](ScreenFocus&) { hardware_question(); }, 2, 0, false},
        {"the stop question",
         [](ScreenFocus&) {
             progress_running();
             program().preparation.ask_stop();
         },
         2, 0, false},
        {"the update offer",
         [](ScreenFocus&) {
             UpdateInfo offer;
             offer.version = "0.3.0";
             program().update_client.show_offer_for_demo(offer);
             screen = Screen::update;
         },
         2, 0, false},
    };
    for (int t = 0; t < 5; ++t)
        walks.push_back({"the ready screen's page " + std::to_string(t),
                         [t](ScreenFocus&) {
                             screen = Screen::ready;
                             current_tab = static_cast<ReadyTab>(t);
                         },
                         0, 7, false});
    for (const Walk& w : walks) {
        SCOPED_TRACE(w.name);
        renew_program().frame_state;
        start_fresh();
        w.scene(*this);
        frames(3);
        tab(false);  // shows the focus frame where the focus is
        ASSERT_TRUE(focus_shown());
        const Stop start = where();
        ASSERT_NE(start.id, 0u);
        std::vector<Stop> cycle{start};
        bool round = false;
        for (int i = 0; i < 80 && !round; ++i) {
            tab(false);
            const Stop s = where();
            EXPECT_TRUE(focus_shown()) << "no focus frame after Tab " << i + 1 << " at " << s.rect.Min.x << ","
                                       << s.rect.Min.y << " " << s.rect.GetWidth() << "x" << s.rect.GetHeight();
            round = s.id == start.id;
            if (!round) cycle.push_back(s);
        }
        ASSERT_TRUE(round) << "Tab never came round to the first item";
        for (size_t i = 0; i < cycle.size(); ++i)
            for (size_t j = i + 1; j < cycle.size(); ++j) EXPECT_NE(cycle[i].id, cycle[j].id) << i << " and " << j;
        if (w.items)
            EXPECT_EQ(cycle.size(), size_t(w.items));
        else
            EXPECT_GE(cycle.size(), size_t(w.min_items));
        for (const Stop& s : cycle) EXPECT_EQ(s.in_popup, w.popup) << s.rect.Min.x << "," << s.rect.Min.y;
        if (!w.popup) {
            // Body (72 to 400) first, top to bottom, then the footer, then the header or tab bar
            // (the ready screen's walk starts on Play).
            std::vector<Stop> order = cycle;
            for (size_t n = 0; n < order.size() && (order.front().rect.Min.y < 72 || order.front().rect.Min.y >= 400); ++n)
                std::rotate(order.begin(), order.begin() + 1, order.end());
            int band = 0;
            float body_y = 0;
            int bar = 0, footer = 0;
            for (const Stop& s : order) {
                const float y = s.rect.Min.y;
                const int b = y < 60 ? 2 : y >= 400 ? 1 : 0;
                EXPECT_GE(b, band) << "out of the drawn order at y " << y;
                band = b;
                if (b == 0) {
                    if (screen != Screen::ready) EXPECT_GE(y, body_y) << "the body walked upwards";
                    body_y = y;
                }
                bar += b == 2;
                footer += b == 1;
            }
            if (screen == Screen::ready) {
                EXPECT_EQ(bar, 5) << "the five tabs";
                EXPECT_EQ(footer, 1) << "Play";
            }
        }
        // Shift+Tab walks the same items the other way round.
        for (size_t k = 1; k <= cycle.size(); ++k) {
            tab(true);
            EXPECT_EQ(where().id, cycle[(cycle.size() - k) % cycle.size()].id) << "Shift+Tab " << k;
            EXPECT_TRUE(focus_shown());
        }
    }
    current_tab = ReadyTab::display;
}

// The hardware row's tooltip opens for a pointer moved onto the row, not for one the row moved
// under: when the run finishes, the heading shrinks and the rows move up under a pointer left
// where "Continue anyway" was clicked.
TEST_F(ScreenFocus, HardwareTooltipNeedsThePointerMovedOntoTheRow) {
    const auto tooltip = [] {
        ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
        return tip && tip->Active;
    };
    progress_running();
    h.mouse_override = true;
    h.mouse = ImVec2(300, 212);  // between the bar and the first row while the run goes on
    frames(3);
    ASSERT_FALSE(tooltip());
    feed_builder_lines(demo_done_lines);  // row 0 now lies under the pointer
    frames(3);
    EXPECT_FALSE(tooltip()) << "the row slid under a resting pointer";
    h.mouse = ImVec2(301, 212);
    frames(3);
    EXPECT_TRUE(tooltip()) << "the pointer moved onto the row";
    h.mouse = ImVec2(301, 300);
    frames();
    EXPECT_FALSE(tooltip());
    h.mouse_override = false;
}

// With a gamepad the hardware question can be answered: the D-pad shows the focus on
// "Continue anyway", the south button presses it.
TEST_F(ScreenFocus, GamepadAnswersTheHardwareQuestion) {
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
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
    const auto press = [&](SDL_GameControllerButton b) {
        SDL_JoystickSetVirtualButton(joy, b, 1);
        frames();
        SDL_JoystickSetVirtualButton(joy, b, 0);
        frames(2);
    };

    progress_running();
    frames(2);
    press(SDL_CONTROLLER_BUTTON_DPAD_DOWN);  // the focus shows on Cancel
    ASSERT_TRUE(focus_in(FOOTER_LEFT));
    feed_builder_lines({R"({"ev":"ask","id":"hw"})"});
    frames(2);
    ASSERT_EQ(screen, Screen::hardware);
    press(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    EXPECT_TRUE(focus_in(hw_go()));
    press(SDL_CONTROLLER_BUTTON_A);
    EXPECT_EQ(screen, Screen::progress) << "the question was not answered";

    close_all_gamepads();
    SDL_JoystickDetachVirtual(index);
}

}  // namespace
