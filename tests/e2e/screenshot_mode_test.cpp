// The launcher program in screenshot mode, end to end under the X display.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "launcher_copy.h"

using namespace launcher_copy;

namespace {
// Builds the launcher's environment for one screenshot run: the picture goes into the test folder,
// and the scale, keys, seconds, demo and video driver variables are emptied so each run starts
// from the defaults.
std::vector<std::string> shot_env(const LauncherDir& d, std::vector<std::string> extra) {
    std::vector<std::string> env = {"VRNHW_LAUNCHER_SHOT=" + d.dir + "/shot.bmp", "DISPLAY=" + display(),
                                    "XDG_RUNTIME_DIR=" + d.dir, "SteamDeck=", "VRNHW_LAUNCHER_SCALE=",
                                    "WAYLAND_DISPLAY=", "VRNHW_LAUNCHER_SHOT_KEYS=", "VRNHW_LAUNCHER_SHOT_SECS=",
                                    "VRNHW_LAUNCHER_DEMO=", "SDL_VIDEODRIVER="};
    // The case's own entries come after the defaults.
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// The log text without the time stamps; every line must carry one.
std::vector<std::string> log_texts(const std::string& log) {
    std::vector<std::string> texts;
    // A stamp is four characters of space-padded seconds, a dot and three decimals, so "[   1.234]
    // closed" yields "closed"; a stamp of ten thousand seconds or more would not match.
    std::regex timed(R"(^\[[ 0-9]{3}[0-9]\.[0-9]{3}\] (.*)$)");
    for (const std::string& line : split_lines(log)) {
        std::smatch m;
        EXPECT_TRUE(std::regex_match(line, m, timed)) << line;
        // A line without a stamp is kept whole, so later checks still see its text; the
        // expectation above has already recorded the fault.
        texts.push_back(m.size() > 1 ? m[1].str() : line);
    }
    return texts;
}
}  // namespace

TEST(ScreenshotMode, WritesThePictureLogsAndRotates) {
    LauncherDir d;
    // This old log must come back through previous_log() after the run, unchanged.
    write_file(d.dir + "/varnhollow-launcher.log", "the run before\n");
    // The version line ends in CR LF, yet the first log line must show "1.4.0 test" with no
    // trailing carriage return.
    write_file(d.dir + "/VERSION.txt", "Varnhollow 1.4.0 test\r\n");
    ASSERT_EQ(run(d.exe, {}, shot_env(d, {}), d.dir + "/out.txt"), 0) << read_file(d.dir + "/out.txt");
    int w = 0, h = 0, bpp = 0;
    ASSERT_TRUE(bmp_size(d.dir + "/shot.bmp", w, h, bpp));
    // 800x480 is the window at scale 1, with no scale variable set.
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 480);
    EXPECT_EQ(bpp, 24);
    EXPECT_EQ(d.previous_log(), "the run before\n");
    auto texts = log_texts(d.log());
    ASSERT_GE(texts.size(), 5u);
    EXPECT_EQ(texts[0], "Varnhollow Launcher, 1.4.0 test");
    EXPECT_EQ(texts[1], "launcher " + d.exe + ", settings in " + d.dir);
    EXPECT_EQ(texts[2], "  DISPLAY=" + display());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "video driver x11"), texts.end());
    bool window_line = false;
    // rfind at position 0 is a prefix test; only the start is checked because the renderer's name
    // depends on the machine.
    for (const auto& t : texts) window_line |= t.rfind("window 800x480 at scale 1.00, renderer ", 0) == 0;
    EXPECT_TRUE(window_line);
    // Once, at the first present: the start-up benchmark times it.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "first frame presented"), 1);
    EXPECT_EQ(texts.back(), "closed");
}

