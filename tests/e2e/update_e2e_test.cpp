// The self-update end to end: the launcher program against the stand-in releases service and
// the stand-in update tool, through its restart and the clean-up of the next start.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include "launcher_copy.h"
#include "releases_fixture.h"
#include "test_util.h"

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
                                      "DISPLAY=" + lc::display(), "XDG_RUNTIME_DIR=" + launcher.dir, "SteamDeck=",
                                      "VRNHW_LAUNCHER_SCALE=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=", "VRNHW_ROOT=",
                                      "VRNHW_STANDIN_UPDATE_MODE="};
        e.insert(e.end(), extra.begin(), extra.end());
        return e;
    }
    int run(const std::vector<std::string>& e, double limit = 120) const {
        return lc::run(launcher.exe, {}, e, limit, launcher.dir + "/out.txt");
    }
    // Keeps the picture under the build folder's screenshots for people to look at.
    void keep_shot(const std::string& as) const {
        std::string dir = test_util::env_or("VRNHW_SHOTS_DIR", "");
        if (!dir.empty()) std::filesystem::copy_file(shot, dir + "/" + as, std::filesystem::copy_options::overwrite_existing);
    }
};

bool has_line(const std::string& log, const std::string& text) { return log.find("] " + text) != std::string::npos; }

// Gone, or a zombie that only waits for its parent.
bool process_gone(pid_t pid) {
    std::string stat = lc::read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    return stat.empty() || close == std::string::npos || stat.compare(close + 1, 3, " Z ") == 0;
}

// The running processes of a program file (the launcher that restarted itself is no child of ours).
std::vector<pid_t> processes_of(const std::string& exe) {
    std::vector<pid_t> out;
    DIR* proc = opendir("/proc");
    if (!proc) return out;
    while (dirent* e = readdir(proc)) {
        pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid <= 0) continue;
        char target[4096];
        ssize_t n = readlink(("/proc/" + std::string(e->d_name) + "/exe").c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, size_t(n)) == exe && !process_gone(pid)) out.push_back(pid);
    }
    closedir(proc);
    return out;
}

