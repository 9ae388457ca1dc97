#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "foundation/game_settings.h"
#include "foundation/install_context.h"
#include "foundation/paths.h"
#include "foundation/platform.h"
#include "temp_folder.h"

namespace {

// The install whose game settings file the cases read and write.
InstallContext ctx;

struct GameSettings : ::testing::Test {
    TempFolder dir;
    std::string cfg;
    void SetUp() override {
        ctx.install_dir = dir.path;
        cfg = dir / "varnhollow.cfg";
        game_settings_cache = GameSettingsCache();
    }
    void TearDown() override { game_settings_cache = GameSettingsCache(); }
    void external_write(const std::string& text) {
        write_text(cfg, text);
        game_settings_cache.game_settings_loaded_at = 0;  // as if a second had passed
    }
    // The last look at the file more than a second ago (the clock starts at its first use).
    static void age_cache() {
        while (plat_ticks_ms() < 1002) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        game_settings_cache.game_settings_loaded_at = 1;
    }
};

TEST_F(GameSettings, LookupBelongsOnlyWithEqualsRightAfterKey) {
    external_write("a=1\nab=2\n vsync=off\nmods_dir=/home/u/my mods \nempty=\n");
    EXPECT_EQ(get_game_setting(ctx, "a"), "1");
    EXPECT_EQ(get_game_setting(ctx, "ab"), "2");
    EXPECT_EQ(get_game_setting(ctx, "vsync"), "");
    EXPECT_EQ(get_game_setting(ctx, "mods_dir"), "/home/u/my mods ");
    EXPECT_EQ(get_game_setting(ctx, "empty"), "");
    EXPECT_EQ(get_game_setting(ctx, "A"), "");
}

TEST_F(GameSettings, DuplicatesRemovalAndAppend) {
    external_write("# game file\nvsync=off\nfps=60\nvsync=0\n");
    EXPECT_EQ(get_game_setting(ctx, "vsync"), "off");
    ASSERT_TRUE(set_game_setting(ctx, "vsync", "on"));
    EXPECT_EQ(read_text(cfg), "# game file\nvsync=on\nfps=60\n");
    EXPECT_EQ(get_game_setting(ctx, "vsync"), "on");  // a read after a set is always the new value
    ASSERT_TRUE(set_game_setting(ctx, "vsync", ""));
    EXPECT_EQ(read_text(cfg), "# game file\nfps=60\n");
    ASSERT_TRUE(set_game_setting(ctx, "scale", "1.5"));
    EXPECT_EQ(read_text(cfg), "# game file\nfps=60\nscale=1.5\n");
    ASSERT_TRUE(set_game_setting(ctx, "absent", ""));
    EXPECT_EQ(read_text(cfg), "# game file\nfps=60\nscale=1.5\n");
}

// A change is worked into the cache instead of read back: after every kind of change the cache
// holds exactly what a fresh read of the written file gives, and only the game's own later
// change makes it read the file again.
TEST_F(GameSettings, TheCacheTakesOverWhatAChangeWrote) {
    struct Case {
        const char* what;
        const char* before;
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"replaced in place", "a=1\nvsync=off\nb=2\n", "vsync", "on"},
        {"removed from the middle", "a=1\nvsync=off\nb=2\n", "vsync", ""},
        {"appended", "a=1\nb=2\n", "fps", "60"},
        {"appended to a missing file", nullptr, "fps", "60"},
        {"removed where it never was", "a=1\n", "fps", ""},
        {"a repeated key loses its later lines", "vsync=off\na=1\nvsync=0\n", "vsync", "on"},
        {"a key that is the start of another", "ab=2\na=1\n", "a", "3"},
        {"the line without a key stays", "# note\n=odd\na=1\n", "a", ""},
    };
    const char* probes[] = {"a", "b", "ab", "vsync", "fps", ""};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        game_settings_cache = GameSettingsCache();
        plat_remove_file(cfg);
        if (c.before) write_text(cfg, c.before);
        get_game_setting(ctx, "a");
        ASSERT_TRUE(set_game_setting(ctx, c.key, c.value));
        const uint64_t reads = game_settings_cache.reads;
        const std::vector<std::string> lines = game_settings_cache.game_settings_lines;
        std::vector<std::string> kept;
        for (const char* k : probes) kept.push_back(get_game_setting(ctx, k));
        EXPECT_EQ(game_settings_cache.reads, reads) << "the written file is not read back";