TEST(ScreenshotMode, WindowSizeFollowsTheScale) {
    struct Case { std::vector<std::string> env; int w; int h; const char* line; };
    // SteamDeck=1 with scale 2 gives 1280x768, which is 800x480 times 1.6 rather than the 2 asked
    // for; 1.5 gives 1200x720, and "abc", 9 and "nan" fall back to 800x480.
    const Case cases[] = {
        {{"SteamDeck=1", "VRNHW_LAUNCHER_SCALE=2"}, 1280, 768, "  SteamDeck=1"},
        {{"VRNHW_LAUNCHER_SCALE=1.5"}, 1200, 720, "window 1200x720 at scale 1.50, renderer "},
        {{"SteamDeck=0", "VRNHW_LAUNCHER_SCALE=abc"}, 800, 480, "VRNHW_LAUNCHER_SCALE=abc ignored"},
        {{"VRNHW_LAUNCHER_SCALE=9"}, 800, 480, "VRNHW_LAUNCHER_SCALE=9 ignored"},
        {{"VRNHW_LAUNCHER_SCALE=nan"}, 800, 480, "VRNHW_LAUNCHER_SCALE=nan ignored"},
    };
    for (const Case& c : cases) {
        LauncherDir d;
        ASSERT_EQ(run(d.exe, {}, shot_env(d, c.env)), 0) << c.line;
        int w = 0, h = 0, bpp = 0;
        ASSERT_TRUE(bmp_size(d.dir + "/shot.bmp", w, h, bpp)) << c.line;
        EXPECT_EQ(w, c.w) << c.line;
        EXPECT_EQ(h, c.h) << c.line;
        auto texts = log_texts(d.log());
        const auto starts = [&](const char* line) {
            return std::find_if(texts.begin(), texts.end(), [&](const std::string& t) { return t.rfind(line, 0) == 0; });
        };
        EXPECT_NE(starts(c.line), texts.end()) << c.line << "\n" << d.log();
        // The platform layer's start comes first, then what the scale computed from it says
        // (the environment's lines come before both).
        if (c.line[0] != ' ') {
            EXPECT_LT(starts("video driver "), starts(c.line)) << c.line << "\n" << d.log();
        }
        // A rejected scale value must be reported exactly once, not once per use.
        if (std::string(c.line).find("ignored") != std::string::npos) {
            EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                                    [&](const std::string& t) { return t.rfind(c.line, 0) == 0; }),
                      1);
        }
    }
}

TEST(ScreenshotMode, KeysAndSecondsDelayTheEnd) {
    LauncherDir d;
    // The key list and the 0.2 second wait delay the end, but the picture is still written and the
    // log still ends with "closed".
    ASSERT_EQ(run(d.exe, {}, shot_env(d, {"VRNHW_LAUNCHER_SHOT_KEYS=Down,Tab,Return", "VRNHW_LAUNCHER_SHOT_SECS=0.2"})), 0);
    EXPECT_TRUE(fs::exists(d.dir + "/shot.bmp"));
    EXPECT_EQ(log_texts(d.log()).back(), "closed");
}

TEST(ScreenshotMode, AStartFailureIsLoggedWithoutAMessageBox) {
    LauncherDir d;
    // A message box here would hold the run until the patience runs out.
    EXPECT_EQ(run(d.exe, {}, shot_env(d, {"SDL_VIDEODRIVER=no-such-driver"})), 1);
    EXPECT_FALSE(fs::exists(d.dir + "/shot.bmp"));
    auto texts = log_texts(d.log());
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back().rfind("cannot start: SDL_Init: ", 0), 0u) << texts.back();
}

TEST(ScreenshotMode, PressedKeysReachTheInterface) {
    // On the ready screen Down moves the keyboard focus onto a widget and Return or keypad
    // Enter presses it: each step shows in the picture.
    auto picture = [](const std::string& keys) {
        LauncherDir d;
        int code = run(d.exe, {}, shot_env(d, {"VRNHW_LAUNCHER_DEMO=play", "VRNHW_LAUNCHER_SHOT_KEYS=" + keys}));
        EXPECT_EQ(code, 0) << keys;
        EXPECT_EQ(log_texts(d.log()).back(), "closed") << keys;
        std::string bmp = read_file(d.dir + "/shot.bmp");
        // 54 bytes is the size of the BMP file and info headers, so a larger file holds pixel
        // data.
        EXPECT_GT(bmp.size(), 54u) << keys;
        return bmp;
    };
    std::string none = picture("");
    std::string down = picture("Down");
    std::string enter = picture("Down,Return");
    std::string keypad = picture("Down,Keypad Enter");
    // Whole files are compared: each key added must change the picture from the step before it.
    EXPECT_NE(down, none);
    EXPECT_NE(enter, down);
    EXPECT_NE(keypad, down);
}
