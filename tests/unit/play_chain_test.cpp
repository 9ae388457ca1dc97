// The play chain end to end with the stand-ins: the mods code build, the graphics preparation
// with its progress and at most two reruns, and the game start (the game stand-in's mark).
#include "prepare/play_chain.h"

#include "foundation/child_process.h"
#include "foundation/game_settings.h"
#include "foundation/log.h"
#include "foundation/paths.h"
#include "prepare/mods_runs.h"

#include "test_util.h"
#include "model_program.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <iterator>

using namespace test_util;

namespace {

class PlayChainTest : public ::testing::Test {
protected:
    // Fresh for each case; the next case's renewal ends its runs.
    PlayChain& chain = renew_program().play_chain;
    // Resetting the settings load stamp makes lookups read this case's install folder.
    // report_taken lets cases see whether a mods build drops the report.
    void SetUp() override {
        process_setup();
        dir = make_temp_dir("vrnhw-play");
        program().context.install_dir = dir + "/Varnhollow Game";  // a space in the folder's name
        make_installed_game(program().context.install_dir);
        game_settings_cache.game_settings_loaded_at = 0;
        record = dir + "/record.jsonl";
        mark = program().context.install_dir + "/varnhollow-started.json";
        setenv("VRNHW_STANDIN_RECORD", record.c_str(), 1);
        setenv("VRNHW_PYTHON", python3().c_str(), 1);
        program().mods_listing.report_taken();  // the mods page shows a report
    }
    void TearDown() override {
        for (const char* v : {"VRNHW_STANDIN_RECORD", "VRNHW_PYTHON", "VRNHW_STANDIN_SHADERS_FAILS",
                              "VRNHW_STANDIN_SHADERS_MODE", "VRNHW_STANDIN_MODS_MODE"})
            unsetenv(v);
        program().context.install_dir.clear();
        remove_tree(dir);
    }
    // The frame's play-chain step until the chain has nothing live.
    bool run_chain() { return run_chain(chain); }
    // Polls the chain as the frame does until neither the mods build nor the preparation is live.
    // Returns false if that does not happen within wait_for's limit of 60.
    static bool run_chain(PlayChain& c) {
        return wait_for(
            [&c] {
                c.poll_play_chain();
                return !c.mods_build_run().live() && !c.prepare_shaders_run().live();
            },
            60);
    }
    // The tools recorded, in order ("game --prepare-shaders" for a preparation).
    std::vector<std::string> tools_run() {
        std::vector<std::string> out;
        for (const std::string& l : read_lines(record)) {
            // The prepare test must come before the game test: a preparation is also a "game" tool
            // line, and only the --prepare-shaders argument tells them apart. A mods_code line
            // without "build" counts as "mods other".
            if (l.find("\"tool\": \"mods_code\"") != std::string::npos)
                out.push_back(l.find("\"build\"") != std::string::npos ? "mods build" : "mods other");
            else if (l.find("--prepare-shaders") != std::string::npos)
                out.push_back("prepare");
            else if (l.find("\"tool\": \"game\"") != std::string::npos)
                out.push_back("game");
        }
        return out;
    }
    std::string game_mark_expected() const {
        return "{\"argv\": " + json_list({program().context.install_dir + "/Varnhollow.exe"}) + ", \"cwd\": " +
               json_quote(program().context.install_dir) + "}";
    }
    // The game stand-in creates its mark before it writes the line: wait for the whole line.
    bool mark_written() const {
        // The file is read whole in binary. A missing or empty file gives false.
        std::ifstream in(mark, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return !text.empty() && text.back() == '\n';
    }
    std::string dir, record, mark;
};

TEST_F(PlayChainTest, ModsBuildThenPreparationThenTheGame) {
    write_text(program().context.install_dir + "/mods/Alpha/romfs/a.txt", "a");
    chain.start_play_chain();
    ASSERT_TRUE(chain.mods_build_run().live());
    EXPECT_FALSE(chain.prepare_shaders_run().live());
    ASSERT_TRUE(run_chain());
    EXPECT_FALSE(program().mods_listing.mods_report_loaded());  // the mods page lists again
    EXPECT_TRUE(chain.shaders_progress_seen());
    EXPECT_EQ(chain.shaders_done(), 3);
    EXPECT_EQ(chain.shaders_total(), 3);
    EXPECT_FALSE(chain.play_failed());
    // False here means the chain started the game itself instead of leaving it for after exit.
    EXPECT_FALSE(chain.wants_play_after_exit());
    ASSERT_TRUE(wait_for([&] { return mark_written(); }));
    EXPECT_EQ(read_lines(mark), std::vector<std::string>{game_mark_expected()});
    EXPECT_EQ(tools_run(), (std::vector<std::string>{"mods build", "prepare", "game"}));
    std::vector<std::string> rec = read_lines(record);
    EXPECT_EQ(rec[0], record_line("mods_code", {program().context.install_dir + "/tools/mods_code.py", "build"}, program().context.install_dir));
    EXPECT_EQ(rec[1], record_line("game", {program().context.install_dir + "/Varnhollow.exe", "--prepare-shaders"}, program().context.install_dir));
    EXPECT_TRUE(fs::is_regular_file(program().context.install_dir + "/mods/.code-built"));
    EXPECT_NE(read_text(program().context.install_dir + "/varnhollow-prepare.log").find("prepare-shaders: 3 of 3"), std::string::npos);
    EXPECT_NE(read_text(program().context.install_dir + "/varnhollow-mods.log").find("building"), std::string::npos);
}

// With no mods folder, or with the folder but no mods_code.py, the chain goes straight to the
// preparation and the mods report stays loaded. Two plays give two mark lines and no build in the
// record.
TEST_F(PlayChainTest, NoModsFolderOrNoToolSkipsTheBuild) {
    chain.start_play_chain();  // no mods folder
    EXPECT_FALSE(chain.mods_build_run().live());
    ASSERT_TRUE(chain.prepare_shaders_run().live());
    ASSERT_TRUE(run_chain());
    EXPECT_TRUE(program().mods_listing.mods_report_loaded());
    ASSERT_TRUE(wait_for([&] { return mark_written(); }));

    fs::create_directories(program().context.install_dir + "/mods");
    fs::remove(program().context.install_dir + "/tools/mods_code.py");
    chain.start_play_chain();
    EXPECT_FALSE(chain.mods_build_run().live());
    ASSERT_TRUE(run_chain());
    ASSERT_TRUE(wait_for([&] { return read_lines(mark).size() == 2; }));
    EXPECT_EQ(tools_run(), (std::vector<std::string>{"prepare", "game", "prepare", "game"}));
}

// A failing build is followed by the preparation and the game all the same. The mods report is
// dropped, as after a successful build.
TEST_F(PlayChainTest, FailedModsBuildStillStartsTheGame) {
    fs::create_directories(program().context.install_dir + "/mods");
    setenv("VRNHW_STANDIN_MODS_MODE", "fail", 1);
    chain.start_play_chain();
    ASSERT_TRUE(chain.mods_build_run().live());
    ASSERT_TRUE(run_chain());
    EXPECT_FALSE(program().mods_listing.mods_report_loaded());
    ASSERT_TRUE(wait_for([&] { return mark_written(); }));
    EXPECT_EQ(tools_run(), (std::vector<std::string>{"mods build", "prepare", "game"}));
}

TEST_F(PlayChainTest, FailedPreparationRunsAgainAtMostTwice) {
    struct Case {
        int fails;      // preparations that fail before one succeeds
        int runs;       // preparations run
        int retries;    // the counter afterwards
    };
    for (const Case c : {Case{0, 1, 0}, Case{1, 2, 1}, Case{2, 3, 2}, Case{5, 3, 3}}) {
        fs::remove(program().context.install_dir + "/.standin-shader-runs");
        fs::remove(mark);
        fs::remove(record);
        setenv("VRNHW_STANDIN_SHADERS_FAILS", std::to_string(c.fails).c_str(), 1);
        chain.play();
        ASSERT_TRUE(run_chain());
        EXPECT_EQ(chain.prepare_shaders_retries(), c.retries) << c.fails;
        std::vector<std::string> expected(c.runs, "prepare");
        expected.push_back("game");
        ASSERT_TRUE(wait_for([&] { return mark_written(); })) << c.fails;
        EXPECT_EQ(tools_run(), expected) << c.fails;
        EXPECT_FALSE(chain.play_failed());
    }
}

// With no game executable every preparation fails: three tries, a counter of 3, play_failed set,
// and no progress seen. play() then resets both the failure and the counter before the new run
// starts.
TEST_F(PlayChainTest, MissingGameFailsEveryStep) {
    fs::remove(program().context.install_dir + "/Varnhollow.exe");
    chain.start_play_chain();
    ASSERT_TRUE(run_chain());
    EXPECT_EQ(chain.prepare_shaders_retries(), 3);
    EXPECT_TRUE(chain.play_failed());
    EXPECT_FALSE(chain.shaders_progress_seen());

    // Play again with the game back: the failure and the count start afresh.
    make_installed_game(program().context.install_dir);
    chain.play();
    EXPECT_FALSE(chain.play_failed());
    EXPECT_EQ(chain.prepare_shaders_retries(), 0);
    ASSERT_TRUE(run_chain());
    EXPECT_EQ(chain.prepare_shaders_retries(), 0);
    EXPECT_FALSE(chain.play_failed());
    ASSERT_TRUE(wait_for([&] { return mark_written(); }));
}

// In play mode the window stays hidden until progress lines arrive, and the chain leaves the game
// to start_game_after_exit. Called before anything asked for the game, that function returns
// false.
TEST_F(PlayChainTest, PlayModeShowsTheWindowOnlyAfterProgressAndStartsTheGameAfterExit) {
    chain.start_play_mode();
    EXPECT_FALSE(chain.should_show_window());
    EXPECT_FALSE(chain.start_game_after_exit());  // nothing asked for yet
    ASSERT_TRUE(run_chain());
    EXPECT_TRUE(chain.should_show_window());
    EXPECT_TRUE(chain.wants_play_after_exit());
    EXPECT_FALSE(fs::exists(mark));  // the game waits for the launcher to close
    EXPECT_TRUE(chain.start_game_after_exit());
    ASSERT_TRUE(wait_for([&] { return mark_written(); }));
    EXPECT_EQ(read_lines(mark), std::vector<std::string>{game_mark_expected()});
}

// In silent mode the preparation prints no progress, so the window is never shown, yet the game is
// still wanted after exit.
TEST_F(PlayChainTest, PlayModeWithoutProgressNeverShowsTheWindow) {
    setenv("VRNHW_STANDIN_SHADERS_MODE", "silent", 1);
    chain.start_play_mode();
    ASSERT_TRUE(run_chain());
    EXPECT_FALSE(chain.should_show_window());
    EXPECT_TRUE(chain.wants_play_after_exit());

    // The game gone by the time the launcher has closed: the start fails (exit code 1).
    fs::remove(program().context.install_dir + "/Varnhollow.exe");
    EXPECT_FALSE(chain.start_game_after_exit());
}

// Each case installs a one-line shell script as the game and runs only the preparation on a fresh
// chain. Only "prepare-shaders: <done> of <total>" counts; a bare count, plain text or another
// prefix leaves progress unseen and both numbers at 0. The largest 64-bit value is read and
// compared as a double.
TEST_F(PlayChainTest, ProgressLines) {
    // A game executable that prints exactly these lines.
    struct Case {
        std::string line;
        bool progress;
        double done, total;
    };
    const std::vector<Case> cases = {
        {"prepare-shaders: 4 of 9", true, 4, 9},
        {"prepare-shaders: 0 of 0", true, 0, 0},
        {"prepare-shaders: 18446744073709551615 of 18446744073709551615", true, 18446744073709551615.0,
         18446744073709551615.0},
        {"prepare-shaders: 7", false, 0, 0},
        {"prepare-shaders: compiling pipelines", false, 0, 0},
        {"shaders: 1 of 2", false, 0, 0},
    };
    std::string exe = program().context.install_dir + "/Varnhollow.exe";
    for (const Case& c : cases) {
        // A new file renamed over the old one: the last case's game may still be starting
        // from the old one, which refuses writes while it is being executed.
        write_text(exe + ".new", "#!/bin/sh\necho '" + c.line + "'\n");
        chmod((exe + ".new").c_str(), 0755);
        fs::rename(exe + ".new", exe);
        PlayChain fresh{program().context, program().mods_listing};  // no progress line seen yet
        // shaders_total is 0 before any line has been read.
        fresh.start_prepare_shaders();
        EXPECT_EQ(fresh.shaders_total(), 0);
        // The static run_chain is used because this chain is not the fixture's.
        ASSERT_TRUE(run_chain(fresh));
        EXPECT_EQ(fresh.shaders_progress_seen(), c.progress) << c.line;
        EXPECT_EQ(fresh.shaders_done(), c.done) << c.line;
        EXPECT_EQ(fresh.shaders_total(), c.total) << c.line;
    }
}

}  // namespace

// start_game finds Varnhollow.exe in the folder, starts it detached with the folder as its current
// folder, and logs each try. A folder without the game fails before any start. A try that finds
// the executable logs its path first, so the third try, with execute permission removed, adds that
// line and then the failure with errno 13 (EACCES).
TEST(StartGame, FindsTheGameStartsItDetachedAndLogsEachTry) {
    process_setup();
    std::string dir = make_temp_dir("vrnhw-start");
    std::string log = dir + "/test.log";
    ASSERT_TRUE(open_launcher_log(log, dir + "/test-previous.log"));
    std::string folder = dir + "/Варнхоллоу game";
    std::filesystem::create_directories(folder);
    EXPECT_EQ(game_exe_path(folder), "");
    EXPECT_FALSE(start_game(folder));

    std::string exe = folder + "/Varnhollow.exe";
    write_text(exe, "#!/bin/sh\npwd > started.txt\n");
    chmod(exe.c_str(), 0700);
    EXPECT_EQ(game_exe_path(folder), exe);
    EXPECT_TRUE(start_game(folder));
    ASSERT_TRUE(wait_for([&] { return read_text(folder + "/started.txt") == folder + "\n"; }, 30));

    chmod(exe.c_str(), 0600);
    EXPECT_FALSE(start_game(folder));
    close_launcher_log();
    std::vector<std::string> lines = read_lines(log);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[0].find("] play: no game in the folder"), std::string::npos);
    EXPECT_NE(lines[1].find("] play: " + exe), std::string::npos);
    EXPECT_NE(lines[2].find("] play: " + exe), std::string::npos);
    EXPECT_NE(lines[3].find("] play: CreateProcess failed (13)"), std::string::npos) << lines[3];
    int status = 0;
    // Detached starts leave no child behind for this process to reap.
    EXPECT_TRUE(waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD);  // nothing left to reap
    remove_tree(dir);
}

