// The release archive of scripts/package.sh: its name and contents, and the program unpacked
// into an empty folder, where it shows the missing-files screen (no port tools lie beside it).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher_copy.h"
#include "test_util.h"

namespace {

namespace lc = launcher_copy;
namespace fs = std::filesystem;

using test_util::command_output;

struct Scratch {
    std::string dir = lc::temp_dir("vrnhw-package");
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

TEST(Package, TheArchiveUnpackedIntoAnEmptyFolderShowsTheMissingFilesScreen) {
    Scratch s;
    const std::string src = test_util::source_dir();
    // The program the tests use stands in for the release build.
    const std::string made = command_output("bash '" + src + "/scripts/package.sh' --program '" +
                                            test_util::env_or("VRNHW_LAUNCHER_BIN", "") + "' --out '" + s.dir +
                                            "/dist' 2>&1");
    const std::string archive = s.dir + "/dist/varnhollow-launcher-0.2.0-linux-x86_64.tar.gz";
    ASSERT_TRUE(fs::is_regular_file(archive)) << made;

    const std::string list = command_output("tar -tzf '" + archive + "'");
    for (const std::string entry :
         {"./varnhollow-launcher", "./varnhollow-launcher-job", "./varnhollow-launcher-http", "./README.txt",
          "./licenses/Inter-copyright.txt", "./share/applications/varnhollow-launcher.desktop"})
        EXPECT_NE(list.find(entry + "\n"), std::string::npos) << entry << "\n" << list;
    for (int n : {16, 20, 24, 32, 40, 48, 64, 96, 128, 256}) {
        const std::string icon = "./share/icons/hicolor/" + std::to_string(n) + "x" + std::to_string(n) +
                                 "/apps/varnhollow-launcher.png";
        EXPECT_NE(list.find(icon + "\n"), std::string::npos) << icon;
    }

    const std::string unpacked = s.dir + "/unpacked";
    fs::create_directories(unpacked);
    ASSERT_EQ(std::system(("tar -xzf '" + archive + "' -C '" + unpacked + "'").c_str()), 0);
    // The programs are shipped stripped (the one packed here was built with debugging sections),
    // and still run.
    for (const char* program : {"varnhollow-launcher", "varnhollow-launcher-job", "varnhollow-launcher-http"}) {
        const std::string sections = command_output("readelf -SW '" + unpacked + "/" + program + "'");
        EXPECT_NE(sections.find(" .text "), std::string::npos) << program << "\n" << sections;
        EXPECT_EQ(sections.find(" .symtab "), std::string::npos) << program;
        EXPECT_EQ(sections.find(" .debug_info "), std::string::npos) << program;
        EXPECT_TRUE(fs::status(unpacked + "/" + program).permissions() == (fs::perms::owner_all | fs::perms::group_read |
                                                                          fs::perms::group_exec | fs::perms::others_read |
                                                                          fs::perms::others_exec))
            << program;
    }
    const std::string desktop = lc::read_file(unpacked + "/share/applications/varnhollow-launcher.desktop");
    EXPECT_NE(desktop.find("\nIcon=varnhollow-launcher\n"), std::string::npos) << desktop;
    EXPECT_NE(desktop.find("\nExec=varnhollow-launcher\n"), std::string::npos) << desktop;

    // The README names every library the program and its transfer helper need of the system,
    // those they link and those the program loads when first needed; the program carries its own
    // image reader and links no transfer library.
    const std::string readme = lc::read_file(unpacked + "/README.txt");
    const std::string program_needs = command_output("readelf -d '" + unpacked + "/varnhollow-launcher'");
    EXPECT_EQ(program_needs.find("libstb"), std::string::npos) << program_needs;
    EXPECT_EQ(program_needs.find("libcurl"), std::string::npos) << program_needs;
    const std::string needed = program_needs + command_output("readelf -d '" + unpacked + "/varnhollow-launcher-http'");
    EXPECT_NE(needed.find("[libcurl.so.4]"), std::string::npos) << needed;
    std::vector<std::string> libraries = {"libcrypto.so.3", "librsvg-2.so.2"};
    for (size_t at = needed.find("Shared library: ["); at != std::string::npos;
         at = needed.find("Shared library: [", at + 1)) {
        size_t from = at + 17;
        const std::string library = needed.substr(from, needed.find(']', from) - from);
        // A sanitizer build (scripts/test.sh --sanitize=...) links the sanitizer's runtime too; no
        // package carries one.
        if (library.compare(0, 6, "libtsa") == 0 || library.compare(0, 6, "libasa") == 0 ||
            library.compare(0, 7, "libubsa") == 0)
            continue;
        libraries.push_back(library);
    }
    EXPECT_GT(libraries.size(), 4u) << needed;
    for (const std::string& library : libraries)
        EXPECT_NE(readme.find(library), std::string::npos) << library << " is not named in README.txt:\n" << readme;

    // No interpreter named and none shipped beside it: the missing-files screen.
    const std::string shot = unpacked + "/shot.bmp";
    ASSERT_EQ(lc::run(unpacked + "/varnhollow-launcher", {},
                      {"VRNHW_LAUNCHER_SHOT=" + shot, "VRNHW_LAUNCHER_SHOT_SECS=1", "VRNHW_LAUNCHER_SHOT_KEYS=",
                       "DISPLAY=" + lc::display(), "XDG_RUNTIME_DIR=" + s.dir, "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=",
                       "VRNHW_LAUNCHER_DEMO=", "VRNHW_ROOT=", "VRNHW_PYTHON=", "VRNHW_LAUNCHER_SCALE=", "SteamDeck="},
                      s.dir + "/out.txt"),
              0)
        << lc::read_file(s.dir + "/out.txt");
    const std::string log = lc::read_file(unpacked + "/varnhollow-launcher.log");
    EXPECT_NE(log.find("settings in " + unpacked), std::string::npos) << log;
    // The missing-files screen: its title and nothing in the body, where every other first
    // screen draws its cards (28, 28, 28) or tabs.
    EXPECT_GT(lc::count_near(shot, 36, 85, 500, 115, 242, 242, 242, 40), 500);
    const int card = lc::count_near(shot, 36, 190, 764, 370, 28, 28, 28, 1);
    EXPECT_GE(card, 0);
    EXPECT_LT(card, 5000);
}

}  // namespace
