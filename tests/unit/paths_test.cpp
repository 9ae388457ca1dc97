/*
 * Tests the path helpers as tables of input and expected output: joining, telling what text can be
 * a path, file and folder checks, the walk up to the nearest existing folder, free space, drive
 * lookup, and the executable's folder. The on-disk cases share PathsOnDisk. Before each case it
 * makes a fresh temporary folder holding one file and a nested folder whose name has Cyrillic
 * letters and spaces, and it removes the folder afterwards.
 */
#include "foundation/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "foundation/platform.h"
#include "launcher_copy.h"

namespace fs = std::filesystem;

// join_path adds one slash only when the left part is non-empty and does not already end in one.
// An empty left part returns the right part unchanged, so "" + "" gives "".
TEST(JoinPath, Table) {
    struct Case { const char* a; const char* b; const char* want; };
    const Case cases[] = {
        {"", "x", "x"},
        {"", "", ""},
        {"/a/", "x", "/a/x"},
        {"/a", "x", "/a/x"},
        {"/a", "tools/setup.py", "/a/tools/setup.py"},
        {"/", "x", "/x"},
        {".", "varnhollow.cfg", "./varnhollow.cfg"},
        {"/a", "/x", "/a//x"},  // the right part is never inspected
        {"/a", "", "/a/"},
        {"/Игры/Варнхоллоу", "Varnhollow.exe", "/Игры/Варнхоллоу/Varnhollow.exe"},
    };
    for (const Case& c : cases) EXPECT_EQ(join_path(c.a, c.b), c.want) << c.a << " + " << c.b;
}

// What no path can be on this system: only a NUL byte on Linux (on Windows also control
// characters and < > " | * ?, tested there).
TEST(PathText, Table) {
    // The cases with an embedded NUL use the length-taking std::string constructor. A plain C
    // string would stop at the NUL and test different text.
    struct Case { std::string text; bool path; };
    const Case cases[] = {
        {"", true},
        {"/home/игрок/Varnhollow", true},
        {"/a:b|c*d?e<f>\"g\"\tline\nbreak", true},
        {std::string("/a\0/sub", 7), false},
        {std::string("\0", 1), false},
        {std::string("/a/\0", 4), false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_path_text(c.text), c.path) << c.text;
}

class PathsOnDisk : public ::testing::Test {
protected:
    std::string t;
    void SetUp() override {
        t = launcher_copy::temp_dir("vrnhw-paths");
        fs::create_directories(t + "/a/Папка с пробелом");
        std::ofstream(t + "/file") << "x";
    }
    void TearDown() override { fs::remove_all(t); }
};

// "/file/below" is neither a file nor a folder, since nothing can lie below a file. The empty path
// is neither as well.
TEST_F(PathsOnDisk, FileAndFolderTests) {
    struct Case { std::string path; bool file; bool dir; };
    const Case cases[] = {
        {t + "/file", true, false},
        {t + "/a", false, true},
        {t + "/a/Папка с пробелом", false, true},
        {t + "/missing", false, false},
        {t + "/file/below", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_file(c.path), c.file) << c.path;
        EXPECT_EQ(is_dir(c.path), c.dir) << c.path;
    }
}

// The walk drops the last component until a folder exists: t/a/new/sub goes to t/a/new and then to
// t/a. An unfound relative name comes back unchanged, a missing top folder ends at "/", and a
// drive prefix such as "Z:" stops the walk.
TEST_F(PathsOnDisk, NearestExistingDir) {
    struct Case { std::string path; std::string want; };
    const Case cases[] = {
        {"", ""},
        {t, t},
        {t + "/a", t + "/a"},
        {t + "/a/new/sub", t + "/a"},
        {t + "/a/new/sub/", t + "/a"},
        {t + "/a/Папка с пробелом/new", t + "/a/Папка с пробелом"},
        {t + "/file/x", t},  // a file is no folder
        {"no-such-relative-name-xyz", "no-such-relative-name-xyz"},
        {"/no-such-top-folder-xyz/deeper", "/"},
        {"/", "/"},
        // A Windows-style drive that does not exist ends the walk instead of cycling.
        {"Z:/no-such-xyz/deeper", "Z:"},
    };
    for (const Case& c : cases) EXPECT_EQ(nearest_existing_dir(c.path), c.want) << c.path;
}

// Free space is measured at the nearest existing ancestor, so a missing subfolder or a path below
// a file reports t's volume. The value -1.0 means no folder was found at all.
TEST_F(PathsOnDisk, FreeSpaceOfNearestExistingAncestor) {
    double here = free_space_gb(t + "/a");
    ASSERT_GT(here, 0.0);
    // Other programs write meanwhile: the same volume within a generous margin.
    EXPECT_NEAR(free_space_gb(t + "/a/not/yet/made"), here, 1.0);
    EXPECT_NEAR(free_space_gb(t + "/file/x"), here, 1.0);
    EXPECT_DOUBLE_EQ(free_space_gb("no-such-relative-name-xyz"), -1.0);
    EXPECT_DOUBLE_EQ(free_space_gb(""), -1.0);
}

// A drive-letter form gives its drive, "//server/…" gives "/", and other paths go to their nearest
// existing folder (t/a/new gives t/a). A missing relative name returns itself.
TEST_F(PathsOnDisk, DriveOf) {
    struct Case { std::string path; std::string want; };
    const Case cases[] = {
        {"D:", "D:"},
        {"d:/games", "d:"},
        {"//server/share/folder", "/"},
        {t + "/a/new", t + "/a"},
        {"x", "x"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(drive_of(c.path), c.want) << c.path;
}

// The expected folder is /proc/self/exe cut at its last slash. base_dir is read once before
// plat_process_init and must match after it as well. The settings folder and the default install
// folder equal it too.
TEST(BaseDir, FolderOfTheExecutableWithoutTrailingSlash) {
    std::string exe = fs::read_symlink("/proc/self/exe").string();
    std::string want = exe.substr(0, exe.find_last_of('/'));
    EXPECT_EQ(base_dir(), want);  // before start-up: from SDL
    plat_process_init("test");
    EXPECT_EQ(plat_executable_path(), exe);
    EXPECT_EQ(base_dir(), want);
    EXPECT_EQ(settings_dir(), want);
    EXPECT_EQ(default_install_dir(), want);
}
