// The play chain end to end: the launcher program copied into a folder of its own, which holds
// the stand-in tools and game. Where Play is pressed, it is pressed through the display server of
// the test's own X server once the window shows it; the other runs go in the screenshot mode.
// Each run has its own runtime folder, so its single-instance gate is its own and these runs may
// go side by side with the other program tests.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdint>
#include <dirent.h>

#include "launcher_copy.h"
#include "test_util.h"
#include "x_session.h"

namespace fs = std::filesystem;
using launcher_copy::LauncherDir;
using launcher_copy::read_file;
using launcher_copy::split_lines;

namespace {

// ---- the launcher's environment ----

std::vector<std::string> base_env(const LauncherDir& d, const std::vector<std::string>& extra) {
    test_util::process_setup();  // PATH leads to the real interpreter for the game stand-in
    std::vector<std::string> env = {
        "DISPLAY=" + launcher_copy::display(), "XDG_RUNTIME_DIR=" + d.dir, "SDL_VIDEODRIVER=",
        "WAYLAND_DISPLAY=", "SteamDeck=", "VRNHW_LAUNCHER_SCALE=", "VRNHW_ROOT=",
        "VRNHW_LAUNCHER_DEMO=", "VRNHW_LAUNCHER_SHOT=" + d.dir + "/shot.bmp",
        "VRNHW_LAUNCHER_SHOT_KEYS=", "VRNHW_LAUNCHER_SHOT_SECS=",
        "VRNHW_PYTHON=" + test_util::python3(), "VRNHW_STANDIN_RECORD=" + d.dir + "/record.jsonl",
        "VRNHW_STANDIN_MODE=", "VRNHW_STANDIN_MODS_MODE=", "VRNHW_STANDIN_SHADERS_MODE=",
        "VRNHW_STANDIN_SHADERS_FAILS=", "VRNHW_STANDIN_SHADERS_TOTAL=", "VRNHW_STANDIN_SHADERS_HOLD=",
        "VRNHW_STANDIN_DELAY=", "VRNHW_STANDIN_GAME_MARK="};
    // A later entry replaces an earlier one of the same name.
    for (const std::string& x : extra) {
        std::string name = x.substr(0, x.find('=') + 1);
        env.erase(std::remove_if(env.begin(), env.end(), [&](const std::string& e) { return e.rfind(name, 0) == 0; }),
                  env.end());
        env.push_back(x);
    }
    return env;
}

std::vector<std::string> record_of(const LauncherDir& d) { return split_lines(read_file(d.dir + "/record.jsonl")); }

std::string game_line(const LauncherDir& d, bool prepare) {
    std::vector<std::string> argv = {d.dir + "/Varnhollow.exe"};
    if (prepare) argv.push_back("--prepare-shaders");
    return test_util::record_line("game", argv, d.dir);
}

std::string mods_line(const LauncherDir& d) {
    return test_util::record_line("mods_code", {d.dir + "/tools/mods_code.py", "build"}, d.dir);
}

std::string mark_line(const LauncherDir& d) {
    return "{\"argv\": " + test_util::json_list({d.dir + "/Varnhollow.exe"}) + ", \"cwd\": " +
           test_util::json_quote(d.dir) + "}";
}

// The log's messages without their time stamps.
std::vector<std::string> log_texts(const LauncherDir& d) {
    std::vector<std::string> out;
    for (const std::string& line : split_lines(d.log())) {
        size_t cut = line.find("] ");
        out.push_back(cut == std::string::npos ? line : line.substr(cut + 2));
    }
    return out;
}

size_t count_of(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), text));
}

// Zombie children of pid, read from /proc.
int zombies_of(pid_t pid) {
    int n = 0;
    DIR* proc = opendir("/proc");
    if (!proc) return 0;
    while (dirent* e = readdir(proc)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        std::string stat = read_file(std::string("/proc/") + e->d_name + "/stat");
        size_t close_paren = stat.rfind(')');
        if (close_paren == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(stat.c_str() + close_paren + 1, " %c %d", &state, &ppid) == 2 && ppid == pid && state == 'Z') n++;
    }
    closedir(proc);
    return n;
}

// ---- pictures ----

