#include "foundation/platform.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "foundation/log.h"
#include "foundation/system_glue.h"
#include "launcher_copy.h"

namespace fs = std::filesystem;
using namespace launcher_copy;

namespace {
class PlatformDir : public ::testing::Test {
protected:
    std::string t;
    void SetUp() override { t = temp_dir("vrnhw-plat"); }
    void TearDown() override { fs::remove_all(t); }
};

bool no_children_left() {
    int status = 0;
    return waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD;
}
}  // namespace

TEST_F(PlatformDir, FilesAndFolders) {
    std::string f = t + "/settings.ini";
    EXPECT_EQ(plat_path_kind(f), PathKind::none);
    ASSERT_TRUE(plat_write_file_atomic(f, "a=1\n"));
    ASSERT_TRUE(plat_write_file_atomic(f, "b=2\n"));
    std::string text;
    ASSERT_TRUE(plat_read_file(f, text));
    EXPECT_EQ(text, "b=2\n");
    EXPECT_EQ(plat_file_size(f), 4);
    EXPECT_EQ(plat_path_kind(f), PathKind::file);
    EXPECT_FALSE(plat_read_file(t + "/missing", text));
    EXPECT_EQ(plat_file_size(t + "/missing"), -1);
    EXPECT_EQ(plat_file_size(t), -1);

    ASSERT_TRUE(plat_create_dirs(t + "/x/y/z"));
    EXPECT_TRUE(plat_create_dirs(t + "/x/y/z"));
    EXPECT_FALSE(plat_create_dirs(f + "/below"));
    auto names = plat_list_dir(t);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"settings.ini", "x"}));
    EXPECT_TRUE(plat_list_dir(t + "/missing").empty());

    // A failed replacement leaves no temporary file behind.
    ASSERT_TRUE(plat_write_file_atomic(t + "/x/y/z/keep", "k"));
    EXPECT_FALSE(plat_write_file_atomic(t + "/x/y", "data"));
    EXPECT_EQ(plat_list_dir(t + "/x"), std::vector<std::string>{"y"});
    EXPECT_FALSE(plat_write_file_atomic(t + "/missing/file", "data"));

    EXPECT_TRUE(plat_rename(f, t + "/renamed"));
    EXPECT_TRUE(plat_remove_file(t + "/renamed"));
    EXPECT_FALSE(plat_remove_file(t + "/renamed"));
    EXPECT_FALSE(plat_remove_empty_dir(t + "/x"));
    EXPECT_FALSE(plat_remove_empty_dir(t + "/x/y/z"));
    EXPECT_TRUE(plat_remove_file(t + "/x/y/z/keep"));
    EXPECT_TRUE(plat_remove_empty_dir(t + "/x/y/z"));
    EXPECT_GT(plat_free_bytes(t), 0.0);
    EXPECT_LT(plat_free_bytes(t + "/missing"), 0.0);
    EXPECT_GE(plat_cpu_count(), 1);
}

TEST_F(PlatformDir, DetachedStartRunsInItsFolderInheritsNothingAndLeavesNoZombie) {
    plat_process_init("test");
    // A descriptor this process got without close-on-exec (as from whoever started the
    // launcher) must not reach the started program either.
    int stray = open("/dev/null", O_RDONLY);
    ASSERT_GE(stray, 3);
    std::string folder = t + "/Игра с пробелом";
    fs::create_directories(folder);
    std::string err;
    ASSERT_TRUE(plat_start_detached(
        {"/bin/sh", "-c", "pwd > cwd.txt; echo $PYTHONUNBUFFERED > env.txt; ls /proc/self/fd > fds.txt; mv env.txt done.txt"},
        folder, err)) << err;
    EXPECT_TRUE(no_children_left());
    ASSERT_TRUE(wait_for([&] { return fs::exists(folder + "/done.txt"); }, 30));
    EXPECT_EQ(read_file(folder + "/cwd.txt"), folder + "\n");
    // Only the standard streams reached the started program.
    EXPECT_EQ(split_lines(read_file(folder + "/fds.txt")), (std::vector<std::string>{"0", "1", "2", "3"}));
    EXPECT_EQ(read_file(folder + "/done.txt"), "1\n");
    close(stray);
}