TEST(UpdateEndToEnd, DownloadsInstallsRestartsAndTheNewInstanceCleansUp) {
    UpdateWorld w;
    ASSERT_TRUE(w.make("redirect/2/files"));
    // The picture would end the run: it is due long after the update has restarted the launcher,
    // and so it is the restarted instance that takes it and ends.
    ASSERT_EQ(w.run(w.env("update", "12")), 0) << lc::read_file(w.launcher.dir + "/out.txt");
    ASSERT_TRUE(lc::wait_for([&] { return has_line(w.launcher.log(), "closed"); }, 120)) << w.launcher.log();
    std::string first = w.launcher.previous_log(), second = w.launcher.log();
    EXPECT_TRUE(has_line(first, "Varnhollow Launcher, 0.2.0")) << first;
    EXPECT_TRUE(has_line(first, "update installed: restarting")) << first;
    EXPECT_TRUE(has_line(second, "Varnhollow Launcher, 0.3.0")) << second;
    EXPECT_EQ(lc::read_file(w.launcher.dir + "/VERSION.txt"), "Varnhollow 0.3.0\n");
    EXPECT_FALSE(std::filesystem::exists(w.launcher.dir + "/VERSION.txt.old-update"));
    EXPECT_FALSE(std::filesystem::exists(w.launcher.dir + "/update"));  // archive, log and list gone
    std::string ini = lc::read_file(w.launcher.dir + "/varnhollow-launcher.ini");
    EXPECT_NE(ini.find("update_version=0.3.0\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("update_name=" + NAME + "\n"), std::string::npos) << ini;
    w.keep_shot("update-restarted.bmp");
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
        ASSERT_TRUE(lc::wait_for([&] { return relfix::path_exists(paused); }, 120))
            << c.moment << w.launcher.log() << lc::read_file(dir + "/out1.txt");
        const pid_t tool = static_cast<pid_t>(std::atoi(lc::read_file(paused).c_str()));
        kill(first, SIGKILL);
        EXPECT_EQ(lc::wait_exit(first, 60), 128 + SIGKILL) << c.moment;
        ASSERT_TRUE(lc::wait_for([&] { return process_gone(tool); }, 60)) << c.moment;
        EXPECT_TRUE(relfix::path_exists(dir + "/update/installing.txt")) << c.moment;
        EXPECT_TRUE(relfix::path_exists(dir + "/update/" + NAME)) << c.moment;
        EXPECT_EQ(lc::read_file(dir + "/VERSION.txt"), c.version_then) << c.moment;
        EXPECT_EQ(lc::read_file(w.launcher.exe) == w.new_program, c.program_new_then) << c.moment;
        EXPECT_EQ(lc::read_file(w.launcher.exe) == old_program, !c.program_new_then) << c.moment;

        // 2. The next start offers the installation again and (the demo road) takes it: the
        // launcher installs from the kept archive, restarts itself and closes.
        EXPECT_EQ(lc::run(w.launcher.exe, {}, w.env("update", ""), 180, dir + "/out2.txt"), 0)
            << c.moment << w.launcher.log() << lc::read_file(dir + "/out2.txt");

        // 3. The restarted launcher is the release's: it runs, clears the update folder, and is
        // closed here.
        ASSERT_TRUE(lc::wait_for([&] { return has_line(w.launcher.log(), "first frame presented"); }, 120))
            << c.moment << w.launcher.log();
        std::vector<pid_t> third = processes_of(w.launcher.exe);
        ASSERT_EQ(third.size(), 1u) << c.moment;
        kill(third[0], SIGTERM);
        ASSERT_TRUE(lc::wait_for([&] { return has_line(w.launcher.log(), "closed"); }, 60)) << c.moment;
        ASSERT_TRUE(lc::wait_for([&] { return process_gone(third[0]); }, 60)) << c.moment;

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
// first SIGTERM during the installation is refused (the screen says so), the second ends the
// tool and the launcher, and the next start offers the installation again from the kept archive.
TEST(UpdateEndToEnd, ASecondQuitStopsAStuckInstallationAndTheNextStartOffersItAgain) {
    for (const char* mode : {"hang", "flood"}) {
        SCOPED_TRACE(mode);
        UpdateWorld w;
        ASSERT_TRUE(w.make("files"));
        const std::string dir = w.launcher.dir, tool_pid = dir + "/tool.pid";
        pid_t launcher = lc::start(w.launcher.exe, {}, w.env("update", "", {"VRNHW_STANDIN_UPDATE_MODE=" + std::string(mode),
                                                                           "VRNHW_STANDIN_UPDATE_PAUSED=" + tool_pid}),
                                   dir + "/out1.txt");
        ASSERT_TRUE(lc::wait_for([&] { return relfix::path_exists(tool_pid); }, 300))
            << w.launcher.log() << lc::read_file(dir + "/out1.txt");
        const pid_t tool = static_cast<pid_t>(std::atoi(lc::read_file(tool_pid).c_str()));

        kill(launcher, SIGTERM);
        ASSERT_TRUE(lc::wait_for(
            [&] { return has_line(w.launcher.log(), "update: closing refused while the update tool runs"); }, 300))
            << w.launcher.log();
        EXPECT_FALSE(process_gone(launcher));
        EXPECT_FALSE(process_gone(tool));

        kill(launcher, SIGTERM);
        EXPECT_EQ(lc::wait_exit(launcher, 300), 0);
        const std::string first = w.launcher.log();
        EXPECT_TRUE(has_line(first, "update: the installation was stopped by a second request to close")) << first;
        EXPECT_TRUE(has_line(first, "closed")) << first;
        EXPECT_TRUE(lc::wait_for([&] { return process_gone(tool); }, 300)) << "the tool outlived the launcher";
        EXPECT_TRUE(relfix::path_exists(dir + "/update/installing.txt"));
        EXPECT_TRUE(relfix::path_exists(dir + "/update/" + NAME));

        // The next start shows the installation offered again (its picture ends the run).
        EXPECT_EQ(w.run(w.env("", "1")), 0) << lc::read_file(dir + "/out.txt");
        const std::string second = w.launcher.log();
        EXPECT_TRUE(has_line(second, "update: the installation of 0.3.0 did not end; its archive " + dir + "/update/" +
                                         NAME + " is kept and offered again"))
            << second;
        w.keep_shot(std::string("update-offered-again-after-") + mode + ".bmp");
    }
}

TEST(UpdateEndToEnd, ScreensOfProgressAndFailure) {
    struct Case {
        const char* kind;  // how the service sends the archive
        size_t filler;
        std::vector<std::string> extra;
        const char* shot;
        const char* log_line;  // "" = none expected
    } cases[] = {
        {"slow", 3 << 20, {}, "update-downloading.bmp", ""},
        {"corrupt", 0, {}, "update-failed.bmp", ""},
        {"files", 0, {"VRNHW_STANDIN_UPDATE_MODE=hang"}, "update-installing.bmp", ""},
        {"files", 0, {"VRNHW_STANDIN_UPDATE_MODE=fail"}, "update-install-failed.bmp",
         "update failed: apply_update: the stand-in was told to fail"},
    };
    for (const Case& c : cases) {
        UpdateWorld w;
        ASSERT_TRUE(w.make(c.kind, c.filler));
        // The picture ends the launcher while the download or the update tool may still run.
        EXPECT_EQ(w.run(w.env("update", "5", c.extra)), 0) << c.kind << lc::read_file(w.launcher.dir + "/out.txt");
        int width = 0, height = 0, bpp = 0;
        EXPECT_TRUE(lc::bmp_size(w.shot, width, height, bpp)) << c.shot;
        std::string log = w.launcher.log();
        EXPECT_TRUE(has_line(log, "closed")) << log;
        if (*c.log_line) {
            EXPECT_TRUE(has_line(log, c.log_line)) << log;
        }
        EXPECT_FALSE(std::filesystem::exists(w.launcher.dir + "/VERSION.txt.old-update")) << c.kind;
        w.keep_shot(c.shot);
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