struct Picture {
    int w = 0, h = 0;
    std::vector<uint8_t> bgr;  // top row first
    bool load(const std::string& path) {
        std::string d = read_file(path);
        if (d.size() < 54 || d[0] != 'B' || d[1] != 'M') return false;
        auto le32 = [&](size_t at) {
            return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint8_t>(d[at])) |
                                        static_cast<uint32_t>(static_cast<uint8_t>(d[at + 1])) << 8 |
                                        static_cast<uint32_t>(static_cast<uint8_t>(d[at + 2])) << 16 |
                                        static_cast<uint32_t>(static_cast<uint8_t>(d[at + 3])) << 24);
        };
        int32_t offset = le32(10);
        w = le32(18);
        int32_t raw_h = le32(22);
        int bpp = static_cast<uint8_t>(d[28]);
        if (bpp != 24 || w <= 0 || raw_h == 0) return false;
        h = raw_h < 0 ? -raw_h : raw_h;
        size_t stride = (static_cast<size_t>(w) * 3 + 3) / 4 * 4;
        if (d.size() < static_cast<size_t>(offset) + stride * static_cast<size_t>(h)) return false;
        bgr.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
        for (int y = 0; y < h; ++y) {
            int src_row = raw_h < 0 ? y : h - 1 - y;
            std::memcpy(&bgr[static_cast<size_t>(y) * static_cast<size_t>(w) * 3],
                        &d[static_cast<size_t>(offset) + stride * static_cast<size_t>(src_row)], static_cast<size_t>(w) * 3);
        }
        return true;
    }
    // The colour at a logical point of the 800 x 480 layout, as "r,g,b".
    std::string at(double lx, double ly, double scale) const {
        int x = static_cast<int>(lx * scale), y = static_cast<int>(ly * scale);
        if (x < 0 || y < 0 || x >= w || y >= h) return "outside";
        const uint8_t* p = &bgr[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3];
        return std::to_string(p[2]) + "," + std::to_string(p[1]) + "," + std::to_string(p[0]);
    }
    // Pixels of a logical rectangle that differ from the colour.
    int differing(double x0, double y0, double x1, double y1, double scale, const std::string& colour) const {
        int n = 0;
        for (int y = static_cast<int>(y0 * scale); y < static_cast<int>(y1 * scale); ++y)
            for (int x = static_cast<int>(x0 * scale); x < static_cast<int>(x1 * scale); ++x)
                if (at(x / scale + 1e-6, y / scale + 1e-6, scale) != colour) n++;
        return n;
    }
    // Pixels of a logical rectangle in the colour.
    int count(double x0, double y0, double x1, double y1, double scale, const std::string& colour) const {
        int all = (static_cast<int>(y1 * scale) - static_cast<int>(y0 * scale)) *
                  (static_cast<int>(x1 * scale) - static_cast<int>(x0 * scale));
        return all - differing(x0, y0, x1, y1, scale, colour);
    }
    // The brightest channel value in a logical rectangle.
    int brightest(double x0, double y0, double x1, double y1, double scale) const {
        int best = 0;
        for (int y = static_cast<int>(y0 * scale); y < static_cast<int>(y1 * scale) && y < h; ++y)
            for (int x = static_cast<int>(x0 * scale); x < static_cast<int>(x1 * scale) && x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    best = std::max(best, static_cast<int>(bgr[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3 + c]));
        return best;
    }
    bool same_region(const Picture& o, double x0, double y0, double x1, double y1, double scale) const {
        for (int y = static_cast<int>(y0 * scale); y < static_cast<int>(y1 * scale); ++y)
            for (int x = static_cast<int>(x0 * scale); x < static_cast<int>(x1 * scale); ++x)
                if (at(x / scale + 1e-6, y / scale + 1e-6, scale) != o.at(x / scale + 1e-6, y / scale + 1e-6, scale))
                    return false;
        return true;
    }
};

// The background pattern stays below this brightness; texts and buttons go above it.
const int DIM = 60;
const std::string GREEN = "32,122,96";

// A copy of the picture for a person to look at, when VRNHW_TEST_PICTURES names a folder.
void keep_picture(const LauncherDir& d, const std::string& name) {
    const char* dir = std::getenv("VRNHW_TEST_PICTURES");
    if (!dir || !*dir) return;
    std::error_code ec;
    fs::create_directories(dir, ec);
    fs::copy_file(d.dir + "/shot.bmp", std::string(dir) + "/" + name + ".bmp", fs::copy_options::overwrite_existing, ec);
}

}  // namespace

