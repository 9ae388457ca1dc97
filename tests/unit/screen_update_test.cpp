// The update screen rendered headless in each state, in both languages and at both scales; each
// picture is checked for facts that show a fault. With UI_SHOT_DIR set the pictures are also
// written there as BMP files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/frame.h"
#include "app/style.h"
#include "app/widgets.h"
#include "foundation/i18n.h"
#include "foundation/paths.h"
#include "prepare/game_folder.h"
#include "app/screen.h"
#include "prepare/update_client.h"
#include "prepare/update_check.h"
#include "prepare/update_download.h"
#include "prepare/update_install.h"
#include "test_util.h"
#include "ui_harness.h"
#include "app/program.h"

namespace {

namespace fs = std::filesystem;

// Each value picks a state that SetUp forces on the update client; `unfinished` must stay last,
// because all_params counts up to it, and the order must match scene_names.
enum Scene { offer, downloading, nothing_expected, installing, close_refused, failed, unfinished };
// Indexed by a Scene value, so a new scene needs its name added here at the same place, or test
// names and printed parameters go wrong.
const char* const scene_names[] = {"offer",         "downloading", "nothing_expected", "installing",
                                   "close_refused", "failed",      "unfinished"};

// One rendered case. lang is cast straight to Language in SetUp, and any nonzero lang prints as
// "ru".
struct Param {
    Scene scene;
    int lang;
    bool deck;
};

// GoogleTest looks up PrintTo in the parameter's namespace and uses it to print a failing case
// readably, for example "downloading ru deck".
void PrintTo(const Param& p, std::ostream* os) {
    *os << scene_names[p.scene] << (p.lang ? " ru" : " en") << (p.deck ? " deck" : " 1x");
}

// Builds names such as "failed_en_1x". GoogleTest accepts only letters, digits and underscores
// here, hence the underscores. render reuses it for the BMP file name.
std::string param_name(const ::testing::TestParamInfo<Param>& p) {
    return std::string(scene_names[p.param.scene]) + (p.param.lang ? "_ru" : "_en") + (p.param.deck ? "_deck" : "_1x");
}

class UpdateScreen : public ::testing::TestWithParam<Param> {
protected:
    UiHarness h;
    fs::path folder;
    void SetUp() override {
        // The folder name carries the process id, so test processes that run at the same time
        // never share it; TearDown removes it.
        folder = fs::temp_directory_path() / ("vrnhw-update-screen-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        // The deck case opens at scale 1.6 and the other at 1.0. RenderedFacts divides its pixel
        // counts by the scale squared so that one set of limits serves both.
        ASSERT_TRUE(h.open(GetParam().deck ? 1.6f : 1.0f));
        apply_launcher_style();
        ui_lang = static_cast<Language>(GetParam().lang);
        program().context.install_dir = program().context.tools_dir = folder.string();
        // The installed version 0.2.0 sits below the offered 0.3.0.
        program().context.port_version = "0.2.0";
        UpdateInfo shown;
        shown.version = "0.3.0";
        shown.page = update_releases_page();
        // A fresh update client per case, so no state left by the previous parameter reaches this
        // one.
        renew_program().update_client.show_offer_for_demo(shown);
        screen = Screen::update;
        // A download that an earlier case of this process ended is not this case's.
        ASSERT_TRUE(forget_ended_download_for_test());
        switch (GetParam().scene) {
            case offer: program().update_client.show_scene_for_demo(UpdateState::offer); break;
            case downloading:
                program().update_client.show_scene_for_demo(UpdateState::downloading);
                // 3 MiB of 12 MiB: RenderedFacts expects the bar about 0.25 full.
                set_download_counts_for_test(3u << 20, 12u << 20);
                break;
            case nothing_expected:
                program().update_client.show_scene_for_demo(UpdateState::downloading);
                // An expected total of 0 stands for a size that is not known; the bar must then
                // show no fill at all.
                set_download_counts_for_test(5u << 20, 0);
                break;
            // 0.579 is the installation fraction that RenderedFacts expects the bar to show.
            case installing: program().update_client.show_scene_for_demo(UpdateState::installing, "", 0.579); break;
            case close_refused:  // a request to close came during the installation
                program().update_client.show_scene_for_demo(UpdateState::installing, "", 0.579, true);
                break;
            case failed:
                program().update_client.show_scene_for_demo(
                    UpdateState::failed, "the SHA-256 is wrong: 9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
                break;
            case unfinished:  // a start found an installation that never ended
                program().update_client.show_scene_for_demo(UpdateState::failed, tr("upd_unfinished"));
                break;
        }
    }
    // Puts back the globals that other tests share: language, screen, update client and port
    // version.
    void TearDown() override {
        ui_lang = Language::english;
        screen = Screen::choice;
        renew_program().update_client;
        program().context.port_version.clear();
        // The error_code overload keeps a failed removal from throwing during teardown.
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    void render() {
        // Draws three frames before any pixel is read; the checks and the saved picture use what
        // the last frame left.
        for (int i = 0; i < 3; ++i) h.frame([this] { draw_launcher_frame(h.scale); });
        if (const char* dir = std::getenv("UI_SHOT_DIR"))
            h.save_bmp(std::string(dir) + "/update_" + param_name(::testing::TestParamInfo<Param>(GetParam(), 0)) + ".bmp");
    }
};

}  // namespace

TEST_P(UpdateScreen, RenderedFacts) {
    render();
    // Pixel counts grow with the square of the scale. At deck scale 1.6, s2 is 2.56, so 2560
    // matching pixels count as 1000.
    const float s2 = h.scale * h.scale;
    // Counts the pixels in the rectangle within tol of the colour (r, g, b). The rectangle is
    // given in the same units at both scales.
    auto area = [&](float x0, float y0, float x1, float y1, int r, int g, int b, int tol) {
        return static_cast<int>(h.count_near(x0, y0, x1, y1, r, g, b, tol) / s2);
    };
    auto bright = [&](float x0, float y0, float x1, float y1) { return static_cast<int>(h.count_bright(x0, y0, x1, y1) / s2); };
    EXPECT_GT(bright(36, 84, 400, 118), 60);    // the title
    EXPECT_EQ(bright(560, 24, 764, 56), 0);     // no language button on this screen
    // Green pixels in the button row mark a primary button, and dark grey pixels mark a secondary
    // one.
    const int green = area(36, 400, 764, 470, 32, 122, 96, 3);
    const int dark = area(36, 400, 764, 470, 46, 46, 46, 2);
    // The bar's fill and its empty track have different colours; together they give the bar's
    // area.
    const int fill = area(36, 120, 764, 300, 61, 214, 140, 3);
    const int track = area(36, 120, 764, 300, 52, 52, 52, 1);
    // The share of the bar that is filled. When neither colour is found it is 0, which also keeps
    // the division away from zero.
    const double filled = fill + track > 0 ? double(fill) / double(fill + track) : 0;
    // A bar 728 wide (from x 36 to 764) and 8 high. The checks take shares of it; for example, BAR
    // * 8 / 10 is 4659 pixels.
    const int BAR = 728 * 8;
    switch (GetParam().scene) {
        case offer:
            // 160 × 48 × 8 / 10 = 6144, which is 80% of a 160 by 48 button.
            EXPECT_GT(green, 160 * 48 * 8 / 10);  // "Update", at least 160 wide
            EXPECT_GT(dark, 2000);               // "Not now"
            EXPECT_LT(track, BAR / 5);           // no bar
            break;
        case downloading:
            EXPECT_GT(fill + track, BAR * 8 / 10);
            EXPECT_NEAR(filled, 0.25, 0.03);
            EXPECT_EQ(green, 0);
            EXPECT_GT(dark, 2000);  // "Cancel"
            break;
        case nothing_expected:
            EXPECT_EQ(fill, 0);  // nothing expected: the bar stays empty
            EXPECT_GT(track, BAR * 8 / 10);
            break;
        case installing:
        case close_refused:
            EXPECT_NEAR(filled, 0.579, 0.03);
            EXPECT_EQ(green, 0);  // no button at all
            EXPECT_EQ(dark, 0);
            // Below the note on the restart, in light text: a second request stops the installation.
            if (GetParam().scene == close_refused)
                EXPECT_GT(bright(36, 230, 764, 300), 300);
            else
                EXPECT_EQ(bright(36, 230, 764, 300), 0);
            break;
        case failed:
        case unfinished:
            EXPECT_GT(green, 160 * 48 * 8 / 10);  // "Try again", as wide as "Update"
            // A wide tolerance of 40 around the icon colour, checked in a narrow strip at the left
            // edge.
            EXPECT_GT(area(36, 120, 60, 260, 205, 109, 97, 40), 10);  // the error icon
            EXPECT_LT(track, BAR / 5);
            break;
    }
}

// 7 scenes × 2 languages × 2 scales gives 28 cases.
std::vector<Param> all_params() {
    std::vector<Param> out;
    for (int sc = 0; sc <= unfinished; ++sc)
        for (int lang = 0; lang < 2; ++lang)
            for (int deck = 0; deck < 2; ++deck) out.push_back({Scene(sc), lang, deck != 0});
    return out;
}

INSTANTIATE_TEST_SUITE_P(AllStates, UpdateScreen, ::testing::ValuesIn(all_params()), param_name);

// "Try again" takes the width that "Update" would have, whatever its own label needs.
TEST(UpdateScreenButtons, TryAgainIsAsWideAsUpdate) {
    UiHarness h;
    ASSERT_TRUE(h.open(1.0f));
    apply_launcher_style();
    ASSERT_TRUE(forget_ended_download_for_test());
    UpdateInfo shown;
    shown.version = "0.3.0";
    renew_program().update_client.show_offer_for_demo(shown);
    screen = Screen::update;
    // Counts the columns on row 413 whose bits 16 and up lie within 3 of 32 and whose bits 8 to 15
    // lie within 3 of 122. The low byte is not checked.
    auto green_columns = [&](UpdateState state) {
        program().update_client.show_scene_for_demo(state);
        for (int i = 0; i < 3; ++i) h.frame([&] { draw_launcher_frame(h.scale); });
        int n = 0;
        for (int x = 0; x < h.width; ++x) {
            const uint32_t c = h.at(x, 413);  // through the button, above its label
            if (std::abs(int(c >> 16) - 32) <= 3 && std::abs(int((c >> 8) & 255) - 122) <= 3) ++n;
        }
        return n;
    };
    for (int lang = 0; lang < 2; ++lang) {
        ui_lang = static_cast<Language>(lang);
        const int update = green_columns(UpdateState::offer);
        // 150 rather than 160, because the rounded corners leave some columns on this row without
        // green.
        EXPECT_GE(update, 150);  // at least 160 wide, less the rounded corners
        // Within 2 columns: the failed state's button must match the offer's, whatever the length
        // of its own label.
        EXPECT_NEAR(green_columns(UpdateState::failed), update, 2) << lang;
    }
    ui_lang = Language::english;
    renew_program().update_client;
    screen = Screen::choice;
}

// A download that has ended is handled once: after "Not now" has left its failure, later frames
// leave the update state as the player left it.
TEST(UpdateScreenButtons, AnEndedDownloadIsHandledOnce) {
    UiHarness h;
    ASSERT_TRUE(h.open(1.0f));
    apply_launcher_style();
    // The folder name carries the process id, so processes running at the same time keep apart.
    const std::string dir = (std::filesystem::temp_directory_path() / ("vrnhw-upd-once-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(dir);
    program().context.root_dir = program().context.install_dir = program().context.tools_dir = dir;
    ASSERT_TRUE(forget_ended_download_for_test());
    UpdateInfo evil;
    evil.version = "0.3.0";
    evil.name = "evil.sh";  // refused at once: the download fails
    renew_program().update_client.show_offer_for_demo(evil);
    screen = Screen::update;
    auto draw = [&] { draw_launcher_frame(h.scale); };
    h.frame(draw);
    ImFont* medium = fonts[font_body_medium];
    // The Update button's width is the larger of 160 and its label plus 48. Its right edge is at
    // 764, so 764 - g/2 is its centre.
    const float g = std::max(160.0f, text_width(medium, tr("upd_go")) + 48);
    h.click(764 - g / 2, 432, draw);  // "Update"
    bool failed = false;
    // Waits up to 500 frames with a 10 ms pause after each, about 5 s plus drawing time, for the
    // refused download to report failure.
    for (int i = 0; i < 500 && !failed; ++i) {
        h.frame(draw);
        failed = program().update_client.update_state() == UpdateState::failed;
        if (!failed) SDL_Delay(10);
    }
    ASSERT_TRUE(failed);
    // "Not now" lies 12 to the left of Update and is its label plus 40 wide; the click lands on
    // its centre.
    h.click(764 - g - 12 - (text_width(medium, tr("upd_later")) + 40) / 2, 432, draw);  // "Not now"
    ASSERT_EQ(screen, Screen::choice);
    for (int i = 0; i < 5; ++i) h.frame(draw);
    // Five more frames give a second handling of the ended download its chance to move the state
    // away from offer.
    EXPECT_EQ(program().update_client.update_state(), UpdateState::offer) << "the ended download was handled again";
    h.mouse_override = false;
    renew_program().update_client;
    screen = Screen::choice;
    program().context.root_dir = program().context.install_dir = program().context.tools_dir = "";
    std::filesystem::remove_all(dir);
}

// "Not now" and "Cancel" leave the screen at the offer: for the ready screen only when the game
// is installed and current, else for the choice screen (an outdated game must be built again).
TEST(UpdateScreenButtons, LeavingLeadsToReadyOnlyForAnInstalledCurrentGame) {
    // none leaves the folder empty. current installs 1.4.0. outdated installs 1.4.0 and then
    // rewrites VERSION.txt to name 1.5.0.
    enum Game { none, current, outdated };
    struct Case {
        const char* button;
        UpdateState state;
        Game game;
        Screen after;
    } cases[] = {
        {"upd_later", UpdateState::offer, none, Screen::choice},
        {"upd_later", UpdateState::offer, current, Screen::ready},
        {"upd_later", UpdateState::failed, current, Screen::ready},
        {"upd_later", UpdateState::offer, outdated, Screen::choice},
        {"upd_later", UpdateState::failed, outdated, Screen::choice},
        {"cancel", UpdateState::downloading, none, Screen::choice},
        {"cancel", UpdateState::downloading, current, Screen::ready},
        {"cancel", UpdateState::downloading, outdated, Screen::choice},
    };
    UiHarness h;
    ASSERT_TRUE(h.open(1.0f));
    apply_launcher_style();
    auto draw = [&] { draw_launcher_frame(h.scale); };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.button) + " game " + std::to_string(c.game) + " state " +
                     std::to_string(static_cast<int>(c.state)));
        // A new folder for each case, so no game installed by one case is still there in the next.
        const std::string dir = test_util::make_temp_dir("vrnhw-upd-leave");
        if (c.game != none) test_util::make_installed_game(dir, "1.4.0");
        if (c.game == outdated) test_util::write_text(dir + "/VERSION.txt", "Varnhollow 1.5.0\n");
        program().context.root_dir = program().context.install_dir = program().context.tools_dir = dir;
        ASSERT_TRUE(forget_ended_download_for_test());
        UpdateInfo shown;
        shown.version = "0.3.0";
        renew_program().update_client.show_offer_for_demo(shown);
        program().update_client.show_scene_for_demo(c.state);
        screen = Screen::update;
        h.frame(draw);
        ImFont* medium = fonts[font_body_medium];
        if (std::string(c.button) == "cancel") {
            // Cancel starts at x 36 and is its label plus 40 wide; the click lands on its centre.
            h.click(36 + (text_width(medium, tr("cancel")) + 40) / 2, 436, draw);
        } else {
            const float g = std::max(160.0f, text_width(medium, tr("upd_go")) + 48);
            h.click(764 - g - 12 - (text_width(medium, tr("upd_later")) + 40) / 2, 432, draw);
        }
        EXPECT_EQ(screen, c.after);
        // Whatever state the case starts in, both buttons must leave the client at the offer.
        EXPECT_EQ(program().update_client.update_state(), UpdateState::offer);
        h.mouse_override = false;
        test_util::remove_tree(dir);
    }
    // Puts back the shared client, screen and folders once every case has run.
    renew_program().update_client;
    screen = Screen::choice;
    program().context.root_dir = program().context.install_dir = program().context.tools_dir = "";
}
