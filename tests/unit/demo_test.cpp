/*
 * Checks apply_demo_scenario, which puts the launcher's global state into named states: screen,
 * ready tab, controls device, dump result and folder, cached update, and preparation steps fed
 * from stored builder lines. Scenarios write into program() and into globals such as screen, so
 * fresh_state runs before each case and no case inherits another's leftovers. Some scenarios also
 * read the environment variables VRNHW_LAUNCHER_DEMO_PLATFORM, _WAIT and _OPEN. The last test
 * starts real child processes through the Python that VRNHW_PYTHON names, and stops them before
 * deleting its folder.
 */
#include "app/demo.h"

#include <gtest/gtest.h>

#include "app/bindings.h"
#include "app/page_controls.h"
#include "app/screen_ready.h"
#include "prepare/mods_report.h"
#include "app/page_debug.h"
#include "app/page_sticks.h"
#include "app/widgets.h"
#include "foundation/child_process.h"
#include "foundation/paths.h"
#include "prepare/builder_runs.h"
#include "prepare/game_folder.h"
#include "prepare/progress.h"
#include "app/screen.h"
#include "prepare/update_client.h"
#include "prepare/update_check.h"
#include "test_util.h"
#include "ui_harness.h"
#include "app/frame.h"
#include "app/style.h"
#include "app/program.h"

using namespace test_util;

namespace {
// The dump folder that scenarios fill in when none is remembered; checked against both dump_dir
// and dump_check_path.
const char* const EXAMPLE = "D:\\Games\\Original";

// The dump folder is cleared so a scenario's own value shows. The platform goes back to windows so
// the linux variable's effect stays visible, and the variable is unset so it does not reach later
// scenarios.
void fresh_state() {
    renew_program().preparation.reset_prepare_state();  // the last case's runs end with its object
    screen = Screen::choice;
    program().context.dump_dir.clear();
    program().context.platform = Platform::windows;
    renew_program().stick_calibration;
    renew_program().full_rebuild_request;
    unsetenv("VRNHW_LAUNCHER_DEMO_PLATFORM");
}
}  // namespace

// Per the table, unknown and empty names still land on the choice screen with EXAMPLE as the
// folder, while "update" leaves the folder empty.
TEST(DemoScenario, StatesTheyLeave) {
    struct Case {
        const char* name;
        Screen screen;
        DumpState dump_state;
        const char* dump_dir;
    };
    const Case cases[] = {
        {"hw", Screen::hardware, DumpState::none, EXAMPLE},
        {"build", Screen::progress, DumpState::none, EXAMPLE},
        {"failed", Screen::progress, DumpState::none, EXAMPLE},
        {"done", Screen::progress, DumpState::none, EXAMPLE},
        {"update", Screen::choice, DumpState::none, ""},
        {"update_ask", Screen::update, DumpState::none, EXAMPLE},
        {"dump_ok", Screen::choice, DumpState::good, EXAMPLE},
        {"dump_bad", Screen::choice, DumpState::failed, EXAMPLE},
        {"play", Screen::ready, DumpState::none, EXAMPLE},
        {"play_sticks", Screen::ready, DumpState::none, EXAMPLE},
        {"play_mods", Screen::ready, DumpState::none, EXAMPLE},
        {"no-such-scenario", Screen::choice, DumpState::none, EXAMPLE},
        {"", Screen::choice, DumpState::none, EXAMPLE},
    };
    for (const Case& c : cases) {
        fresh_state();
        apply_demo_scenario(c.name);
        EXPECT_EQ(screen, c.screen) << c.name;
        EXPECT_EQ(program().preparation.dump_state(), c.dump_state) << c.name;
        EXPECT_EQ(program().context.dump_dir, c.dump_dir) << c.name;
        // Only play_sticks installs fixed stick readings; every other name must leave them unset.
        EXPECT_EQ(program().stick_calibration.fixed_readings.has_value(), std::string(c.name) == "play_sticks") << c.name;
    }
    // A remembered game copy stays.
    fresh_state();
    // A folder set beforehand is not overwritten by dump_ok.
    program().context.dump_dir = "/my/copy";
    apply_demo_scenario("dump_ok");
    EXPECT_EQ(program().context.dump_dir, "/my/copy");
    // All three names announce a cached 0.3.0 update at the releases page. Only update_ask also
    // sets the running version to 0.2.0; the others keep the cleared value.
    for (const char* name : {"update_ask", "play_upd", "play_lang"}) {
        fresh_state();
        // A new update client, so an update cached by the previous name cannot make these checks
        // pass.
        renew_program().update_client;
        program().context.port_version.clear();
        apply_demo_scenario(name);
        EXPECT_EQ(program().update_client.cached_update().version, "0.3.0") << name;
        EXPECT_EQ(program().update_client.cached_update().page, update_releases_page()) << name;
        EXPECT_TRUE(program().update_client.update_available()) << name;
        EXPECT_EQ(program().context.port_version, std::string(name) == "update_ask" ? "0.2.0" : "") << name;
    }
    fresh_state();
    // The failed dump also records its error key and the folder that was checked.
    apply_demo_scenario("dump_bad");
    EXPECT_EQ(program().preparation.dump_error_key(), "dump_version");
    EXPECT_EQ(program().preparation.dump_check_path(), EXAMPLE);
}