// The X display is asked about the launcher's window through libX11, loaded at run time.
#include <X11/Xlib.h>

namespace {

class XWindows {
public:
    XWindows() {
        lib_ = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!lib_) return;
        open_ = reinterpret_cast<decltype(&XOpenDisplay)>(dlsym(lib_, "XOpenDisplay"));
        close_ = reinterpret_cast<decltype(&XCloseDisplay)>(dlsym(lib_, "XCloseDisplay"));
        tree_ = reinterpret_cast<decltype(&XQueryTree)>(dlsym(lib_, "XQueryTree"));
        atom_ = reinterpret_cast<decltype(&XInternAtom)>(dlsym(lib_, "XInternAtom"));
        prop_ = reinterpret_cast<decltype(&XGetWindowProperty)>(dlsym(lib_, "XGetWindowProperty"));
        attrs_ = reinterpret_cast<decltype(&XGetWindowAttributes)>(dlsym(lib_, "XGetWindowAttributes"));
        free_ = reinterpret_cast<decltype(&XFree)>(dlsym(lib_, "XFree"));
        if (!open_ || !close_ || !tree_ || !atom_ || !prop_ || !attrs_ || !free_) return;
        auto on_error = reinterpret_cast<decltype(&XSetErrorHandler)>(dlsym(lib_, "XSetErrorHandler"));
        if (!on_error) return;
        // A window may go between the listing and the question about it: that is no failure.
        on_error([](Display*, XErrorEvent*) { return 0; });
        dpy_ = open_(launcher_copy::display().c_str());
        if (dpy_) pid_atom_ = atom_(dpy_, "_NET_WM_PID", True);
    }
    ~XWindows() {
        if (dpy_) close_(dpy_);
        if (lib_) dlclose(lib_);
    }
    bool usable() const { return dpy_ && pid_atom_ != 0; }
    // Whether a top-level window of the process is mapped (shown) now.
    bool shown_window_of(pid_t pid) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        if (!tree_(dpy_, DefaultRootWindow(dpy_), &root, &parent, &children, &n)) return false;
        bool shown = false;
        for (unsigned int i = 0; i < n && !shown; ++i) {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            if (prop_(dpy_, children[i], pid_atom_, 0, 1, False, AnyPropertyType, &type, &format, &items, &after,
                      &data) == Success &&
                data && items == 1 && format == 32) {
                long owner = *reinterpret_cast<long*>(data);
                XWindowAttributes a;
                if (owner == pid && attrs_(dpy_, children[i], &a) && a.map_state == IsViewable) shown = true;
            }
            if (data) free_(data);
        }
        if (children) free_(children);
        return shown;
    }

private:
    void* lib_ = nullptr;
    Display* dpy_ = nullptr;
    Atom pid_atom_ = 0;
    decltype(&XOpenDisplay) open_ = nullptr;
    decltype(&XCloseDisplay) close_ = nullptr;
    decltype(&XQueryTree) tree_ = nullptr;
    decltype(&XInternAtom) atom_ = nullptr;
    decltype(&XGetWindowProperty) prop_ = nullptr;
    decltype(&XGetWindowAttributes) attrs_ = nullptr;
    decltype(&XFree) free_ = nullptr;
};

#undef Bool
#undef Status
#undef None
#undef True
#undef False

struct RunResult {
    int exit_code = -1;
    bool window_shown = false;  // a window of the run was seen shown at some moment
    bool window_known = false;  // the X display could be asked
};

