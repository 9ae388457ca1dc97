// Without a folder chooser the pick card says so, in the error colour, where the drop hint
// stands; a click opens nothing and a dropped folder still starts the check.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/frame.h"
#include "app/screen_choice.h"
#include "app/style.h"
#include "foundation/paths.h"
#include "prepare/builder_runs.h"
#include "app/screen.h"
#include "ui_harness.h"
#include "app/program.h"

namespace fs = std::filesystem;

TEST(FolderChooser, MissingChooserIsShownAndDropStillWorks) {
    const fs::path dir = fs::temp_directory_path() / ("vrnhw-nochooser-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", dir.string().c_str(), 1);  // an empty folder: no zenity anywhere
    ASSERT_FALSE(folder_chooser_present());
    setenv("PATH", old_path.c_str(), 1);

    UiHarness h;
    ASSERT_TRUE(h.open(1.0f));
    apply_launcher_style();
    program().context.install_dir = program().context.tools_dir = program().context.root_dir = dir.string();
    screen = Screen::choice;
    renew_program().preparation;
    auto draw = [&] { draw_launcher_frame(h.scale); };
    h.frame(draw);
    h.click(400, 232, draw);
    h.frame(draw);
    EXPECT_EQ(program().preparation.dump_state(), DumpState::none);
    // The note under the card, in the error colour (205, 109, 97).
    EXPECT_GT(h.count_near(100, 282, 700, 306, 205, 109, 97, 40), 60);
    if (const char* shots = std::getenv("UI_SHOT_DIR")) h.save_bmp(std::string(shots) + "/no_chooser.bmp");

    handle_dropped_folder((dir / "dropped").string());
    EXPECT_EQ(program().preparation.dump_check_path(), (dir / "dropped").string());
    EXPECT_NE(program().preparation.dump_state(), DumpState::none);
    std::error_code ec;
    fs::remove_all(dir, ec);
}