TEST(StartGame, StartsFromARelativeFolder) {
    // A relative install folder (a relative VRNHW_ROOT, a hand-edited "install=" line): the game
    // starts in that folder all the same, although the start changes into it first.
    process_setup();
    std::string dir = make_temp_dir("vrnhw-start-rel");
    std::string old_cwd = std::filesystem::current_path().string();
    std::filesystem::create_directories(dir + "/games/Варн game");
    write_text(dir + "/games/Варн game/Varnhollow.exe", "#!/bin/sh\npwd > started.txt\n");
    chmod((dir + "/games/Варн game/Varnhollow.exe").c_str(), 0700);
    // Changing into dir makes both relative spellings name the same game. started.txt is removed
    // on each pass, so the wait sees only that pass's write.
    std::filesystem::current_path(dir);
    for (const char* folder : {"games/Варн game", "./games/Варн game"}) {
        std::remove((dir + "/games/Варн game/started.txt").c_str());
        EXPECT_TRUE(start_game(folder)) << folder;
        EXPECT_TRUE(wait_for([&] { return read_text(dir + "/games/Варн game/started.txt") == dir + "/games/Варн game\n"; }, 30))
            << folder;
    }
    // The previous current folder is restored so later tests run where they expect.
    std::filesystem::current_path(old_cwd);
    int status = 0;
    EXPECT_TRUE(waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD);
    remove_tree(dir);
}