// Runs the launcher to its end (killed when it has not ended within the patience: exit code
// -999), watching its window.
RunResult run_watched(const LauncherDir& d, const std::vector<std::string>& args,
                      const std::vector<std::string>& env) {
    RunResult r;
    XWindows x;
    r.window_known = x.usable();
    pid_t pid = launcher_copy::start(d.exe, args, env, d.dir + "/out.txt");
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(patience::SECS);
    int status = 0;
    for (;;) {
        if (r.window_known && !r.window_shown) r.window_shown = x.shown_window_of(pid);
        pid_t w = waitpid(pid, &status, WNOHANG);
        if (w == pid) {
            r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() > until) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            r.exit_code = -999;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return r;
}

// An installed, current game in the launcher's own folder (its base folder is the install
// folder), with a mods folder when asked.
void install_game(const LauncherDir& d, bool mods) {
    test_util::make_installed_game(d.dir);
    launcher_copy::write_file(d.dir + "/varnhollow-launcher.ini", "updates=off\n");
    if (mods) fs::create_directories(d.dir + "/mods/Faster Boats/romfs");
}

// Play on the ready screen, in logical units at scale 1.
const x_session::Box PLAY{36, 408, 152, 456};

// What the window showed, in the layout of the pictures above.
Picture picture_of(const x_session::Picture& shown) {
    Picture p;
    p.w = shown.w;
    p.h = shown.h;
    p.bgr.resize(shown.rgb.size());
    for (size_t i = 0; i + 2 < shown.rgb.size(); i += 3) {
        p.bgr[i] = shown.rgb[i + 2];
        p.bgr[i + 1] = shown.rgb[i + 1];
        p.bgr[i + 2] = shown.rgb[i];
    }
    return p;
}

}  // namespace

