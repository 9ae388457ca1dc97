// The launcher program while a tool writes without pause: its frames keep coming (a key pressed
// on its window shows), it closes on a termination request, and its memory stays flat.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "launcher_copy.h"
#include "test_util.h"
#include "x_session.h"

namespace {

namespace lc = launcher_copy;
namespace fs = std::filesystem;

// The launcher with a few frames and a full queue stays far below this whatever the machine's
// speed; a queue without a bound passes it within seconds.
const long long memory_bound_kib = 400 * 1024;

long long resident_kib(pid_t pid) {
    for (const std::string& line : lc::split_lines(lc::read_file("/proc/" + std::to_string(pid) + "/status")))
        if (line.compare(0, 6, "VmRSS:") == 0) return std::atoll(line.c_str() + 6);
    return 0;
}

// A check of the game copy that writes lines as fast as it can and never ends: empty lines, the
// most lines for the bytes, each of them a string of its own in the queue. The file "flooding"
// says that it has begun.
const char* const flood_tool =
    "import os, sys\n"
    "here = os.path.dirname(os.path.abspath(__file__))\n"
    "open(os.path.join(here, 'flooding'), 'w').close()\n"
    "chunk = b'\\n' * 65536\n"
    "while True: os.write(1, chunk)\n";

}  // namespace

TEST(FloodE2E, FramesGoOnTheWindowClosesAndMemoryStaysFlat) {
    x_session::OwnXServer xserver;
    ASSERT_TRUE(xserver.start()) << "Xvfb did not start: " << xserver.why;
    lc::LauncherDir d;
    test_util::write_text(d.dir + "/tools/setup.py", flood_tool);
    test_util::make_game_copy(d.dir + "/copy");
    lc::write_file(d.dir + "/varnhollow-launcher.ini", "dump=" + d.dir + "/copy\n");
    const pid_t pid = lc::start(d.exe, {},
                                {"DISPLAY=" + xserver.display, "XDG_RUNTIME_DIR=" + d.dir, "VRNHW_LAUNCHER_SHOT=",
                                 "VRNHW_LAUNCHER_SHOT_SECS=", "VRNHW_LAUNCHER_SHOT_KEYS=",
                                 "VRNHW_PYTHON=" + test_util::python3(), "VRNHW_ROOT=", "VRNHW_LAUNCHER_DEMO=",
                                 "SteamDeck=", "VRNHW_LAUNCHER_SCALE=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=",
                                 "VRNHW_UPDATE_API=http://127.0.0.1:9"},
                                d.dir + "/out.txt");
    // Watched until the program has ended; a program past the bound is ended at once.
    std::atomic<bool> watching{true}, over{false};
    std::atomic<long long> highest{0};
    std::thread watcher([&] {
        while (watching) {
            const long long kib = resident_kib(pid);
            if (kib > highest) highest = kib;
            if (kib > memory_bound_kib && !over.exchange(true)) kill(pid, SIGKILL);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    // Once the flood has begun, the first arrow key shows the keyboard focus frame: the window
    // still takes keys and draws frames.
    x_session::User user(xserver.display);
    const bool flooding = lc::wait_for([&] { return fs::exists(d.dir + "/tools/flooding"); });
    x_session::Box frame;
    const bool drawn = flooding && user.find_window() && user.press("Down", 0) &&
                       user.wait_for([&](const x_session::Picture& p) { return p.focus_frame(frame); });
    if (!drawn) user.keep_picture("flood-no-focus-frame");
    user.display().close();
    // A termination request ends it, the flood going on.
    kill(pid, SIGTERM);
    lc::wait_for([&] { return lc::process_gone(pid); });
    watching = false;
    watcher.join();
    const int code = lc::wait_exit(pid);
    EXPECT_TRUE(flooding);
    EXPECT_TRUE(drawn) << "no focus frame shown during the flood";
    EXPECT_FALSE(over) << highest << " KiB";
    EXPECT_EQ(code, 0) << d.log();
    EXPECT_NE(d.log().find("--check-dump " + d.dir + "/copy --json"), std::string::npos) << d.log();
    EXPECT_NE(d.log().find("] closed"), std::string::npos) << d.log();
    std::printf("at most %lld KiB\n", highest.load());
}
