// The whole road of "Prepare the game" through the program and the stand-in builder, driven by
// keys through the display server as a person would, each key chosen from what the window
// shows: once the remembered game copy has passed its check at start, the arrows reach the
// prepare button and Space starts the preparation; once the builder asks the hardware question,
// the arrows reach "Continue anyway"; the window then shows the finished state.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "foundation/paths.h"
#include "launcher_copy.h"
#include "prepare/game_folder.h"
#include "test_util.h"
#include "x_session.h"
#include "model_program.h"

namespace {

using x_session::Box;
using x_session::Picture;

const uint32_t GREEN = 0x207A60;  // green buttons (32, 122, 96)

// The check mark beside the game copy's path: its check has passed.
bool copy_accepted(const Picture& p) { return p.count_near(Box{36, 215, 400, 250}, 0x40B396, 24) > 40; }

const Box PREPARE{568, 408, 764, 456};
const Box CONTINUE_ANYWAY{36, 188, 196, 226};

}  // namespace

TEST(PrepareFlow, KeysThroughTheHardwareQuestionToTheFinishedGame) {
    x_session::OwnXServer xserver;
    ASSERT_TRUE(xserver.start()) << "Xvfb did not start: " << xserver.why;
    launcher_copy::LauncherDir d;
    ASSERT_FALSE(d.exe.empty());
    test_util::make_launcher_root(d.dir);
    const std::string copy = d.dir + "/copy";
    test_util::make_game_copy(copy);
    launcher_copy::write_file(d.dir + "/varnhollow-launcher.ini", "lang=en\ndump=" + copy + "\n");

    const std::vector<std::string> env = {
        "VRNHW_LAUNCHER_SHOT=", "VRNHW_LAUNCHER_SHOT_KEYS=", "VRNHW_LAUNCHER_SHOT_SECS=",
        "DISPLAY=" + xserver.display, "XDG_RUNTIME_DIR=" + d.dir, "SteamDeck=", "VRNHW_LAUNCHER_SCALE=",
        "WAYLAND_DISPLAY=", "VRNHW_LAUNCHER_DEMO=", "SDL_VIDEODRIVER=", "VRNHW_ROOT=",
        "VRNHW_PYTHON=" + test_util::python3(), "VRNHW_STANDIN_SETUP_MODE=ask", "VRNHW_STANDIN_DELAY="};
    pid_t pid = launcher_copy::start(d.exe, {}, env, d.dir + "/out.txt");
    x_session::User user(xserver.display);
    bool finished = false;
    Picture last;
    [&] {
        ASSERT_TRUE(user.find_window()) << "no window";
        ASSERT_TRUE(user.wait_for(copy_accepted)) << "the game copy was not accepted";
        ASSERT_TRUE(user.press_button(PREPARE)) << "the focus did not reach the prepare button";
        ASSERT_TRUE(user.wait_for([](const Picture& p) { return p.count_near(CONTINUE_ANYWAY, GREEN) > 2000; }))
            << "no hardware question";
        ASSERT_TRUE(user.press_button(CONTINUE_ANYWAY)) << "the focus did not reach \"Continue anyway\"";
        // The finished state: the full green bar and the green "Done" button.
        finished = user.wait_for([](const Picture& p) { return p.at(700, 170) == 0x3DD68Cu && p.at(660, 412) == GREEN; });
    }();
    last = user.picture();
    if (::testing::Test::HasFailure() || !finished) user.keep_picture("prepare-flow-last");
    user.display().close();
    kill(pid, SIGTERM);
    EXPECT_EQ(launcher_copy::wait_exit(pid), 0) << launcher_copy::read_file(d.dir + "/out.txt");
    ASSERT_TRUE(finished) << "the finished state was not shown";
    EXPECT_EQ(last.at(700, 170), 0x3DD68Cu);  // bar fill (61, 214, 140) at y 168..176
    EXPECT_EQ(last.at(660, 412), GREEN);      // "Done"

    const std::string log = d.log();
    EXPECT_NE(log.find("--check-dump " + copy), std::string::npos) << log;
    EXPECT_NE(log.find("--dump " + copy + " --platform windows"), std::string::npos) << log;
    const std::string setup_log = launcher_copy::read_file(d.dir + "/varnhollow-setup.log");
    EXPECT_NE(setup_log.find("\"ask\""), std::string::npos) << setup_log;

    // The built game counts as installed and current.
    program().context.root_dir = d.dir;
    program().context.set_install_dir(d.dir);
    EXPECT_TRUE(is_game_installed(program().context));
    EXPECT_FALSE(is_package_outdated(program().context));
}
