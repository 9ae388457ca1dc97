// The builder runs driven through the real runner and the stand-in builder, polled the way the
// frame polls them.
#include <gtest/gtest.h>

#include <SDL.h>
#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/i18n.h"
#include "foundation/launcher_settings.h"
#include "foundation/paths.h"
#include "prepare/builder_runs.h"
#include "prepare/game_folder.h"
#include "prepare/progress.h"
#include "prepare/screen.h"
#include "prepare/update_install.h"
#include "test_util.h"

using namespace test_util;

namespace {

const char* const STANDIN_VARS[] = {"VRNHW_STANDIN_MODE",         "VRNHW_STANDIN_CHECK_MODE", "VRNHW_STANDIN_SETUP_MODE",
                                    "VRNHW_STANDIN_INSTALL_MODE", "VRNHW_STANDIN_DELAY",      "VRNHW_LAUNCHER_CPUS"};

// Row states as letters, display order: P pending, R running, D done, A attention, E error.
std::string row_states() {
    std::string s;
    for (const StepRecord& r : steps) s += "PRDAE"[r.state];
    return s;
}

// Processes whose command line mentions the text (the stand-ins run from the test's folder).
int processes_mentioning(const std::string& text) {
    int count = 0;
    DIR* proc = opendir("/proc");
    if (!proc) return 0;
    while (dirent* e = readdir(proc)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        std::string cmd = read_text(std::string("/proc/") + e->d_name + "/cmdline");
        std::string state = read_text(std::string("/proc/") + e->d_name + "/stat");
        bool zombie = state.find(") Z") != std::string::npos;
        if (!zombie && cmd.find(text) != std::string::npos) count++;
    }
    closedir(proc);
    return count;
}

struct BuilderRuns : ::testing::Test {
    std::string base, root, record;

    void SetUp() override {
        process_setup();
        SDL_Init(SDL_INIT_EVENTS);
        for (const char* v : STANDIN_VARS) unsetenv(v);
        setenv("VRNHW_PYTHON", python3().c_str(), 1);
        base = make_temp_dir("vrnhw-runs");
        root = make_launcher_root(base + "/launcher");
        record = base + "/record.jsonl";
        setenv("VRNHW_STANDIN_RECORD", record.c_str(), 1);
        launcher_settings_file = base + "/varnhollow-launcher.ini";
        launcher_settings = LauncherSettings();
        ui_lang = 0;
        root_dir = root;
        set_install_dir(root);
        dump_dir.clear();
        dump_state = 0;
        dump_error_key.clear();
        dump_check_path.clear();
        platform = "windows";
        full_rebuild = false;
        quit_after_stop = false;
        screen = 0;
        reset_prepare_state();
    }

    void TearDown() override {
        stop_prepare_jobs();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        for (const char* v : STANDIN_VARS) unsetenv(v);
        unsetenv("VRNHW_STANDIN_RECORD");
        launcher_settings_file.clear();
        remove_tree(base);
    }

    // One frame's polls, in the frame's order, until cond holds.
    template <class F>
    bool frames_until(F cond, double limit = 60) {
        return wait_for(
            [&] {
                poll_folder_dialog();
                poll_install_copy();
                poll_dump_check();
                poll_setup_run();
                return cond();
            },
            limit);
    }
    bool runs_over() {
        return frames_until([] { return !dump_check_run && !install_copy_run && !setup_run; });
    }