TEST_F(PlatformDir, DetachedStartFailures) {
    std::string err;
    EXPECT_FALSE(plat_start_detached({t + "/no-such-program"}, t, err));
    EXPECT_NE(err.find("No such file"), std::string::npos) << err;
    EXPECT_FALSE(plat_start_detached({"/bin/true"}, t + "/no-such-folder", err));
    EXPECT_FALSE(err.empty());
    EXPECT_FALSE(plat_start_detached({}, t, err));
    EXPECT_TRUE(no_children_left());
}

TEST_F(PlatformDir, OpenUrlTakesHttpsOnly) {
    EXPECT_FALSE(plat_open_url("http://example.org/"));
    EXPECT_FALSE(plat_open_url("file:///etc/passwd"));
    EXPECT_FALSE(plat_open_url("--help"));
    EXPECT_FALSE(plat_open_url("https://example.org/a b"));
}

TEST_F(PlatformDir, StartGame) {
    std::string log = t + "/test.log";
    ASSERT_TRUE(open_launcher_log(log, t + "/test-previous.log"));
    std::string folder = t + "/Варнхоллоу game";
    fs::create_directories(folder);
    EXPECT_EQ(game_exe_path(folder), "");
    EXPECT_FALSE(start_game(folder));

    std::string exe = folder + "/Varnhollow.exe";
    write_file(exe, "#!/bin/sh\npwd > started.txt\n");
    fs::permissions(exe, fs::perms::owner_all);
    EXPECT_EQ(game_exe_path(folder), exe);
    EXPECT_TRUE(start_game(folder));
    ASSERT_TRUE(wait_for([&] { return read_file(folder + "/started.txt") == folder + "\n"; }, 30));

    fs::permissions(exe, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(start_game(folder));
    close_launcher_log();
    auto lines = split_lines(read_file(log));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[0].find("] play: no game in the folder"), std::string::npos);
    EXPECT_NE(lines[1].find("] play: " + exe), std::string::npos);
    EXPECT_NE(lines[2].find("] play: " + exe), std::string::npos);
    EXPECT_NE(lines[3].find("] play: CreateProcess failed (13)"), std::string::npos) << lines[3];
    EXPECT_TRUE(no_children_left());
}

TEST_F(PlatformDir, StartGameFromARelativeFolder) {
    // A relative install folder (a relative VRNHW_ROOT, a hand-edited "install=" line): the game
    // starts in that folder all the same, although the start changes into it first.
    std::string old_cwd = fs::current_path().string();
    fs::create_directories(t + "/games/Варн game");
    write_file(t + "/games/Варн game/Varnhollow.exe", "#!/bin/sh\npwd > started.txt\n");
    fs::permissions(t + "/games/Варн game/Varnhollow.exe", fs::perms::owner_all);
    fs::current_path(t);
    for (const char* folder : {"games/Варн game", "./games/Варн game"}) {
        std::remove((t + "/games/Варн game/started.txt").c_str());
        EXPECT_TRUE(start_game(folder)) << folder;
        EXPECT_TRUE(wait_for([&] { return read_file(t + "/games/Варн game/started.txt") == t + "/games/Варн game\n"; }, 30))
            << folder;
    }
    fs::current_path(old_cwd);
    EXPECT_TRUE(no_children_left());
}

TEST(SystemGlue, CpuCountAndLanguage) {
    EXPECT_GE(cpu_count(), 1);
    setenv("LANGUAGE", "", 1);
    setenv("LC_ALL", "", 1);
    setenv("LANG", "ru_RU.UTF-8", 1);
    EXPECT_EQ(system_language(), 1);
    setenv("LANG", "RU", 1);
    EXPECT_EQ(system_language(), 1);
    setenv("LANG", "uk_UA.UTF-8", 1);
    setenv("LANGUAGE", "uk:ru", 1);
    EXPECT_EQ(system_language(), 0);
    setenv("LANGUAGE", "", 1);
    setenv("LANG", "de_DE.UTF-8", 1);
    EXPECT_EQ(system_language(), 0);
}