// Play on the ready screen: the mods build when there is a mods folder (its failure is logged
// and skipped), the graphics preparation again after a failure but at most three times in all,
// then the game, started in the install folder with no arguments; the launcher stays open and
// leaves no zombie behind.
TEST(PlayChainProgram, PlayOnTheReadyScreenStartsTheGame) {
    struct Case {
        const char* name;
        bool mods;
        const char* mods_mode;
        int fails;
        int runs;  // graphics preparations
    };
    const Case cases[] = {
        {"mods, two failed preparations", true, "", 2, 3},
        {"no mods folder, one preparation", false, "", 0, 1},
        {"failed mods build, preparation always failing", true, "fail", 9, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LauncherDir d;
        install_game(d, c.mods);
        // Play pressed through the display server of this test's own X server.
        x_session::OwnXServer xserver;
        ASSERT_TRUE(xserver.start()) << "Xvfb did not start: " << xserver.why;
        pid_t pid = launcher_copy::start(
            d.exe, {},
            base_env(d, {"DISPLAY=" + xserver.display, "VRNHW_LAUNCHER_SHOT=", std::string("VRNHW_STANDIN_MODS_MODE=") + c.mods_mode,
                         "VRNHW_STANDIN_SHADERS_FAILS=" + std::to_string(c.fails)}),
            d.dir + "/out.txt");
        x_session::User user(xserver.display);
        const bool pressed = user.find_window() && user.press_button(PLAY);
        const std::string mark = d.dir + "/varnhollow-started.json";
        bool started = pressed && launcher_copy::wait_for([&] { return !read_file(mark).empty(); });
        user.display().close();
        bool still_open = waitpid(pid, nullptr, WNOHANG) == 0;
        // The game's detached start waits for its middle process, which may still be a zombie
        // for a moment when the game has already written its mark: only one that stays counts.
        int zombies = 0;
        if (still_open) launcher_copy::wait_for([&] { return (zombies = zombies_of(pid)) == 0; });
        kill(pid, SIGTERM);
        int code = launcher_copy::wait_exit(pid);
        ASSERT_TRUE(pressed) << "Play was not pressed";
        ASSERT_TRUE(started) << read_file(d.dir + "/out.txt");
        EXPECT_TRUE(still_open);
        EXPECT_EQ(zombies, 0);
        EXPECT_EQ(code, 0);  // a normal close
        EXPECT_EQ(split_lines(read_file(mark)), std::vector<std::string>{mark_line(d)});

        std::vector<std::string> expected;
        if (c.mods) expected.push_back(mods_line(d));
        for (int i = 0; i < c.runs; ++i) expected.push_back(game_line(d, true));
        expected.push_back(game_line(d, false));
        EXPECT_EQ(record_of(d), expected);

        auto log = log_texts(d);
        EXPECT_EQ(count_of(log, "prepare-shaders: exit code 1, again without the shaders it was on"),
                  static_cast<size_t>(c.runs - 1));
        EXPECT_EQ(count_of(log, "prepare-shaders: driver stand-in 1.0"), static_cast<size_t>(c.runs));
        EXPECT_EQ(count_of(log, "play: " + d.dir + "/Varnhollow.exe"), 1u);
        for (const std::string& line : log) {
            EXPECT_EQ(line.find(" of 3"), std::string::npos) << "a progress line was logged: " << line;
            EXPECT_NE(line, "mods: ") << "an empty line of the mods build was logged";
        }
        if (c.mods && !*c.mods_mode) {
            EXPECT_EQ(count_of(log, "mods: mods_code: building the code of " + d.dir + "/mods"), 1u);
            EXPECT_TRUE(fs::exists(d.dir + "/mods/.code-built"));
        }
        if (*c.mods_mode) {
            EXPECT_EQ(count_of(log, "mods: the code of the mods' patches and cheats was not built (exit code 2): "
                                    "the game starts without it"),
                      1u);
        }
    }
}

// While the graphics preparation runs, the footer shows its progress in place of Play.
TEST(PlayChainProgram, TheFooterShowsThePreparationsProgress) {
    LauncherDir d;
    install_game(d, false);
    // The preparation stops after "2 of 4"; Play is pressed through the display server, and the
    // window is looked at once the bar shows the half.
    x_session::OwnXServer xserver;
    ASSERT_TRUE(xserver.start()) << "Xvfb did not start: " << xserver.why;
    auto env = base_env(d, {"DISPLAY=" + xserver.display, "VRNHW_LAUNCHER_SHOT=", "VRNHW_STANDIN_SHADERS_TOTAL=4",
                            "VRNHW_STANDIN_SHADERS_HOLD=2"});
    pid_t pid = launcher_copy::start(d.exe, {}, env, d.dir + "/out.txt");
    x_session::User user(xserver.display);
    const bool pressed = user.find_window() && user.press_button(PLAY);
    const bool half = pressed && user.wait_for([](const x_session::Picture& shown) {
        return shown.at(390, 436) == 0x3DD68Cu && shown.at(410, 436) == 0x343434u;
    });
    if (!half) user.keep_picture("ready-preparing");
    const Picture p = picture_of(user.picture());
    user.display().close();
    kill(pid, SIGTERM);
    EXPECT_EQ(launcher_copy::wait_exit(pid), 0) << read_file(d.dir + "/out.txt");
    ASSERT_TRUE(pressed) << "Play was not pressed";
    ASSERT_TRUE(half) << "the footer did not show the preparation at 2 of 4";
    ASSERT_EQ(p.w, 800);
    ASSERT_EQ(p.h, 480);
    EXPECT_EQ(record_of(d), std::vector<std::string>{game_line(d, true)});
    // No Play button.
    EXPECT_EQ(p.count(36, 404, 152, 456, 1, GREEN), 0);
    // The bar: half filled (2 of 4), the rest the track.
    EXPECT_EQ(p.at(100, 436, 1), "61,214,140");
    EXPECT_EQ(p.at(390, 436, 1), "61,214,140");
    EXPECT_EQ(p.at(410, 436, 1), "52,52,52");
    EXPECT_EQ(p.at(750, 436, 1), "52,52,52");
    // The text line above it and the note below it.
    EXPECT_GT(p.brightest(36, 404, 400, 428, 1), 200);
    EXPECT_GT(p.brightest(36, 448, 400, 466, 1), 100);
}

// A launcher killed while a run writes leaves that run's output in its log, and the next start
// of the run keeps that log as the previous one (the failure screens ask for it).
TEST(PlayChainProgram, AKilledLauncherLeavesTheRunsLogAndTheNextStartKeepsItAsThePrevious) {
    LauncherDir d;
    install_game(d, false);
    // The preparation writes its first lines and waits after "2 of 4".
    const auto env = base_env(d, {"VRNHW_STANDIN_SHADERS_TOTAL=4", "VRNHW_STANDIN_SHADERS_HOLD=2",
                                  "VRNHW_LAUNCHER_SHOT_SECS=600"});
    const std::string log = d.dir + "/varnhollow-prepare.log";
    const std::string so_far =
        "prepare-shaders: driver stand-in 1.0\nprepare-shaders: 0 of 4\nprepare-shaders: 1 of 4\nprepare-shaders: 2 of 4\n";
    pid_t pid = launcher_copy::start(d.exe, {"--play"}, env, d.dir + "/out.txt");
    const bool written = launcher_copy::wait_for([&] { return read_file(log) == so_far; }, 90);
    kill(pid, SIGKILL);
    launcher_copy::wait_exit(pid, 60);
    ASSERT_TRUE(written) << "the log holds \"" << read_file(log) << "\"\n" << read_file(d.dir + "/out.txt");
    EXPECT_EQ(read_file(log), so_far);

    pid = launcher_copy::start(d.exe, {"--play"}, env, d.dir + "/out.txt");
    const bool rotated = launcher_copy::wait_for(
        [&] { return read_file(log) == so_far && read_file(d.dir + "/varnhollow-prepare-previous.log") == so_far; }, 90);
    kill(pid, SIGKILL);
    launcher_copy::wait_exit(pid, 60);
    EXPECT_TRUE(rotated) << "previous: \"" << read_file(d.dir + "/varnhollow-prepare-previous.log") << "\"";
}

// A "--play" start with the game installed and current goes through the same chain with its
// window hidden until the preparation shows progress, closes, starts the game and ends with 0;
// when the game does not start the exit code is 1.
TEST(PlayChainProgram, PlayStartRunsTheChainAndExitsWithTheGamesStart) {
    struct Case {
        const char* name;
        std::vector<std::string> env;
        bool runnable_game;
        bool progress;  // the preparation prints progress lines
        int exit_code;
    };
    const Case cases[] = {
        {"progress shown", {"VRNHW_STANDIN_DELAY=0.4"}, true, true, 0},
        {"no progress line", {"VRNHW_STANDIN_SHADERS_MODE=silent"}, true, false, 0},
        {"the game cannot be started", {}, false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LauncherDir d;
        install_game(d, true);
        if (!c.runnable_game) fs::permissions(d.dir + "/Varnhollow.exe", fs::perms::owner_read | fs::perms::owner_write);
        auto env = c.env;
        // The picture would come only after the patience: the run must end by itself.
        env.push_back("VRNHW_LAUNCHER_SHOT_SECS=100000");
        RunResult r = run_watched(d, {"--play"}, base_env(d, env));
        EXPECT_EQ(r.exit_code, c.exit_code) << read_file(d.dir + "/out.txt");
        EXPECT_FALSE(fs::exists(d.dir + "/shot.bmp"));
        if (r.window_known) {
            EXPECT_EQ(r.window_shown, c.progress);
        }
        // The game is started after the shutdown: its log lines follow "closed".
        auto log = log_texts(d);
        auto closed = std::find(log.begin(), log.end(), "closed");
        ASSERT_NE(closed, log.end());
        std::vector<std::string> after(closed + 1, log.end());
        if (c.runnable_game) {
            const std::string mark = d.dir + "/varnhollow-started.json";
            EXPECT_TRUE(launcher_copy::wait_for([&] { return !read_file(mark).empty(); }));
            EXPECT_EQ(after, std::vector<std::string>{"play: " + d.dir + "/Varnhollow.exe"});
            EXPECT_EQ(split_lines(read_file(mark)), std::vector<std::string>{mark_line(d)});
            EXPECT_EQ(record_of(d), (std::vector<std::string>{mods_line(d), game_line(d, true), game_line(d, false)}));
        } else {
            // Every preparation fails to start; the game start after the close fails too.
            EXPECT_FALSE(fs::exists(d.dir + "/varnhollow-started.json"));
            EXPECT_EQ(record_of(d), std::vector<std::string>{mods_line(d)});
            EXPECT_EQ(count_of(log, "prepare-shaders: exit code -1, again without the shaders it was on"), 2u);
            ASSERT_EQ(after.size(), 2u);
            EXPECT_EQ(after[0], "play: " + d.dir + "/Varnhollow.exe");
            EXPECT_EQ(after[1].rfind("play: ", 0), 0u);  // why it did not start
        }
        if (!r.window_known) std::printf("the X display could not be asked whether the window was shown\n");
    }
}

// A "--play" start where the game is not installed, or was built by an older port, opens the
// launcher as usual: its window, on an X server of the test's own, shows a screen other than the
// ready screen, and it closes on a termination request with 0.
TEST(PlayChainProgram, PlayStartWithoutACurrentGameOpensTheLauncher) {
    struct Case {
        const char* name;
        const char* remove;   // a file taken out of the installed game
        const char* package;  // the build record's package, when replaced
    };
    const Case cases[] = {
        {"not installed", "varnhollow.cfg", nullptr},
        {"no game executable", "Varnhollow.exe", nullptr},
        {"built by an older port", nullptr, "Varnhollow 1.3.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LauncherDir d;
        install_game(d, true);
        if (c.remove) fs::remove(d.dir + "/" + c.remove);
        if (c.package)
            test_util::write_text(d.dir + "/data/setup.json",
                                  std::string("{\"package\": \"") + c.package +
                                      "\", \"platforms\": [\"windows\"], \"romfs\": \"data/romfs/romfs.bin\"}\n");
        x_session::OwnXServer xserver;
        ASSERT_TRUE(xserver.start()) << "Xvfb did not start: " << xserver.why;
        const pid_t pid = launcher_copy::start(d.exe, {"--play"}, base_env(d, {"DISPLAY=" + xserver.display, "VRNHW_LAUNCHER_SHOT="}),
                                               d.dir + "/out.txt");
        x_session::User user(xserver.display);
        // Something is drawn: a screen's title.
        const bool shown = user.find_window() && user.wait_for([](const x_session::Picture& shown) {
            return picture_of(shown).brightest(36, 84, 500, 112, 1) > 200;
        });
        const Picture p = picture_of(user.picture());
        if (const char* keep = std::getenv("VRNHW_TEST_PICTURES"))
            user.picture().save_bmp(std::string(keep) + "/play-start-" + (c.remove ? c.remove : "older") + ".bmp");
        user.display().close();
        kill(pid, SIGTERM);
        EXPECT_EQ(launcher_copy::wait_exit(pid), 0) << read_file(d.dir + "/out.txt");
        ASSERT_TRUE(shown) << read_file(d.dir + "/out.txt");
        EXPECT_EQ(p.w, 800);
        EXPECT_EQ(p.count(36, 408, 152, 456, 1, GREEN), 0);  // and it is not the ready screen's Play
        EXPECT_TRUE(record_of(d).empty());
        EXPECT_FALSE(fs::exists(d.dir + "/varnhollow-started.json"));
    }
}

// The ready screen in both languages and at both scales, and the "play_upd" demonstration with
// its update offer.
TEST(PlayChainProgram, ReadyScreenPictures) {
    struct Case {
        const char* name;
        const char* lang;  // the launcher setting "lang", or none
        bool deck;
        const char* demo;
    };
    const Case cases[] = {
        {"ready-en", nullptr, false, nullptr},  {"ready-ru", "ru", false, nullptr},
        {"ready-en-deck", nullptr, true, nullptr}, {"ready-ru-deck", "ru", true, nullptr},
        {"ready-demo-play", nullptr, false, "play"}, {"ready-demo-play_upd", nullptr, false, "play_upd"},
    };
    std::vector<Picture> pictures;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LauncherDir d;
        install_game(d, false);
        std::string settings = "# Varnhollow Launcher\nupdates=off\n";
        settings += c.lang ? std::string("lang=") + c.lang + "\n" : "lang=en\n";
        launcher_copy::write_file(d.dir + "/varnhollow-launcher.ini", settings);
        std::vector<std::string> env;
        if (c.deck) env.push_back("SteamDeck=1");
        if (c.demo) env.push_back(std::string("VRNHW_LAUNCHER_DEMO=") + c.demo);
        ASSERT_EQ(launcher_copy::run(d.exe, {}, base_env(d, env), d.dir + "/out.txt"), 0)
            << read_file(d.dir + "/out.txt");
        keep_picture(d, c.name);
        Picture p;
        ASSERT_TRUE(p.load(d.dir + "/shot.bmp"));
        const double s = c.deck ? 1.6 : 1.0;
        EXPECT_EQ(p.w, c.deck ? 1280 : 800);
        EXPECT_EQ(p.h, c.deck ? 768 : 480);
        // The tab bar: the first tab selected, the separator under it.
        EXPECT_EQ(p.at(40, 36, s), "46,46,46");
        EXPECT_EQ(p.at(400, 60.2, s), "40,40,40");
        EXPECT_LT(p.brightest(720, 24, 790, 56, s), DIM);  // nothing right of the tabs
        const bool update = c.demo && std::string(c.demo) == "play_upd";
        // Play: green, or dark with the green Update beside it when an update is offered.
        EXPECT_EQ(p.at(42, 414, s) == GREEN, !update);
        EXPECT_EQ(p.at(146, 450, s) == GREEN, !update);
        EXPECT_GT(p.brightest(60, 420, 130, 446, s), 200);  // its label
        if (update) {
            EXPECT_EQ(p.at(166, 414, s), GREEN);
            EXPECT_EQ(p.at(290, 450, s), GREEN);
            EXPECT_GT(p.brightest(312, 408, 760, 432, s), 200);  // "Update 0.3.0 is available. What's new"
            EXPECT_GT(p.brightest(312, 436, 600, 452, s), 100);  // "Current port version 1.4.0"
        } else {
            EXPECT_EQ(p.count(160, 408, 296, 456, s, GREEN), 0);  // no Update button
            // "Port version 1.4.0", muted, centred on y 432 from x 168.
            int version = p.brightest(168, 424, 320, 440, s);
            EXPECT_GT(version, 100);
            EXPECT_LT(version, 200);
            EXPECT_LT(p.brightest(312, 404, 790, 476, s), DIM);
        }
        pictures.push_back(p);
    }
    // The Russian texts differ from the English ones, at both scales; the demonstration "play"
    // looks like the real ready screen.
    if (pictures.size() == 6) {
        EXPECT_FALSE(pictures[0].same_region(pictures[1], 36, 20, 500, 52, 1));
        EXPECT_FALSE(pictures[2].same_region(pictures[3], 36, 20, 500, 52, 1.6));
        EXPECT_TRUE(pictures[0].same_region(pictures[4], 0, 0, 800, 480, 1));
    }
}

// Without an interpreter (none shipped, VRNHW_PYTHON unset) and without an installed game the
// launcher shows the missing-files screen: a title, its explanation, the interpreter it looked
// for (dim, also in the log) and the version line.
TEST(PlayChainProgram, MissingFilesScreenPicture) {
    for (bool ru : {false, true}) {
        SCOPED_TRACE(ru ? "ru" : "en");
        LauncherDir d;
        test_util::make_launcher_root(d.dir);
        launcher_copy::write_file(d.dir + "/varnhollow-launcher.ini", ru ? "lang=ru\n" : "lang=en\n");
        ASSERT_EQ(launcher_copy::run(d.exe, {}, base_env(d, {"VRNHW_PYTHON="}), d.dir + "/out.txt"), 0)
            << read_file(d.dir + "/out.txt");
        keep_picture(d, ru ? "missing-ru" : "missing-en");
        Picture p;
        ASSERT_TRUE(p.load(d.dir + "/shot.bmp"));
        EXPECT_EQ(p.w, 800);
        EXPECT_EQ(p.h, 480);
        EXPECT_GT(p.brightest(36, 84, 400, 112, 1), 200);   // the title
        int text = p.brightest(36, 118, 736, 180, 1);      // the muted explanation
        EXPECT_GT(text, 100);
        EXPECT_LT(text, 200);
        const int missing = p.brightest(36, 180, 736, 230, 1);  // "Not found: .../deps/python/bin/python3"
        EXPECT_GT(missing, DIM);
        EXPECT_LT(missing, 120);
        EXPECT_LT(p.brightest(0, 232, 800, 400, 1), DIM);  // nothing else in the body
        EXPECT_NE(d.log().find("] the launcher's files are missing: " + d.dir + "/deps/python/bin/python3 not found "
                               "(and VRNHW_PYTHON is not set)\n"),
                  std::string::npos)
            << d.log();
        EXPECT_EQ(p.count(0, 0, 800, 480, 1, GREEN), 0);             // no Play button
        EXPECT_GT(p.brightest(300, 440, 500, 476, 1), 100);          // "Version 1.4.0", centred
        EXPECT_LT(p.brightest(0, 404, 250, 480, 1), DIM);
        EXPECT_TRUE(record_of(d).empty());
    }
}
