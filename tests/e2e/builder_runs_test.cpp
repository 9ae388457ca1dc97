// The builder runs driven through the real runner and the stand-in builder, polled the way the
// frame polls them.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/i18n.h"
#include "foundation/launcher_settings.h"
#include "foundation/paths.h"
#include "foundation/platform.h"
#include "foundation/wake.h"
#include "prepare/builder_runs.h"
#include "prepare/game_folder.h"
#include "prepare/progress.h"
#include "prepare/update_client.h"
#include "prepare/update_install.h"
#include "prepare_scene.h"
#include "test_util.h"
#include "model_program.h"

using namespace test_util;

namespace {

const char* const STANDIN_VARS[] = {"VRNHW_STANDIN_MODE",         "VRNHW_STANDIN_CHECK_MODE", "VRNHW_STANDIN_SETUP_MODE",
                                    "VRNHW_STANDIN_INSTALL_MODE", "VRNHW_STANDIN_DELAY",      "VRNHW_LAUNCHER_CPUS"};

// Row states as letters, display order: P pending, R running, D done, A attention, E error.
std::string row_states(const Preparation& prep) {
    std::string s;
    // Each state's integer value picks its letter, so the enum order must match "PRDAE". For
    // example, three done rows, one error and three pending rows read "DDDEPPP".
    for (const StepRecord& r : prep.steps()) s += "PRDAE"[static_cast<int>(r.state)];
    return s;
}

// A text of the preparation as the interface shows it.
std::string text(const TextRef& t) { return t.empty() ? std::string() : tr_format(t.key, t.args); }

// Processes whose command line mentions the text (the stand-ins run from the test's folder).
int processes_mentioning(const std::string& text) {
    int count = 0;
    DIR* proc = opendir("/proc");
    if (!proc) return 0;
    // Every entry of /proc is visited; only the numbered ones are processes.
    while (dirent* e = readdir(proc)) {
        // Non-numeric entries such as "self" or "cpuinfo" are skipped by their first character.
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        std::string cmd = read_text(std::string("/proc/") + e->d_name + "/cmdline");
        // The stat line carries the state letter right after the command name's closing
        // parenthesis.
        std::string state = read_text(std::string("/proc/") + e->d_name + "/stat");
        bool zombie = state.find(") Z") != std::string::npos;
        // The cmdline arguments are NUL-separated, so a search for the test folder still matches
        // inside any single argument.
        if (!zombie && cmd.find(text) != std::string::npos) count++;
    }
    closedir(proc);
    // When /proc cannot be opened the count is 0, so waits for zero succeed at once.
    return count;
}

// Each case gets a new fixture object, so the preparation below is new, while program() and its
// context persist across cases and are reset in SetUp.
struct BuilderRuns : ::testing::Test {
    Preparation prep{program().context};  // fresh for each case
    std::string base, root, record;

    void SetUp() override {
        // Common process state is set up before any environment or paths are touched.
        process_setup();
        for (const char* v : STANDIN_VARS) unsetenv(v);
        // The runner finds its interpreter through this variable; the cases about a missing
        // interpreter unset it afterwards.
        setenv("VRNHW_PYTHON", python3().c_str(), 1);
        base = make_temp_dir("vrnhw-runs");
        root = make_launcher_root(base + "/launcher");
        record = base + "/record.jsonl";
        setenv("VRNHW_STANDIN_RECORD", record.c_str(), 1);
        // Settings are read and written inside the temporary folder, and are reset so the "dump"
        // and "install" values begin empty.
        launcher_settings_file = base + "/varnhollow-launcher.ini";
        launcher_settings = LauncherSettings();
        // Expected texts in the cases are English strings.
        ui_lang = Language::english;
        program().context.root_dir = root;
        // With the install folder equal to the launcher folder, no builder copy is needed unless a
        // case moves it.
        program().context.set_install_dir(root);
        program().context.dump_dir.clear();
        // This matches setup_argv's default "--platform windows".
        program().context.platform = Platform::windows;
    }

    void TearDown() override {
        prep.stop_prepare_jobs();
        for (const char* v : STANDIN_VARS) unsetenv(v);
        unsetenv("VRNHW_STANDIN_RECORD");
        // Clearing the path keeps later code from writing settings into a removed folder.
        launcher_settings_file.clear();
        remove_tree(base);
    }

    // One frame's polls, in the frame's order, until cond holds.
    template <class F>
    bool frames_until(F cond, double limit = patience::SECS) {
        // wait_for repeats the lambda until it returns true or limit seconds pass; each try is one
        // whole frame of polls.
        return wait_for(
            [&] {
                // The dialog is polled before the runs, as in the frame, so a folder picked in
                // this frame starts its check before the check run is polled.
                prep.poll_folder_dialog();
                prep.poll_install_copy();
                prep.poll_dump_check();
                prep.poll_setup_run();
                return cond();
            },
            limit);
    }
    bool runs_over() {
        // This is false only when the wait times out; callers wrap it in ASSERT so a hung run
        // fails the case instead of reading half-finished state.
        return frames_until([&] { return !prep.dump_check_run().live() && !prep.install_copy_run().live() && !prep.setup_run().live(); });
    }

