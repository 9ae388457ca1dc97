// The mods page drawn headless through the whole frame on the ready screen in each of its
// states, at scale 1 and 1.6: pictures checked for facts that show a fault, and clicks whose
// settings are read back. With UI_SHOT_DIR set the pictures are also written as BMP files.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/assets.h"
#include "app/frame.h"
#include "app/screen_ready.h"
#include "app/page_mods.h"
#include "app/style.h"
#include "app/widgets.h"
#include "foundation/child_process.h"
#include "foundation/game_settings.h"
#include "foundation/i18n.h"
#include "foundation/paths.h"
#include "prepare/game_folder.h"
#include "prepare/mods_runs.h"
#include "prepare/play_chain.h"
#include "app/screen.h"
#include "mods_state.h"
#include "test_util.h"
#include "ui_harness.h"
#include "app/program.h"

using namespace test_util;

namespace {

const char* const REPORT = R"({"code":"stale","mods":[
 {"name":"Alpha","enabled":true,"romfs":true,"replaced":3,"added":1,"cheats":[
   {"kind":"heading","id":"Alpha/0","name":"Movement"},
   {"kind":"data","id":"Alpha/1","name":"Moon jump","keys":1},
   {"kind":"code","id":"Alpha/2","name":"Infinite health"},
   {"kind":"data","id":"Alpha/3","name":"Always there","master":true},
   {"kind":"restore","id":"Alpha/4","name":"Restore code"},
   {"kind":"unsupported","id":"Alpha/5","name":"Odd one","why":"opcode"}]},
 {"name":"Beta","enabled":false,"patch_files":1},
 {"name":"Gamma, a mod whose folder name is far too long to fit beside its buttons on one row","enabled":true,"romfs":true,"problem":"empty"}],
 "cheats_on":["Alpha/2"]})";

// A report of n plain mods, "Mod 0000" on, "Mod 0001" off and so on.
std::string generated_report(int n) {
    std::string r = R"({"mods":[)";
    for (int i = 0; i < n; ++i) {
        char mod[128];
        std::snprintf(mod, sizeof mod, R"(%s{"name":"Mod %04d","enabled":%s,"romfs":true,"replaced":%d,"added":0})",
                      i ? "," : "", i, i % 2 ? "false" : "true", i + 1);
        r += mod;
    }
    return r + "]}";
}

// The body of the screen: the scrolling child window the page is drawn in.
ImGuiWindow* body_window() {
    for (ImGuiWindow* w : GImGui->Windows)
        if (std::strncmp(w->Name, "launcher/body", 13) == 0) return w;
    return nullptr;
}

class ModsPage : public ::testing::TestWithParam<float> {
protected:
    UiHarness h;
    std::string dir;
    void SetUp() override {
        process_setup();
        dir = make_temp_dir("vrnhw-modspage");
        make_installed_game(dir);
        program().context.root_dir = program().context.tools_dir = program().context.install_dir = dir;
        setenv("VRNHW_PYTHON", python3().c_str(), 1);
        game_settings_cache = GameSettingsCache();
        reset();
        ui_lang = Language::english;
        screen = Screen::ready;
        current_tab = ReadyTab::mods;
        ASSERT_TRUE(h.open(GetParam()));
        apply_launcher_style();
    }
    void TearDown() override {
        reset();
        screen = Screen::choice;
        current_tab = ReadyTab::display;
        unsetenv("VRNHW_PYTHON");
        game_settings_cache = GameSettingsCache();
        remove_tree(dir);
    }
    static void reset() { renew_program(); }
    void frame() { h.frame([this] { draw_launcher_frame(h.scale); }); }
    void show(const char* shot, int frames = 3) {
        for (int i = 0; i < frames; ++i) frame();
        const char* out = std::getenv("UI_SHOT_DIR");
        if (out && shot) h.save_bmp(std::string(out) + "/" + shot + (h.scale > 1 ? "_deck" : "_1x") + ".bmp");
    }
    void click(float x, float y) { h.click(x, y, [this] { draw_launcher_frame(h.scale); }); }
    int area(float x0, float y0, float x1, float y1, int r, int g, int b, int tol = 2) {
        return static_cast<int>(h.count_near(x0, y0, x1, y1, r, g, b, tol) / (h.scale * h.scale));
    }
    int green_switch(float y) { return area(712, y - 9, 746, y + 9, 32, 122, 96); }
    int grey_switch(float y) { return area(712, y - 9, 746, y + 9, 43, 43, 43); }
    std::string setting(const char* key) {
        game_settings_cache.game_settings_loaded_at = 0;
        return get_game_setting(program().context, key);
    }
    float text_height(const std::string& text, float width = 696) {
        std::vector<RichWord> words;
        return layout_rich_text(fonts[font_small], width, {TextRun{text.c_str(), 0, nullptr}}, 17, words);
    }
    // The top of each card while no cheat list is open.
    std::vector<float> card_tops() {
        std::vector<float> tops;
        float l = json_member_text(program().mods_view.mods_report, "code") == "stale" ? 136 + text_height(tr("mods_code_stale")) + 12 : 136;
        for (int32_t i : program().mods_view.mods_display_order) {
            tops.push_back(l);
            l += 26 + 20 + text_height(mod_fact_text(json_at(json_get(program().mods_view.mods_report, "mods"), i))) + 10 + 8;
        }
        return tops;
    }
    void load(const char* report) {
        ASSERT_TRUE(program().mods_view.take_mods_report(report));
    }
};

