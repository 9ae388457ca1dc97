// The folder chooser runs outside the interface thread and its answer reaches the next frames:
// a click on the pick card runs the desktop's chooser (a fake one here, first on PATH) and the
// chosen folder goes to a dump check.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/frame.h"
#include "app/screen_choice.h"
#include "app/style.h"
#include "foundation/paths.h"
#include "prepare/builder_runs.h"
#include "app/screen.h"
#include "ui_harness.h"
#include "app/program.h"

namespace fs = std::filesystem;

TEST(FolderChooser, PickedFolderStartsADumpCheck) {
    const fs::path dir = fs::temp_directory_path() / ("vrnhw-chooser-" + std::to_string(::getpid()));
    fs::create_directories(dir / "bin");
    const std::string chosen = (dir / "my game").string();
    {
        std::ofstream z(dir / "bin" / "zenity");
        z << "#!/bin/sh\necho '" << chosen << "'\n";
    }
    fs::permissions(dir / "bin" / "zenity", fs::perms::owner_all);
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", ((dir / "bin").string() + ":" + old_path).c_str(), 1);
    ASSERT_TRUE(folder_chooser_present());

    UiHarness h;
    ASSERT_TRUE(h.open(1.0f));
    apply_launcher_style();
    program().context.install_dir = program().context.tools_dir = program().context.root_dir = dir.string();
    screen = Screen::choice;
    renew_program().preparation;
    auto draw = [&] { draw_launcher_frame(h.scale); };
    h.frame(draw);
    h.click(400, 232, draw);  // the pick card
    bool checked = false;
    for (int i = 0; i < 200 && !checked; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        h.frame(draw);
        checked = program().preparation.dump_check_path() == chosen;
    }
    EXPECT_TRUE(checked);
    EXPECT_TRUE(program().preparation.dump_state() == DumpState::checking || program().preparation.dump_state() == DumpState::failed) << static_cast<int>(program().preparation.dump_state());
    setenv("PATH", old_path.c_str(), 1);
    std::error_code ec;
    fs::remove_all(dir, ec);
}
