// The rules behind the choice and progress screens, apart from drawing: percentage, row pitch,
// step details, hardware detail keys, the Linux kit and the space verdict.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/screen.h"
#include "app/screen_choice.h"
#include "app/screen_progress.h"
#include "foundation/i18n.h"
#include "foundation/paths.h"
#include "prepare/builder_runs.h"
#include "prepare/estimates.h"
#include "prepare/game_folder.h"
#include "prepare/progress.h"
#include "prepare_scene.h"
#include "app/program.h"

namespace fs = std::filesystem;

namespace {
JsonValue parsed(const char* text) {
    JsonValue v;
    parse_json(text, v);
    return v;
}
void touch(const fs::path& p, const std::string& text = "x") {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}
}  // namespace

TEST(ProgressRules, WeightedPercentage) {
    ui_lang = Language::english;
    program().preparation.reset_prepare_state();  // weights 2, 1, 7, 4, 47, 9, 4, 30, 0, 0
    change_scene(program().preparation, [](PrepareScene& s) {
        for (int i = 0; i < 4; ++i) s.progress_fractions[i] = 1;
        s.progress_fractions[4] = 0.5;
    });
    EXPECT_EQ(percent_text(program().preparation.overall_fraction()), "36%");
    change_scene(program().preparation, [](PrepareScene& s) { s.progress_weights.fill(0); });
    EXPECT_EQ(program().preparation.overall_fraction(), 0.0);
    EXPECT_EQ(percent_text(program().preparation.overall_fraction()), "0%");
    change_scene(program().preparation, [](PrepareScene& s) { s.run_finished = true; });
    EXPECT_EQ(percent_text(program().preparation.overall_fraction()), "100%");
    EXPECT_EQ(percent_text(0.999), "99%");
    program().preparation.reset_prepare_state();
}

TEST(ProgressRules, RowsAndPitch) {
    program().context.platform = Platform::windows;
    EXPECT_EQ(progress_row_count(), 6);
    program().context.platform = Platform::both;
    EXPECT_EQ(progress_row_count(), 7);
    program().context.platform = Platform::linux;
    EXPECT_EQ(progress_row_count(), 7);
    EXPECT_EQ(progress_row_pitch(230, 0, 7), 24.0f);
    EXPECT_EQ(progress_row_pitch(230, 40, 7), 20.0f);  // never below 20
    EXPECT_EQ(progress_row_pitch(100, 0, 6), 26.0f);   // never above 26
    program().context.platform = Platform::windows;
}

TEST(ProgressRules, StepDetails) {
    ui_lang = Language::english;
    program().preparation.reset_prepare_state();
    auto change = [](auto f) { change_scene(program().preparation, f); };
    change([](PrepareScene& s) {
        s.steps[1].state = StepState::done;
        s.steps[1].secs = 0.6;
    });
    EXPECT_EQ(step_detail(1, 2100), "");
    change([](PrepareScene& s) { s.steps[1].secs = 75; });
    EXPECT_EQ(step_detail(1, 2100), tr_format("took", {{"t", format_duration(75)}}));
    change([](PrepareScene& s) { s.steps[1].skip = true; });
    EXPECT_EQ(step_detail(1, 2100), tr("was_done"));
    change([](PrepareScene& s) { s.steps[2].state = StepState::running; });
    EXPECT_EQ(step_detail(2, 2100), "");
    change([](PrepareScene& s) { s.eta_secs = 20; });
    EXPECT_EQ(step_detail(2, 2100), tr_format("left", {{"t", "1 min"}}));
    // Pending compile: 47 × 2100 / 100 = 987 s, about 16 min; 27 min for both platforms.
    EXPECT_EQ(step_detail(STEP_COMPILE, 2100), tr_format("may_take", {{"t", "16 min"}}));
    EXPECT_EQ(step_detail(STEP_COMPILE, 2100 * 1.62), tr_format("may_take", {{"t", "27 min"}}));
    EXPECT_EQ(step_detail(STEP_SHADERS, 2100), "");  // other pending rows: nothing
    change([](PrepareScene& s) { s.steps[0].state = StepState::attention; });
    EXPECT_EQ(step_detail(0, 2100), tr("hw_note"));
    change([](PrepareScene& s) { s.steps[4].state = StepState::attention; });
    EXPECT_EQ(step_detail(4, 2100), "");
    change([](PrepareScene& s) {
        s.steps[3].state = StepState::error;
        s.steps[3].message = {"compile failed", {}};  // a text that is no key shows as it stands
    });
    EXPECT_EQ(step_detail(3, 2100), "compile failed");
    program().preparation.reset_prepare_state();
}

TEST(ProgressRules, HardwareDetailKey) {
    struct Case {
        const char* code;
        const char* args;
        const char* key;
    };
    const Case cases[] = {
        {"no_shader_object", R"({"layer":""})", "no_shader_object.d"},
        {"no_shader_object", R"({"layer":1})", "no_shader_object.layer"},
        {"no_shader_object", R"({"layer":"yes"})", "no_shader_object.layer"},
        {"no_shader_object", R"({"layer":false})", "no_shader_object.d"},
        {"no_shader_object", "{}", "no_shader_object.d"},
        {"vulkan_old", R"({"layer":true})", "vulkan_old.d"},
    };
    for (const Case& c : cases) EXPECT_EQ(hw_detail_key(c.code, parsed(c.args)), c.key) << c.args;
}

