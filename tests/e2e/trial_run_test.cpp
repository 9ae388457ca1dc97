// The trial that scripts/run.sh starts: scripts/trial.sh lays out a launcher root with the
// stand-in tools, a game copy and the stand-in releases service, and runs the program there.
// The first screen (looked at through a display of the test's own), the keys from the choice screen to Play (through
// the display server), an update with its restart, and what a second run keeps.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher_copy.h"
#include "test_util.h"
#include "x_session.h"

namespace {

namespace lc = launcher_copy;
namespace fs = std::filesystem;
using x_session::Box;
using x_session::Picture;

const uint32_t GREEN = 0x207A60;  // green buttons (32, 122, 96)

// A temporary folder whose "trial" subfolder the script lays out.
struct TrialWorld {
    std::string tmp = lc::temp_dir("vrnhw-trial");
    std::string dir = tmp + "/trial";
    std::string shot = tmp + "/shot.bmp";
    ~TrialWorld() {
        std::error_code ec;
        fs::remove_all(tmp, ec);
    }

    int run(const std::vector<std::string>& options, const std::vector<std::string>& extra_env) const {
        return lc::wait_exit(start(options, extra_env));
    }
    pid_t start(const std::vector<std::string>& options, const std::vector<std::string>& extra_env,
                const std::string& out_name = "out.txt") const {
        // In a session of its own, with Ctrl+C's signal as a terminal leaves it (a test program
        // started in the background has it ignored), so that Ctrl+C can be pressed on it.
        std::vector<std::string> args = {"/usr/bin/env", "--default-signal=INT", "/bin/bash",
                                         test_util::source_dir() + "/scripts/trial.sh", "--program",
                                         test_util::env_or("VRNHW_LAUNCHER_BIN", ""), "--dir", dir};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<std::string> env = {
            "DISPLAY=" + lc::display(), "XDG_RUNTIME_DIR=" + tmp, "SteamDeck=", "VRNHW_LAUNCHER_SCALE=",
            "WAYLAND_DISPLAY=", "VRNHW_LAUNCHER_DEMO=", "SDL_VIDEODRIVER=", "VRNHW_ROOT=",
            "VRNHW_PYTHON=" + test_util::python3(), "VRNHW_LAUNCHER_SHOT=" + shot, "VRNHW_LAUNCHER_SHOT_KEYS=",
            "VRNHW_LAUNCHER_SHOT_SECS=", "VRNHW_STANDIN_SETUP_MODE=",
            // Faster than the trial's human pace.
            "VRNHW_STANDIN_DELAY=0.05"};
        // An extra entry replaces the one of its name ("NAME=" removes it).
        for (const std::string& x : extra_env) {
            const std::string name = x.substr(0, x.find('=') + 1);
            std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
            env.push_back(x);
        }
        return lc::start("/usr/bin/setsid", args, env, tmp + "/" + out_name);
    }
    std::string out() const { return lc::read_file(tmp + "/out.txt"); }
    std::string file(const std::string& rel) const { return lc::read_file(dir + "/" + rel); }
};

bool port_open(const std::string& port_text) {
    int port = std::atoi(port_text.c_str());
    if (port <= 0) return false;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool open = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return open;
}

// The processes whose parent is parent.
std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> pids;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // "pid (name) state ppid ...": the name may hold spaces, so read after its ")".
        const std::string stat = lc::read_file(e.path().string() + "/stat");
        const size_t close = stat.rfind(')');
        if (close != std::string::npos && std::atoi(stat.c_str() + close + 4) == parent) pids.push_back(std::stoi(name));
    }
    return pids;
}

// The launchers that the script started from the trial's program file; a child the launcher
// itself forks has the launcher for its parent.
std::vector<pid_t> launchers_of(const std::string& dir, pid_t script) {
    std::vector<pid_t> pids;
    for (pid_t pid : children_of(script)) {
        std::error_code ec;
        if (fs::equivalent("/proc/" + std::to_string(pid) + "/exe", dir + "/varnhollow-launcher", ec)) pids.push_back(pid);
    }
    return pids;
}

// A script still running when the test ends (an assertion stopped it early): its launchers (the
// one restarted after an update too) and its service are ended, then the script.
struct EndsTheScript {
    pid_t script;
    std::string dir;
    ~EndsTheScript() {
        if (waitpid(script, nullptr, WNOHANG) != 0) return;
        for (pid_t pid : lc::processes_of(dir + "/varnhollow-launcher")) kill(pid, SIGKILL);
        for (pid_t pid : children_of(script)) kill(pid, SIGKILL);
        kill(script, SIGTERM);
        lc::wait_exit(script);
    }
};

