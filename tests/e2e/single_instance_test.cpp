// Two real launcher processes: the second start hands over to the first and ends.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>

#include "foundation/platform.h"
#include "launcher_copy.h"

using namespace launcher_copy;

namespace {
// The instance's name is bound in a network namespace of this test's own (/proc/net/unix lists
// it with an "@").
bool instance_name_bound() {
    const std::string name = "@VarnhollowLauncher-" + std::to_string(getuid());
    for (const std::string& line : split_lines(read_file("/proc/net/unix")))
        if (line.size() >= name.size() && line.compare(line.size() - name.size(), std::string::npos, name) == 0) return true;
    return false;
}

// The launchers' environment; the runtime folder is the test's own, though the instance does not
// depend on it.
std::vector<std::string> gui_env(const std::string& runtime) {
    return {"DISPLAY=" + display(), "XDG_RUNTIME_DIR=" + runtime, "VRNHW_LAUNCHER_SHOT=",
            "SteamDeck=", "VRNHW_LAUNCHER_SCALE=", "VRNHW_LAUNCHER_DEMO=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER="};
}
}  // namespace

TEST(SingleInstance, SecondStartRaisesTheFirstAndEnds) {
    // The test program runs in a network namespace of its own (tests/own_network.cpp): the
    // instance its launchers meet is theirs, whatever other launchers of this user hold.
    ASSERT_EQ(geteuid(), 0u) << "a network namespace of its own needs root";
    std::string runtime = temp_dir("vrnhw-runtime");  // mode 0700, as a runtime folder must be
    LauncherDir d;
    write_file(d.dir + "/varnhollow-launcher.log", "older run\n");

    pid_t first = start(d.exe, {}, gui_env(runtime));
    // Its start-up lines are all written once the first frame is shown.
    ASSERT_TRUE(wait_for([&] { return d.log().find("] first frame presented") != std::string::npos; })) << d.log();
    ASSERT_TRUE(wait_for([&] { return instance_name_bound(); }));
    std::string log_before = d.log();

    // The second start, from the same folder: exit code 0, the first one's files untouched; a
    // start without a runtime folder meets the same instance.
    EXPECT_EQ(run(d.exe, {}, gui_env(runtime)), 0);
    EXPECT_EQ(run(d.exe, {}, {"DISPLAY=" + display(), "XDG_RUNTIME_DIR=", "VRNHW_LAUNCHER_SHOT=", "SDL_VIDEODRIVER="}), 0);
    EXPECT_EQ(d.log(), log_before);
    EXPECT_EQ(d.previous_log(), "older run\n");
    // A second start with the screenshot variable passes the gate and opens its own window.
    LauncherDir shot;
    auto shot_env = gui_env(runtime);
    shot_env.push_back("VRNHW_LAUNCHER_SHOT=" + shot.dir + "/shot.bmp");
    EXPECT_EQ(run(shot.exe, {}, shot_env), 0);
    EXPECT_TRUE(fs::exists(shot.dir + "/shot.bmp"));

    // The first one closes normally on a termination request.
    kill(first, SIGTERM);
    EXPECT_EQ(wait_exit(first), 0);
    auto lines = split_lines(d.log());
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("] closed"), std::string::npos) << d.log();

    // The raise request itself: this process holds the instance, a launcher start asks it.
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ASSERT_TRUE(plat_claim_single_instance());
    EXPECT_FALSE(plat_take_raise_request());
    LauncherDir second;
    EXPECT_EQ(run(second.exe, {}, gui_env(runtime)), 0);
    EXPECT_FALSE(fs::exists(second.dir + "/varnhollow-launcher.log"));
    EXPECT_TRUE(wait_for([] { return plat_take_raise_request(); }));
    EXPECT_FALSE(plat_take_raise_request());
    // Neither the lock nor the socket reaches a program the launcher starts.
    std::string err;
    ASSERT_TRUE(plat_start_detached({"/bin/sh", "-c", "exec ls /proc/self/fd > fds.txt.part"}, runtime, err)) << err;
    ASSERT_TRUE(wait_for([&] { return fs::exists(runtime + "/fds.txt.part") && read_file(runtime + "/fds.txt.part").find("\n2\n") != std::string::npos; }));
    EXPECT_EQ(split_lines(read_file(runtime + "/fds.txt.part")), (std::vector<std::string>{"0", "1", "2", "3"}));
    plat_release_single_instance();

    // Once given up, the next start is the instance.
    LauncherDir third;
    pid_t next = start(third.exe, {}, gui_env(runtime));
    EXPECT_TRUE(wait_for([&] { return third.log().find("] window ") != std::string::npos; })) << third.log();
    kill(next, SIGTERM);
    EXPECT_EQ(wait_exit(next), 0);
    fs::remove_all(runtime);
}