    std::string good_copy() {
        std::string copy = base + "/copy";
        // The game copy is made in "copy"; the cases treat it as a copy the check accepts.
        make_game_copy(copy);
        return copy;
    }
    void accept_copy(const std::string& folder) {
        prep.start_dump_check(folder);
        ASSERT_TRUE(runs_over());
        ASSERT_EQ(prep.dump_state(), DumpState::good);
    }
    std::vector<std::string> setup_argv(const std::string& tools, std::vector<std::string> middle,
                                        const std::string& plat = "windows") {
        // "--cpus 3" matches the cases that set VRNHW_LAUNCHER_CPUS to 3. For example,
        // setup_argv(root, {"--dump", copy}) gives root/tools/setup.py --json --cpus 3 --dump copy
        // --platform windows. Index 3 is the CPU count, which one case overwrites.
        std::vector<std::string> argv = {tools + "/tools/setup.py", "--json", "--cpus", "3"};
        argv.insert(argv.end(), middle.begin(), middle.end());
        argv.push_back("--platform");
        argv.push_back(plat);
        return argv;
    }
};

// A game folder whose name is no UTF-8 text is refused at the choice, however it was chosen: the
// builder would get it changed, and the preparation would fail on the changed name later.
TEST_F(BuilderRuns, AFolderNameThatIsNoTextIsRefusedAtTheChoice) {
    // The two high bytes after "copy-" make the folder name invalid UTF-8.
    const std::string copy = base + "/copy-\xFF\xFE";
    make_game_copy(copy);
    struct Case {
        const char* name;
        std::function<void()> choose;
    } cases[] = {
        {"the folder chooser", [&] { prep.on_folder_picked(copy, DialogPurpose::game_copy); prep.poll_folder_dialog(); }},
        {"a check asked for", [&] { prep.start_dump_check(copy); }},
    };
    for (const Case& c : cases) {
        // Resetting the scene makes the second way start from "none" rather than the first way's
        // failed state.
        prep.show_dump_scene_for_demo(DumpState::none);
        c.choose();
        EXPECT_EQ(prep.dump_state(), DumpState::failed) << c.name;
        EXPECT_EQ(prep.dump_error_key(), "dump_name") << c.name;
        EXPECT_EQ(prep.dump_check_path(), copy) << c.name;
        EXPECT_FALSE(prep.dump_check_run().live()) << c.name;
        // This confirms that no run was started behind the refusal, not only that none is live
        // now.
        EXPECT_TRUE(runs_over()) << c.name;
        EXPECT_EQ(program().context.dump_dir, "") << c.name;
    }
    EXPECT_EQ(read_text(record), "");  // no check ran
    EXPECT_EQ(get_launcher_setting("dump"), "");
    // Said in both languages.
    EXPECT_TRUE(tr_has_key("dump_name") && tr_has_key("dump_name.d"));
    // The English text is kept to show the Russian one differs, and English is restored for the
    // rest of the case.
    ui_lang = Language::english;
    const std::string en = tr("dump_name.d");
    ui_lang = Language::russian;
    EXPECT_NE(tr("dump_name.d"), en);
    ui_lang = Language::english;
}

TEST_F(BuilderRuns, DumpCheckVerdicts) {
    struct Case {
        const char* name;
        void (*make)(const std::string& folder);
        const char* check_mode;
        DumpState state;
        const char* key;
        // For example, "good one level down" builds the game in copy1/game, so the accepted folder
        // is that copy1 + "/game".
        const char* checked_rel;  // the folder the verdict names, relative to the copy
        // The file name expected in the verdict's args, or null when the args are not checked.
        const char* arg_file;
    };
    const Case cases[] = {
        {"good", [](const std::string& f) { make_game_copy(f); }, "", DumpState::good, "", "", nullptr},
        {"good one level down", [](const std::string& f) { make_game_copy(f + "/game"); }, "", DumpState::good, "", "/game", nullptr},
        {"missing", [](const std::string&) {}, "", DumpState::failed, "dump_missing", "", nullptr},
        {"encrypted",
         [](const std::string& f) {
             make_game_copy(f);
             write_text(f + "/game.nsp", "x");
         },
         "", DumpState::failed, "dump_encrypted", "", "game.nsp"},
        {"no folders", [](const std::string& f) { write_text(f + "/readme.txt", "x"); }, "", DumpState::failed, "dump_no_folders", "", nullptr},
        {"incomplete", [](const std::string& f) { write_text(f + "/exefs/main", "WOTM"); }, "", DumpState::failed, "dump_incomplete", "",
         "romfs/version.txt"},
        {"not the game",
         [](const std::string& f) {
             make_game_copy(f);
             write_text(f + "/exefs/main", "OTHER");
         },
         "", DumpState::failed, "dump_not_wotm", "", nullptr},
        {"other version", [](const std::string& f) { make_game_copy(f, "1.4.2"); }, "", DumpState::failed, "dump_version", "", nullptr},
        // A rejection that names no folder keeps the one that was looked at.
        {"rejected without a path", [](const std::string& f) { make_game_copy(f, "1.4.2"); }, "nopath", DumpState::failed,
         "dump_version", "", nullptr},
        {"rejected with a null path", [](const std::string& f) { make_game_copy(f, "1.4.2"); }, "nullpath", DumpState::failed,
         "dump_version", "", nullptr},
        {"crash", [](const std::string& f) { make_game_copy(f); }, "crash", DumpState::failed, "no_python", "", nullptr},
        {"no verdict", [](const std::string& f) { make_game_copy(f); }, "silent", DumpState::failed, "no_python", "", nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder (copy0, copy1, ...) so files from earlier cases cannot
        // sway a verdict.
        std::string folder = base + "/copy" + std::to_string(n++);
        c.make(folder);
        setenv("VRNHW_STANDIN_CHECK_MODE", c.check_mode, 1);
        // The scene is reset to "none" before each check so the state seen next comes from this
        // check alone.
        prep.show_dump_scene_for_demo(DumpState::none);
        // A known earlier copy shows both that a good verdict replaces it and that a failed one
        // leaves it alone.
        program().context.dump_dir = "/earlier";
        prep.start_dump_check(folder);
        // The state turns to checking as soon as the run starts, before any poll.
        EXPECT_EQ(prep.dump_state(), DumpState::checking);
        ASSERT_TRUE(runs_over());
        EXPECT_EQ(prep.dump_state(), c.state);
        if (c.state == DumpState::good) {
            EXPECT_EQ(program().context.dump_dir, folder + c.checked_rel);
            // The accepted folder is saved in the settings file together with the interface
            // language.
            EXPECT_EQ(get_launcher_setting("dump"), program().context.dump_dir);
            EXPECT_EQ(get_launcher_setting("lang"), "en");
            EXPECT_NE(read_text(launcher_settings_file).find("dump=" + program().context.dump_dir + "\n"), std::string::npos);
        } else {
            EXPECT_EQ(prep.dump_error_key(), c.key);
            EXPECT_EQ(program().context.dump_dir, "/earlier");
            // The failed verdict still names the folder that was looked at, including for the
            // "nopath" and "nullpath" modes, whose relative part is empty.
            EXPECT_EQ(prep.dump_check_path(), folder + c.checked_rel);
            if (c.arg_file) {
                EXPECT_EQ(json_member_text(prep.dump_error_args(), "file"), c.arg_file);
            }
        }
    }
}

TEST_F(BuilderRuns, DumpCheckWithoutInterpreter) {
    unsetenv("VRNHW_PYTHON");
    // The check fails at the start call itself, with no run to poll.
    prep.start_dump_check(good_copy());
    EXPECT_FALSE(prep.dump_check_run().live());
    EXPECT_EQ(prep.dump_state(), DumpState::failed);
    EXPECT_EQ(prep.dump_error_key(), "no_python");
}

TEST_F(BuilderRuns, NewCheckReplacesTheRunningOne) {
    std::string good = good_copy();
    prep.start_dump_check(good);
    // Starting another check while the first is live replaces it; the good copy's verdict is never
    // applied, so dump_dir stays empty.
    prep.start_dump_check(base + "/nothing-here");
    ASSERT_TRUE(runs_over());
    EXPECT_EQ(prep.dump_state(), DumpState::failed);
    EXPECT_EQ(prep.dump_error_key(), "dump_missing");
    EXPECT_EQ(program().context.dump_dir, "");
}

TEST_F(BuilderRuns, PickedAndDroppedFolders) {
    std::string good = good_copy();
    // The hook is a lambda without captures, so its counter lives in static storage; it is reset
    // because that storage outlasts the case.
    static std::atomic<int> wakes{0};
    wakes = 0;
    set_wake_hook([] { ++wakes; });
    // An empty path is a cancelled dialog: no check starts and the loop is not woken.
    prep.on_folder_picked("", DialogPurpose::game_copy);  // cancelled
    prep.poll_folder_dialog();
    EXPECT_FALSE(prep.dump_check_run().live());
    EXPECT_EQ(wakes, 0);
    prep.on_folder_picked(base + "/first", DialogPurpose::game_copy);
    // Two picks before any poll: only the second is checked, and it is the good copy.
    prep.on_folder_picked(good, DialogPurpose::game_copy);  // only the last choice counts
    EXPECT_GE(wakes, 2);  // the chooser's thread wakes the loop, which may rest until then
    // The hook is removed before the polls so no later wake reaches this case's counter.
    set_wake_hook(nullptr);
    ASSERT_TRUE(runs_over());
    EXPECT_EQ(prep.dump_state(), DumpState::good);
    EXPECT_EQ(program().context.dump_dir, good);

    prep.start_dump_check(base + "/elsewhere");
    ASSERT_TRUE(runs_over());
    EXPECT_EQ(prep.dump_state(), DumpState::failed);
    // The failed check for a missing folder leaves the earlier accepted copy in place.
    EXPECT_EQ(program().context.dump_dir, good);  // a failed check keeps the accepted copy
}

TEST_F(BuilderRuns, InstallFolderChoice) {
    // busy holds a file, empty holds nothing, and with_builder holds a launcher root with builder
    // version 1.4.0.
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
    // The cases run in order on the same preparation, so each pick overwrites the previous install
    // folder and setting.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        prep.on_folder_picked(c.chosen, DialogPurpose::install_folder);
        prep.poll_folder_dialog();
        EXPECT_EQ(program().context.install_dir, c.install);
        EXPECT_EQ(get_launcher_setting("install"), c.setting);
    }
    // Up to here only the install folder moved; the tools folder changes only when a folder
    // holding a builder is picked, as in the next steps.
    EXPECT_EQ(program().context.tools_dir, root);
    prep.on_folder_picked(with_builder, DialogPurpose::install_folder);
    prep.poll_folder_dialog();
    EXPECT_EQ(program().context.tools_dir, with_builder);
}

TEST_F(BuilderRuns, InstallFolderWithBuiltData) {
    std::string built = base + "/built";
    make_installed_game(built);
    std::string good = good_copy();
    prep.on_folder_picked(built, DialogPurpose::install_folder);
    prep.poll_folder_dialog();
    // Built game data in the chosen folder means no game copy is needed.
    EXPECT_EQ(prep.dump_state(), DumpState::not_needed);
    // Away from it with a remembered copy: that copy is checked again.
    program().context.dump_dir = good;
    prep.on_folder_picked(base + "/fresh", DialogPurpose::install_folder);
    prep.poll_folder_dialog();
    // Leaving the built folder while a copy is remembered starts a new check of that copy at once.
    EXPECT_EQ(prep.dump_state(), DumpState::checking);
    ASSERT_TRUE(runs_over());
    EXPECT_EQ(prep.dump_state(), DumpState::good);
    // ... and without one there is no copy.
    prep.on_folder_picked(built, DialogPurpose::install_folder);
    prep.poll_folder_dialog();
    // The remembered copy is dropped after going back to the built folder, so the next move has
    // nothing to check.
    program().context.dump_dir.clear();
    prep.on_folder_picked(base + "/fresh", DialogPurpose::install_folder);
    prep.poll_folder_dialog();
    EXPECT_EQ(prep.dump_state(), DumpState::none);
}

TEST_F(BuilderRuns, FullSetupRunInTheLauncherFolder) {
    // With three CPUs set, the recorded argv matches setup_argv's "--cpus 3".
    setenv("VRNHW_LAUNCHER_CPUS", "3", 1);
    std::string copy = good_copy();
    accept_copy(copy);
    prep.start_prepare();
    EXPECT_EQ(prep.outcome(), PrepareOutcome::running);
    // The install folder is the launcher folder, so no builder copy runs.
    EXPECT_FALSE(prep.install_copy_run().live());
    ASSERT_TRUE(runs_over());
    EXPECT_TRUE(prep.run_finished());
    EXPECT_FALSE(prep.run_failed());
    EXPECT_EQ(text(prep.run_error_text()), "");
    EXPECT_EQ(row_states(prep), "DDDDDDD");
    for (double f : prep.progress_fractions()) EXPECT_EQ(f, 1);
    EXPECT_TRUE(is_game_installed(program().context));
    EXPECT_FALSE(is_package_outdated(program().context));
    EXPECT_TRUE(is_romfs_present(program().context));
    std::vector<std::string> lines = read_lines(record);
    // The first record line is accept_copy's dump check; the second is the setup run.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], record_line("setup", setup_argv(root, {"--dump", copy}), root));
    // The setup run leaves its log in the install folder.
    EXPECT_TRUE(std::filesystem::exists(root + "/varnhollow-setup.log"));
}

TEST_F(BuilderRuns, CommandLineOptions) {
    std::string copy = good_copy();
    make_installed_game(root);
    program().context.set_install_dir(root);
    // The install folder holds the game data: no "--dump"; a full rebuild adds "--full" once.
    prep.show_dump_scene_for_demo(DumpState::not_needed);
    program().context.platform = Platform::both;
    setenv("VRNHW_LAUNCHER_CPUS", "3", 1);
    prep.start_full_rebuild();
    ASSERT_TRUE(runs_over());
    EXPECT_TRUE(prep.run_finished());
    // The full-rebuild flag is cleared once its run starts, so the next plain preparation has no
    // "--full".
    EXPECT_FALSE(prep.full_rebuild());
    prep.start_prepare();
    ASSERT_TRUE(runs_over());
    prep.show_dump_scene_for_demo(DumpState::good);
    // A folder starting with "-" is passed as "./-odd folder", so the builder cannot read it as an
    // option.
    program().context.dump_dir = "-odd folder";  // could be read as an option
    // Without the override the builder gets the machine's CPU count, which is why argv index 3 is
    // replaced below.
    unsetenv("VRNHW_LAUNCHER_CPUS");
    program().context.platform = Platform::linux;
    prep.start_prepare();
    ASSERT_TRUE(runs_over());
    std::vector<std::string> lines = read_lines(record);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], record_line("setup", setup_argv(root, {"--full"}, "both"), root));
    EXPECT_EQ(lines[1], record_line("setup", setup_argv(root, {}, "both"), root));
    std::vector<std::string> third = setup_argv(root, {"--dump", "./-odd folder"}, "linux");
    third[3] = std::to_string(plat_cpu_count());
    EXPECT_EQ(lines[2], record_line("setup", third, root));
}