        EXPECT_EQ(lines, split_game_settings(read_text(cfg)));
        game_settings_cache = GameSettingsCache();
        for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i], get_game_setting(ctx, probes[i])) << probes[i];
    }
    // The game's change after the launcher's is still seen once the cache is a second old.
    game_settings_cache = GameSettingsCache();
    write_text(cfg, "fps=30\n");
    ASSERT_TRUE(set_game_setting(ctx, "vsync", "off"));
    write_text(cfg, "fps=144\nvsync=off\n");
    age_cache();
    EXPECT_EQ(get_game_setting(ctx, "fps"), "144");
}

// The controls keep pairs where one key begins with the other: a key's lines are only those with
// "=" right after it.
TEST_F(GameSettings, StoringAKeyLeavesALongerKeyThatBeginsWithItAlone) {
    struct Case {
        const char* key;
        const char* value;
        const char* expected;
    };
    const Case cases[] = {
        {"key_l", "Q", "key_lstick=J\nkey_l=Q\nkey_right=D\npad_lstick=left\n"},
        {"key_r", "E", "key_lstick=J\nkey_l=L\nkey_right=D\npad_lstick=left\nkey_r=E\n"},
        {"pad_l", "", "key_lstick=J\nkey_l=L\nkey_right=D\npad_lstick=left\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        external_write("key_lstick=J\nkey_l=L\nkey_right=D\npad_lstick=left\n");
        ASSERT_TRUE(set_game_setting(ctx, c.key, c.value));
        EXPECT_EQ(read_text(cfg), c.expected);
    }
}

TEST_F(GameSettings, RewriteKeepsOtherLinesAndNormalisesLineEnds) {
    external_write("window=full\r\n\r\nunknown_key=7\r\n; note\r\nfps=30");
    ASSERT_TRUE(set_game_setting(ctx, "fps", "60"));
    EXPECT_EQ(read_text(cfg), "window=full\n\nunknown_key=7\n; note\nfps=60\n");
    external_write("x=1\nlast=2");
    ASSERT_TRUE(set_game_setting(ctx, "x", "1"));
    EXPECT_EQ(read_text(cfg), "x=1\nlast=2\n");
}

TEST_F(GameSettings, MissingFileAndMissingFolder) {
    EXPECT_EQ(get_game_setting(ctx, "vsync"), "");
    ASSERT_TRUE(set_game_setting(ctx, "vsync", "off"));
    EXPECT_EQ(read_text(cfg), "vsync=off\n");
    ctx.install_dir = dir / "not/there";
    game_settings_cache.game_settings_loaded_at = 0;
    EXPECT_EQ(get_game_setting(ctx, "vsync"), "");
    EXPECT_FALSE(set_game_setting(ctx, "vsync", "on"));
    EXPECT_FALSE(std::filesystem::exists(dir / "not"));
}

TEST_F(GameSettings, InjectionRefused) {
    external_write("mods_order=a,b\n");
    EXPECT_FALSE(set_game_setting(ctx, "mods_order", "a\ndebug=1"));
    EXPECT_FALSE(set_game_setting(ctx, "mods_order", "a\r"));
    EXPECT_FALSE(set_game_setting(ctx, "pad_a\nkey", "x"));
    EXPECT_FALSE(set_game_setting(ctx, "a=b", "x"));
    EXPECT_EQ(read_text(cfg), "mods_order=a,b\n");
}

TEST_F(GameSettings, FailedWriteKeepsOldFile) {
    const std::string old_text = "window=full\nfps=30\n";
    external_write(old_text);
    {
        FileSizeLimit limit(8);
        EXPECT_FALSE(set_game_setting(ctx, "resolution", std::string(2000, '9')));
    }
    EXPECT_EQ(read_text(cfg), old_text);
    EXPECT_EQ(get_game_setting(ctx, "fps"), "30");  // the cache reads the unchanged file again
    EXPECT_EQ(get_game_setting(ctx, "resolution"), "");
}

TEST_F(GameSettings, UnreadableFileIsNeverOverwritten) {
    UnreadableFile blocker(cfg);
    EXPECT_EQ(get_game_setting(ctx, "vsync"), "");
    EXPECT_FALSE(set_game_setting(ctx, "vsync", "off"));
    struct stat st{};
    ASSERT_EQ(lstat(cfg.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
}

TEST_F(GameSettings, AnotherInstallFolderIsReadAtOnce) {
    TempFolder other;
    write_text(cfg, "vsync=on\nfps=30\n");
    write_text(other / "varnhollow.cfg", "vsync=off\n");
    EXPECT_EQ(get_game_setting(ctx, "vsync"), "on");
    ctx.install_dir = other.path;  // a new install folder chosen within the second
    EXPECT_EQ(get_game_setting(ctx, "vsync"), "off");
    EXPECT_TRUE(set_game_setting(ctx, "scale", "2"));
    EXPECT_EQ(read_text(other / "varnhollow.cfg"), "vsync=off\nscale=2\n");  // no line of the old folder
    EXPECT_EQ(read_text(cfg), "vsync=on\nfps=30\n");
}

TEST_F(GameSettings, CacheIsReadAgainAfterASecond) {
    write_text(cfg, "fps=30\n");
    uint64_t t0 = plat_ticks_ms();
    EXPECT_EQ(get_game_setting(ctx, "fps"), "30");
    write_text(cfg, "fps=144\n");  // the game changes the file
    std::string soon = get_game_setting(ctx, "fps");
    if (plat_ticks_ms() - t0 < 900) {
        EXPECT_EQ(soon, "30");  // served from the cache
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(get_game_setting(ctx, "fps"), "144");
}

// The second-old cache looks at the file's size and time and reads it only when one of them moved.
TEST_F(GameSettings, AnOldCacheReadsTheFileOnlyWhenItsSizeOrTimeChanged) {
    struct Case {
        const char* what;
        const char* text;   // written over "fps=30\n"
        long mtime_shift;   // seconds added to the first file's time afterwards
        bool read_again;
    };
    const Case cases[] = {
        {"untouched", nullptr, 0, false},
        {"new bytes, same size and time", "fps=99\n", 0, false},
        {"same size, new time", "fps=60\n", 5, true},
        {"new size, same time", "fps=144\n", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        game_settings_cache = GameSettingsCache();
        write_text(cfg, "fps=30\n");
        struct stat st{};
        ASSERT_EQ(stat(cfg.c_str(), &st), 0);
        ASSERT_EQ(get_game_setting(ctx, "fps"), "30");
        const uint64_t reads = game_settings_cache.reads;
        if (c.text) write_text(cfg, c.text);
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        times[1].tv_sec += c.mtime_shift;
        ASSERT_EQ(utimensat(AT_FDCWD, cfg.c_str(), times, 0), 0);
        age_cache();
        const std::string now_read = get_game_setting(ctx, "fps");
        EXPECT_EQ(game_settings_cache.reads, reads + (c.read_again ? 1 : 0));
        EXPECT_EQ(now_read, c.read_again ? std::string(c.text).substr(4, std::string(c.text).size() - 5) : "30");
        // Within the second nothing is looked at again, changed or not.
        write_text(cfg, "fps=1\nmore=2\n");
        EXPECT_EQ(get_game_setting(ctx, "fps"), now_read);
    }
}

}  // namespace
