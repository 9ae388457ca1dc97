// The self-update end to end: the launcher program against the stand-in releases service and
// the stand-in update tool, through its restart and the clean-up of the next start.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include "launcher_copy.h"
#include "releases_fixture.h"
#include "test_util.h"
#include "x_session.h"

namespace {

namespace lc = launcher_copy;
const std::string NAME = "Varnhollow-0.3.0-linux-x86_64.zip";

// A launcher folder with the stand-in tools at version 0.2.0, and a release 0.3.0 of it on the
// stand-in service whose archive brings a new VERSION.txt (plus filler to make it large).
struct UpdateWorld {
    lc::LauncherDir launcher;
    std::string served;  // the service's files and releases list
    relfix::ReleasesService service;
    std::string shot;
    std::string display = lc::display();  // a test's own X server, when it looks at the window

    std::string new_program;  // the program file the release brings, when it brings one

    // with_program: the release also brings a new program file (this launcher with a line of its
    // own at the end), between its VERSION.txt and its filler.
    bool make(const std::string& url_kind, size_t filler = 0, bool with_program = false) {
        test_util::process_setup();
        test_util::make_launcher_root(launcher.dir, "0.2.0");
        served = relfix::make_temp_dir("e2e-served");
        std::string program_file;
        if (with_program) {
            new_program = relfix::read_file(launcher.exe) + "\nVarnhollow launcher of release 0.3.0\n";
            program_file = served + "/new-program";
            relfix::write_file(program_file, new_program);
        }
        std::string zip = served + "/" + NAME;
        std::string cmd = test_util::python3() +
                          " -c \"import os,sys,zipfile; z=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED);"
                          " z.writestr('VERSION.txt','Varnhollow 0.3.0\\n');"
                          " p=sys.argv[3]; i=zipfile.ZipInfo('varnhollow-launcher'); i.external_attr=0o755<<16;"
                          " p and z.writestr(i, open(p,'rb').read(), zipfile.ZIP_DEFLATED);"
                          " z.writestr('tools/filler.bin', os.urandom(int(sys.argv[2]))); z.close()\" '" +
                          zip + "' " + std::to_string(filler) + " '" + program_file + "'";
        if (std::system(cmd.c_str()) != 0) return false;
        std::string bytes = relfix::read_file(zip);
        std::string sha = sha256_of(bytes);
        relfix::write_file(served + "/releases.json",
                           "[{\"tag_name\":\"v0.3.0\",\"draft\":false,\"prerelease\":false,"
                           "\"html_url\":\"https://github.com/varnhollow-port/varnhollow/releases/tag/v0.3.0\","
                           "\"assets\":[{\"name\":\"" + NAME + "\",\"size\":" + std::to_string(bytes.size()) +
                           ",\"digest\":\"sha256:" + sha + "\",\"browser_download_url\":\"{base}/" + url_kind + "/" +
                           NAME + "\"}]}]");
        shot = launcher.dir + "/shot.bmp";
        return service.start({"--releases", served + "/releases.json", "--files", served});
    }
    ~UpdateWorld() { relfix::remove_tree(served); }

    static std::string sha256_of(const std::string& bytes) {
        std::string tmp = relfix::make_temp_dir("e2e-sha") + "/f";
        relfix::write_file(tmp, bytes);
        std::string out;
        if (FILE* p = popen(("sha256sum '" + tmp + "'").c_str(), "r")) {
            char buf[128] = {0};
            if (fgets(buf, sizeof buf, p)) out.assign(buf, 64);
            pclose(p);
        }
        relfix::remove_tree(tmp.substr(0, tmp.rfind('/')));
        return out;
    }

