// The start-up clean-up of an installed update on Windows paths: the leftovers the list names under
// the root go, whatever separators or letter case the line uses; every other reading of a line
// (outside the root, a share, a device, a drive-relative form, a name Windows rewrites) removes
// nothing.
#include <gtest/gtest.h>

#include "foundation/paths.h"
#include "prepare/update_install.h"
#include "win_test_util.h"

namespace {

std::string upper_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

std::string slashes(std::string s) {
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

void write(const std::string& path, const std::string& text) { ASSERT_TRUE(plat_write_file_atomic(path, text)); }

std::string read(const std::string& path) {
    std::string text;
    return plat_read_file(path, text) ? text : "(missing)";
}

struct Cleanup : ::testing::Test {
    wintest::TempFolder base;
    std::string root = base.path + "\\Varnhollow";
    std::string outside = base.path + "\\outside";
    std::wstring cwd_before;
    void SetUp() override {
        ASSERT_TRUE(plat_create_dirs(root + "\\update"));
        ASSERT_TRUE(plat_create_dirs(root + "\\tools"));
        ASSERT_TRUE(plat_create_dirs(outside));
        // Drive-relative lines ("C:x") would be read from the process's folder on that drive.
        wchar_t buf[MAX_PATH + 1];
        cwd_before.assign(buf, GetCurrentDirectoryW(MAX_PATH + 1, buf));
        ASSERT_TRUE(SetCurrentDirectoryW(utf8_to_wide(outside).c_str()));
    }
    void TearDown() override { SetCurrentDirectoryW(cwd_before.c_str()); }
    void list(const std::string& text) { write(root + "\\update\\cleanup.txt", text); }
};

TEST_F(Cleanup, ListedLeftoversUnderTheRootAreRemoved) {
    struct Case {
        std::string file;  // under the root
        std::string line;
    } cases[] = {
        {"tools\\a.py.old-update", "tools\\a.py.old-update"},
        {"tools\\b.py.old-update", "tools/b.py.old-update"},
        {"tools\\c.old-update", ".\\tools\\.\\\\c.old-update"},
        {"d.exe.old-update", root + "\\d.exe.old-update"},
        {"e.old-update", slashes(root) + "/e.old-update"},
        {"tools\\f.old-update", upper_ascii(root) + "\\TOOLS\\f.old-update"},
        {"Новый файл.old-update", "Новый файл.old-update"},
    };
    std::string text;
    for (const Case& c : cases) {
        write(root + "\\" + c.file, "old");
        text += c.line + "\r\n";
    }
    list(text);
    write(root + "\\update\\Varnhollow-0.3.0-windows-x86_64.zip", "");
    write(root + "\\update\\update.log", "");
    cleanup_old_update(root);
    for (const Case& c : cases) EXPECT_EQ(plat_path_kind(root + "\\" + c.file), PathKind::none) << c.line;
    EXPECT_EQ(plat_path_kind(root + "\\update"), PathKind::none);

    // A root spelled with "/" and a trailing separator is the same root.
    ASSERT_TRUE(plat_create_dirs(root + "\\update"));
    write(root + "\\tools\\g.old-update", "old");
    list("tools\\g.old-update\n");
    cleanup_old_update(slashes(root) + "/");
    EXPECT_EQ(plat_path_kind(root + "\\tools\\g.old-update"), PathKind::none);
    EXPECT_EQ(plat_path_kind(root + "\\update"), PathKind::none);
}

TEST_F(Cleanup, NoOtherReadingOfALineRemovesAnything) {
    write(outside + "\\x.old-update", "theirs");
    write(root + "\\tools\\setup.py", "kept");
    write(root + "\\tools\\y.old-update", "kept");
    ASSERT_TRUE(plat_create_dirs(base.path + "\\Varnhollow2"));
    write(base.path + "\\Varnhollow2\\z.old-update", "theirs");
    std::string outside_no_drive = outside.substr(2);  // "\users\...": the current drive's root
    std::string lines[] = {
        "..\\outside\\x.old-update",
        "tools\\..\\..\\outside\\x.old-update",
        "tools/../../outside/x.old-update",
        outside + "\\x.old-update",
        root + "\\..\\outside\\x.old-update",
        base.path + "\\Varnhollow2\\z.old-update",  // a folder whose name begins with the root's
        upper_ascii(outside) + "\\x.old-update",
        outside.substr(0, 2) + "x.old-update",  // "C:x": the process's folder on drive C
        outside_no_drive + "\\x.old-update",
        "\\\\?\\" + outside + "\\x.old-update",
        "\\\\.\\" + outside + "\\x.old-update",
        "\\\\localhost\\" + outside.substr(0, 1) + "$" + outside_no_drive + "\\x.old-update",
        "tools\\y.old-update.",   // Windows drops the trailing dot and space:
        "tools\\y.old-update ",   // both would name tools\y.old-update
        "tools.\\y.old-update",
        "tools\\setup.py:.old-update",  // a stream of setup.py
        "NUL.old-update",
        "tools\\com1.old-update",
        "LPT1 .old-update",
        "CONOUT$.old-update",
        "tools\\a<b>.old-update",
        "tools\\what?.old-update",
        "tools\\*.old-update",
        "tools\\tab\t.old-update",
        std::string("tools\\setup.py\0.old-update", 26),
    };
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    list(text);
    cleanup_old_update(root);
    EXPECT_EQ(read(outside + "\\x.old-update"), "theirs");
    EXPECT_EQ(read(base.path + "\\Varnhollow2\\z.old-update"), "theirs");
    EXPECT_EQ(read(root + "\\tools\\setup.py"), "kept");
    EXPECT_EQ(read(root + "\\tools\\y.old-update"), "kept");
    // Refused lines are not kept for the next start.
    EXPECT_EQ(plat_path_kind(root + "\\update"), PathKind::none);
}

// A leftover the old program still holds (opened without delete sharing) cannot go yet: the list
// keeps its line and the archives stay, so that the next start tries again.
TEST_F(Cleanup, ALeftoverHeldOpenIsTriedAgainAtTheNextStart) {
    const std::string held = root + "\\tools\\held.dll.old-update";
    const std::string archive = root + "\\update\\Varnhollow-0.3.0-windows-x86_64.zip";
    write(held, "old");
    write(root + "\\tools\\free.old-update", "old");
    write(archive, "zip");
    list("tools\\held.dll.old-update\r\ntools\\free.old-update\r\n");
    HANDLE h = CreateFileW(utf8_to_wide(held).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    cleanup_old_update(root);
    EXPECT_EQ(read(held), "old");
    EXPECT_EQ(plat_path_kind(root + "\\tools\\free.old-update"), PathKind::none);
    EXPECT_EQ(read(root + "\\update\\cleanup.txt"), "tools\\held.dll.old-update\n");
    EXPECT_EQ(read(archive), "zip");

    CloseHandle(h);
    cleanup_old_update(root);
    EXPECT_EQ(plat_path_kind(held), PathKind::none);
    EXPECT_EQ(plat_path_kind(root + "\\update"), PathKind::none);
}

}  // namespace
