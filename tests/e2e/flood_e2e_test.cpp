// The launcher program while a tool writes without pause: its frames keep coming (the screenshot
// mode's picture is taken), it closes on a termination request, and its memory stays flat.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher_copy.h"
#include "test_util.h"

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
    struct Case {
        const char* name;
        const char* shot_secs;  // the picture's moment
        bool terminate;         // a termination request ends it first
    } cases[] = {{"the picture is taken and the program ends", "3", false},
                 {"a termination request ends it", "100000", true}};
    for (const Case& c : cases) {
        lc::LauncherDir d;
        test_util::write_text(d.dir + "/tools/setup.py", flood_tool);
        test_util::make_game_copy(d.dir + "/copy");
        lc::write_file(d.dir + "/varnhollow-launcher.ini", "dump=" + d.dir + "/copy\n");
        const std::string shot = d.dir + "/shot.bmp";
        pid_t pid = lc::start(d.exe, {},
                              {"DISPLAY=" + lc::display(), "XDG_RUNTIME_DIR=" + d.dir, "VRNHW_LAUNCHER_SHOT=" + shot,
                               "VRNHW_LAUNCHER_SHOT_SECS=" + std::string(c.shot_secs), "VRNHW_LAUNCHER_SHOT_KEYS=",
                               "VRNHW_PYTHON=" + test_util::python3(), "VRNHW_ROOT=", "VRNHW_LAUNCHER_DEMO=",
                               "SteamDeck=", "VRNHW_LAUNCHER_SCALE=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=",
                               "VRNHW_UPDATE_API=http://127.0.0.1:9"},
                              d.dir + "/out.txt");
        long long highest = 0;
        bool terminated = false;
        bool over = false;
        int code = -999;
        // Watched until the program has ended; a program past the bound is ended at once.
        lc::wait_for(
            [&] {
                highest = std::max(highest, resident_kib(pid));
                if (highest > memory_bound_kib) {
                    over = true;
                    kill(pid, SIGKILL);
                }
                if (c.terminate && !terminated && fs::exists(d.dir + "/tools/flooding") &&
                    d.log().find("] first frame presented") != std::string::npos) {
                    kill(pid, SIGTERM);
                    terminated = true;
                }
                int status = 0;
                if (waitpid(pid, &status, WNOHANG) != pid) return false;
                code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return true;
            },
            300);
        if (code == -999) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        EXPECT_FALSE(over) << c.name << ": " << highest << " KiB";
        EXPECT_EQ(code, 0) << c.name << "\n" << d.log();
        EXPECT_TRUE(fs::exists(d.dir + "/tools/flooding")) << c.name;
        EXPECT_NE(d.log().find("--check-dump " + d.dir + "/copy --json"), std::string::npos) << c.name << "\n" << d.log();
        EXPECT_EQ(fs::exists(shot), !c.terminate) << c.name;
        EXPECT_NE(d.log().find("] closed"), std::string::npos) << c.name << "\n" << d.log();
        std::printf("%s: at most %lld KiB\n", c.name, highest);
    }
}