    std::string good_copy() {
        std::string copy = base + "/copy";
        make_game_copy(copy);
        return copy;
    }
    void accept_copy(const std::string& folder) {
        start_dump_check(folder);
        ASSERT_TRUE(runs_over());
        ASSERT_EQ(dump_state, 3);
    }
    std::vector<std::string> setup_argv(const std::string& tools, std::vector<std::string> middle,
                                        const std::string& plat = "windows") {
        std::vector<std::string> argv = {tools + "/tools/setup.py", "--json", "--cpus", "3"};
        argv.insert(argv.end(), middle.begin(), middle.end());
        argv.push_back("--platform");
        argv.push_back(plat);
        return argv;
    }
};

TEST_F(BuilderRuns, DumpCheckVerdicts) {
    struct Case {
        const char* name;
        void (*make)(const std::string& folder);
        const char* check_mode;
        int state;
        const char* key;
        const char* checked_rel;  // the folder the verdict names, relative to the copy
        const char* arg_file;
    };
    const Case cases[] = {
        {"good", [](const std::string& f) { make_game_copy(f); }, "", 3, "", "", nullptr},
        {"good one level down", [](const std::string& f) { make_game_copy(f + "/game"); }, "", 3, "", "/game", nullptr},
        {"missing", [](const std::string&) {}, "", 2, "dump_missing", "", nullptr},
        {"encrypted",
         [](const std::string& f) {
             make_game_copy(f);
             write_text(f + "/game.nsp", "x");
         },
         "", 2, "dump_encrypted", "", "game.nsp"},
        {"no folders", [](const std::string& f) { write_text(f + "/readme.txt", "x"); }, "", 2, "dump_no_folders", "", nullptr},
        {"incomplete", [](const std::string& f) { write_text(f + "/exefs/main", "WOTM"); }, "", 2, "dump_incomplete", "",
         "romfs/version.txt"},
        {"not the game",
         [](const std::string& f) {
             make_game_copy(f);
             write_text(f + "/exefs/main", "OTHER");
         },
         "", 2, "dump_not_wotm", "", nullptr},
        {"other version", [](const std::string& f) { make_game_copy(f, "1.4.2"); }, "", 2, "dump_version", "", nullptr},
        // A rejection that names no folder keeps the one that was looked at.
        {"rejected without a path", [](const std::string& f) { make_game_copy(f, "1.4.2"); }, "nopath", 2,
         "dump_version", "", nullptr},
        {"rejected with a null path", [](const std::string& f) { make_game_copy(f, "1.4.2"); }, "nullpath", 2,
         "dump_version", "", nullptr},
        {"crash", [](const std::string& f) { make_game_copy(f); }, "crash", 2, "no_python", "", nullptr},
        {"no verdict", [](const std::string& f) { make_game_copy(f); }, "silent", 2, "no_python", "", nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string folder = base + "/copy" + std::to_string(n++);
        c.make(folder);
        setenv("VRNHW_STANDIN_CHECK_MODE", c.check_mode, 1);
        dump_state = 0;
        dump_dir = "/earlier";
        start_dump_check(folder);
        EXPECT_EQ(dump_state, 1);
        ASSERT_TRUE(runs_over());
        EXPECT_EQ(dump_state, c.state);
        if (c.state == 3) {
            EXPECT_EQ(dump_dir, folder + c.checked_rel);
            EXPECT_EQ(get_launcher_setting("dump"), dump_dir);
            EXPECT_EQ(get_launcher_setting("lang"), "en");
            EXPECT_NE(read_text(launcher_settings_file).find("dump=" + dump_dir + "\n"), std::string::npos);
        } else {
            EXPECT_EQ(dump_error_key, c.key);
            EXPECT_EQ(dump_dir, "/earlier");
            EXPECT_EQ(dump_check_path, folder + c.checked_rel);
            if (c.arg_file) {
                EXPECT_EQ(json_member_text(dump_error_args, "file"), c.arg_file);
            }
        }
    }
}

TEST_F(BuilderRuns, DumpCheckWithoutInterpreter) {
    unsetenv("VRNHW_PYTHON");
    start_dump_check(good_copy());
    EXPECT_EQ(dump_check_run, nullptr);
    EXPECT_EQ(dump_state, 2);
    EXPECT_EQ(dump_error_key, "no_python");
}

TEST_F(BuilderRuns, NewCheckReplacesTheRunningOne) {
    std::string good = good_copy();
    start_dump_check(good);
    start_dump_check(base + "/nothing-here");
    ASSERT_TRUE(runs_over());
    EXPECT_EQ(dump_state, 2);
    EXPECT_EQ(dump_error_key, "dump_missing");
    EXPECT_EQ(dump_dir, "");
}

TEST_F(BuilderRuns, PickedAndDroppedFolders) {
    std::string good = good_copy();
    on_folder_picked("", 1);  // cancelled
    poll_folder_dialog();
    EXPECT_EQ(dump_check_run, nullptr);
    on_folder_picked(base + "/first", 1);
    on_folder_picked(good, 1);  // only the last choice counts
    ASSERT_TRUE(runs_over());
    EXPECT_EQ(dump_state, 3);
    EXPECT_EQ(dump_dir, good);

    screen = 1;
    handle_dropped_folder(base + "/elsewhere");
    EXPECT_EQ(dump_check_run, nullptr);  // ignored while preparing
    EXPECT_EQ(dump_state, 3);
    screen = 3;
    handle_dropped_folder(base + "/elsewhere");
    EXPECT_EQ(screen, 0u);
    ASSERT_TRUE(runs_over());
    EXPECT_EQ(dump_state, 2);
    EXPECT_EQ(dump_dir, good);  // a failed check keeps the accepted copy
}

TEST_F(BuilderRuns, InstallFolderChoice) {
    std::string busy = base + "/busy", empty = base + "/empty", with_builder = base + "/builder";
    write_text(busy + "/something.txt", "x");
    std::filesystem::create_directories(empty);
    make_launcher_root(with_builder, "1.4.0");
    struct Case {
        std::string chosen, install, setting;
    } cases[] = {
        {busy, busy + "/Varnhollow", busy + "/Varnhollow"},
        {empty, empty, empty},
        {with_builder, with_builder, with_builder},
        {root + "/", root, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        on_folder_picked(c.chosen, 2);
        poll_folder_dialog();
        EXPECT_EQ(install_dir, c.install);
        EXPECT_EQ(get_launcher_setting("install"), c.setting);
    }
    EXPECT_EQ(tools_dir, root);
    on_folder_picked(with_builder, 2);
    poll_folder_dialog();
    EXPECT_EQ(tools_dir, with_builder);
}

TEST_F(BuilderRuns, InstallFolderWithBuiltData) {
    std::string built = base + "/built";
    make_installed_game(built);
    std::string good = good_copy();
    on_folder_picked(built, 2);
    poll_folder_dialog();
    EXPECT_EQ(dump_state, 4);
    // Away from it with a remembered copy: that copy is checked again.
    dump_dir = good;
    on_folder_picked(base + "/fresh", 2);
    poll_folder_dialog();
    EXPECT_EQ(dump_state, 1);
    ASSERT_TRUE(runs_over());
    EXPECT_EQ(dump_state, 3);
    // ... and without one there is no copy.
    on_folder_picked(built, 2);
    poll_folder_dialog();
    dump_dir.clear();
    on_folder_picked(base + "/fresh", 2);
    poll_folder_dialog();
    EXPECT_EQ(dump_state, 0);
}

TEST_F(BuilderRuns, FullSetupRunInTheLauncherFolder) {
    setenv("VRNHW_LAUNCHER_CPUS", "3", 1);
    std::string copy = good_copy();
    accept_copy(copy);
    start_prepare();
    EXPECT_EQ(screen, 1u);
    EXPECT_EQ(install_copy_run, nullptr);
    ASSERT_TRUE(runs_over());
    EXPECT_TRUE(run_finished);
    EXPECT_FALSE(run_failed);
    EXPECT_EQ(run_error_text, "");
    EXPECT_EQ(row_states(), "DDDDDDD");
    for (double f : progress_fractions) EXPECT_EQ(f, 1);
    EXPECT_TRUE(is_game_installed());
    EXPECT_FALSE(is_package_outdated());
    EXPECT_TRUE(is_romfs_present());
    std::vector<std::string> lines = read_lines(record);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], record_line("setup", setup_argv(root, {"--dump", copy}), root));
    EXPECT_TRUE(std::filesystem::exists(root + "/varnhollow-setup.log"));
}

TEST_F(BuilderRuns, CommandLineOptions) {
    std::string copy = good_copy();
    make_installed_game(root);
    set_install_dir(root);
    // The install folder holds the game data: no "--dump"; a full rebuild adds "--full" once.
    dump_state = 4;
    full_rebuild = true;
    platform = "both";
    setenv("VRNHW_LAUNCHER_CPUS", "3", 1);
    start_prepare();
    ASSERT_TRUE(runs_over());
    EXPECT_TRUE(run_finished);
    EXPECT_FALSE(full_rebuild);
    start_prepare();
    ASSERT_TRUE(runs_over());
    dump_state = 3;
    dump_dir = "-odd folder";  // could be read as an option
    unsetenv("VRNHW_LAUNCHER_CPUS");
    platform = "linux";
    start_prepare();
    ASSERT_TRUE(runs_over());
    std::vector<std::string> lines = read_lines(record);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], record_line("setup", setup_argv(root, {"--full"}, "both"), root));
    EXPECT_EQ(lines[1], record_line("setup", setup_argv(root, {}, "both"), root));
    std::vector<std::string> third = setup_argv(root, {"--dump", "./-odd folder"}, "linux");
    third[3] = std::to_string(std::max(1, SDL_GetCPUCount()));
    EXPECT_EQ(lines[2], record_line("setup", third, root));
}

