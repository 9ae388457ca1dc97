// The settings and mods pages as the demonstration scenarios show them, photographed by the
// program's screenshot mode (or, where the page waits for a tool's report, looked at through an
// X server of the test's own until it shows it): the launcher copied into a folder of its own
// with an installed stand-in game, started once per scenario.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "launcher_copy.h"
#include "test_util.h"
#include "x_session.h"

using launcher_copy::LauncherDir;
using launcher_copy::read_file;

namespace {

struct Shot {
    int w = 0, h = 0;
    std::vector<uint8_t> bgr;  // top row first
    bool load(const std::string& path) {
        const std::string d = read_file(path);
        if (d.size() < 54 || d[0] != 'B' || d[1] != 'M') return false;
        auto le32 = [&](size_t at) {
            uint32_t v = 0;
            std::memcpy(&v, d.data() + at, 4);
            return static_cast<int32_t>(v);
        };
        const int32_t offset = le32(10), raw_h = le32(22);
        w = le32(18);
        if (static_cast<uint8_t>(d[28]) != 24 || w <= 0 || raw_h == 0) return false;
        h = raw_h < 0 ? -raw_h : raw_h;
        const size_t stride = (static_cast<size_t>(w) * 3 + 3) / 4 * 4;
        if (d.size() < static_cast<size_t>(offset) + stride * h) return false;
        bgr.resize(static_cast<size_t>(w) * h * 3);
        for (int y = 0; y < h; ++y)
            std::memcpy(&bgr[static_cast<size_t>(y) * w * 3], &d[offset + stride * (raw_h < 0 ? y : h - 1 - y)],
                        static_cast<size_t>(w) * 3);
        return true;
    }
    void take(const x_session::Picture& p) {
        w = p.w;
        h = p.h;
        bgr.resize(p.rgb.size());
        for (size_t i = 0; i + 2 < p.rgb.size(); i += 3) {
            bgr[i] = p.rgb[i + 2];
            bgr[i + 1] = p.rgb[i + 1];
            bgr[i + 2] = p.rgb[i];
        }
    }
    // Pixels near (r, g, b) in the rectangle (scale 1: logical = pixel).
    int count(int x0, int y0, int x1, int y1, int r, int g, int b, int tol = 2) const {
        int n = 0;
        for (int y = y0; y < y1 && y < h; ++y)
            for (int x = x0; x < x1 && x < w; ++x) {
                const uint8_t* p = &bgr[(static_cast<size_t>(y) * w + x) * 3];
                n += std::abs(p[2] - r) <= tol && std::abs(p[1] - g) <= tol && std::abs(p[0] - b) <= tol;
            }
        return n;
    }
};

struct Scenario {
    const char* name;
    const char* open;  // VRNHW_LAUNCHER_DEMO_OPEN
    const char* cfg;   // the game settings file
};

// The folder laid out for the scenario, and the launcher's environment on the display.
std::vector<std::string> prepare(const LauncherDir& d, const Scenario& s, const std::string& display) {
    test_util::process_setup();
    test_util::make_installed_game(d.dir);
    test_util::write_text(d.dir + "/varnhollow.cfg", s.cfg);
    test_util::write_text(d.dir + "/varnhollow-launcher.ini", "lang=en\nupdates=off\n");
    test_util::write_text(d.dir + "/mods/Alpha/romfs/Data/a.bin", "x");
    test_util::write_text(d.dir + "/mods/Alpha/cheats/c.txt", "heading Movement\ndata Moon jump\nmaster Always\n");
    return {
        "DISPLAY=" + display, "XDG_RUNTIME_DIR=" + d.dir, "SDL_VIDEODRIVER=", "WAYLAND_DISPLAY=",
        "SteamDeck=", "VRNHW_LAUNCHER_SCALE=1", "VRNHW_ROOT=", "VRNHW_LAUNCHER_DEMO=" + std::string(s.name),
        "VRNHW_LAUNCHER_DEMO_OPEN=" + std::string(s.open), "VRNHW_LAUNCHER_DEMO_WAIT=",
        "VRNHW_LAUNCHER_SHOT=" + d.dir + "/shot.bmp", "VRNHW_LAUNCHER_SHOT_KEYS=", "VRNHW_LAUNCHER_SHOT_SECS=",
        "VRNHW_PYTHON=" + test_util::python3(), "VRNHW_STANDIN_RECORD=", "VRNHW_STANDIN_MODE=",
        "VRNHW_STANDIN_MODS_MODE="};
}

// The scenario's state is set at start: the screenshot mode's picture at its seventh frame shows it.
Shot photograph(const LauncherDir& d, const Scenario& s) {
    EXPECT_EQ(launcher_copy::run(d.exe, {}, prepare(d, s, launcher_copy::display())), 0) << s.name;
    Shot shot;
    EXPECT_TRUE(shot.load(d.dir + "/shot.bmp")) << s.name;
    if (const char* keep = std::getenv("VRNHW_TEST_PICTURES")) {
        std::error_code ec;
        std::filesystem::copy_file(d.dir + "/shot.bmp", std::string(keep) + "/demo_" + s.name + ".bmp",
                                   std::filesystem::copy_options::overwrite_existing, ec);
    }
    return shot;
}

// The window of the scenario on an X server of the test's own, looked at until it shows what the
// test waits for; the launcher is closed then.
Shot look_at(const LauncherDir& d, const Scenario& s, const std::function<bool(const Shot&)>& shows) {
    x_session::OwnXServer xserver;
    Shot shot;
    EXPECT_TRUE(xserver.start()) << "Xvfb did not start: " << xserver.why;
    if (xserver.display.empty()) return shot;
    std::vector<std::string> env = prepare(d, s, xserver.display);
    for (std::string& e : env)
        if (e.rfind("VRNHW_LAUNCHER_SHOT=", 0) == 0) e = "VRNHW_LAUNCHER_SHOT=";  // no picture: closed here
    const pid_t pid = launcher_copy::start(d.exe, {}, env, d.dir + "/out.txt");
    x_session::User user(xserver.display);
    const bool shown = user.find_window() && user.wait_for([&](const x_session::Picture& p) {
        shot.take(p);
        return shows(shot);
    });
    EXPECT_TRUE(shown) << s.name;
    if (const char* keep = std::getenv("VRNHW_TEST_PICTURES")) user.picture().save_bmp(std::string(keep) + "/demo_" + s.name + ".bmp");
    user.display().close();
    kill(pid, SIGTERM);
    EXPECT_EQ(launcher_copy::wait_exit(pid), 0) << s.name << launcher_copy::read_file(d.dir + "/out.txt");
    return shot;
}

const int GREEN[3] = {32, 122, 96};

}  // namespace