TEST_F(BuilderRuns, BuilderCopyIntoAnotherFolder) {
    setenv("VRNHW_LAUNCHER_CPUS", "3", 1);
    std::string copy = good_copy();
    accept_copy(copy);
    std::string target = base + "/games/vh";
    program().context.set_install_dir(target);
    // A target outside the launcher folder needs the builder copied there before the setup run.
    ASSERT_TRUE(needs_install_copy(program().context));
    prep.start_prepare();
    ASSERT_TRUE(prep.install_copy_run().live());
    // While the copy runs, the check row shows as running.
    EXPECT_EQ(prep.steps()[STEP_CHECK].state, StepState::running);
    ASSERT_TRUE(runs_over());
    EXPECT_TRUE(prep.run_finished()) << text(prep.steps()[STEP_CHECK].message) << text(prep.run_error_text());
    EXPECT_EQ(program().context.tools_dir, target);
    // After the copy, the tools folder and builder version come from the target.
    EXPECT_EQ(program().context.port_version, "1.4.0");
    EXPECT_TRUE(is_game_installed(program().context));
    EXPECT_FALSE(is_package_outdated(program().context));
    std::vector<std::string> lines = read_lines(record);
    ASSERT_EQ(lines.size(), 3u);
    // The copy is run from the launcher's own tools with the target as its one argument, and the
    // setup run then starts from the target.
    EXPECT_EQ(lines[1], record_line("install_to", {root + "/tools/install_to.py", target}, root));
    EXPECT_EQ(lines[2], record_line("setup", setup_argv(target, {"--dump", copy}), target));

    // A second preparation there: versions match, so no copy.
    prep.start_prepare();
    EXPECT_FALSE(prep.install_copy_run().live());
    ASSERT_TRUE(runs_over());
    lines = read_lines(record);
    // Only one new record line, the setup run, shows that no copy ran the second time.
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
        // The install folder is set again in each round so each round starts with a copy to make.
        program().context.set_install_dir(target);
        prep.start_prepare();
        ASSERT_TRUE(runs_over());
        EXPECT_TRUE(prep.run_failed());
        EXPECT_EQ(prep.steps()[STEP_CHECK].state, StepState::error);
        EXPECT_EQ(text(prep.steps()[STEP_CHECK].message), expected);
        // A failed copy leaves the tools folder at the launcher folder.
        EXPECT_EQ(program().context.tools_dir, root);
    }
}

