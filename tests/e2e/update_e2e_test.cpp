// The self-update end to end: the launcher program against the stand-in releases service and
// the stand-in update tool, through its restart and the clean-up of the next start.
#include <gtest/gtest.h>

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

    bool make(const std::string& url_kind, size_t filler = 0) {
        test_util::process_setup();
        test_util::make_launcher_root(launcher.dir, "0.2.0");
        served = relfix::make_temp_dir("e2e-served");
        std::string zip = served + "/" + NAME;
        std::string cmd = test_util::python3() +
                          " -c \"import os,sys,zipfile; z=zipfile.ZipFile(sys.argv[1],'w');"
                          " z.writestr('VERSION.txt','Varnhollow 0.3.0\\n');"
                          " z.writestr('tools/filler.bin', os.urandom(int(sys.argv[2]))); z.close()\" '" +
                          zip + "' " + std::to_string(filler);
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

    std::vector<std::string> env(const std::string& demo, const std::string& secs,
                                 std::vector<std::string> extra = {}) const {
        std::vector<std::string> e = {"VRNHW_UPDATE_API=" + service.base(), "VRNHW_LAUNCHER_DEMO=" + demo,
                                      "VRNHW_PYTHON=" + test_util::python3(), "VRNHW_LAUNCHER_SHOT=" + shot,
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
