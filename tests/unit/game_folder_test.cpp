/*
 * Checks the folder and version rules behind choosing and checking a game install: path
 * comparison, reading and comparing VERSION.txt, when the launcher's files must be copied into the
 * install, resolving relative folders, deriving the tools folder and version from an install dir,
 * and the checks on an installed game folder. Every case writes its files into TempFolder
 * directories. The fixture points the root, install and tools folders of program().context at one
 * of them, and individual tests repoint these fields as needed. The platform table test pins the
 * order and matching of the platform options.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/paths.h"
#include "foundation/platform.h"
#include "prepare/game_folder.h"
#include "temp_folder.h"
#include "model_program.h"

namespace {

// Trailing slashes are trimmed down to the root ("//" equals "/"), case is kept, a backslash is an
// ordinary character, and "/" never equals the empty path.
TEST(SamePath, LinuxFormKeepsCaseAndTrimsSlashes) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"/games/port", "/games/port/", true},
        {"/games/port//", "/games/port", true},
        {"/games/Port", "/games/port", false},  // different folders on Linux
        {"/", "/", true},
        {"//", "/", true},
        {"/", "", false},
        {"", "", true},
        {"/games\\port", "/games/port", false},
        {"games/port/", "games/port", true},
    };
    for (const Case& c : cases) EXPECT_EQ(same_path(c.a, c.b), c.same) << c.a << " | " << c.b;
}

// The text is what follows a case-sensitive "Varnhollow " prefix, trimmed at the end only; the
// version is three dot-joined numbers read from the first digit, so "01.2.30" gives "1.2.30" and
// an overlong number clamps to 2147483647.
TEST(Versions, ReadFromVersionFile) {
    struct Case {
        const char* content;
        const char* text;
        const char* version;
    } cases[] = {
        {"Varnhollow 1.4.0\r\n", "1.4.0", "1.4.0"},
        {"Varnhollow 1.4.0 test\n", "1.4.0 test", "1.4.0"},
        {"varnhollow 1.4.0\n", "", ""},
        {"Varnhollow 01.2.30 beta", "01.2.30 beta", "1.2.30"},
        {"Varnhollow \t1.2\n", "\t1.2", ""},
        {"Varnhollow ", "", ""},
        {"Varnhollow", "", ""},
        {"Varnhollow v2.0.1\nbuilt today  \n\n", "v2.0.1\nbuilt today", "2.0.1"},
        {"Varnhollow 1. 2. 3", "1. 2. 3", "1.2.3"},  // scanf skips space before a number
        {"Varnhollow 1 .2.3", "1 .2.3", ""},         // but a dot must follow at once
        {"Varnhollow 7 v1.2.3", "7 v1.2.3", ""},     // the first number decides, not a later one
        {"Varnhollow build7-1.2.3", "build7-1.2.3", ""},
        {"Varnhollow 99999999999.1.2", "99999999999.1.2", "2147483647.1.2"},
    };
    for (const Case& c : cases) {
        // A fresh folder per case keeps one case's VERSION.txt out of the next.
        TempFolder dir;
        write_text(dir / "VERSION.txt", c.content);
        EXPECT_EQ(read_version_text(dir.path), c.text) << c.content;
        EXPECT_EQ(read_version(dir.path), c.version) << c.content;
    }
    // A folder with no VERSION.txt gives empty text and no version.
    TempFolder empty;
    EXPECT_EQ(read_version_text(empty.path), "");
    EXPECT_EQ(read_version(empty.path), "");
}

// Fields compare as numbers, so 1.10.0 beats 1.9.9; a side without three readable numbers ("1.2",
// "") is never newer and nothing is newer than it.
TEST(Versions, Newer) {
    struct Case {
        const char* a;
        const char* b;
        bool newer;
    } cases[] = {
        {"1.10.0", "1.9.9", true},   {"1.9.9", "1.10.0", false}, {"1.2.3", "1.2.3", false},
        {"1.2", "0.0.1", false},     {"9.9.9", "1.2", false},    {"release-1.10.0-rc", "1.9.0", true},
        {"2.0.0", "1.99.99", true},  {"1.2.4", "1.2.3", true},   {"", "1.0.0", false},
        {"v1.0.0", "v0.9.0", true},
        // Reading starts at the first digit even when no dot follows its number.
        {"rc2 3.0.0", "1.0.0", false}, {"3.0.0", "rc2 1.0.0", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_version_newer(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

// Points all three context folders at root; other serves as a second install folder.
struct FolderFixture : ::testing::Test {
    TempFolder root, other;
    void SetUp() override {
        program().context.root_dir = root.path;
        program().context.install_dir = root.path;
        program().context.tools_dir = root.path;
    }
    // A folder counts as holding the builder when it has tools/setup.py.
    void builder_in(const TempFolder& f, const char* version_file) {
        write_text(f / "tools/setup.py", "#");
        if (version_file) write_text(f / "VERSION.txt", version_file);
    }
};

// A copy is needed when the install lacks the builder, or when the version texts differ and the
// install's readable version is not newer; a launcher without VERSION.txt never asks for one.
TEST_F(FolderFixture, NeedsInstallCopy) {
    struct Case {
        const char* name;
        const char* launcher_version;  // null: no file
        bool install_has_builder;
        const char* install_version;
        bool copy;
    } cases[] = {
        {"no builder", "Varnhollow 1.4.0", false, nullptr, true},
        {"empty launcher version", nullptr, true, "Varnhollow 1.4.0", false},
        {"same text", "Varnhollow 1.4.0 beta", true, "Varnhollow 1.4.0 beta", false},
        {"launcher newer", "Varnhollow 1.5.0", true, "Varnhollow 1.4.0", true},
        {"install newer", "Varnhollow 1.4.0", true, "Varnhollow 1.5.0", false},
        {"same number, other text", "Varnhollow 1.4.0 a", true, "Varnhollow 1.4.0 b", true},
        {"install version unreadable", "Varnhollow 1.4.0", true, "garbage", true},
        {"install version missing", "Varnhollow 1.4.0", true, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh launcher and install folders per case; the fixture's root is not used here.
        TempFolder r, i;
        program().context.root_dir = r.path;
        if (c.launcher_version) write_text(r / "VERSION.txt", c.launcher_version);
        if (c.install_has_builder) write_text(i / "tools/setup.py", "#");
        if (c.install_version) write_text(i / "VERSION.txt", c.install_version);
        program().context.install_dir = i.path;
        EXPECT_EQ(needs_install_copy(program().context), c.copy);
        // The launcher's own folder is used directly, however it is written.
        program().context.install_dir = r.path + "/";
        EXPECT_FALSE(needs_install_copy(program().context));
    }
}

// Relative folders are joined to the current directory, with "./" and repeated slashes dropped;
// ".." is kept as written, and the empty string stays empty.
TEST(AbsoluteFolder, Table) {
    const std::string cwd = plat_current_dir();
    ASSERT_FALSE(cwd.empty());
    struct Case {
        std::string given, expected;
    } cases[] = {
        {"", ""},
        {"/a/b", "/a/b"},
        {"game", cwd + "/game"},
        {"./game", cwd + "/game"},
        {".//game/sub", cwd + "/game/sub"},
        {".", cwd},
        {"./", cwd},
        {"../x", cwd + "/../x"},
    };
    for (const Case& c : cases) EXPECT_EQ(absolute_folder(c.given), c.expected) << c.given;
}

// Until other holds the builder, the tools folder falls back to root and the version comes from
// root's VERSION.txt; once it does, both come from other.
TEST_F(FolderFixture, SetInstallDirDerivesToolsFolder) {
    write_text(root / "VERSION.txt", "Varnhollow 1.4.0\n");
    program().context.set_install_dir(other.path);
    EXPECT_EQ(program().context.install_dir, other.path);
    EXPECT_EQ(program().context.tools_dir, root.path);
    EXPECT_EQ(program().context.port_version, "1.4.0");
    EXPECT_EQ(program().context.version_text, "1.4.0");
    builder_in(other, "Varnhollow 2.0.0 next\n");
    program().context.set_install_dir(other.path);
    EXPECT_EQ(program().context.tools_dir, other.path);
    EXPECT_EQ(program().context.port_version, "2.0.0");
    EXPECT_EQ(program().context.version_text, "2.0.0 next");
}

// The game counts as installed only with both Varnhollow.exe and varnhollow.cfg; once installed,
// the package is current only when setup.json's "package" equals "Varnhollow " plus the version
// text, matched case by case.
TEST_F(FolderFixture, InstalledAndCurrent) {
    write_text(root / "VERSION.txt", "Varnhollow 1.4.0\n");
    EXPECT_FALSE(is_game_installed(program().context));
    write_text(root / "Varnhollow.exe", "x");
    EXPECT_FALSE(is_game_installed(program().context));
    EXPECT_FALSE(is_package_outdated(program().context));
    write_text(root / "varnhollow.cfg", "");
    EXPECT_TRUE(is_game_installed(program().context));
    EXPECT_TRUE(is_package_outdated(program().context));  // no build record
    write_text(root / "data/setup.json", R"({"romfs":"x"})");
    EXPECT_TRUE(is_package_outdated(program().context));  // no "package"
    write_text(root / "data/setup.json", R"({"package":"Varnhollow 1.3.0"})");
    EXPECT_TRUE(is_package_outdated(program().context));
    write_text(root / "data/setup.json", R"({"package":"Varnhollow 1.4.0"})");
    EXPECT_FALSE(is_package_outdated(program().context));
    write_text(root / "data/setup.json", R"({"package":"varnhollow 1.4.0"})");
    EXPECT_TRUE(is_package_outdated(program().context));
    write_text(root / "VERSION.txt", "nothing");
    EXPECT_FALSE(is_package_outdated(program().context));  // no version text: never outdated
}

// Three data files must exist and setup.json's "romfs" must be a non-empty string, a boolean or a
// number (false and 0 count); text after the object is ignored, and removing exefs/main ends the
// match.
TEST_F(FolderFixture, RomfsPresent) {
    EXPECT_FALSE(is_romfs_present(program().context));
    write_text(root / "data/romfs/romfs.bin", "");
    write_text(root / "data/romfs/runtime-index.bin", "");
    write_text(root / "data/exefs/main", "");
    EXPECT_FALSE(is_romfs_present(program().context));
    const struct {
        const char* record;
        bool present;
    } cases[] = {
        {R"({"romfs":"1.4.3"})", true}, {R"({"romfs":false})", true},  {R"({"romfs":0})", true},
        {R"({"romfs":""})", false},     {R"({"romfs":null})", false},  {R"({"romfs":[1]})", false},
        {R"({"romfs":{}})", false},     {R"({"other":1})", false},     {R"({"romfs":"x"} junk)", true},
        {"not json", false},
    };
    for (const auto& c : cases) {
        write_text(root / "data/setup.json", c.record);
        EXPECT_EQ(is_romfs_present(program().context), c.present) << c.record;
    }
    write_text(root / "data/setup.json", R"({"romfs":"1"})");
    std::filesystem::remove(root / "data/exefs/main");
    EXPECT_FALSE(is_romfs_present(program().context));
}

// Missing only when setup.json exists without the SteamDeck tar and without an installed game.
TEST_F(FolderFixture, DeckPackageMissing) {
    EXPECT_FALSE(is_deck_package_missing(program().context));
    write_text(root / "data/setup.json", "{}");
    EXPECT_TRUE(is_deck_package_missing(program().context));
    write_text(root / "Varnhollow-SteamDeck.tar", "");
    EXPECT_FALSE(is_deck_package_missing(program().context));
    std::filesystem::remove(root / "Varnhollow-SteamDeck.tar");
    write_text(root / "Varnhollow.exe", "");
    write_text(root / "varnhollow.cfg", "");
    EXPECT_FALSE(is_deck_package_missing(program().context));
}

// Three rows: windows, linux, both; the lookup matches values exactly and case-sensitively and
// returns -1 otherwise.
TEST(Platforms, TableAndIndex) {
    EXPECT_STREQ(platform_options[0].value, "windows");
    EXPECT_STREQ(platform_options[1].label, "plat_linux");
    EXPECT_STREQ(platform_options[2].value, "both");
    EXPECT_EQ(platform_index(platform_options, "windows"), 0);
    EXPECT_EQ(platform_index(platform_options, "linux"), 1);
    EXPECT_EQ(platform_index(platform_options, "both"), 2);
    EXPECT_EQ(platform_index(platform_options, "Linux"), -1);
    EXPECT_EQ(platform_index(platform_options, ""), -1);
    const OptionItem four[] = {{"a", "a"}, {"b", "b"}, {"c", "c"}, {"d", "d"}};
    // A fourth row is never searched, even when it matches.
    EXPECT_EQ(platform_index(four, "d"), -1);  // only the first three rows count
}

}  // namespace