TEST_F(BuilderRuns, NoInterpreterForTheSetupRun) {
    unsetenv("VRNHW_PYTHON");
    prep.show_dump_scene_for_demo(DumpState::good);
    prep.start_prepare();
    // No run starts, yet the screen stays on progress (running) and shows the "no_python" text as
    // the run's error.
    EXPECT_FALSE(prep.setup_run().live());
    EXPECT_EQ(prep.outcome(), PrepareOutcome::running);
    EXPECT_TRUE(prep.run_failed());
    EXPECT_EQ(text(prep.run_error_text()), tr("no_python"));
}

TEST_F(BuilderRuns, HardwareQuestionAnswered) {
    for (bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "yes" : "no");
        setenv("VRNHW_STANDIN_SETUP_MODE", "ask", 1);
        // The game file is removed so the "no" round cannot see the game the "yes" round
        // installed.
        std::filesystem::remove(root + "/Varnhollow.exe");
        accept_copy(good_copy());
        prep.start_prepare();
        ASSERT_TRUE(frames_until([&] { return prep.outcome() == PrepareOutcome::waiting_for_answer; }));
        EXPECT_EQ(prep.steps()[STEP_CHECK].state, StepState::attention);
        ASSERT_EQ(prep.hw_cases().items.size(), 2u);
        prep.answer_hw_question(yes);
        // "Yes" keeps the run going; "no" leaves the progress screen.
        EXPECT_EQ(prep.outcome(), yes ? PrepareOutcome::running : PrepareOutcome::left);
        if (!yes) {
            // The builder has gone but its end is not polled yet: a second answer meets a
            // closed pipe, which neither blocks nor ends the launcher.
            ASSERT_TRUE(wait_for([&] { return processes_mentioning(base) == 0; }));
            prep.answer_hw_question(false);
        }
        ASSERT_TRUE(runs_over());
        EXPECT_FALSE(prep.run_failed());
        EXPECT_EQ(text(prep.run_error_text()), "");
        EXPECT_EQ(prep.run_finished(), yes);
        EXPECT_EQ(prep.outcome(), yes ? PrepareOutcome::running : PrepareOutcome::left);
        EXPECT_EQ(is_game_installed(program().context), yes);
        // Answers after the run ended only move the screen.
        prep.answer_hw_question(true);
        EXPECT_EQ(prep.outcome(), PrepareOutcome::running);
    }
}