TEST(SettingsDemo, LanguagePageWithItsListOpen) {
    LauncherDir d;
    const Shot s = photograph(d, {"play_lang", "ui_lang", ""});
    ASSERT_EQ(s.w, 800);
    // The launcher-language list below its button: two rows on (43, 43, 43) from y 152.
    EXPECT_GT(s.count(630, 154, 746, 214, 43, 43, 43) + s.count(630, 154, 746, 214, 58, 58, 58), 3000);
    EXPECT_GT(s.count(40, 84, 760, 100, 28, 28, 28), 4000);  // the first card
}

TEST(SettingsDemo, DebugPageAndTheOpenFullRebuildQuestion) {
    LauncherDir d;
    Shot s = photograph(d, {"play_debug", "", "debug=1\n"});
    EXPECT_GT(s.count(712, 100, 746, 116, GREEN[0], GREEN[1], GREEN[2]), 200);  // debug on
    EXPECT_GT(s.count(712, 144, 746, 160, 43, 43, 43), 200);                   // snapshots off
    EXPECT_GT(s.count(600, 340, 740, 368, 43, 43, 43), 1000);                  // "Rebuild completely"
    EXPECT_LT(s.count(600, 340, 746, 368, GREEN[0], GREEN[1], GREEN[2]), 50);

    LauncherDir d2;
    s = photograph(d2, {"play_full", "", ""});
    EXPECT_GT(s.count(650, 340, 746, 368, GREEN[0], GREEN[1], GREEN[2]), 1000);  // "Rebuild"
}

TEST(SettingsDemo, ModsPageWithACheatListOpen) {
    LauncherDir d;
    // The listing runs after start-up: the window is looked at until its report is shown. One
    // card under the stale note (one line: l = 165, title row on 191) with its switch on, and the
    // open list: heading, then "Moon jump" with a switch that is off.
    const int moon = 191 + 20 + 17 + 10 + 16 + 12 + 16;
    const auto card_on = [](const Shot& s) { return s.count(712, 182, 746, 200, GREEN[0], GREEN[1], GREEN[2]) > 200; };
    const auto moon_off = [&](const Shot& s) { return s.count(712, moon - 8, 746, moon + 8, 43, 43, 43) > 200; };
    const Shot s = look_at(d, {"play_mods", "Alpha", ""}, [&](const Shot& s) { return card_on(s) && moon_off(s); });
    EXPECT_TRUE(card_on(s));
    EXPECT_TRUE(moon_off(s));
}