TEST_F(BuilderRuns, BuilderCopyIntoAnotherFolder) {
    setenv("VRNHW_LAUNCHER_CPUS", "3", 1);
    std::string copy = good_copy();
    accept_copy(copy);
    std::string target = base + "/games/vh";
    set_install_dir(target);
    ASSERT_TRUE(needs_install_copy());
    start_prepare();
    ASSERT_NE(install_copy_run, nullptr);
    EXPECT_EQ(steps[STEP_CHECK].state, STEP_RUNNING);
    ASSERT_TRUE(runs_over());
    EXPECT_TRUE(run_finished) << steps[STEP_CHECK].message << run_error_text;
    EXPECT_EQ(tools_dir, target);
    EXPECT_EQ(port_version, "1.4.0");
    EXPECT_TRUE(is_game_installed());
    EXPECT_FALSE(is_package_outdated());
    std::vector<std::string> lines = read_lines(record);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], record_line("install_to", {root + "/tools/install_to.py", target}, root));
    EXPECT_EQ(lines[2], record_line("setup", setup_argv(target, {"--dump", copy}), target));

    // A second preparation there: versions match, so no copy.
    start_prepare();
    EXPECT_EQ(install_copy_run, nullptr);
    ASSERT_TRUE(runs_over());
    lines = read_lines(record);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[3].find("\"tool\": \"setup\""), std::string::npos);
}