TEST_F(BuilderRuns, ErrorEventOnItsStep) {
    setenv("VRNHW_STANDIN_SETUP_MODE", "fail", 1);
    accept_copy(good_copy());
    prep.start_prepare();
    ASSERT_TRUE(runs_over());
    EXPECT_TRUE(prep.run_failed());
    EXPECT_FALSE(prep.run_finished());
    // The error is shown on its own row, not as the run's text.
    EXPECT_EQ(text(prep.run_error_text()), "");
    EXPECT_EQ(prep.steps()[STEP_COMPILE].state, StepState::error);
    // The disk-space message puts a no-break space between each number and "GB".
    EXPECT_EQ(text(prep.steps()[STEP_COMPILE].message), "not enough disk space: 40\u00A0GB needed on /, 12\u00A0GB free");
    // The fourth row, compile, holds the error; the rows after it stay pending.
    EXPECT_EQ(row_states(prep), "DDDEPPP");
}

TEST_F(BuilderRuns, CrashWithoutDone) {
    setenv("VRNHW_STANDIN_SETUP_MODE", "crash", 1);
    accept_copy(good_copy());
    prep.start_prepare();
    ASSERT_TRUE(runs_over());
    EXPECT_TRUE(prep.run_failed());
    EXPECT_FALSE(prep.run_finished());
    EXPECT_EQ(text(prep.run_error_text()), "The builder stopped unexpectedly (exit code 3).");
}