TEST_P(ModsPage, LoadingThenFailedAndRefresh) {
    // The first frame starts a listing and says so while it runs.
    show(nullptr, 1);
    ASSERT_TRUE(program().mods_listing.mods_list_run().live());
    EXPECT_GT(area(52, 146, 400, 166, 150, 150, 150, 30), 30);
    reset();
    unsetenv("VRNHW_PYTHON");  // no interpreter: failed at once, no run
    show("mods_failed");
    EXPECT_TRUE(program().mods_listing.mods_list_failed());
    EXPECT_FALSE(program().mods_listing.mods_list_run().live());
    EXPECT_GT(area(52, 146, 600, 166, 205, 109, 97, 30), 30);
    EXPECT_LT(area(40, 130, 760, 140, 28, 28, 28), 100);  // no card
    setenv("VRNHW_PYTHON", python3().c_str(), 1);
    ImFont* medium = fonts[font_body_medium];
    const float d = text_width(medium, tr("mods_folder")) + 34, e = text_width(medium, tr("mods_refresh")) + 34;
    click(748 - d - 8 - e / 2, 99);  // "Refresh" stays enabled and tries again
    EXPECT_TRUE(program().mods_listing.mods_list_run().live() || program().mods_listing.mods_report_loaded());
    ASSERT_TRUE(wait_for([this] {
        frame();
        return program().mods_listing.mods_report_loaded() && !program().mods_listing.mods_list_run().live();
    }));
    EXPECT_FALSE(program().mods_listing.mods_list_failed());
    show("mods_none");  // the installed game has no mods folder: the empty state
    EXPECT_TRUE(program().mods_view.mods_display_order.empty());
    EXPECT_GT(area(40, 140, 760, 150, 28, 28, 28), 4000);
}

// A listing that exits 0 without a report failed like one that exits with an error: the page
// says so, starts no run of its own again, and Refresh tries once more.
TEST_P(ModsPage, ListingWithoutAReportFails) {
    const std::string record = dir + "/record.jsonl";
    setenv("VRNHW_STANDIN_RECORD", record.c_str(), 1);
    setenv("VRNHW_STANDIN_MODS_MODE", "broken", 1);  // a line that is no report, then exit 0
    show(nullptr, 1);
    ASSERT_TRUE(program().mods_listing.mods_list_run().live());
    ASSERT_TRUE(wait_for([this] {
        frame();
        return !program().mods_listing.mods_list_run().live();
    }));
    for (int i = 0; i < 20; ++i) {
        frame();
        SDL_Delay(25);
    }
    EXPECT_FALSE(program().mods_listing.mods_list_run().live());
    EXPECT_TRUE(program().mods_listing.mods_list_failed());
    EXPECT_FALSE(program().mods_listing.mods_report_loaded());
    EXPECT_EQ(read_lines(record).size(), 1u);
    show("mods_failed_no_report");
    EXPECT_GT(area(52, 146, 600, 166, 205, 109, 97, 30), 30);
    ImFont* medium = fonts[font_body_medium];
    const float d = text_width(medium, tr("mods_folder")) + 34, e = text_width(medium, tr("mods_refresh")) + 34;
    click(748 - d - 8 - e / 2, 99);
    ASSERT_TRUE(wait_for([&] {
        frame();
        return !program().mods_listing.mods_list_run().live() && read_lines(record).size() == 2;
    }));
    EXPECT_TRUE(program().mods_listing.mods_list_failed());
    unsetenv("VRNHW_STANDIN_RECORD");
    unsetenv("VRNHW_STANDIN_MODS_MODE");
}

