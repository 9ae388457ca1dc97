// The two settings files when Windows keeps a save from writing them: held open by a program that
// lets nobody else write (an editor, the game, a sync client), or made read-only by the player.
// The change stays in memory (the pages show it), the log says why, and the next save writes it
// once the file lets it.
#include <gtest/gtest.h>

#include "foundation/game_settings.h"
#include "foundation/launcher_settings.h"
#include "foundation/log.h"
#include "win_test_util.h"

namespace {

std::vector<std::string> logged;
void capture(const char* message) { logged.push_back(message); }

// The file open for reading by another program that shares reading alone.
struct Holder {
    HANDLE h = INVALID_HANDLE_VALUE;
    void hold(const std::string& path) {
        h = CreateFileW(utf8_to_wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    void let_go() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        h = INVALID_HANDLE_VALUE;
    }
    ~Holder() { let_go(); }
};

std::string read(const std::string& path) {
    std::string text;
    plat_read_file(path, text);
    return text;
}

// One of the two files, driven through the launcher's own calls.
struct SettingsFile {
    const char* name;
    std::string initial;
    // Sets the key and saves; false when the save did not write the file.
    bool (*set)(const std::string& dir, const std::string& key, const std::string& value);
    std::string (*get)(const std::string& dir, const std::string& key);
};

LauncherSettings launcher_list;
InstallContext game_context;

const SettingsFile files[] = {
    {"varnhollow-launcher.ini", "# Varnhollow Launcher\nlang=ru\n",
     [](const std::string& dir, const std::string& key, const std::string& value) {
         settings_set(launcher_list, key, value);
         return save_launcher_settings_to(launcher_list, dir + "\\varnhollow-launcher.ini");
     },
     [](const std::string&, const std::string& key) { return settings_get(launcher_list, key); }},
    {"varnhollow.cfg", "lang=ru\n",
     [](const std::string&, const std::string& key, const std::string& value) {
         return set_game_setting(game_context, key, value);
     },
     [](const std::string&, const std::string& key) { return get_game_setting(game_context, key); }},
};

}  // namespace

TEST(Win32Settings, AFileThatCannotBeWrittenKeepsTheChangeForTheNextSave) {
    struct Case {
        const char* what;
        bool held;  // else made read-only
        const char* why;
    } cases[] = {
        {"held open without write sharing", true, "is held open by another program (error 32)"},
        {"read-only", false, "is read-only"},
    };
    for (const SettingsFile& file : files) {
        for (const Case& c : cases) {
            const std::string what = std::string(file.name) + ", " + c.what;
            SCOPED_TRACE(what);
            wintest::TempFolder dir;
            const std::string path = dir.path + "\\" + file.name;
            ASSERT_TRUE(plat_write_file_atomic(path, file.initial));
            launcher_list = load_launcher_settings_from(dir.path + "\\varnhollow-launcher.ini");
            game_context.install_dir = dir.path;
            game_settings_cache = GameSettingsCache();
            ASSERT_EQ(file.get(dir.path, "lang"), "ru");

            Holder holder;
            if (c.held) {
                holder.hold(path);
                ASSERT_NE(holder.h, INVALID_HANDLE_VALUE);
            } else {
                ASSERT_TRUE(SetFileAttributesW(utf8_to_wide(path).c_str(), FILE_ATTRIBUTE_READONLY));
            }
            logged.clear();
            set_log_sink(capture);
            const bool saved = file.set(dir.path, "lang", "en");
            set_log_sink(nullptr);
            EXPECT_FALSE(saved);
            EXPECT_EQ(read(path), file.initial);               // the file as it was
            EXPECT_EQ(file.get(dir.path, "lang"), "en");       // the change shown
            ASSERT_EQ(logged.size(), 1u) << (logged.empty() ? "" : logged[0] + " ...");
            EXPECT_NE(logged[0].find(path + " " + c.why), std::string::npos) << logged[0];

            // Once the file lets it, the next change writes the kept one with its own.
            if (c.held)
                holder.let_go();
            else
                SetFileAttributesW(utf8_to_wide(path).c_str(), FILE_ATTRIBUTE_NORMAL);
            EXPECT_TRUE(file.set(dir.path, "vsync", "off"));
            const std::string after = read(path);
            EXPECT_NE(after.find("lang=en\n"), std::string::npos) << after;
            EXPECT_NE(after.find("vsync=off\n"), std::string::npos) << after;
            EXPECT_EQ(plat_list_dir(dir.path), std::vector<std::string>{file.name});  // no temporary file left
        }
    }
    game_settings_cache = GameSettingsCache();
}
