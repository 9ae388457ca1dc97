// What scripts/run.sh does before the trial starts: it installs what the program and the trial
// need and builds the program alone (the rest is test.sh's), and without a display it says that
// the launcher runs where nobody can see it. The scripts run in a copy of the scripts folder
// whose install, cmake and trial steps (or the package tools under them) only record what they
// were given, so nothing is installed or built here.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "launcher_copy.h"
#include "test_util.h"

namespace {

namespace lc = launcher_copy;
namespace fs = std::filesystem;

struct RunScript {
    std::string tmp = lc::temp_dir("vrnhw-run");
    std::string checkout = tmp + "/checkout";
    RunScript() {
        fs::create_directories(checkout + "/scripts");
        fs::create_directories(tmp + "/bin");
        for (const char* name : {"run.sh", "build.sh", "xvfb.sh"})
            fs::copy_file(test_util::source_dir() + "/scripts/" + name, checkout + "/scripts/" + name);
        lc::write_file(checkout + "/scripts/install-deps.sh", "printf '%s\\n' \"$*\" >\"" + tmp + "/install.txt\"\n");
        // The trial notes its arguments and whether its display answers.
        lc::write_file(checkout + "/scripts/trial.sh",
                       "printf '%s\\n' \"$*\" >\"" + tmp + "/trial.txt\"\n"
                       "printf 'DISPLAY=%s\\n' \"${DISPLAY:-}\" >>\"" + tmp + "/trial.txt\"\n"
                       "[ -S \"/tmp/.X11-unix/X${DISPLAY#:}\" ] && echo 'display up' >>\"" + tmp + "/trial.txt\"\n"
                       "exit 0\n");
        lc::write_file(tmp + "/bin/cmake", "#!/bin/sh\nprintf '%s\\n' \"$*\" >>\"" + tmp + "/cmake.txt\"\n");
        fs::permissions(tmp + "/bin/cmake", fs::perms::owner_all);
    }
    ~RunScript() {
        std::error_code ec;
        fs::remove_all(tmp, ec);
    }
    int run(const std::vector<std::string>& env) const {
        std::vector<std::string> e = {"PATH=" + tmp + "/bin:" + test_util::env_or("PATH", "/usr/bin:/bin"),
                                      "VRNHW_ROOT=", "BUILD_DIR="};
        e.insert(e.end(), env.begin(), env.end());
        return lc::run("/bin/bash", {checkout + "/scripts/run.sh"}, e, tmp + "/out.txt");
    }
    std::string file(const std::string& name) const { return lc::read_file(tmp + "/" + name); }
};

std::vector<std::string> lines_with(const std::string& text, const std::string& part) {
    std::vector<std::string> found;
    for (const std::string& l : lc::split_lines(text))
        if (l.find(part) != std::string::npos) found.push_back(l);
    return found;
}

TEST(RunScript, BuildsOnlyTheProgramAndSaysWhenNobodyCanSeeIt) {
    struct Case {
        const char* what;
        std::vector<std::string> env;
        bool hidden;
    } cases[] = {
        {"with a display", {"DISPLAY=:4242", "WAYLAND_DISPLAY="}, false},
        {"with a Wayland display only", {"DISPLAY=", "WAYLAND_DISPLAY=wayland-9"}, false},
        {"without a display", {"DISPLAY=", "WAYLAND_DISPLAY="}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunScript r;
        ASSERT_EQ(r.run(c.env), 0) << r.file("out.txt");
        // Configured once, then only the program is built.
        EXPECT_EQ(r.file("install.txt"), "--for run\n");
        std::vector<std::string> builds = lines_with(r.file("cmake.txt"), "--build");
        ASSERT_EQ(builds.size(), 1u) << r.file("cmake.txt");
        EXPECT_NE(builds[0].find("--target varnhollow-launcher"), std::string::npos) << builds[0];
        EXPECT_EQ(builds[0].find("--target", builds[0].find("--target") + 1), std::string::npos) << builds[0];

        const std::string trial = r.file("trial.txt");
        EXPECT_NE(trial.find("--program build/varnhollow-launcher --dir build/trial"), std::string::npos) << trial;
        std::vector<std::string> said = lines_with(r.file("out.txt"), "nobody can see");
        if (!c.hidden) {
            EXPECT_TRUE(said.empty()) << r.file("out.txt");
            continue;
        }
        // One line, naming the way to stop it; the trial ran on a display that answered, and
        // that display went with it.
        ASSERT_EQ(said.size(), 1u) << r.file("out.txt");
        EXPECT_NE(said[0].find("Ctrl+C"), std::string::npos) << said[0];
        EXPECT_NE(said[0].find("DISPLAY"), std::string::npos) << said[0];
        EXPECT_NE(trial.find("display up"), std::string::npos) << trial;
        const std::string shown = lc::split_lines(trial).at(1).substr(8);
        ASSERT_FALSE(shown.empty());
        EXPECT_TRUE(lc::wait_for([&] { return !fs::exists("/tmp/.X11-unix/X" + shown.substr(1)); })) << shown;
    }
}

// The install script with Debian's package tools standing in: every package is missing, and the
// installs and source fetches are recorded.
std::vector<std::string> packages_installed(const std::vector<std::string>& args, std::string& fetched) {
    const std::string tmp = lc::temp_dir("vrnhw-deps");
    fs::create_directories(tmp + "/checkout/scripts");
    fs::create_directories(tmp + "/bin");
    fs::copy_file(test_util::source_dir() + "/scripts/install-deps.sh", tmp + "/checkout/scripts/install-deps.sh");
    for (const char* tool : {"dpkg-query", "apt-get", "npm", "sudo"}) {
        const std::string body = std::string(tool) == "dpkg-query" ? "exit 1\n"
                                 : std::string(tool) == "sudo"     ? "exec \"$@\"\n"
                                                                   : "printf '%s\\n' \"$*\" >>\"" + tmp + "/" + tool + ".txt\"\n";
        lc::write_file(tmp + "/bin/" + tool, "#!/bin/sh\n" + body);
        fs::permissions(tmp + "/bin/" + tool, fs::perms::owner_all);
    }
    std::vector<std::string> cmd = {tmp + "/checkout/scripts/install-deps.sh"};
    cmd.insert(cmd.end(), args.begin(), args.end());
    EXPECT_EQ(lc::run("/bin/bash", cmd, {"PATH=" + tmp + "/bin:/usr/bin:/bin"}, tmp + "/out.txt"), 0)
        << lc::read_file(tmp + "/out.txt");
    std::vector<std::string> installed;
    for (const std::string& line : lines_with(lc::read_file(tmp + "/apt-get.txt"), "install ")) {
        std::stringstream words(line);
        std::string w;
        while (words >> w)
            if (w[0] != '-' && w != "install") installed.push_back(w);
    }
    fetched = lc::read_file(tmp + "/apt-get.txt").find("source") != std::string::npos ? "sources" : "";
    std::error_code ec;
    fs::remove_all(tmp, ec);
    return installed;
}

TEST(RunScript, InstallsWhatTheProgramAndTheTrialNeedAndTheTestsTheRest) {
    std::string run_fetched, test_fetched;
    const std::vector<std::string> run = packages_installed({"--for", "run"}, run_fetched);
    const std::vector<std::string> test = packages_installed({}, test_fetched);
    auto has = [](const std::vector<std::string>& list, const std::string& p) {
        return std::find(list.begin(), list.end(), p) != list.end();
    };
    // The program's build and the trial.
    for (const char* p : {"cmake", "ninja-build", "libsdl2-dev", "libimgui-dev", "libcurl4-openssl-dev", "python3", "xvfb"}) {
        EXPECT_TRUE(has(run, p)) << p;
        EXPECT_TRUE(has(test, p)) << p;
    }
    // The tests, the Windows build and the sanitizer runs only.
    for (const char* p : {"wine", "wine64", "g++-mingw-w64-x86-64-posix", "clang", "libclang-rt-14-dev", "xdotool"}) {
        EXPECT_FALSE(has(run, p)) << p;
        EXPECT_TRUE(has(test, p)) << p;
    }
    for (const std::string& p : run) EXPECT_TRUE(has(test, p)) << p;
    // The Windows build's source packages.
    EXPECT_EQ(run_fetched, "");
    EXPECT_EQ(test_fetched, "sources");
}

}  // namespace
