// "Open mods folder" hands the system's opener a folder and nothing else, whatever "mods_dir" names.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "prepare/mods_report.h"
#include "app/page_mods.h"
#include "foundation/game_settings.h"
#include "foundation/paths.h"
#include "prepare/mods_runs.h"
#include "temp_folder.h"
#include "app/program.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> opened;
int record_open(const char* url) {
    opened.emplace_back(url);
    return 0;
}

}  // namespace

TEST(ModsFolderOpen, OnlyAFolderIsOpened) {
    TempFolder dir;
    program().context.install_dir = dir.path;
    write_text(dir / "tools/run-me.sh", "#!/bin/sh\necho hello\n");
    chmod((dir / "tools/run-me.sh").c_str(), 0755);
    fs::create_directories(dir / "real-mods");
    fs::create_symlink(dir / "real-mods", dir / "linked-mods");
    const struct {
        const char* mods_dir;  // the game setting; "" for the default install/mods
        bool opens;
    } cases[] = {
        {"", true},                 // created, then opened
        {"new/mods here", true},    // created with its parents
        {"linked-mods", true},      // a link to a folder is a folder
        {"tools/run-me.sh", false}, // an executable file: never handed to the opener
        {"tools/run-me.sh/sub", false},
    };
    auto saved = mods_folder_opener;
    mods_folder_opener = record_open;
    for (const auto& c : cases) {
        game_settings_cache = GameSettingsCache();
        write_text(dir / "varnhollow.cfg", std::string("mods_dir=") + c.mods_dir + "\n");
        opened.clear();
        const std::string path = mods_dir_path(program().context);
        EXPECT_EQ(open_mods_folder(path), c.opens) << c.mods_dir;
        ASSERT_EQ(opened.size(), c.opens ? 1u : 0u) << c.mods_dir;
        if (c.opens) {
            EXPECT_TRUE(is_dir(path)) << c.mods_dir;
            EXPECT_EQ(opened[0], folder_url(path));
        }
    }
    EXPECT_EQ(read_text(dir / "tools/run-me.sh"), "#!/bin/sh\necho hello\n");
    mods_folder_opener = saved;
    game_settings_cache = GameSettingsCache();
}
