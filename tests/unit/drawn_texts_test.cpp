// What the ready screen's footer and the update screen draw from numbers and addresses that come
// from outside (the graphics preparation's progress lines, the update tool's events, the release
// offer): the texts are read back from the frame's draw data, the links from the mouse cursor.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "app/assets.h"
#include "app/build_version.h"
#include "app/frame.h"
#include "app/style.h"
#include "app/widgets.h"
#include "foundation/child_process.h"
#include "foundation/i18n.h"
#include "foundation/paths.h"
#include "prepare/builder_runs.h"
#include "prepare/game_folder.h"
#include "prepare/install_mark.h"
#include "prepare/progress.h"
#include "prepare_scene.h"
#include "prepare/mods_report.h"
#include "prepare/mods_runs.h"
#include "prepare/play_chain.h"
#include "app/screen.h"
#include "app/screen_ready.h"
#include "prepare/update_client.h"
#include "prepare/update_check.h"
#include "prepare/update_download.h"
#include "prepare/update_install.h"
#include "temp_folder.h"
#include "ui_harness.h"
#include "app/program.h"

namespace {

// Whether the last frame drew the text in the font: the glyph quads of its visible characters,
// in order, with nothing drawn between them (spaces draw nothing, so words drawn one by one count).
bool drew_text(ImFont* font, const std::string& text) {
    std::vector<ImVec2> want;
    const char* p = text.c_str();
    const char* end = p + text.size();
    while (p < end) {
        unsigned int c = 0;
        const int n = ImTextCharFromUtf8(&c, p, end);
        if (n <= 0) break;
        p += n;
        const ImFontGlyph* g = font->FindGlyph(static_cast<ImWchar>(c));
        if (!g || !g->Visible) continue;
        want.insert(want.end(), {ImVec2(g->U0, g->V0), ImVec2(g->U1, g->V0), ImVec2(g->U1, g->V1), ImVec2(g->U0, g->V1)});
    }
    const ImDrawData* data = ImGui::GetDrawData();
    if (!data || want.empty()) return false;
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImVector<ImDrawVert>& v = data->CmdLists[l]->VtxBuffer;
        for (int i = 0; i + static_cast<int>(want.size()) <= v.Size; ++i) {
            size_t k = 0;
            while (k < want.size() && v[i + int(k)].uv.x == want[k].x && v[i + int(k)].uv.y == want[k].y) ++k;
            if (k == want.size()) return true;
        }
    }
    return false;
}

struct DrawnTexts : ::testing::Test {
    UiHarness h;
    TempFolder dir;
    void SetUp() override {
        ASSERT_TRUE(h.open(1.0f));
        apply_launcher_style();
        program().context.install_dir = program().context.tools_dir = dir.path;
        program().context.port_version = "0.2.0";
        program().context.version_text = "0.2.0";
        UpdateInfo offer;
        offer.version = "0.3.0";
        renew_program().update_client.show_offer_for_demo(offer, false);
    }
    void TearDown() override {
        renew_program().play_chain;
        ui_lang = Language::english;
        screen = Screen::choice;
        renew_program().update_client;
        program().context.port_version.clear();
        program().context.version_text.clear();
    }
    void frames(int n = 3) {
        for (int i = 0; i < n; ++i) h.frame([this] { draw_launcher_frame(h.scale); });
    }
};

// The footer shows the preparation's counts as the tool printed them, up to the largest 64-bit count.
TEST_F(DrawnTexts, ReadyFooterShowsTheGraphicsCountsAsPrinted) {
    const struct {
        const char* line;
        const char* done;
        const char* total;
    } cases[] = {
        {"prepare-shaders: 3 of 7", "3", "7"},
        {"prepare-shaders: 18446744073709551615 of 18446744073709551615", "18446744073709551615", "18446744073709551615"},
        {"prepare-shaders: 9223372036854775808 of 18446744073709551615", "9223372036854775808", "18446744073709551615"},
    };
    for (int lang = 0; lang < 2; ++lang) {
        for (const auto& c : cases) {
            ui_lang = static_cast<Language>(lang);
            screen = Screen::ready;
            // A fresh chain: no count yet, and the last case's run ended.
            renew_program().play_chain.prepare_shaders_run_for_test().start({"/bin/sh", "-c", std::string("echo '") + c.line + "'; exec sleep 30"}, dir.path,
                                      dir / "prepare.log");
            for (int i = 0; i < 200 && program().play_chain.shaders_total() == 0; ++i) {
                frames(1);
                SDL_Delay(5);
            }
            ASSERT_GT(program().play_chain.shaders_total(), 0) << c.line;
            frames(1);
            const std::string want = tr_format("gfx_prep", {{"done", c.done}, {"total", c.total}});
            EXPECT_TRUE(drew_text(fonts[font_body], want)) << want;
        }
    }
}