// The listing is polled only in frames that draw the page: while another tab shows, its
// report waits, and the page takes it once shown again.
TEST_P(ModsPage, ListingWaitsWhileAnotherTabShows) {
    const std::string record = dir + "/record.jsonl";
    setenv("VRNHW_STANDIN_RECORD", record.c_str(), 1);
    show(nullptr, 1);  // the page starts a listing
    ASSERT_TRUE(program().mods_listing.mods_list_run().live());
    current_tab = ReadyTab::display;
    ASSERT_TRUE(wait_for([&] {
        frame();
        return read_lines(record).size() == 1;
    }));
    // The stand-in prints its report at once; for a while frames of another tab run.
    const uint32_t until = SDL_GetTicks() + 1500;
    while (SDL_GetTicks() < until && !program().mods_listing.mods_report_loaded()) {
        frame();
        SDL_Delay(10);
    }
    EXPECT_FALSE(program().mods_listing.mods_report_loaded()) << "the listing was taken while another tab showed";
    EXPECT_TRUE(program().mods_listing.mods_list_run().live());
    current_tab = ReadyTab::mods;
    EXPECT_TRUE(wait_for([this] {
        frame();
        return program().mods_listing.mods_report_loaded() && !program().mods_listing.mods_list_run().live();
    }));
    unsetenv("VRNHW_STANDIN_RECORD");
}

TEST_P(ModsPage, ListOfMods) {
    load(REPORT);
    show("mods_list");
    const std::vector<float> tops = card_tops();
    ASSERT_EQ(tops.size(), 3u);
    EXPECT_GT(area(52, 136, 400, 150, 150, 150, 150, 30), 20);  // the stale note above the cards
    EXPECT_GT(green_switch(tops[0] + 26), 150);                 // Alpha on
    EXPECT_GT(grey_switch(tops[1] + 26), 150);                  // Beta off
    EXPECT_GT(green_switch(tops[2] + 26), 150);
    EXPECT_GT(area(52, tops[2] + 46, 600, tops[2] + 63, 205, 109, 97, 30), 20);  // Gamma's problem in red
    EXPECT_GT(area(40, tops[0] + 2, 760, tops[0] + 6, 28, 28, 28), 2500);       // cards
    EXPECT_LT(area(40, tops[1] - 6, 760, tops[1] - 2, 28, 28, 28), 500);        // with a gap between
}

TEST_P(ModsPage, OpenCheatList) {
    load(REPORT);
    program().mods_view.mods_expanded = {"Alpha"};
    show("mods_cheats");
    const float M = card_tops()[0] + 26;
    float Y = M + 20 + text_height(mod_fact_text(json_at(json_get(program().mods_view.mods_report, "mods"), 0))) + 10;
    const float heading = Y + 16;
    const float moon = heading + 12 + 16, health = moon + 32, master = health + 32, restore = master + 32;
    EXPECT_EQ(green_switch(heading) + grey_switch(heading), 0);
    EXPECT_GT(grey_switch(moon), 150);
    EXPECT_GT(green_switch(health), 150);
    EXPECT_EQ(green_switch(master) + grey_switch(master), 0);  // always on: no switch
    EXPECT_EQ(green_switch(restore) + grey_switch(restore), 0);
    EXPECT_GT(area(440, master - 8, 700, master + 8, 150, 150, 150, 30), 20);  // "always on"
    // The Hide button closes the list from the next frame on.
    ImFont* medium = fonts[font_body_medium];
    const float wd = text_width(medium, tr("mod_down")) + 24, wu = text_width(medium, tr("mod_up")) + 24,
                wc = text_width(medium, tr("mod_cheats_hide")) + 24;
    click(694 - wd - 6 - wu - 6 - wc / 2, M);
    EXPECT_TRUE(program().mods_view.mods_expanded.empty());
}