// The screen a scenario sets is the one its pictures show: the frames that follow keep it, even
// when the preparation had an outcome to report from before (here a hardware question).
TEST(DemoScenario, TheFramesAfterKeepTheScreenItSet) {
    UiHarness h;
    ASSERT_TRUE(h.open(1.0f));
    apply_launcher_style();
    const struct {
        const char* name;
        Screen screen;
    } cases[] = {{"hw", Screen::hardware},     {"build", Screen::progress},   {"failed", Screen::progress},
                 {"done", Screen::progress},   {"update_ask", Screen::update}, {"dump_bad", Screen::choice},
                 {"play", Screen::ready}};
    for (const auto& c : cases) {
        fresh_state();
        renew_program().frame_state;
        // Leaves a hardware question pending before the scenario is applied, so the frames have an
        // earlier outcome they could switch to.
        feed_builder_lines({R"({"ev":"ask","id":"hw"})"});
        apply_demo_scenario(c.name);
        // Two frames, so a screen change deferred by one frame would also be caught.
        for (int i = 0; i < 2; ++i) h.frame([&] { draw_launcher_frame(h.scale); });
        // Compared as ints because the Screen values are compared only numerically here.
        EXPECT_EQ(static_cast<int>(screen), static_cast<int>(c.screen)) << c.name;
    }
    // Resets afterwards so the preparation and update client this test touched do not reach later
    // tests.
    fresh_state();
    renew_program().update_client;
}

TEST(DemoScenario, ReadyScreenTabsAndDevices) {
    struct Case { const char* name; ReadyTab tab; ControlsDevice device; };
    const Case cases[] = {
        {"play", ReadyTab::display, ControlsDevice::buttons},       {"play_upd", ReadyTab::display, ControlsDevice::buttons},  {"play_lang", ReadyTab::languages, ControlsDevice::buttons},
        {"play_pad", ReadyTab::controls, ControlsDevice::buttons},   {"play_keys", ReadyTab::controls, ControlsDevice::keyboard}, {"play_sticks", ReadyTab::controls, ControlsDevice::sticks},
        {"play_mods", ReadyTab::mods, ControlsDevice::buttons},  {"play_debug", ReadyTab::debug, ControlsDevice::buttons}, {"play_full", ReadyTab::debug, ControlsDevice::buttons},
    };
    for (const Case& c : cases) {
        fresh_state();
        // Values outside both enums, so each case proves the scenario writes the tab and device
        // itself.
        current_tab = static_cast<ReadyTab>(9);
        controls_device = static_cast<ControlsDevice>(9);
        apply_demo_scenario(c.name);
        EXPECT_EQ(screen, Screen::ready) << c.name;
        EXPECT_EQ(current_tab, c.tab) << c.name;
        EXPECT_EQ(controls_device, c.device) << c.name;
    }
    // Without VRNHW_LAUNCHER_DEMO_WAIT, none of these scenarios leaves a capture running.
    EXPECT_FALSE(program().binding_capture.capturing);
    // play_debug clears a pending full-rebuild confirmation, and play_full sets it.
    program().full_rebuild_request.full_rebuild_confirm = true;
    apply_demo_scenario("play_debug");
    EXPECT_FALSE(program().full_rebuild_request.full_rebuild_confirm);
    fresh_state();
    apply_demo_scenario("play_full");
    EXPECT_TRUE(program().full_rebuild_request.full_rebuild_confirm);

    // A capture shown as running: a gamepad capture on the buttons page, else keyboard.
    setenv("VRNHW_LAUNCHER_DEMO_WAIT", "jump", 1);
    for (const char* name : {"play_pad", "play_keys"}) {
        fresh_state();
        renew_program().binding_capture;
        apply_demo_scenario(name);
        EXPECT_TRUE(program().binding_capture.capturing) << name;
        EXPECT_EQ(program().binding_capture.capture_pad, std::string(name) == "play_pad") << name;
        EXPECT_EQ(program().binding_capture.capture_action, "jump") << name;
    }
    // The capture is cleared and the variable removed so later cases start idle.
    renew_program().binding_capture;
    unsetenv("VRNHW_LAUNCHER_DEMO_WAIT");

    // For play_mods the variable names the mod shown expanded; for play_lang it names the dropdown
    // to open.
    setenv("VRNHW_LAUNCHER_DEMO_OPEN", "Big Mod", 1);
    fresh_state();
    program().mods_view.mods_expanded.clear();
    apply_demo_scenario("play_mods");
    EXPECT_EQ(program().mods_view.mods_expanded, std::vector<std::string>{"Big Mod"});
    setenv("VRNHW_LAUNCHER_DEMO_OPEN", "game_lang", 1);
    fresh_state();
    apply_demo_scenario("play_lang");
    EXPECT_EQ(dropdown_to_open(), "game_lang");
    // With the variable gone, play_lang opens no dropdown.
    unsetenv("VRNHW_LAUNCHER_DEMO_OPEN");
    apply_demo_scenario("play_lang");
    EXPECT_EQ(dropdown_to_open(), "");
}