// The check mark (64, 179, 150) beside the game copy's path on the choice screen: its check has
// passed.
bool copy_accepted(const Picture& p) { return p.count_near(Box{36, 215, 400, 250}, 0x40B396, 24) > 40; }

bool offer_remembered(const TrialWorld& w) {
    return w.file("varnhollow-launcher.ini").find("update_version=0.3.0\n") != std::string::npos;
}

bool has_line(const std::string& log, const std::string& text) { return log.find("] " + text) != std::string::npos; }

TEST(Trial, FirstRunShowsTheChoiceScreenWithTheGameCopyAcceptedAndTheOffer) {
    // The window is looked at through a display of the test's own until it shows the accepted
    // copy, and the launcher has remembered the offer; then the launcher is closed.
    x_session::OwnXServer xserver;
    ASSERT_TRUE(xserver.start()) << "Xvfb did not start: " << xserver.why;
    TrialWorld w;
    const pid_t script = w.start({}, {"DISPLAY=" + xserver.display, "VRNHW_LAUNCHER_SHOT="});
    EndsTheScript guard{script, w.dir};
    x_session::User user(xserver.display);
    const bool shown = user.find_window() && user.wait_for(copy_accepted);
    if (!shown) user.keep_picture("trial-first-run");
    user.display().close();
    ASSERT_TRUE(shown) << "the game copy was not accepted\n" << w.out();
    // The stand-in service offered the trial's next release.
    EXPECT_TRUE(lc::wait_for([&] { return offer_remembered(w); })) << w.file("varnhollow-launcher.ini");
    for (pid_t launcher : launchers_of(w.dir, script)) kill(launcher, SIGTERM);
    EXPECT_EQ(lc::wait_exit(script), 0) << w.out();
    const std::string log = w.file("varnhollow-launcher.log");
    EXPECT_TRUE(has_line(log, "Varnhollow Launcher, 0.2.0")) << log;
    EXPECT_NE(log.find("--check-dump " + w.dir + "/game-copy --json"), std::string::npos) << log;
    // The service stopped with the launcher.
    EXPECT_FALSE(port_open(w.file(".releases/port")));
}

TEST(Trial, KeysFromTheChoiceScreenThroughThePreparationToPlay) {
    // Prepare, "Continue anyway" on the hardware question, "Done", then Play on the ready screen,
    // each pressed by keys through the display server once the window shows that screen.
    x_session::OwnXServer xserver;
    ASSERT_TRUE(xserver.start()) << "Xvfb did not start: " << xserver.why;
    TrialWorld w;
    const pid_t script = w.start({}, {"DISPLAY=" + xserver.display, "VRNHW_LAUNCHER_SHOT="});
    EndsTheScript guard{script, w.dir};
    x_session::User user(xserver.display);
    const Box prepare{568, 408, 764, 456}, go_on{36, 188, 196, 226}, done{648, 408, 764, 456}, play{36, 408, 152, 456};
    const std::string mark = w.dir + "/varnhollow-started.json";
    [&] {
        ASSERT_TRUE(user.find_window()) << "no window";
        ASSERT_TRUE(user.wait_for(copy_accepted)) << "the game copy was not accepted";
        ASSERT_TRUE(user.press_button(prepare)) << "the focus did not reach the prepare button";
        ASSERT_TRUE(user.wait_for([&](const Picture& p) { return p.count_near(go_on, GREEN) > 2000; }))
            << "no hardware question";
        ASSERT_TRUE(user.press_button(go_on)) << "the focus did not reach \"Continue anyway\"";
        ASSERT_TRUE(user.wait_for([&](const Picture& p) { return p.at(700, 170) == 0x3DD68Cu && p.count_near(done, GREEN) > 2000; }))
            << "the preparation did not finish";
        ASSERT_TRUE(user.press_button(done)) << "the focus did not reach \"Done\"";
        // The ready screen: its first tab selected, and Play (grey beside the green Update of the offer).
        ASSERT_TRUE(user.wait_for([&](const Picture& p) {
            return p.count_near(Box{36, 22, 110, 50}, 0x2E2E2E, 4) > 1200 && p.count_near(play, 0x2E2E2E, 4) > 2000;
        })) << "no ready screen";
        ASSERT_TRUE(user.press_button(play)) << "the focus did not reach Play";
        // The mods build and the graphics preparation come first.
        EXPECT_TRUE(lc::wait_for([&] { return !lc::read_file(mark).empty(); })) << "the game did not start";
    }();
    if (::testing::Test::HasFailure()) user.keep_picture("trial-keys-last");
    user.display().close();
    for (pid_t launcher : launchers_of(w.dir, script)) kill(launcher, SIGTERM);
    EXPECT_EQ(lc::wait_exit(script), 0) << w.out();
    const std::string log = w.file("varnhollow-launcher.log");
    EXPECT_NE(log.find("--dump " + w.dir + "/game-copy --platform windows"), std::string::npos) << log;
    EXPECT_NE(w.file("varnhollow-setup.log").find("\"ask\""), std::string::npos);
    EXPECT_TRUE(has_line(log, "play: " + w.dir + "/Varnhollow.exe")) << log;
    // The stand-in game's mark, written in the install folder (the trial root).
    EXPECT_EQ(w.file("varnhollow-started.json"),
              "{\"argv\": [\"" + w.dir + "/Varnhollow.exe\"], \"cwd\": \"" + w.dir + "\"}\n");
}