TEST_F(BuilderRuns, BuilderCopyFailures) {
    std::string target = base + "/games/vh";
    const std::string expected = "the builder could not be copied to " + target;
    struct Case {
        const char* mode;
        bool python;
    } cases[] = {{"fail", true}, {"crash", true}, {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        setenv("VRNHW_STANDIN_INSTALL_MODE", c.mode, 1);
        if (c.python) setenv("VRNHW_PYTHON", python3().c_str(), 1);
        else unsetenv("VRNHW_PYTHON");
        set_install_dir(target);
        start_prepare();
        ASSERT_TRUE(runs_over());
        EXPECT_TRUE(run_failed);
        EXPECT_EQ(steps[STEP_CHECK].state, STEP_ERROR);
        EXPECT_EQ(steps[STEP_CHECK].message, expected);
        EXPECT_EQ(tools_dir, root);
    }
}

TEST_F(BuilderRuns, NoInterpreterForTheSetupRun) {
    unsetenv("VRNHW_PYTHON");
    dump_state = 3;
    start_prepare();
    EXPECT_EQ(setup_run, nullptr);
    EXPECT_EQ(screen, 1u);
    EXPECT_TRUE(run_failed);
    EXPECT_EQ(run_error_text, tr("no_python"));
}

TEST_F(BuilderRuns, HardwareQuestionAnswered) {
    for (bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "yes" : "no");
        setenv("VRNHW_STANDIN_SETUP_MODE", "ask", 1);
        std::filesystem::remove(root + "/Varnhollow.exe");
        accept_copy(good_copy());
        start_prepare();
        ASSERT_TRUE(frames_until([] { return screen == 2; }));
        EXPECT_EQ(steps[STEP_CHECK].state, STEP_ATTENTION);
        ASSERT_EQ(hw_cases.items.size(), 2u);
        answer_hw_question(yes);
        EXPECT_EQ(screen, yes ? 1u : 0u);
        if (!yes) {
            // The builder has gone but its end is not polled yet: a second answer meets a
            // closed pipe, which neither blocks nor ends the launcher.
            ASSERT_TRUE(wait_for([&] { return processes_mentioning(base) == 0; }, 30));
            answer_hw_question(false);
        }
        ASSERT_TRUE(runs_over());
        EXPECT_FALSE(run_failed);
        EXPECT_EQ(run_error_text, "");
        EXPECT_EQ(run_finished, yes);
        EXPECT_EQ(screen, yes ? 1u : 0u);
        EXPECT_EQ(is_game_installed(), yes);
        // Answers after the run ended only move the screen.
        answer_hw_question(true);
        EXPECT_EQ(screen, 1u);
    }
}