TEST_P(ModsPage, ClicksWriteTheSettings) {
    load(REPORT);
    program().mods_view.mods_expanded = {"Alpha"};
    show(nullptr);
    const float M = card_tops()[0] + 26;
    const float health = M + 20 + text_height(mod_fact_text(json_at(json_get(program().mods_view.mods_report, "mods"), 0))) + 10 + 16 + 12 +
                         16 + 32;
    click(729, health);  // the only cheat on goes off: the line is removed
    EXPECT_EQ(setting("cheats_on"), "");
    EXPECT_EQ(setting("mods_order"), "Alpha|Beta|" + json_member_text(json_at(json_get(program().mods_view.mods_report, "mods"), 2), "name"));
    EXPECT_EQ(setting("mods_off"), "Beta");

    reset();
    load(REPORT);
    show(nullptr);
    const std::vector<float> tops = card_tops();
    ImFont* medium = fonts[font_body_medium];
    const float wd = text_width(medium, tr("mod_down")) + 24, wu = text_width(medium, tr("mod_up")) + 24;
    click(694 - wd - 6 - wu / 2, tops[1] + 26);  // Beta up
    EXPECT_EQ(setting("mods_order").substr(0, 11), "Beta|Alpha|");
    EXPECT_EQ(program().mods_view.mods_display_order[0], 1);
    reset();
    load(REPORT);
    show(nullptr);
    click(694 - wd / 2, tops[2] + 26);  // the last mod's Down is disabled
    click(694 - wd - 6 - wu / 2, tops[0] + 26);  // and the first mod's Up
    EXPECT_EQ(program().mods_view.mods_display_order, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(setting("mods_order"), "Beta|Alpha|Gamma, a mod whose folder name is far too long to fit beside its buttons on one row");
    click(729, tops[0] + 26);  // Alpha off: with Beta off already, in display order
    EXPECT_EQ(setting("mods_off"), "Alpha|Beta");
}

// A long list draws only the cards near the visible area, yet keeps the whole list's scroll
// extent, and scrolled to its end shows the last card where the whole list puts it.
TEST_P(ModsPage, LongListDrawsOnlyTheCardsOnView) {
    load(generated_report(1000).c_str());
    show(nullptr);
    EXPECT_GT(mods_page_cards_drawn(), 3u);
    EXPECT_LT(mods_page_cards_drawn(), 30u);
    const std::vector<float> tops = card_tops();
    const float card = tops[1] - tops[0];
    const float end = tops.back() + card;  // where the card after the last would start
    ImGuiWindow* body = body_window();
    ASSERT_NE(body, nullptr);
    const float s = h.scale;
    EXPECT_NEAR(body->ScrollMax.y, (end + 56 - 72) * s + 1 - 328 * s, 1.5f);

    body->Scroll.y = body->ScrollMax.y;
    show("mods_long_end");
    EXPECT_LT(mods_page_cards_drawn(), 30u);
    const float shift = body->Scroll.y / s;
    EXPECT_GT(body->Scroll.y, 0);
    EXPECT_GT(grey_switch(tops.back() + 26 - shift), 150);        // Mod 0999 is off
    EXPECT_GT(green_switch(tops[998] + 26 - shift), 150);         // Mod 0998 on, one card above
    EXPECT_GT(area(40, tops.back() + 2 - shift, 760, tops.back() + 6 - shift, 28, 28, 28), 2500);
}

// The Down key walks the focus from card to card through a list several views long; the view
// follows it to the last card although the cards beyond the view are not drawn.
TEST_P(ModsPage, KeyboardReachesTheLastCard) {
    const int n = 40;
    load(generated_report(n).c_str());
    show(nullptr);
    const std::vector<float> tops = card_tops();
    ImGuiWindow* body = body_window();
    ASSERT_NE(body, nullptr);
    const auto draw = [this] { draw_launcher_frame(h.scale); };
    // The focus frame lies 4 units around the focused button or switch of a card's row.
    const auto framed = [&](float top) {
        const float y = top + 26 - body->Scroll.y / h.scale;
        return area(560, y - 20, 760, y - 12, 118, 196, 170, 30) > 20;
    };
    // Up to the tab bar first, from wherever the focus starts on the first view.
    for (int i = 0; i < 8; ++i) h.key(SDL_SCANCODE_UP, draw);
    int presses = 0;
    while (!framed(tops.back()) && presses < 4 * n) {
        h.key(SDL_SCANCODE_DOWN, draw);
        ++presses;
        if (!framed(tops.back())) {
            EXPECT_LT(mods_page_cards_drawn(), static_cast<size_t>(n));
        }
    }
    show("mods_long_focus_end", 1);
    EXPECT_TRUE(framed(tops.back())) << "after " << presses << " presses";
    EXPECT_GT(body->Scroll.y, 0);
    EXPECT_GE(presses, n);  // one card per press, from the header down
    // One card up, then scrolled away and back: the card keeps the focus.
    h.key(SDL_SCANCODE_UP, draw);
    ASSERT_TRUE(framed(tops[n - 2]));
    const float end = body->Scroll.y;
    body->Scroll.y = 0;
    show(nullptr);
    EXPECT_FALSE(framed(tops[n - 2]));
    body->Scroll.y = end;
    show(nullptr);
    EXPECT_TRUE(framed(tops[n - 2]));
    // Scrolled far away again, the next move starts from that card: one card down is the last,
    // and the view follows it back.
    body->Scroll.y = 0;
    show(nullptr);
    h.key(SDL_SCANCODE_DOWN, draw);
    h.frame(draw);
    EXPECT_TRUE(framed(tops.back())) << "the move did not start from the focused card";
    EXPECT_GT(body->Scroll.y, 0);
}

INSTANTIATE_TEST_SUITE_P(Scales, ModsPage, ::testing::Values(1.0f, 1.6f),
                         [](const ::testing::TestParamInfo<float>& p) { return p.param > 1 ? std::string("deck") : std::string("x1"); });

}  // namespace
