// The choice, progress and hardware-question screens rendered headless in each of their
// states, both languages, at scale 1 and at the Steam Deck's 1.6; each picture is checked for
// facts that show a fault (size, not blank, colours at known places). With UI_SHOT_DIR set the
// pictures are also written there as BMP files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/assets.h"
#include "app/frame.h"
#include "app/startup.h"
#include "app/style.h"
#include "app/widgets.h"
#include "foundation/i18n.h"
#include "foundation/paths.h"
#include "prepare/builder_runs.h"
#include "prepare/game_folder.h"
#include "prepare/progress.h"
#include "prepare_scene.h"
#include "app/screen.h"
#include "ui_harness.h"
#include "app/program.h"

namespace {

namespace fs = std::filesystem;

enum Scene { choice_empty, choice_passed, choice_long_path, choice_rejected, choice_resume, choice_rebuild, progress_running, progress_failed, progress_done, deck_package, hw_question, ready, missing_files };
const char* const scene_names[] = {"choice_empty", "choice_passed", "choice_long_path", "choice_rejected", "choice_resume",
                                   "choice_rebuild", "progress_running",
                                   "progress_failed", "progress_done", "deck_package", "hw_question", "ready",
                                   "missing_files"};

JsonValue parsed(const char* text) {
    JsonValue v;
    parse_json(text, v);
    return v;
}

void set_scene(Scene s, const std::string& folder) {
    program().context.install_dir = program().context.tools_dir = folder;
    program().context.platform = Platform::windows;
    program().context.dump_dir.clear();
    renew_program().preparation.reset_prepare_state();
    // What a preparation needs on disk is the stand-in's small figure: the scenes must not turn
    // on the free space of the machine they are drawn on.
    program().preparation.use_disk_space_figures(1, 0, 1);
    screen = Screen::choice;
    program().context.version_text.clear();
    switch (s) {
        case choice_empty:
            break;
        case choice_passed:
            program().preparation.show_dump_scene_for_demo(DumpState::good);
            program().context.dump_dir = "/home/player/Games/Wardens of the Mire 1.4.3 (extracted)/exefs and romfs";
            break;
        case choice_long_path:
            // One long word: the note that the copy can be deleted must break it.
            program().preparation.show_dump_scene_for_demo(DumpState::good);
            program().context.dump_dir = "/home/player/Wardens-of-the-Mire-1.4.3-extracted-from-the-cartridge-with-exefs-and-romfs-as-plain-files/"
                       "the-copy-kept-for-the-launcher";
            break;
        case choice_rejected:
            program().preparation.show_dump_scene_for_demo(DumpState::failed, "dump_incomplete",
                                                   parsed(R"({"file":"romfs/Data/Maps.pak"})"), "/home/player/Downloads/wotm");
            break;
        case choice_resume:
        case choice_rebuild: {
            // A preparation that stopped midway, or a game built by an older version.
            program().preparation.show_dump_scene_for_demo(DumpState::good);
            program().context.dump_dir = "/home/player/wotm";
            fs::create_directories(folder + "/data");
            std::ofstream(folder + "/data/setup.json") << R"({"package": "Varnhollow 1.1.0"})";
            std::ofstream(folder + "/VERSION.txt") << "Varnhollow 1.2.0\n";
            fs::remove(folder + "/Varnhollow.exe");
            if (s == choice_rebuild) {
                std::ofstream(folder + "/Varnhollow.exe") << "exe";
                std::ofstream(folder + "/varnhollow.cfg") << "";
            }
            break;
        }
        case progress_running:
            screen = Screen::progress;
            program().context.platform = Platform::both;
            change_scene(program().preparation, [](PrepareScene& m) {
                m.steps[0].state = StepState::done;
                m.steps[0].secs = 3;
                m.steps[1].state = StepState::done;
                m.steps[1].secs = 75;
                m.steps[2].state = StepState::done;
                m.steps[2].skip = true;
                m.steps[3].state = StepState::running;
                m.eta_secs = 20;
                for (int i = 0; i < 4; ++i) m.progress_fractions[i] = 1;
                m.progress_fractions[4] = 0.5;
            });
            break;
        case progress_failed:
            screen = Screen::progress;
            change_scene(program().preparation, [](PrepareScene& m) {
                m.steps[0].state = StepState::attention;
                m.steps[1].state = StepState::done;
                m.steps[1].secs = 40;
                m.steps[2].state = StepState::error;
                m.steps[2].message = {"the game code could not be translated", {}};  // a text that is no key shows as it stands
                for (int i = 0; i < 3; ++i) m.progress_fractions[i] = 1;
                m.run_failed = true;
                m.run_error_text = {"setup_crash", {{"code", "3"}}};
            });
            break;
        case progress_done:
            screen = Screen::progress;
            change_scene(program().preparation, [](PrepareScene& m) {
                for (StepRecord& r : m.steps) {
                    r.state = StepState::done;
                    r.secs = 61;
                }
                m.run_finished = true;
            });
            break;
        case deck_package: {
            // A Linux build in a deep folder: the package's path is one long word.
            screen = Screen::progress;
            program().context.platform = Platform::linux;
            program().context.install_dir = folder + "/a-rather-long-folder-name-for-the-player/Games/Varnhollow-0.3.0-linux-x86_64";
            fs::create_directories(program().context.install_dir);
            std::ofstream(program().context.install_dir + "/Varnhollow-SteamDeck.tar") << "tar";
            change_scene(program().preparation, [](PrepareScene& m) {
                for (StepRecord& r : m.steps) r.state = StepState::done;
                m.run_finished = true;
            });
            break;
        }
        case ready:
            screen = Screen::ready;
            program().context.version_text = "1.2.0";
            break;
        case missing_files:
            screen = Screen::missing;
            program().context.version_text = "1.2.0";
            launcher_files_missing = {folder + "/deps/python/bin/python3", folder + "/tools/setup.py"};
            break;
        case hw_question:
            screen = Screen::hardware;
            change_scene(program().preparation, [](PrepareScene& m) {
                m.hw_cases = parsed(R"([{"code":"no_vulkan","sev":"stop","args":{}},
                                 {"code":"no_shader_object","sev":"warn","args":{"layer":"yes"}},
                                 {"code":"unknown_case","sev":"info"}])");
            });
            break;
    }
}