// The platform variable switches build to linux. Build stops at the check step with two hardware
// cases and lift running at 0.4, so it has neither failed nor finished.
TEST(DemoScenario, ProgressScenariosFeedTheStoredLines) {
    fresh_state();
    setenv("VRNHW_LAUNCHER_DEMO_PLATFORM", "linux", 1);
    apply_demo_scenario("build");
    EXPECT_EQ(program().context.platform, Platform::linux);
    EXPECT_EQ(program().preparation.steps()[STEP_CHECK].state, StepState::attention);  // the hardware case that stops
    EXPECT_EQ(program().preparation.steps()[STEP_ROMFS].state, StepState::done);
    EXPECT_DOUBLE_EQ(program().preparation.steps()[STEP_ROMFS].secs, 220);
    EXPECT_EQ(program().preparation.steps()[STEP_LIFT].state, StepState::running);
    EXPECT_DOUBLE_EQ(program().preparation.progress_fractions()[progress_index_of("lift")], 0.4);
    EXPECT_EQ(program().preparation.hw_cases().items.size(), 2u);
    EXPECT_FALSE(program().preparation.run_failed());
    EXPECT_FALSE(program().preparation.run_finished());

    fresh_state();
    apply_demo_scenario("failed");
    // fresh_state removed the linux variable, so failed is back on windows.
    EXPECT_EQ(program().context.platform, Platform::windows);
    EXPECT_EQ(program().preparation.steps()[STEP_LIFT].state, StepState::error);
    EXPECT_TRUE(program().preparation.run_failed());

    fresh_state();
    apply_demo_scenario("done");
    EXPECT_TRUE(program().preparation.run_finished());
    EXPECT_FALSE(program().preparation.run_failed());
    EXPECT_EQ(program().preparation.steps()[STEP_LIFT].state, StepState::done);
    EXPECT_EQ(program().preparation.steps()[STEP_TEXTURES].state, StepState::done);
    // Done marks the shaders step as skipped rather than run.
    EXPECT_TRUE(program().preparation.steps()[STEP_SHADERS].skip);
}

// The first line is not JSON and the second lacks its closing brace. Both are skipped while the
// third still applies, so romfs stays pending and check is done after 7 seconds.
TEST(DemoScenario, FeedSkipsLinesThatDoNotParse) {
    fresh_state();
    feed_builder_lines({"not json", R"({"ev":"step","id":"romfs","state":"done","secs":5)",
                        R"({"ev":"step","id":"check","state":"done","secs":7})"});
    EXPECT_EQ(program().preparation.steps()[STEP_ROMFS].state, StepState::pending);
    EXPECT_EQ(program().preparation.steps()[STEP_CHECK].state, StepState::done);
    EXPECT_DOUBLE_EQ(program().preparation.steps()[STEP_CHECK].secs, 7);
}

TEST(DemoScenario, ARunningDumpCheckIsDroppedAndRunStartsAPreparation) {
    // Real child processes follow, so the process layer is set up first and the Python interpreter
    // is named through VRNHW_PYTHON.
    process_setup();
    std::string root = make_temp_dir("vrnhw-demo");
    make_launcher_root(root);
    setenv("VRNHW_PYTHON", python3().c_str(), 1);
    program().context.root_dir = root;
    program().context.set_install_dir(root);
    fresh_state();
    // A check on a folder that does not exist, started only so a live run is present when dump_ok
    // is applied.
    program().preparation.start_dump_check(root + "/no-copy");
    ASSERT_TRUE(program().preparation.dump_check_run().live());
    // dump_ok ends the live check and replaces its result with a good dump.
    apply_demo_scenario("dump_ok");
    EXPECT_FALSE(program().preparation.dump_check_run().live());
    EXPECT_EQ(program().preparation.dump_state(), DumpState::good);

    fresh_state();
    // run clears the dump folder, shows progress and starts one of two jobs; the test accepts
    // either being live.
    apply_demo_scenario("run");
    EXPECT_EQ(program().context.dump_dir, "");
    EXPECT_EQ(screen, Screen::progress);
    EXPECT_TRUE(program().preparation.setup_run().live() || program().preparation.install_copy_run().live());
    // Jobs are stopped before the root is removed, so no child process is still using it.
    program().preparation.stop_prepare_jobs();
    remove_tree(root);
}