// Texts from outside with line breaks, tabs and other control characters draw on one line, the
// characters shown as marks: a builder's error value on the progress screen, a failed check's
// value and folder on the choice screen, a mod's folder name on the mods page.
TEST_F(DrawnTexts, ControlCharactersFromOutsideDrawAsMarksOnOneLine) {
    auto drew_anywhere = [](const std::string& text) {
        for (ImFont* f : fonts)
            if (f && drew_text(f, text)) return true;
        return false;
    };
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string shown;  // a part of what is drawn
    };
    const Case cases[] = {
        {"a builder error's value",
         [] {
             screen = Screen::progress;
             renew_program().preparation.reset_prepare_state();
             program().preparation.report_prepare_outcome(PrepareOutcome::running);
             change_scene(program().preparation, [](PrepareScene& m) {
                 m.run_failed = true;
                 m.steps[STEP_LIFT].state = StepState::error;
                 m.steps[STEP_LIFT].message = {"disk_space", {{"need_gb", "40"}, {"drive", "/mnt/a\nb\r\nc\td\x01" "e"}, {"free_gb", "1"}}};
             });
         },
         "/mnt/a\xC2\xB6" "b\xC2\xB6" "c\xE2\x86\x92" "d\xC2\xB7" "e"},
        {"a check's value",
         [] {
             screen = Screen::choice;
             JsonValue args;
             parse_json(R"({"file":"romfs/x\ny.pak"})", args);
             renew_program().preparation.show_dump_scene_for_demo(DumpState::failed, "dump_incomplete", args, "/games/copy");
         },
         "romfs/x\xC2\xB6y.pak"},
        {"a checked folder's name",
         [] {
             screen = Screen::choice;
             renew_program().preparation.show_dump_scene_for_demo(DumpState::failed, "dump_missing", JsonValue(), "/games/line\nbreak");
         },
         "/games/line\xC2\xB6" "break"},
        {"a mod's folder name",
         [] {
             screen = Screen::ready;
             current_tab = ReadyTab::mods;
             ASSERT_TRUE(program().mods_view.take_mods_report(R"({"mods":[{"name":"Two\nlines","enabled":true}],"cheats_on":[]})"));
         },
         "Two\xC2\xB6" "lines"},
    };
    for (const Case& c : cases) {
        c.make();
        frames(3);
        EXPECT_TRUE(drew_anywhere(c.shown)) << c.name;
    }
    renew_program().preparation;
    renew_program().mods_listing;
    renew_program().mods_view;
    current_tab = ReadyTab::display;
}

// The installation's percentage is a whole number from 0 to 100 whatever the update tool reports.
TEST_F(DrawnTexts, UpdateScreenPercentOfAnyProgress) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double progress;
        const char* text;
    } cases[] = {
        {0.579, "57%"},       {1.5, "100%"},   {1e300, "100%"}, {inf, "100%"}, {std::nan(""), "0%"},
        {-1e300, "0%"},       {-0.25, "0%"},   {-inf, "0%"},    {0, "0%"},     {0.999, "99%"},
    };
    screen = Screen::update;
    for (const auto& c : cases) {
        program().update_client.show_scene_for_demo(UpdateState::installing, "", c.progress);
        frames(2);
        EXPECT_TRUE(drew_text(fonts[font_body], c.text)) << c.text;
        EXPECT_TRUE(drew_text(fonts[font_body], tr("upd_apply")));
    }
}