struct Param {
    Scene scene;
    int lang;
    bool deck;
};

void PrintTo(const Param& p, std::ostream* os) { *os << scene_names[p.scene] << (p.lang ? " ru" : " en") << (p.deck ? " deck" : " 1x"); }

std::string param_name(const ::testing::TestParamInfo<Param>& p) {
    return std::string(scene_names[p.param.scene]) + (p.param.lang ? "_ru" : "_en") + (p.param.deck ? "_deck" : "_1x");
}

class Screens : public ::testing::TestWithParam<Param> {
protected:
    UiHarness h;
    fs::path folder;
    void SetUp() override {
        folder = fs::temp_directory_path() / ("vrnhw-screens-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        ASSERT_TRUE(h.open(GetParam().deck ? 1.6f : 1.0f));
        apply_launcher_style();
        ui_lang = static_cast<Language>(GetParam().lang);
        set_scene(GetParam().scene, folder.string());
    }
    void TearDown() override {
        ui_lang = Language::english;
        screen = Screen::choice;
        launcher_files_missing.clear();
        program().context.version_text.clear();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    void render() {
        // Two frames: the first lays out, the second shows focus and pop-up state settled.
        for (int i = 0; i < 3; ++i) h.frame([this] { draw_launcher_frame(h.scale); });
        const char* dir = std::getenv("UI_SHOT_DIR");
        if (dir)
            h.save_bmp(std::string(dir) + "/" + param_name(::testing::TestParamInfo<Param>(GetParam(), 0)) + ".bmp");
    }
};

}  // namespace

TEST_P(Screens, RenderedFacts) {
    render();
    // Pixel counts in logical units (a pixel at scale 1.6 is 1 / 2.56 of a logical unit).
    const float s2 = h.scale * h.scale;
    auto area = [&](float x0, float y0, float x1, float y1, int r, int g, int b, int tol) {
        return static_cast<int>(h.count_near(x0, y0, x1, y1, r, g, b, tol) / s2);
    };
    auto bright = [&](float x0, float y0, float x1, float y1) { return static_cast<int>(h.count_bright(x0, y0, x1, y1) / s2); };
    const Scene s = GetParam().scene;
    EXPECT_EQ(h.width, GetParam().deck ? 1280 : 800);
    EXPECT_EQ(h.height, GetParam().deck ? 768 : 480);
    // Not blank: the brand name and the screen's title are light text in the header and the body.
    if (s != ready) {
        EXPECT_GT(bright(86, 28, 200, 52), 30);
        EXPECT_GT(bright(36, 84, 400, 118), 60);
    }

    const int green = area(36, 400, 764, 470, 32, 122, 96, 3);
    switch (s) {
        case choice_empty:
            EXPECT_GT(area(40, 200, 760, 240, 28, 28, 28, 2), 20000);  // the pick card
            EXPECT_EQ(green, 0);                                              // no prepare button
            break;
        case choice_passed:
            EXPECT_GT(green, 5000);                                                 // prepare button
            EXPECT_GT(area(300, 410, 560, 454, 43, 43, 43, 2), 3000);       // platform list
            EXPECT_GT(area(52, 150, 764, 260, 0x40, 0xB3, 0x96, 30), 40);  // the check icon
            break;
        case choice_long_path:
            // The path stays inside its card: no text right of it, the note's lines below the
            // folder lines muted text.
            EXPECT_EQ(area(764, 72, 800, 400, 150, 150, 150, 40), 0);
            EXPECT_EQ(bright(764, 72, 800, 400), 0);
            EXPECT_GT(area(52, 330, 760, 400, 150, 150, 150, 40), 40);
            EXPECT_GT(green, 5000);
            break;
        case choice_rejected:
            EXPECT_GT(area(500, 150, 764, 260, 236, 236, 236, 3), 3000);   // "Choose another folder"
            EXPECT_GT(area(52, 200, 70, 280, 205, 109, 97, 30), 20);       // the error icon
            EXPECT_EQ(green, 0);
            break;
        case choice_resume:
        case choice_rebuild:
            // The hint beside the platform list ends with the buttons, not near the window's edge.
            EXPECT_GT(green, 5000);
            EXPECT_GT(area(36, 410, 320, 456, 150, 150, 150, 40), 40);
            EXPECT_EQ(area(36, 458, 320, 480, 150, 150, 150, 40), 0);
            break;
        case progress_running:
            EXPECT_GT(area(36, 160, 764, 215, 61, 214, 140, 3), 1500);  // bar, about a third full
            EXPECT_LT(area(36, 160, 764, 215, 61, 214, 140, 3), 4000);
            EXPECT_GT(area(36, 210, 56, 400, 64, 179, 150, 40), 15);    // the running ring
            EXPECT_GT(area(36, 410, 200, 456, 46, 46, 46, 2), 2000);    // "Cancel"
            break;
        case progress_failed:
            EXPECT_GT(area(36, 160, 764, 215, 96, 96, 96, 3), 200);     // grey bar
            EXPECT_EQ(area(36, 160, 764, 215, 61, 214, 140, 3), 0);
            EXPECT_GT(area(58, 210, 764, 400, 205, 109, 97, 40), 100);  // red row and text
            EXPECT_GT(area(500, 408, 764, 456, 46, 46, 46, 2), 4000);   // "Open the log folder"
            break;
        case progress_done:
            EXPECT_GT(area(36, 150, 764, 190, 61, 214, 140, 3), 4500);  // full bar
            EXPECT_GT(green, 4000);                                              // "Done"
            break;
        case ready:
            EXPECT_GT(area(36, 20, 200, 52, 46, 46, 46, 2), 1000);   // the selected first tab
            EXPECT_GT(area(0, 58, 800, 62, 40, 40, 40, 10), 400);     // the separator
            EXPECT_GT(green, 4000);                                  // "Play"
            EXPECT_GT(area(168, 420, 400, 445, 150, 150, 150, 30), 20);  // the version line
            break;
        case missing_files:
            EXPECT_GT(area(300, 436, 500, 460, 110, 110, 110, 20), 20);  // the version footer
            EXPECT_GT(area(36, 190, 764, 230, 110, 110, 110, 20), 100);  // the two files not found
            EXPECT_EQ(green, 0);
            break;
        case deck_package:
            // The path wraps inside its column: nothing of it beside or past the buttons.
            EXPECT_GT(bright(36, 408, 480, 480), 200);
            EXPECT_EQ(bright(637, 404, 649, 480), 0);
            EXPECT_EQ(bright(764, 404, 800, 480), 0);
            EXPECT_GT(area(500, 408, 637, 456, 46, 46, 46, 2), 3000);  // "Show the file"
            break;
        case hw_question:
            EXPECT_GT(area(36, 150, 400, 260, 32, 122, 96, 3), 1500);   // "Continue anyway"
            EXPECT_GT(area(36, 200, 56, 400, 205, 109, 97, 40), 10);    // stop case icon
            EXPECT_GT(area(36, 200, 56, 400, 163, 106, 66, 40), 10);    // warn case icon
            break;
    }
}

std::vector<Param> all_params() {
    std::vector<Param> out;
    for (int sc = 0; sc <= missing_files; ++sc)
        for (int lang = 0; lang < 2; ++lang)
            for (bool deck : {false, true}) out.push_back(Param{static_cast<Scene>(sc), lang, deck});
    return out;
}

INSTANTIATE_TEST_SUITE_P(AllStates, Screens, ::testing::ValuesIn(all_params()), param_name);

// Keyboard navigation crosses from the body's cards into the footer: the focus frame moves
// from a "Change" button down to the prepare button.
TEST(ScreenNavigation, DownReachesTheFooter) {
    UiHarness h;
    ASSERT_TRUE(h.open(1.0f));
    apply_launcher_style();
    const fs::path folder = fs::temp_directory_path() / ("vrnhw-nav-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    set_scene(choice_passed, folder.string());
    auto draw = [&] { draw_launcher_frame(h.scale); };
    for (int i = 0; i < 3; ++i) h.frame(draw);
    auto focus_in = [&](float x0, float y0, float x1, float y1) { return h.count_near(x0, y0, x1, y1, 118, 196, 170, 25); };
    bool reached_footer = false, was_in_body = false;
    for (int i = 0; i < 8 && !reached_footer; ++i) {
        h.key(SDL_SCANCODE_DOWN, draw);
        h.frame(draw);
        if (focus_in(36, 160, 764, 398) > 100) was_in_body = true;
        if (focus_in(300, 400, 770, 470) > 100) reached_footer = true;
    }
    const char* dir = std::getenv("UI_SHOT_DIR");
    if (dir) h.save_bmp(std::string(dir) + "/nav_footer_focus.bmp");
    EXPECT_TRUE(was_in_body);
    EXPECT_TRUE(reached_footer);
    screen = Screen::choice;
    std::error_code ec;
    fs::remove_all(folder, ec);
}

// "Done" after a finished preparation: the ready screen when the game is installed, else the
// choice screen, with the data counted as prepared when the install folder holds it.
TEST(ScreenDone, LeadsOnByWhatTheFolderHolds) {
    UiHarness h;
    ASSERT_TRUE(h.open(1.0f));
    apply_launcher_style();
    const fs::path folder = fs::temp_directory_path() / ("vrnhw-done-" + std::to_string(::getpid()));
    auto draw = [&] { draw_launcher_frame(h.scale); };
    struct Case {
        const char* name;
        bool data, installed;
        Screen screen;
        DumpState dump;
    };
    const Case cases[] = {
        {"prepared data, no game", true, false, Screen::choice, DumpState::not_needed},
        {"nothing", false, false, Screen::choice, DumpState::none},
        {"installed game", true, true, Screen::ready, DumpState::good},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove_all(folder, ec);
        fs::create_directories(folder / "data/romfs");
        fs::create_directories(folder / "data/exefs");
        set_scene(progress_done, folder.string());
        program().preparation.show_dump_scene_for_demo(DumpState::good);  // as a preparation from a checked copy leaves it
        if (c.data) {
            std::ofstream(folder / "data/setup.json") << R"({"romfs": "data/romfs/romfs.bin"})";
            std::ofstream(folder / "data/romfs/romfs.bin") << "ROMFS";
            std::ofstream(folder / "data/romfs/runtime-index.bin") << "INDEX";
            std::ofstream(folder / "data/exefs/main") << "WOTM";
        }
        if (c.installed) {
            std::ofstream(folder / "Varnhollow.exe") << "exe";
            std::ofstream(folder / "varnhollow.cfg") << "";
        }
        h.frame(draw);
        h.click(649 + 57, 432, draw);
        EXPECT_EQ(screen, c.screen);
        EXPECT_EQ(program().preparation.dump_state(), c.dump);
    }
    h.mouse_override = false;
    screen = Screen::choice;
    std::error_code ec;
    fs::remove_all(folder, ec);
}

// "Stop" in the question that closing the window opened ends the run and then closes the
// window: the frame hands the quit to the main loop as its event; a plain "Stop" does not.
TEST(ScreenQuit, StopAfterClosingClosesTheWindow) {
    UiHarness h;
    ASSERT_TRUE(h.open(1.0f));
    apply_launcher_style();
    const fs::path folder = fs::temp_directory_path() / ("vrnhw-quit-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    auto draw = [&] { draw_launcher_frame(h.scale); };
    for (bool closing : {true, false}) {
        set_scene(progress_running, folder.string());
        change_scene(program().preparation, [&](PrepareScene& m) {
            m.cancel_question = true;
            m.quit_after_stop = closing;
        });
        h.frame(draw);
        ImFont* medium = fonts[font_body_medium];
        const float G = text_width(medium, tr("go_on")) + 40;
        const float S = text_width(medium, tr("stop")) + 40;
        // The click's last frame runs the button; the quit is queued once that frame ends.
        h.mouse_override = true;
        h.mouse = ImVec2(764 - G - 12 - S / 2, 432);
        h.mouse_down = false;
        h.frame(draw);
        h.mouse_down = true;
        h.frame(draw);
        h.mouse_down = false;
        h.frame(draw);
        EXPECT_TRUE(program().preparation.run_stopped()) << closing;
        EXPECT_EQ(screen, Screen::choice);
        SDL_Event ev;
        EXPECT_EQ(SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_QUIT, SDL_QUIT), closing ? 1 : 0) << closing;
    }
    change_scene(program().preparation, [](PrepareScene& m) { m.quit_after_stop = false; });
    std::error_code ec;
    fs::remove_all(folder, ec);
}

// Error texts with long values from outside (a path, a drive, a file name) stay inside the
// content column: they wrap, and a value that cannot wrap is shortened, never drawn past the
// column's edge.
TEST(LongErrorValues, StayInsideTheColumn) {
    const std::string deep = "/home/player/" + std::string(60, 'd') + "/Wardens-of-the-Mire-extracted-copy-of-the-game/Varnhollow";
    const std::string folder = (fs::temp_directory_path() / ("vrnhw-long-errors-" + std::to_string(::getpid()))).string();
    fs::create_directories(folder);
    const struct {
        const char* name;
        std::function<void()> scene;
    } cases[] = {
        {"step error with a path",
         [&] {
             screen = Screen::progress;
             change_scene(program().preparation, [&](PrepareScene& m) {
                 m.steps[0].state = StepState::error;
                 m.steps[0].message = {"install_copy", {{"path", deep}}};
                 m.run_failed = true;
             });
         }},
        {"step error, a long fixed text",
         [&] {
             screen = Screen::progress;
             program().context.platform = Platform::both;
             change_scene(program().preparation, [&](PrepareScene& m) {
                 m.steps[6].state = StepState::error;
                 m.steps[6].message = {"linux_kit_missing", {}};
                 m.run_failed = true;
             });
         }},
        {"run error with a long drive",
         [&] {
             screen = Screen::progress;
             change_scene(program().preparation, [&](PrepareScene& m) {
                 m.steps[1].state = StepState::error;
                 m.steps[1].message = {"disk_space", {{"need_gb", "42"}, {"drive", deep}, {"free_gb", "3"}}};
                 m.run_failed = true;
                 m.run_error_text = {"disk_space", {{"need_gb", "42"}, {"drive", deep}, {"free_gb", "3"}}};
             });
         }},
        {"update failure with a path",
         [&] {
             UpdateInfo offer;
             offer.version = "0.3.0";
             renew_program().update_client.show_offer_for_demo(offer);
             program().update_client.show_scene_for_demo(UpdateState::failed, "cannot write " + deep + "/update/installing.txt");
             screen = Screen::update;
         }},
        {"rejected copy with a long file",
         [&] {
             program().preparation.show_dump_scene_for_demo(
                 DumpState::failed, "dump_incomplete", parsed(("{\"file\":\"" + deep + "/romfs/Data/Maps.pak\"}").c_str()), deep);
         }},
    };
    for (const auto& c : cases) {
        for (int lang = 0; lang < 2; ++lang) {
            for (float scale : {1.0f, 1.6f}) {
                SCOPED_TRACE(std::string(c.name) + (lang ? " ru " : " en ") + std::to_string(scale));
                UiHarness h;
                ASSERT_TRUE(h.open(scale));
                apply_launcher_style();
                ui_lang = static_cast<Language>(lang);
                set_scene(choice_empty, folder);
                c.scene();
                for (int i = 0; i < 3; ++i) h.frame([&] { draw_launcher_frame(h.scale); });
                if (const char* dir = std::getenv("UI_SHOT_DIR"))
                    h.save_bmp(std::string(dir) + "/long_error_" + std::to_string(&c - cases) + (lang ? "_ru" : "_en") +
                               (scale > 1 ? "_deck" : "_1x") + ".bmp");
                int text = 0;
                for (int y = static_cast<int>(72 * scale); y < static_cast<int>(400 * scale); ++y)
                    for (int x = static_cast<int>(768 * scale); x < h.width; ++x) {
                        const uint32_t p = h.at(x, y);
                        const int r = int(p >> 16), g = int((p >> 8) & 255), b = int(p & 255);
                        if (r > 90 || g > 90 || b > 90) ++text;  // text of any colour, over the dark backdrop
                    }
                EXPECT_EQ(text, 0) << "pixels of text right of the column";
            }
        }
    }
    ui_lang = Language::english;
    screen = Screen::choice;
    renew_program().update_client;
    std::error_code ec;
    fs::remove_all(folder, ec);
}