TEST(ChoiceRules, LinuxKit) {
    const fs::path t = fs::temp_directory_path() / ("vrnhw-kit-" + std::to_string(::getpid()));
    fs::remove_all(t);
    fs::create_directories(t);
    program().context.tools_dir = t.string();
    program().context.platform = Platform::both;
    EXPECT_TRUE(is_linux_kit_incomplete());  // nothing there
    EXPECT_FALSE(is_linux_kit_gone());       // no file list either
    fs::create_directories(t / "deps/linux/sysroot");
    EXPECT_TRUE(is_linux_kit_incomplete());  // no package description
    touch(t / "deps/linux-package.json", "{not json");
    EXPECT_TRUE(is_linux_kit_incomplete());
    touch(t / "deps/linux-package.json", R"({"builder":{"name":"b.tar"},"appimage":{"name":"a.AppImage"}})");
    EXPECT_TRUE(is_linux_kit_incomplete());
    touch(t / "deps/downloads/b.tar");
    EXPECT_TRUE(is_linux_kit_incomplete());  // the second download is missing
    touch(t / "deps/downloads/a.AppImage");
    EXPECT_FALSE(is_linux_kit_incomplete());
    touch(t / "deps/linux-package.json", R"({"builder":{"name":"b.tar"}})");
    EXPECT_TRUE(is_linux_kit_incomplete());  // a missing name names no file

    // Gone: the release's file list is there but the sysroot is not, and only for Linux.
    touch(t / "package-files.txt");
    EXPECT_FALSE(is_linux_kit_gone());
    fs::remove_all(t / "deps/linux/sysroot");
    EXPECT_TRUE(is_linux_kit_gone());
    program().context.platform = Platform::windows;
    EXPECT_FALSE(is_linux_kit_gone());
    program().context.platform = Platform::windows;
    fs::remove_all(t);
}

TEST(ChoiceRules, SpaceVerdict) {
    const fs::path t = fs::temp_directory_path() / ("vrnhw-space-" + std::to_string(::getpid()));
    fs::create_directories(t);
    program().context.install_dir = program().context.tools_dir = program().context.root_dir = t.string();
    program().context.platform = Platform::windows;
    // A real temporary folder: either the space is there or the verdict says it is not, and
    // it never depends on the game copy.
    const double free_gb = free_space_gb(program().context.install_dir);
    EXPECT_EQ(space_suffices(), free_gb < 0 || free_gb >= program().preparation.disk_need_gb());
    // A folder that cannot be measured never blocks.
    program().context.install_dir = "";
    if (free_space_gb(program().context.install_dir) < 0) {
        EXPECT_TRUE(space_suffices());
    }
    fs::remove_all(t);
}

// A dropped folder goes to the check only from the choice and ready screens, and shows the
// choice; the preparation's outcomes move the screen, and nothing else does.
TEST(ScreenRules, DropsAndPreparationOutcomes) {
    unsetenv("VRNHW_PYTHON");
    program().context.tools_dir = (fs::temp_directory_path() / "vrnhw-no-tools").string();  // no interpreter: the check fails at once
    struct Drop {
        Screen on;
        bool checked;
        Screen after;
    } drops[] = {
        {Screen::choice, true, Screen::choice},      {Screen::ready, true, Screen::choice},
        {Screen::progress, false, Screen::progress}, {Screen::hardware, false, Screen::hardware},
        {Screen::update, false, Screen::update},     {Screen::missing, false, Screen::missing},
    };
    for (const Drop& d : drops) {
        screen = d.on;
        renew_program().preparation;
        handle_dropped_folder("/dropped/here");
        EXPECT_EQ(program().preparation.dump_check_path() == "/dropped/here", d.checked) << static_cast<int>(d.on);
        EXPECT_EQ(screen, d.after) << static_cast<int>(d.on);
    }

    struct Follow {
        PrepareOutcome outcome;
        Screen after;
    } follows[] = {
        {PrepareOutcome::running, Screen::progress},
        {PrepareOutcome::waiting_for_answer, Screen::hardware},
        {PrepareOutcome::left, Screen::choice},
        {PrepareOutcome::none, Screen::update},
    };
    for (const Follow& f : follows) {
        screen = Screen::update;
        program().preparation.report_prepare_outcome(f.outcome);
        follow_preparation(program().preparation);
        EXPECT_EQ(screen, f.after) << static_cast<int>(f.outcome);
        screen = Screen::ready;
        follow_preparation(program().preparation);  // reported once: the screen stays where the user took it
        EXPECT_EQ(screen, Screen::ready);
    }
    program().preparation.report_prepare_outcome(PrepareOutcome::none);
    program().preparation.take_prepare_outcome_change();
    screen = Screen::choice;
    program().context.tools_dir.clear();
}