// An installation cut off halfway has put the new version file in place before the new program:
// the update screen names the version that runs as the installed one, not the file's.
TEST_F(DrawnTexts, UpdateScreenAfterACutOffInstallationNamesTheVersionThatRuns) {
    UpdateInfo offer;
    offer.version = "0.3.0";
    offer.name = std::string("Varnhollow-0.3.0") + UPDATE_ASSET_SUFFIX;
    offer.url = "https://github.com/varnhollow-port/varnhollow/releases/download/v0.3.0/" + offer.name;
    offer.sha256 = std::string(64, 'a');
    offer.size = 1000;
    std::filesystem::create_directories(dir / "update");
    ASSERT_TRUE(write_install_mark(dir / "update", offer));
    program().context.port_version = "0.3.0";  // read from the version file the tool already replaced
    ASSERT_TRUE(renew_program().update_client.offer_unfinished_install());
    screen = Screen::update;
    for (int lang = 0; lang < 2; ++lang) {
        ui_lang = static_cast<Language>(lang);
        frames(2);
        const std::string runs = tr_format("upd_from", {{"old", launcher_build_version()}, {"v", "0.3.0"}});
        const std::string file = tr_format("upd_from", {{"old", "0.3.0"}, {"v", "0.3.0"}});
        EXPECT_TRUE(drew_text(fonts[font_body], runs)) << runs;
        EXPECT_FALSE(drew_text(fonts[font_body], file)) << file;
    }
    EXPECT_STRNE(launcher_build_version(), "");
}

// "What's new" on the ready screen and on the update screen follow one rule: a link only to this
// project's release pages. Checked by resting the mouse on the words: a link shows the hand cursor.
TEST_F(DrawnTexts, WhatsNewLinksOnlyToThisProjectsReleasePages) {
    const struct {
        std::string page;
        bool link;
    } cases[] = {
        {update_releases_page(), true},
        {update_releases_page() + "/tag/v0.3.0", true},
        {std::string(UPDATE_WEB_BASE) + "/o/r/releases/tag/v0.3.0", false},
        {update_releases_page() + "/download/v0.3.0/Varnhollow-0.3.0-windows-x86_64.zip", false},
        {"https://elsewhere.example/notes", false},
        {"https://elsewhere.example/" + std::string(UPDATE_WEB_BASE), false},
        {"", false},
    };
    const std::string notes = tr("upd_notes");
    for (const auto& c : cases) {
        UpdateInfo offer = program().update_client.cached_update();
        offer.page = c.page;
        program().update_client.show_offer_for_demo(offer);
        for (int on_update_screen = 0; on_update_screen < 2; ++on_update_screen) {
            screen = on_update_screen ? Screen::update : Screen::ready;
            frames(1);  // the fonts measure only inside a frame
            // Where the screen places "What's new": the same runs, laid out by the widget's own rule.
            std::vector<RichWord> words;
            const std::string avail = tr_format("upd_avail", {{"v", program().update_client.cached_update().version}});
            const std::string from = tr_format("upd_from", {{"old", program().context.port_version}, {"v", program().update_client.cached_update().version}});
            float x = 0, y = 0;
            const char* link = c.page.c_str();
            if (on_update_screen) {
                x = 36;
                y = 82 + font_base_size(fonts[font_title]) + 6;
                layout_rich_text(fonts[font_body], 700,
                                 {TextRun{from.c_str(), COL_MUTED, nullptr}, TextRun{" ", COL_MUTED, nullptr},
                                  TextRun{notes.c_str(), COL_TEXT, link}},
                                 font_base_size(fonts[font_body]), words);
            } else {
                x = 312;
                y = 408;
                layout_rich_text(fonts[font_row], 450,
                                 {TextRun{avail.c_str(), COL_TEXT, nullptr}, TextRun{".", COL_TEXT, nullptr},
                                  TextRun{" ", COL_TEXT, nullptr}, TextRun{notes.c_str(), COL_TEXT, link}},
                                 24, words);
            }
            const int notes_run = on_update_screen ? 2 : 3;
            const RichWord* word = nullptr;
            for (const RichWord& w : words)
                if (w.run == notes_run && !word) word = &w;
            ASSERT_NE(word, nullptr);
            h.mouse_override = true;
            h.mouse = ImVec2(x + word->x + word->w / 2, y + word->y + 8);
            frames(2);
            EXPECT_EQ(ImGui::GetMouseCursor() == ImGuiMouseCursor_Hand, c.link)
                << (on_update_screen ? "update screen: " : "ready screen: ") << c.page;
        }
    }
}

}  // namespace