TEST_F(BuilderRuns, StopInTheMiddle) {
    setenv("VRNHW_STANDIN_SETUP_MODE", "hang", 1);
    accept_copy(good_copy());
    prep.start_prepare();
    ASSERT_TRUE(frames_until([&] { return prep.steps()[STEP_CHECK].state == StepState::running; }));
    EXPECT_GE(processes_mentioning(base), 1);
    // The question is opened first, as the progress screen's Cancel does; stopping must then close
    // it.
    prep.ask_stop();  // the progress screen's "Cancel" opens the question
    prep.stop_preparation();
    EXPECT_EQ(prep.outcome(), PrepareOutcome::left);
    EXPECT_FALSE(prep.cancel_question());
    ASSERT_TRUE(runs_over());
    // A stopped run counts as neither a failure nor an error.
    EXPECT_TRUE(prep.run_stopped());
    EXPECT_FALSE(prep.run_failed());
    EXPECT_EQ(text(prep.run_error_text()), "");
    EXPECT_TRUE(wait_for([&] { return processes_mentioning(base) == 0; }));
    // A stop the user asked for is not a quit request.
    EXPECT_FALSE(prep.take_preparation_quit_request());  // no quit asked for
}

TEST_F(BuilderRuns, StoppedRunDoesNotReachTheNextPreparation) {
    setenv("VRNHW_STANDIN_SETUP_MODE", "hang", 1);
    accept_copy(good_copy());
    prep.start_prepare();
    ASSERT_TRUE(frames_until([&] { return prep.steps()[STEP_CHECK].state == StepState::running; }));
    // No frame is polled between the stop and the new start.
    prep.stop_preparation();
    // Prepared again into another folder before a frame has seen the stopped run's end.
    unsetenv("VRNHW_STANDIN_SETUP_MODE");
    program().context.set_install_dir(base + "/games/vh");
    prep.start_prepare();
    ASSERT_TRUE(prep.install_copy_run().live());
    ASSERT_TRUE(runs_over());
    EXPECT_TRUE(prep.run_finished());
    // The new run finishes cleanly, so the stopped run's end is not applied to the new
    // preparation.
    EXPECT_FALSE(prep.run_failed()) << text(prep.run_error_text()) << text(prep.steps()[STEP_CHECK].message);
    EXPECT_EQ(text(prep.run_error_text()), "");
}

TEST_F(BuilderRuns, StoppedCopyLeavesNoError) {
    setenv("VRNHW_STANDIN_INSTALL_MODE", "hang", 1);
    program().context.set_install_dir(base + "/games/vh");
    prep.start_prepare();
    ASSERT_TRUE(prep.install_copy_run().live());
    // A live copy refuses to quit and opens the stop question marked to quit afterwards.
    EXPECT_FALSE(prep.request_quit(program().update_client));  // the copy holds the launcher open
    EXPECT_TRUE(prep.cancel_question() && prep.quit_after_stop());
    prep.stop_preparation();
    ASSERT_TRUE(runs_over());
    EXPECT_FALSE(prep.run_failed());
    // A stopped copy leaves no message on the check row and never goes on to the setup run.
    EXPECT_EQ(text(prep.steps()[STEP_CHECK].message), "");
    EXPECT_FALSE(prep.setup_run().live());
    // Because the question was opened by a quit, stopping turns into a quit request, and the gate
    // then lets the launcher close.
    EXPECT_TRUE(prep.take_preparation_quit_request());
    EXPECT_TRUE(prep.request_quit(program().update_client));
}