TEST_F(BuilderRuns, ErrorEventOnItsStep) {
    setenv("VRNHW_STANDIN_SETUP_MODE", "fail", 1);
    accept_copy(good_copy());
    start_prepare();
    ASSERT_TRUE(runs_over());
    EXPECT_TRUE(run_failed);
    EXPECT_FALSE(run_finished);
    EXPECT_EQ(run_error_text, "");
    EXPECT_EQ(steps[STEP_COMPILE].state, STEP_ERROR);
    EXPECT_EQ(steps[STEP_COMPILE].message, "not enough disk space: 40 GB needed on /, 12 GB free");
    EXPECT_EQ(row_states(), "DDDEPPP");
}

TEST_F(BuilderRuns, CrashWithoutDone) {
    setenv("VRNHW_STANDIN_SETUP_MODE", "crash", 1);
    accept_copy(good_copy());
    start_prepare();
    ASSERT_TRUE(runs_over());
    EXPECT_TRUE(run_failed);
    EXPECT_FALSE(run_finished);
    EXPECT_EQ(run_error_text, "The builder stopped unexpectedly (exit code 3).");
}

TEST_F(BuilderRuns, StopInTheMiddle) {
    setenv("VRNHW_STANDIN_SETUP_MODE", "hang", 1);
    accept_copy(good_copy());
    start_prepare();
    ASSERT_TRUE(frames_until([] { return steps[STEP_CHECK].state == STEP_RUNNING; }));
    EXPECT_GE(processes_mentioning(base), 1);
    cancel_question = true;  // the progress screen's "Cancel" opens the question
    stop_preparation();
    EXPECT_EQ(screen, 0u);
    EXPECT_FALSE(cancel_question);
    ASSERT_TRUE(runs_over());
    EXPECT_TRUE(run_stopped);
    EXPECT_FALSE(run_failed);
    EXPECT_EQ(run_error_text, "");
    EXPECT_TRUE(wait_for([&] { return processes_mentioning(base) == 0; }, 10));
    SDL_Event ev;
    EXPECT_EQ(SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_QUIT, SDL_QUIT), 0);  // no quit asked for
}

TEST_F(BuilderRuns, StoppedRunDoesNotReachTheNextPreparation) {
    setenv("VRNHW_STANDIN_SETUP_MODE", "hang", 1);
    accept_copy(good_copy());
    start_prepare();
    ASSERT_TRUE(frames_until([] { return steps[STEP_CHECK].state == STEP_RUNNING; }));
    stop_preparation();
    // Prepared again into another folder before a frame has seen the stopped run's end.
    unsetenv("VRNHW_STANDIN_SETUP_MODE");
    set_install_dir(base + "/games/vh");
    start_prepare();
    ASSERT_NE(install_copy_run, nullptr);
    ASSERT_TRUE(runs_over());
    EXPECT_TRUE(run_finished);
    EXPECT_FALSE(run_failed) << run_error_text << steps[STEP_CHECK].message;
    EXPECT_EQ(run_error_text, "");
}

