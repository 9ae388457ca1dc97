/*
 * Tests the launcher's key=value settings file. parse_launcher_settings and
 * format_launcher_settings convert between text and an ordered list of entries. settings_get and
 * settings_set read and change that list, and the load and save functions work on a file in a
 * temporary folder. The cases cover how lines are split, that order and unknown keys survive a
 * round trip, that values which would break the line format are refused, and that a failed or
 * refused save leaves the file on disk as it was.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "foundation/launcher_settings.h"
#include "foundation/paths.h"
#include "temp_folder.h"

namespace {

TEST(LauncherSettingsFile, ReadingRules) {
    // Only the first '=' splits a line, and only the line's trailing spaces and "\r" are dropped.
    // So "lang = ru" keeps the key "lang " and the value " ru", and leading spaces stay as well.
    // Comments, blank lines and lines without '=' are dropped, while "=x" keeps an empty key.
    LauncherSettings s = parse_launcher_settings(
        "# comment=ignored\r\n"
        "lang = ru\r\n"
        "dump=D:\\a=b   \r\n"
        "platform=windows\n"
        "no equals here\n"
        "\n"
        "=x\n"
        "  padded=  value\n"
        "platform=both\n"
        "updates=off \n"
        "last=no newline");
    // Seven entries remain because the second platform line updated the first in place rather than
    // adding one.
    ASSERT_EQ(s.entries.size(), 7u);
    EXPECT_EQ(s.entries[0].key, "lang ");
    EXPECT_EQ(s.entries[0].value, " ru");
    EXPECT_EQ(settings_get(s, "lang"), "");
    EXPECT_EQ(settings_get(s, "dump"), "D:\\a=b");
    EXPECT_EQ(s.entries[2].key, "platform");  // first position, last value
    EXPECT_EQ(s.entries[2].value, "both");
    EXPECT_EQ(settings_get(s, ""), "x");
    EXPECT_EQ(settings_get(s, "  padded"), "  value");
    EXPECT_EQ(settings_get(s, "updates"), "off");
    EXPECT_EQ(settings_get(s, "last"), "no newline");
    EXPECT_EQ(settings_get(s, "LAST"), "");
    // Formatting writes a header comment first, then one key=value line per entry, each ending in
    // a newline, including the last.
    EXPECT_EQ(format_launcher_settings(s),
              "# Varnhollow Launcher\nlang = ru\ndump=D:\\a=b\nplatform=both\n=x\n  padded=  value\nupdates=off\n"
              "last=no newline\n");
}

TEST(LauncherSettingsFile, RoundTripKeepsOrderAndUnknownKeys) {
    TempFolder dir;
    std::string path = dir / "varnhollow-launcher.ini";
    write_text(path, "# Varnhollow Launcher\nzeta=1\ninstall=/games/vh\nmy_own_key=kept\nlang=ru\n");
    LauncherSettings s = load_launcher_settings_from(path);
    EXPECT_FALSE(s.read_failed);
    EXPECT_TRUE(settings_set(s, "lang", "en"));
    EXPECT_TRUE(settings_set(s, "dump", "/home/u/Игра с пробелом"));
    // An empty value is still written, as "platform=".
    EXPECT_TRUE(settings_set(s, "platform", ""));
    ASSERT_TRUE(save_launcher_settings_to(s, path));
    EXPECT_EQ(read_text(path),
              "# Varnhollow Launcher\nzeta=1\ninstall=/games/vh\nmy_own_key=kept\nlang=en\n"
              "dump=/home/u/Игра с пробелом\nplatform=\n");
    LauncherSettings again = load_launcher_settings_from(path);
    // Formatting the loaded settings reproduces the saved file byte for byte.
    EXPECT_EQ(format_launcher_settings(again), read_text(path));
}

TEST(LauncherSettingsFile, MissingFileIsEmptyAndSavable) {
    TempFolder dir;
    std::string path = dir / "varnhollow-launcher.ini";
    LauncherSettings s = load_launcher_settings_from(path);
    EXPECT_TRUE(s.entries.empty());
    EXPECT_FALSE(s.read_failed);
    // New keys are appended in the order they are set.
    settings_set(s, "install", "/x");
    settings_set(s, "lang", "ru");
    ASSERT_TRUE(save_launcher_settings_to(s, path));
    EXPECT_EQ(read_text(path), "# Varnhollow Launcher\ninstall=/x\nlang=ru\n");
}

TEST(LauncherSettingsFile, LineBreaksAndEqualsInKeysAreRefused) {
    LauncherSettings s;
    settings_set(s, "dump", "/safe");
    const struct {
        const char* key;
        const char* value;
    } bad[] = {
        {"dump", "/x\nupdates=off"}, {"dump", "/x\rupdates=off"}, {"du\nmp", "x"}, {"a=b", "c"}, {"k\r", "v"},
    };
    // A line break in a key or value, or '=' in a key, would split or shift the line when it is
    // read back. Each such call returns false and leaves the entries unchanged.
    for (const auto& b : bad) EXPECT_FALSE(settings_set(s, b.key, b.value)) << b.key;
    ASSERT_EQ(s.entries.size(), 1u);
    EXPECT_EQ(s.entries[0].value, "/safe");
    EXPECT_TRUE(settings_set(s, "dump", "/a=b c"));  // "=" is fine in a value
    EXPECT_EQ(parse_launcher_settings(format_launcher_settings(s)).entries[0].value, "/a=b c");
}

TEST(LauncherSettingsFile, FailedWriteKeepsOldFile) {
    TempFolder dir;
    std::string path = dir / "varnhollow-launcher.ini";
    const std::string old_text = "# Varnhollow Launcher\nlang=ru\ninstall=/games/old\n";
    write_text(path, old_text);
    LauncherSettings s = load_launcher_settings_from(path);
    settings_set(s, "dump", std::string(4000, 'd'));
    {
        // FileSizeLimit caps the size of written files while it is in scope, so the 4000-byte
        // value cannot be written and the save fails.
        FileSizeLimit limit(16);
        EXPECT_FALSE(save_launcher_settings_to(s, path));
    }
    EXPECT_EQ(read_text(path), old_text);
    EXPECT_TRUE(save_launcher_settings_to(s, path));  // and it goes through once space is back
    EXPECT_NE(read_text(path), old_text);
    // A folder that does not exist is a failure, not a crash.
    EXPECT_FALSE(save_launcher_settings_to(s, dir / "missing/varnhollow-launcher.ini"));
}

TEST(LauncherSettingsFile, UnreadableFileIsNeverOverwritten) {
    TempFolder dir;
    std::string path = dir / "varnhollow-launcher.ini";
    // A socket at the path makes loading fail with read_failed set. The save is then refused, and
    // lstat shows the socket still in place.
    UnreadableFile blocker(path);
    LauncherSettings s = load_launcher_settings_from(path);
    EXPECT_TRUE(s.entries.empty());
    EXPECT_TRUE(s.read_failed);
    settings_set(s, "lang", "en");
    EXPECT_FALSE(save_launcher_settings_to(s, path));
    struct stat st{};
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));  // still what it was
}

}  // namespace