TEST_F(BuilderRuns, QuitGate) {
    EXPECT_TRUE(prep.request_quit(program().update_client));  // nothing runs
    setenv("VRNHW_STANDIN_SETUP_MODE", "hang", 1);
    accept_copy(good_copy());
    prep.start_prepare();
    ASSERT_TRUE(frames_until([&] { return prep.steps()[STEP_CHECK].state == StepState::running; }));
    // Any pending outcome change is taken first, so the next check sees only the change caused by
    // request_quit.
    prep.take_prepare_outcome_change();
    EXPECT_FALSE(prep.request_quit(program().update_client));  // the stop question shows on the progress screen
    EXPECT_TRUE(prep.take_prepare_outcome_change());
    EXPECT_EQ(prep.outcome(), PrepareOutcome::running);
    EXPECT_TRUE(prep.cancel_question());
    EXPECT_TRUE(prep.quit_after_stop());
    // Going on clears both the question and the quit mark, and the builder keeps running.
    prep.dismiss_stop_question();  // "Go on"
    EXPECT_FALSE(prep.cancel_question() || prep.quit_after_stop());
    EXPECT_EQ(prep.outcome(), PrepareOutcome::running);
    EXPECT_TRUE(prep.setup_run().live());
    EXPECT_FALSE(prep.request_quit(program().update_client));
    prep.stop_preparation();  // "Stop" closes the launcher after all
    EXPECT_TRUE(prep.take_preparation_quit_request());
    EXPECT_TRUE(prep.request_quit(program().update_client));
    ASSERT_TRUE(runs_over());
    // The quit mark left by the stop is cleared so the next part starts without it.
    change_scene(prep, [](PrepareScene& m) { m.quit_after_stop = false; });

    // While the update tool runs, closing is refused without a question.
    program().update_client.apply_update_run_for_test().start({python3(), "-c", "import time; time.sleep(60)"}, base, "");
    change_scene(prep, [](PrepareScene& m) { m.cancel_question = false; });
    prep.take_prepare_outcome_change();
    EXPECT_FALSE(prep.request_quit(program().update_client));
    EXPECT_FALSE(prep.cancel_question());
    // Refusing because of the update tool changes neither the question nor the outcome.
    EXPECT_FALSE(prep.take_prepare_outcome_change());  // nothing moves
    program().update_client.apply_update_run_for_test().stop();
    EXPECT_TRUE(prep.request_quit(program().update_client));

    // After a failure or after "done" the launcher closes at once.
    setenv("VRNHW_STANDIN_SETUP_MODE", "fail", 1);
    prep.start_prepare();
    // Once the run has failed, closing is allowed even before its end is polled.
    ASSERT_TRUE(frames_until([&] { return prep.run_failed(); }));
    EXPECT_TRUE(prep.request_quit(program().update_client));
    ASSERT_TRUE(runs_over());
    unsetenv("VRNHW_STANDIN_SETUP_MODE");
    prep.start_prepare();
    ASSERT_TRUE(frames_until([&] { return prep.run_finished(); }));
    EXPECT_TRUE(prep.request_quit(program().update_client));
}

TEST_F(BuilderRuns, GoingOnReturnsToTheHardwareQuestion) {
    setenv("VRNHW_STANDIN_SETUP_MODE", "ask", 1);
    accept_copy(good_copy());
    prep.start_prepare();
    ASSERT_TRUE(frames_until([&] { return prep.outcome() == PrepareOutcome::waiting_for_answer; }));
    EXPECT_FALSE(prep.request_quit(program().update_client));  // the stop question shows on the progress screen
    // The question moves the screen from waiting for an answer back to progress.
    EXPECT_TRUE(prep.take_prepare_outcome_change());
    EXPECT_EQ(prep.outcome(), PrepareOutcome::running);
    EXPECT_TRUE(prep.cancel_question());
    prep.dismiss_stop_question();
    // Dismissing the question returns to the hardware question, because the builder is still
    // waiting for its reply.
    EXPECT_EQ(prep.outcome(), PrepareOutcome::waiting_for_answer);  // the builder still waits for its answer
    EXPECT_FALSE(prep.cancel_question() || prep.quit_after_stop());
    prep.answer_hw_question(true);
    ASSERT_TRUE(runs_over());
    EXPECT_TRUE(prep.run_finished());
}

}  // namespace

namespace {

// A clock that moves on one millisecond each time it is read: a poll's budget then counts the
// lines it takes, whatever the machine's speed.
int64_t clock_reads = 0;
ToolRun::Clock::time_point counting_clock() {
    // Each read returns a time one millisecond later than the last, from a global counter the
    // flood case reads before and after each poll.
    return ToolRun::Clock::time_point(std::chrono::milliseconds(++clock_reads));
}

// Everything of the model that the screens show.
std::string model_state(const PrepareProgress& m) {
    std::string s;
    // Each row becomes state/secs/skip/message key, so one string comparison covers every row at
    // once and a mismatch shows where.
    for (const StepRecord& r : m.steps())
        s += std::to_string(static_cast<int>(r.state)) + "/" + std::to_string(r.secs) + "/" + (r.skip ? "s" : "-") + "/" +
             r.message.key + ";";
    // Each of the PROGRESS_COUNT entries adds its weight and fraction.
    for (int i = 0; i < PROGRESS_COUNT; i++)
        s += std::to_string(m.progress_weights()[i]) + ":" + std::to_string(m.progress_fractions()[i]) + " ";
    s += " eta " + std::to_string(m.eta_secs()) + (m.run_failed() ? " failed" : "") + (m.run_finished() ? " finished" : "") +
         " " + m.run_error_text().key + " hw " + std::to_string(m.hw_cases().items.size()) + " outcome " +
         std::to_string(static_cast<int>(m.outcome()));
    return s;
}

}  // namespace