// After the update the running launcher is the restarted one, no child of the script: the script
// waits for it (and keeps the service for it), and Ctrl+C on the script ends it too.
TEST(Trial, TheUpdateInstallsAndTheScriptWaitsForTheRestartedLauncher) {
    struct Case {
        const char* how;
        bool ctrl_c;  // else the restarted launcher is closed by itself
        int code;
    } cases[] = {{"the restarted launcher closed", false, 0}, {"Ctrl+C on the script", true, 130}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        TrialWorld w;
        // The demo "update" downloads the offer at once, installs it and restarts the launcher.
        const pid_t script = w.start({}, {"VRNHW_LAUNCHER_DEMO=update", "VRNHW_LAUNCHER_SHOT="});
        EndsTheScript guard{script, w.dir};
        ASSERT_TRUE(lc::wait_for([&] {
            const std::string log = w.file("varnhollow-launcher.log");
            return has_line(log, "Varnhollow Launcher, 0.3.0") && has_line(log, "first frame presented");
        })) << w.file("varnhollow-launcher.log") << w.out();
        // The script still runs, and the service with it.
        EXPECT_EQ(waitpid(script, nullptr, WNOHANG), 0);
        EXPECT_TRUE(port_open(w.file(".releases/port")));
        // The launcher that restarted it may still be ending.
        std::vector<pid_t> restarted;
        ASSERT_TRUE(lc::wait_for([&] { return (restarted = lc::processes_of(w.dir + "/varnhollow-launcher")).size() == 1; }));
        EXPECT_TRUE(launchers_of(w.dir, script).empty());
        if (c.ctrl_c)
            kill(-script, SIGINT);  // what the terminal sends to its foreground process group
        else
            kill(restarted[0], SIGTERM);
        ASSERT_EQ(lc::wait_exit(script), c.code) << w.out();
        EXPECT_TRUE(lc::processes_of(w.dir + "/varnhollow-launcher").empty());
        EXPECT_EQ(w.file("VERSION.txt"), "Varnhollow 0.3.0\n");
        const std::string first = w.file("varnhollow-launcher-previous.log"), second = w.file("varnhollow-launcher.log");
        EXPECT_TRUE(has_line(first, "update installed: restarting")) << first;
        EXPECT_TRUE(has_line(second, "Varnhollow Launcher, 0.3.0")) << second;
        EXPECT_TRUE(has_line(second, "closed")) << second;  // the script returned after the restarted one
        EXPECT_FALSE(port_open(w.file(".releases/port")));
    }
}

