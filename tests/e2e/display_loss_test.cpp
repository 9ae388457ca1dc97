// The display goes away under a running launcher (the X server ends: a session crash, a switch
// of the Steam Deck's mode) while a tool run prints and its reader keeps waking the loop.
#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>

#include <set>
#include <string>
#include <vector>

#include "launcher_copy.h"
#include "test_util.h"
#include "x_session.h"

namespace {

namespace lc = launcher_copy;

// The processes below pid (its children, theirs, ...), read from /proc.
std::vector<int> descendants_of(int pid) {
    std::vector<std::pair<int, int>> parent_of;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* e = readdir(proc)) {
            if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
            std::string stat = lc::read_file(std::string("/proc/") + e->d_name + "/stat");
            size_t close_paren = stat.rfind(')');
            char state = 0;
            int ppid = 0;
            if (close_paren != std::string::npos && std::sscanf(stat.c_str() + close_paren + 1, " %c %d", &state, &ppid) == 2)
                parent_of.emplace_back(std::atoi(e->d_name), ppid);
        }
        closedir(proc);
    }
    std::set<int> found = {pid};
    for (bool more = true; more;) {
        more = false;
        for (const auto& [child, parent] : parent_of)
            if (found.count(parent) && !found.count(child)) more = found.insert(child).second;
    }
    found.erase(pid);
    return {found.begin(), found.end()};
}

using lc::process_gone;

// A preparation that goes on printing until it is ended: the steps up to the compile, then its
// progress a line every quarter of a second, growing to nearly all and staying there.
const char* const printing_builder =
    "import json, sys, time\n"
    "def emit(**e): print(json.dumps(e), flush=True)\n"
    "steps = ['check', 'romfs', 'lift', 'compile', 'shaders', 'graphics', 'textures', 'finish']\n"
    "emit(ev='plan', steps=[{'id': s, 'weight': w} for s, w in zip(steps, [1, 7, 4, 47, 9, 4, 30, 1])])\n"
    "for s in ['check', 'romfs', 'lift']:\n"
    "    emit(ev='step', id=s, state='run')\n"
    "    emit(ev='step', id=s, state='done', secs=1)\n"
    "emit(ev='step', id='compile', state='run')\n"
    "done = 0\n"
    "while True:\n"
    "    done = min(done + 1, 19)\n"
    "    emit(ev='progress', done=done, total=20, eta=20 - done)\n"
    "    time.sleep(0.25)\n";

std::vector<std::string> launcher_env(const lc::LauncherDir& d, const std::string& display, const std::string& demo) {
    return {"DISPLAY=" + display, "XDG_RUNTIME_DIR=" + d.dir, "VRNHW_LAUNCHER_DEMO=" + demo,
            "VRNHW_LAUNCHER_SHOT=", "VRNHW_LAUNCHER_SHOT_KEYS=", "VRNHW_LAUNCHER_SHOT_SECS=",
            "SteamDeck=", "VRNHW_LAUNCHER_SCALE=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=", "VRNHW_ROOT=",
            "VRNHW_PYTHON=" + test_util::python3(), "VRNHW_STANDIN_SETUP_MODE=", "VRNHW_STANDIN_DELAY="};
}

}  // namespace

TEST(DisplayLoss, TheLauncherEndsWithItsToolsAndTheNextStartOpensItsWindow) {
    lc::LauncherDir d;
    test_util::make_launcher_root(d.dir);
    test_util::write_text(d.dir + "/tools/setup.py", printing_builder);
    test_util::make_game_copy(d.dir + "/copy");
    lc::write_file(d.dir + "/varnhollow-launcher.ini", "lang=en\ndump=" + d.dir + "/copy\n");

    x_session::OwnXServer first;
    ASSERT_TRUE(first.start()) << "Xvfb did not start: " << first.why;
    // The scenario "run" starts a real preparation at once.
    const pid_t launcher = lc::start(d.exe, {}, launcher_env(d, first.display, "run"), d.dir + "/out.txt");
    // The window shows the bar growing: the tool prints and its reader wakes the loop.
    x_session::User user(first.display);
    const bool printing = user.find_window() && user.wait_for([](const x_session::Picture& p) {
        return p.count_near(x_session::Box{36, 199, 764, 207}, 0x3DD68C, 8) > 100;
    });
    const std::vector<int> tools = descendants_of(launcher);
    user.display().close();
    first.kill_now();
    int status = 0;
    const bool ended = lc::wait_for([&] { return waitpid(launcher, &status, WNOHANG) == launcher; });
    if (!ended) {
        kill(launcher, SIGKILL);
        waitpid(launcher, &status, 0);
    }
    ASSERT_TRUE(printing) << d.log();
    ASSERT_TRUE(ended) << "the launcher did not end when its display went away\n" << d.log();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_NE(d.log().find("] the display connection was lost: closing"), std::string::npos) << d.log();
    EXPECT_FALSE(tools.empty());
    for (int pid : tools) {
        EXPECT_TRUE(lc::wait_for([&] { return process_gone(pid); })) << "tool process " << pid << " outlived the launcher";
        if (!process_gone(pid)) kill(pid, SIGKILL);
    }

    // The next start on a new display is the single instance again and opens its window.
    x_session::OwnXServer second;
    ASSERT_TRUE(second.start()) << "Xvfb did not start: " << second.why;
    const pid_t next = lc::start(d.exe, {}, launcher_env(d, second.display, ""), d.dir + "/out-next.txt");
    x_session::XDisplay x(second.display);
    EXPECT_TRUE(lc::wait_for([&] { return x.shown_window() != 0; })) << lc::read_file(d.dir + "/out-next.txt");
    x.close();
    kill(next, SIGTERM);
    EXPECT_EQ(lc::wait_exit(next), 0) << lc::read_file(d.dir + "/out-next.txt");
    EXPECT_NE(d.log().find("] closed"), std::string::npos) << d.log();
}