// A flood of events through the frame's own path: each poll takes lines only until its budget is
// spent, the rest comes in later polls in order, and the end is the state of every line handled.
TEST_F(BuilderRuns, FloodIsTakenWithinABudgetPerPollAndEndsInTheSameState) {
    // The plan gives three progress weights (1, 7, 4); the hardware event arrives while check
    // runs.
    std::vector<std::string> lines = {
        R"({"ev":"plan","steps":[{"id":"check","weight":1},{"id":"romfs","weight":7},{"id":"lift","weight":4}]})",
        R"({"ev":"step","id":"check","state":"run"})",
        R"({"ev":"hw","cases":[{"code":"x","sev":"info"}]})",
        R"({"ev":"step","id":"check","state":"done","secs":1})",
        R"({"ev":"step","id":"romfs","state":"run"})",
    };
    const int count = 5000;
    // For example, done=1 gives eta (5000-1)/1000 = 4 and done=5000 gives 0, because the division
    // is on integers.
    for (int done = 1; done <= count; ++done)
        lines.push_back(R"({"ev":"progress","done":)" + std::to_string(done) + R"(,"total":)" + std::to_string(count) +
                        R"(,"eta":)" + std::to_string((count - done) / 1000) + "}");
    // A line that is not an event is placed among the real ones; both paths must handle it the
    // same way.
    lines.push_back("not an event");
    lines.push_back(R"({"ev":"step","id":"romfs","state":"done","secs":2})");
    lines.push_back(R"({"ev":"step","id":"lift","state":"run"})");
    lines.push_back(R"({"ev":"error","id":"lift","code":"disk_space","args":{"need_gb":40,"drive":"/","free_gb":1}})");
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    write_text(base + "/flood.jsonl", all);
    // The launcher folder's setup script is replaced by one that prints the whole flood file and
    // then exits normally.
    write_text(root + "/tools/setup.py",
               "import sys\nsys.stdout.write(open(" + json_quote(base + "/flood.jsonl") + ").read())\n");

    // Today's state: every line handled in one go, then the end rule.
    PrepareProgress expected;
    expected.reset_prepare_state();
    expected.report_prepare_outcome(PrepareOutcome::running);
    // The expected model takes every line directly in one pass, then applies the end rule with
    // exit status 0, the status of the script.
    for (const std::string& l : lines) expected.handle_builder_line(l);
    expected.apply_run_end_rule(0);

    // With "not_needed" no dump check runs and the record is not involved.
    prep.show_dump_scene_for_demo(DumpState::not_needed);
    prep.setup_run_for_test().line_clock = counting_clock;
    // At one millisecond per clock read, a 4 ms budget allows at most four lines per poll.
    prep.setup_run_for_test().line_budget = std::chrono::milliseconds(4);
    prep.start_prepare();
    ASSERT_TRUE(prep.setup_run().live());
    // Polled back to back like a busy loop; a pause only when a poll found nothing.
    int full_polls = 0;
    // The real clock bounds the loop, because the counting clock only moves when it is read.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(patience::SECS);
    while (prep.setup_run().state() != ToolRunState::ended && std::chrono::steady_clock::now() < limit) {
        const int64_t before = clock_reads;
        prep.poll_setup_run();
        // A poll that takes four lines reads the clock five times (one at the start, one per
        // line), so taken is 4.
        const int64_t taken = clock_reads - before - 1;  // one read for the start, one per line
        ASSERT_LE(taken, 4);
        if (taken == 4) {
            full_polls++;
            // A poll that used its whole budget leaves lines waiting, which keeps the loop from
            // resting.
            EXPECT_TRUE(prep.lines_waiting());  // the loop stays busy for the rest
        }
        // The loop pauses only after a poll that found nothing, like the frame loop.
        if (taken <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(prep.setup_run().state(), ToolRunState::ended);
    EXPECT_GT(full_polls, 0);
    EXPECT_FALSE(prep.lines_waiting());
    // Lines taken across many budgeted polls end in the same model as taking them all at once.
    EXPECT_EQ(model_state(prep), model_state(expected));
    EXPECT_DOUBLE_EQ(prep.progress_fractions()[2], 1);
    // The last line's error lands on the lift row with its own free space of 1 GB.
    EXPECT_EQ(text(prep.steps()[STEP_LIFT].message), "not enough disk space: 40\u00A0GB needed on /, 1\u00A0GB free");
}