TEST_F(BuilderRuns, StoppedCopyLeavesNoError) {
    setenv("VRNHW_STANDIN_INSTALL_MODE", "hang", 1);
    set_install_dir(base + "/games/vh");
    start_prepare();
    ASSERT_NE(install_copy_run, nullptr);
    EXPECT_FALSE(request_quit());  // the copy holds the launcher open
    EXPECT_TRUE(cancel_question && quit_after_stop);
    stop_preparation();
    ASSERT_TRUE(runs_over());
    EXPECT_FALSE(run_failed);
    EXPECT_EQ(steps[STEP_CHECK].message, "");
    EXPECT_EQ(setup_run, nullptr);
    SDL_Event ev;
    EXPECT_EQ(SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_QUIT, SDL_QUIT), 1);
    EXPECT_TRUE(request_quit());
}

TEST_F(BuilderRuns, QuitGate) {
    EXPECT_TRUE(request_quit());  // nothing runs
    setenv("VRNHW_STANDIN_SETUP_MODE", "hang", 1);
    accept_copy(good_copy());
    start_prepare();
    ASSERT_TRUE(frames_until([] { return steps[STEP_CHECK].state == STEP_RUNNING; }));
    screen = 0;  // wherever the user is, the stop question shows on the progress screen
    EXPECT_FALSE(request_quit());
    EXPECT_EQ(screen, 1u);
    EXPECT_TRUE(cancel_question);
    EXPECT_TRUE(quit_after_stop);
    dismiss_stop_question();  // "Go on"
    EXPECT_FALSE(cancel_question || quit_after_stop);
    EXPECT_EQ(screen, 1u);
    EXPECT_NE(setup_run, nullptr);
    EXPECT_FALSE(request_quit());
    stop_preparation();  // "Stop" closes the launcher after all
    SDL_Event ev;
    EXPECT_EQ(SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_QUIT, SDL_QUIT), 1);
    EXPECT_TRUE(request_quit());
    ASSERT_TRUE(runs_over());
    quit_after_stop = false;

    // While the update tool runs, closing is refused without a question.
    apply_update_run = start_child_process({python3(), "-c", "import time; time.sleep(60)"}, base, "");
    cancel_question = false;
    screen = 3;
    EXPECT_FALSE(request_quit());
    EXPECT_FALSE(cancel_question);
    EXPECT_EQ(screen, 3u);
    destroy_child_process(apply_update_run);
    apply_update_run = nullptr;
    EXPECT_TRUE(request_quit());

    // After a failure or after "done" the launcher closes at once.
    setenv("VRNHW_STANDIN_SETUP_MODE", "fail", 1);
    start_prepare();
    ASSERT_TRUE(frames_until([] { return run_failed; }));
    EXPECT_TRUE(request_quit());
    ASSERT_TRUE(runs_over());
    unsetenv("VRNHW_STANDIN_SETUP_MODE");
    start_prepare();
    ASSERT_TRUE(frames_until([] { return run_finished; }));
    EXPECT_TRUE(request_quit());
}

TEST_F(BuilderRuns, GoingOnReturnsToTheHardwareQuestion) {
    setenv("VRNHW_STANDIN_SETUP_MODE", "ask", 1);
    accept_copy(good_copy());
    start_prepare();
    ASSERT_TRUE(frames_until([] { return screen == 2; }));
    EXPECT_FALSE(request_quit());
    EXPECT_EQ(screen, 1u);
    EXPECT_TRUE(cancel_question);
    dismiss_stop_question();
    EXPECT_EQ(screen, 2u);  // the builder still waits for its answer
    EXPECT_FALSE(cancel_question || quit_after_stop);
    answer_hw_question(true);
    ASSERT_TRUE(runs_over());
    EXPECT_TRUE(run_finished);
}

}  // namespace