TEST(Trial, ASecondRunKeepsTheTrialAndFreshStartsItOver) {
    TrialWorld w;
    ASSERT_EQ(w.run({"--no-update"}, {"VRNHW_LAUNCHER_SHOT_SECS=0"}), 0) << w.out();
    // The settings as an earlier run left them, with the offer of that run's releases service.
    const std::string offer = "update_version=0.4.0\nupdate_name=Varnhollow-0.4.0-linux-x86_64.zip\n"
                              "update_url=http://127.0.0.1:1/files/Varnhollow-0.4.0-linux-x86_64.zip\n"
                              "update_sha256=" + std::string(64, 'a') + "\nupdate_size=100\n"
                              "update_page=http://127.0.0.1:1/releases/v0.4.0\n";
    lc::write_file(w.dir + "/VERSION.txt", "Varnhollow 0.3.0\n");
    struct Case {
        std::vector<std::string> options;
        bool kept;
    } cases[] = {{{"--no-update"}, true}, {{"--no-update", "--fresh"}, false}};
    for (const Case& c : cases) {
        lc::write_file(w.dir + "/varnhollow-launcher.ini", "lang=ru\ndump=" + w.dir + "/game-copy\n" + offer);
        ASSERT_EQ(w.run(c.options, {"VRNHW_LAUNCHER_SHOT_SECS=0"}), 0) << w.out();
        const std::string ini = w.file("varnhollow-launcher.ini");
        EXPECT_EQ(ini.find("lang=ru") != std::string::npos, c.kept) << ini;
        // The offer whose service is gone is not offered again.
        EXPECT_EQ(ini.find("update_"), std::string::npos) << ini;
        EXPECT_EQ(w.file("varnhollow-launcher.log").find("0.4.0"), std::string::npos) << w.file("varnhollow-launcher.log");
        EXPECT_EQ(w.file("VERSION.txt"), c.kept ? "Varnhollow 0.3.0\n" : "Varnhollow 0.2.0\n");
    }
    // A folder that the script did not make is never emptied.
    const std::string foreign = w.tmp + "/foreign";
    fs::create_directories(foreign);
    lc::write_file(foreign + "/keep.txt", "mine\n");
    TrialWorld other;
    other.dir = foreign;
    EXPECT_EQ(other.run({"--fresh"}, {"VRNHW_LAUNCHER_SHOT_SECS=0"}), 2);
    EXPECT_EQ(lc::read_file(foreign + "/keep.txt"), "mine\n");
    EXPECT_FALSE(fs::exists(foreign + "/varnhollow-launcher"));
}

// A second start while the trial runs only raises the running launcher's window: the program, the
// stand-ins and the releases service that the running one uses stay as they are.
TEST(Trial, ASecondStartWhileOneRunsLeavesTheTrialAlone) {
    TrialWorld w;
    pid_t first = w.start({}, {"VRNHW_LAUNCHER_SHOT="});  // no picture: it runs until it is closed
    EndsTheScript guard{first, w.dir};
    // Once it has shown its window and the update check has brought the offer, its log is
    // complete until it closes.
    ASSERT_TRUE(lc::wait_for([&] { return has_line(w.file("varnhollow-launcher.log"), "first frame presented"); }))
        << w.out();
    ASSERT_TRUE(lc::wait_for([&] { return offer_remembered(w); })) << w.file("varnhollow-launcher.log");
    ASSERT_TRUE(port_open(w.file(".releases/port")));
    struct stat program_before{};
    ASSERT_EQ(stat((w.dir + "/varnhollow-launcher").c_str(), &program_before), 0);
    const std::string port = w.file(".releases/port"), log = w.file("varnhollow-launcher.log");
    const std::string releases = w.file(".releases/releases.json");

    struct Case {
        std::vector<std::string> options;
        int code;
    } cases[] = {{{}, 0}, {{"--no-update"}, 0}, {{"--fresh"}, 2}};
    for (const Case& c : cases) {
        // The same runtime folder: a second start in the same user's session.
        EXPECT_EQ(lc::wait_exit(w.start(c.options, {"VRNHW_LAUNCHER_SHOT="}, "second.txt")), c.code)
            << w.file("../second.txt");
        struct stat program{};
        ASSERT_EQ(stat((w.dir + "/varnhollow-launcher").c_str(), &program), 0);
        EXPECT_EQ(program.st_ino, program_before.st_ino) << "the running trial's program was replaced";
        EXPECT_EQ(w.file(".releases/port"), port);
        EXPECT_EQ(w.file(".releases/releases.json"), releases);
        EXPECT_TRUE(port_open(port));
        EXPECT_EQ(w.file("varnhollow-launcher.log"), log);  // the second launcher handed over at once
        EXPECT_EQ(w.file("VERSION.txt"), "Varnhollow 0.2.0\n");
    }

    // The first one closes normally, and its service with it.
    std::vector<pid_t> running = launchers_of(w.dir, first);
    ASSERT_EQ(running.size(), 1u);
    kill(running[0], SIGTERM);
    EXPECT_EQ(lc::wait_exit(first), 0) << w.out();
    EXPECT_FALSE(port_open(port));
}

}  // namespace