    // secs "": no screenshot mode (the run ends otherwise).
    std::vector<std::string> env(const std::string& demo, const std::string& secs,
                                 std::vector<std::string> extra = {}) const {
        std::vector<std::string> e = {"VRNHW_UPDATE_API=" + service.base(), "VRNHW_LAUNCHER_DEMO=" + demo,
                                      "VRNHW_PYTHON=" + test_util::python3(),
                                      "VRNHW_LAUNCHER_SHOT=" + (secs.empty() ? std::string() : shot),
                                      "VRNHW_LAUNCHER_SHOT_SECS=" + secs, "VRNHW_LAUNCHER_SHOT_KEYS=",
                                      "DISPLAY=" + display, "XDG_RUNTIME_DIR=" + launcher.dir, "SteamDeck=",
                                      "VRNHW_LAUNCHER_SCALE=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=", "VRNHW_ROOT=",
                                      "VRNHW_STANDIN_UPDATE_MODE="};
        e.insert(e.end(), extra.begin(), extra.end());
        return e;
    }
    int run(const std::vector<std::string>& e) const { return lc::run(launcher.exe, {}, e, launcher.dir + "/out.txt"); }
    std::string out() const { return lc::read_file(launcher.dir + "/out.txt"); }
    // Keeps the picture under the build folder's screenshots for people to look at.
    void keep_shot(const std::string& as) const {
        std::string dir = test_util::env_or("VRNHW_SHOTS_DIR", "");
        if (!dir.empty()) std::filesystem::copy_file(shot, dir + "/" + as, std::filesystem::copy_options::overwrite_existing);
    }
    // The same for a picture of the window, looked at through the test's own X server.
    void keep_shot(const x_session::Picture& p, const std::string& as) const {
        std::string dir = test_util::env_or("VRNHW_SHOTS_DIR", "");
        if (!dir.empty()) p.save_bmp(dir + "/" + as);
    }
};

bool has_line(const std::string& log, const std::string& text) { return log.find("] " + text) != std::string::npos; }

using lc::process_gone;
using lc::processes_of;
using x_session::Box;
using x_session::Picture;

// The update screen's parts, in the window's pixels at scale 1.
const Box BAR{36, 187, 764, 196};       // the progress bar: fill (61, 214, 140) on (52, 52, 52)
const Box CANCEL{36, 416, 126, 456};    // "Cancel" (46, 46, 46) while the download runs
const Box ERROR_ICON{36, 164, 52, 180}; // the error mark (205, 109, 97) of a failure
const Box TRY_AGAIN{604, 408, 764, 456};
const Box QUIT_NOTE{36, 244, 764, 300};  // the note that a second request to close stops the installation

// The launcher that restarted itself after the update is closed once it has shown its window.
TEST(UpdateEndToEnd, DownloadsInstallsRestartsAndTheNewInstanceCleansUp) {
    x_session::OwnXServer xserver;
    ASSERT_TRUE(xserver.start()) << "Xvfb did not start: " << xserver.why;
    UpdateWorld w;
    w.display = xserver.display;
    ASSERT_TRUE(w.make("redirect/2/files"));
    ASSERT_EQ(w.run(w.env("update", "")), 0) << w.out();
    ASSERT_TRUE(lc::wait_for([&] {
        const std::string log = w.launcher.log();
        return has_line(log, "Varnhollow Launcher, 0.3.0") && has_line(log, "first frame presented");
    })) << w.launcher.log();
    x_session::User user(xserver.display);
    // The choice screen's folder card (28, 28, 28; under the pointer 36, 36, 36), drawn by the
    // restarted launcher.
    EXPECT_TRUE(user.find_window() && user.wait_for([](const Picture& p) {
        const Box card{36, 190, 764, 270};
        return p.count_near(card, 0x1C1C1C, 2) + p.count_near(card, 0x242424, 2) > 50000;
    }));
    w.keep_shot(user.picture(), "update-restarted.bmp");
    user.display().close();
    // The launcher that restarted it may still be ending.
    std::vector<pid_t> restarted;
    ASSERT_TRUE(lc::wait_for([&] { return (restarted = processes_of(w.launcher.exe)).size() == 1; }));
    kill(restarted[0], SIGTERM);
    ASSERT_TRUE(lc::wait_for([&] { return process_gone(restarted[0]); }));
    std::string first = w.launcher.previous_log(), second = w.launcher.log();
    EXPECT_TRUE(has_line(first, "Varnhollow Launcher, 0.2.0")) << first;
    EXPECT_TRUE(has_line(first, "update installed: restarting")) << first;
    EXPECT_TRUE(has_line(second, "Varnhollow Launcher, 0.3.0")) << second;
    EXPECT_TRUE(has_line(second, "closed")) << second;
    EXPECT_EQ(lc::read_file(w.launcher.dir + "/VERSION.txt"), "Varnhollow 0.3.0\n");
    EXPECT_FALSE(std::filesystem::exists(w.launcher.dir + "/VERSION.txt.old-update"));
    EXPECT_FALSE(std::filesystem::exists(w.launcher.dir + "/update"));  // archive, log and list gone
    std::string ini = lc::read_file(w.launcher.dir + "/varnhollow-launcher.ini");
    EXPECT_NE(ini.find("update_version=0.3.0\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("update_name=" + NAME + "\n"), std::string::npos) << ini;
}

// The launcher killed at three moments of an installation: after the mark, before the tool has
// touched anything; halfway, with the new version file beside the old program; and after the
// tool's "done", before its end was judged. Each next start keeps the verified archive, offers the
// installation again, and (the demo road taking the offer) ends with the release's version file
// and program in place, the launcher restarted from it and the update folder cleared.
TEST(UpdateEndToEnd, AnInstallationCutOffAtAnyMomentIsOfferedAgainAndEnds) {
    struct Case {
        const char* moment;
        const char* version_then;  // VERSION.txt right after the kill
        bool program_new_then;
    } cases[] = {
        {"pause_start", "Varnhollow 0.2.0\n", false},
        {"pause_half", "Varnhollow 0.3.0\n", false},
        {"pause_end", "Varnhollow 0.3.0\n", true},
    };
    for (const Case& c : cases) {
        UpdateWorld w;
        ASSERT_TRUE(w.make("files", 1 << 20, true)) << c.moment;
        const std::string old_program = lc::read_file(w.launcher.exe);
        const std::string dir = w.launcher.dir, paused = dir + "/tool-paused";

        // 1. The first launcher downloads and starts the installation; the tool stops at the
        // moment and the launcher is killed there (its tool goes with it, as the job ends).
        pid_t first = lc::start(w.launcher.exe, {}, w.env("update", "", {"VRNHW_STANDIN_UPDATE_MODE=" + std::string(c.moment),
                                                                          "VRNHW_STANDIN_UPDATE_PAUSED=" + paused}),
                                dir + "/out1.txt");
        ASSERT_TRUE(lc::wait_for([&] { return relfix::path_exists(paused); }))
            << c.moment << w.launcher.log() << lc::read_file(dir + "/out1.txt");
        const pid_t tool = static_cast<pid_t>(std::atoi(lc::read_file(paused).c_str()));
        kill(first, SIGKILL);
        EXPECT_EQ(lc::wait_exit(first), 128 + SIGKILL) << c.moment;
        ASSERT_TRUE(lc::wait_for([&] { return process_gone(tool); })) << c.moment;
        EXPECT_TRUE(relfix::path_exists(dir + "/update/installing.txt")) << c.moment;
        EXPECT_TRUE(relfix::path_exists(dir + "/update/" + NAME)) << c.moment;
        EXPECT_EQ(lc::read_file(dir + "/VERSION.txt"), c.version_then) << c.moment;
        EXPECT_EQ(lc::read_file(w.launcher.exe) == w.new_program, c.program_new_then) << c.moment;
        EXPECT_EQ(lc::read_file(w.launcher.exe) == old_program, !c.program_new_then) << c.moment;

        // 2. The next start offers the installation again and (the demo road) takes it: the
        // launcher installs from the kept archive, restarts itself and closes.
        EXPECT_EQ(lc::run(w.launcher.exe, {}, w.env("update", ""), dir + "/out2.txt"), 0)
            << c.moment << w.launcher.log() << lc::read_file(dir + "/out2.txt");

        // 3. The restarted launcher is the release's: it runs, clears the update folder, and is
        // closed here.
        ASSERT_TRUE(lc::wait_for([&] {
            const std::string log = w.launcher.log();
            return has_line(log, "Varnhollow Launcher, 0.3.0") && has_line(log, "first frame presented");
        })) << c.moment << w.launcher.log();
        std::vector<pid_t> third;
        ASSERT_TRUE(lc::wait_for([&] { return (third = processes_of(w.launcher.exe)).size() == 1; })) << c.moment;
        kill(third[0], SIGTERM);
        ASSERT_TRUE(lc::wait_for([&] { return has_line(w.launcher.log(), "closed"); })) << c.moment;
        ASSERT_TRUE(lc::wait_for([&] { return process_gone(third[0]); })) << c.moment;

        const std::string second = w.launcher.previous_log(), last = w.launcher.log();
        EXPECT_TRUE(has_line(second, "update clean-up: " + dir + "/update/installing.txt shows an installation "
                                     "that never ended; nothing is removed"))
            << c.moment << second;
        EXPECT_TRUE(has_line(second, "update: the installation of 0.3.0 did not end; its archive " + dir + "/update/" +
                                         NAME + " is kept and offered again"))
            << c.moment << second;
        EXPECT_TRUE(has_line(second, "update installed: restarting")) << c.moment << second;
        EXPECT_TRUE(has_line(last, "Varnhollow Launcher, 0.3.0")) << c.moment << last;
        EXPECT_EQ(lc::read_file(dir + "/VERSION.txt"), "Varnhollow 0.3.0\n") << c.moment;
        EXPECT_TRUE(lc::read_file(w.launcher.exe) == w.new_program) << c.moment;
        EXPECT_FALSE(relfix::path_exists(dir + "/update")) << c.moment;
        for (const char* left : {"/VERSION.txt.old-update", "/varnhollow-launcher.old-update"})
            EXPECT_FALSE(relfix::path_exists(dir + left)) << c.moment << left;
    }
}

// An update tool that hangs, or one that floods its output, cannot hold the launcher open: the
// first SIGTERM during the installation is refused and the screen says that a second one stops
// it; the second ends the tool and the launcher, and the next start offers the installation
// again from the kept archive.
TEST(UpdateEndToEnd, ASecondQuitStopsAStuckInstallationAndTheNextStartOffersItAgain) {
    // The note under the bar, light text, shown once a request to close was refused.
    const auto note_shown = [](const Picture& p) { return p.count_near(QUIT_NOTE, 0xF2F2F2, 12) > 100; };
    const auto failed = [](const Picture& p) {
        return p.count_near(ERROR_ICON, 0xCD6D61, 40) > 10 && p.count_near(TRY_AGAIN, 0x207A60, 2) > 4000;
    };
    for (const char* mode : {"hang", "flood"}) {
        SCOPED_TRACE(mode);
        x_session::OwnXServer xserver;
        ASSERT_TRUE(xserver.start()) << "Xvfb did not start: " << xserver.why;
        UpdateWorld w;
        w.display = xserver.display;
        ASSERT_TRUE(w.make("files"));
        const std::string dir = w.launcher.dir, tool_pid = dir + "/tool.pid";
        const pid_t launcher = lc::start(w.launcher.exe, {},
                                         w.env("update", "", {"VRNHW_STANDIN_UPDATE_MODE=" + std::string(mode),
                                                              "VRNHW_STANDIN_UPDATE_PAUSED=" + tool_pid}),
                                         dir + "/out.txt");
        ASSERT_TRUE(lc::wait_for([&] { return relfix::path_exists(tool_pid); })) << w.launcher.log() << w.out();
        const pid_t tool = static_cast<pid_t>(std::atoi(lc::read_file(tool_pid).c_str()));

        kill(launcher, SIGTERM);
        ASSERT_TRUE(lc::wait_for(
            [&] { return has_line(w.launcher.log(), "update: closing refused while the update tool runs"); }))
            << w.launcher.log();
        {
            x_session::User user(xserver.display);
            const bool shown = user.find_window() && user.wait_for(note_shown);
            w.keep_shot(user.picture(), std::string("update-close-refused-") + mode + ".bmp");
            user.display().close();
            EXPECT_TRUE(shown) << "no note on closing";
        }
        EXPECT_FALSE(process_gone(launcher));
        EXPECT_FALSE(process_gone(tool));

        kill(launcher, SIGTERM);
        EXPECT_EQ(lc::wait_exit(launcher), 0) << w.out();
        const std::string first = w.launcher.log();
        EXPECT_TRUE(has_line(first, "update: the installation was stopped by a second request to close")) << first;
        EXPECT_TRUE(has_line(first, "closed")) << first;
        EXPECT_TRUE(lc::wait_for([&] { return process_gone(tool); })) << "the tool outlived the launcher";
        EXPECT_TRUE(relfix::path_exists(dir + "/update/installing.txt"));
        EXPECT_TRUE(relfix::path_exists(dir + "/update/" + NAME));

        // The next start offers the installation again: the update screen with "Try again".
        const pid_t next = lc::start(w.launcher.exe, {}, w.env("", ""), dir + "/out.txt");
        EXPECT_TRUE(lc::wait_for([&] {
            return has_line(w.launcher.log(), "update: the installation of 0.3.0 did not end; its archive " + dir +
                                                  "/update/" + NAME + " is kept and offered again");
        })) << w.launcher.log();
        {
            x_session::User user(xserver.display);
            const bool shown = user.find_window() && user.wait_for(failed);
            w.keep_shot(user.picture(), std::string("update-offered-again-after-") + mode + ".bmp");
            user.display().close();
            EXPECT_TRUE(shown) << "the installation is not offered again";
        }
        kill(next, SIGTERM);
        EXPECT_EQ(lc::wait_exit(next), 0) << w.out();
    }
}

// Each screen of the update is looked at once the launcher is in its state: the download
// running, its archive refused, the update tool running, the tool's failure.
TEST(UpdateEndToEnd, ScreensOfProgressAndFailure) {
    const auto downloading = [](const Picture& p) {
        return p.count_near(BAR, 0x3DD68C, 2) > 20 && p.count_near(CANCEL, 0x2E2E2E, 2) > 1000;
    };
    const auto installing = [](const Picture& p) {
        return p.count_near(BAR, 0x343434, 2) > 4000 && p.count_near(CANCEL, 0x2E2E2E, 2) == 0 &&
               p.count_near(TRY_AGAIN, 0x207A60, 2) == 0;
    };
    const auto failed = [](const Picture& p) {
        return p.count_near(ERROR_ICON, 0xCD6D61, 40) > 10 && p.count_near(TRY_AGAIN, 0x207A60, 2) > 4000;
    };
    struct Case {
        const char* kind;  // how the service sends the archive
        size_t filler;
        std::vector<std::string> extra;
        const char* shot;
        std::function<bool(const UpdateWorld&)> in_state;  // what the launcher has done by then
        std::function<bool(const Picture&)> shows;
        bool tool_runs = false;  // the update tool is running then
    } cases[] = {
        {"slow", 3 << 20, {}, "update-downloading.bmp",
         [](const UpdateWorld& w) { return lc::read_file(w.launcher.dir + "/update/" + NAME + ".part").size() > 0; },
         downloading},
        {"corrupt", 0, {}, "update-failed.bmp",
         [](const UpdateWorld& w) { return w.launcher.log().find("the SHA-256 is wrong: ") != std::string::npos; }, failed},
        {"files", 0, {"VRNHW_STANDIN_UPDATE_MODE=hang"}, "update-installing.bmp",
         [](const UpdateWorld& w) { return lc::read_file(w.launcher.dir + "/record.jsonl").find("apply_update") != std::string::npos; },
         installing, true},
        {"files", 0, {"VRNHW_STANDIN_UPDATE_MODE=fail"}, "update-install-failed.bmp",
         [](const UpdateWorld& w) {
             return has_line(w.launcher.log(), "update failed: apply_update: the stand-in was told to fail");
         },
         failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shot);
        x_session::OwnXServer xserver;
        ASSERT_TRUE(xserver.start()) << "Xvfb did not start: " << xserver.why;
        UpdateWorld w;
        w.display = xserver.display;
        ASSERT_TRUE(w.make(c.kind, c.filler));
        std::vector<std::string> extra = c.extra;
        extra.push_back("VRNHW_STANDIN_RECORD=" + w.launcher.dir + "/record.jsonl");
        const pid_t pid = lc::start(w.launcher.exe, {}, w.env("update", "", extra), w.launcher.dir + "/out.txt");
        x_session::User user(xserver.display);
        const bool there = lc::wait_for([&] { return c.in_state(w); });
        const bool shown = there && user.find_window() && user.wait_for(c.shows);
        if (!shown) user.keep_picture(std::string("update-screen-") + c.shot);
        w.keep_shot(user.picture(), c.shot);
        user.display().close();
        EXPECT_TRUE(there) << w.launcher.log();
        EXPECT_TRUE(shown);
        if (c.tool_runs) {
            // The launcher refuses to close while the update tool runs.
            kill(pid, SIGKILL);
            EXPECT_EQ(lc::wait_exit(pid), 128 + SIGKILL);
        } else {
            kill(pid, SIGTERM);
            EXPECT_EQ(lc::wait_exit(pid), 0) << w.out();
            EXPECT_TRUE(has_line(w.launcher.log(), "closed")) << w.launcher.log();
        }
        EXPECT_FALSE(std::filesystem::exists(w.launcher.dir + "/VERSION.txt.old-update"));
    }
}

TEST(UpdateEndToEnd, TheQuestionScreen) {
    UpdateWorld w;
    ASSERT_TRUE(w.make("files"));
    EXPECT_EQ(w.run(w.env("update_ask", "1", {"VRNHW_UPDATE_API=http://127.0.0.1:9/none"})), 0);
    int width = 0, height = 0, bpp = 0;
    EXPECT_TRUE(lc::bmp_size(w.shot, width, height, bpp));
    EXPECT_FALSE(std::filesystem::exists(w.launcher.dir + "/update"));
    w.keep_shot("update-ask.bmp");
}

}  // namespace
