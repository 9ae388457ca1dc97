// Files, folders and free space through UTF-16, the Windows path rules and the case-folding
// comparison of folders.
#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/log.h"
#include "foundation/paths.h"
#include "prepare/game_folder.h"
#include "win_test_util.h"

TEST(Win32Text, Utf8ToWide) {
    struct Case {
        std::string utf8;
        std::wstring wide;
    } cases[] = {
        {"", L""},
        {"plain", L"plain"},
        {"Игра", L"\x0418\x0433\x0440\x0430"},
        {"C:\\Игры\\Новая папка", L"C:\\\x0418\x0433\x0440\x044b\\\x041d\x043e\x0432\x0430\x044f \x043f\x0430\x043f\x043a\x0430"},
        {"\xF0\x9F\x8E\xAE", L"\xD83C\xDFAE"},  // outside the basic plane: a surrogate pair
        {"a\xFF" "b", L"a\xFFFD" L"b"},          // a malformed byte becomes U+FFFD
        // Windows would read only up to a NUL byte, and so be handed another file.
        {std::string("C:\\x.txt\0\\sub", 13), L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_to_wide(c.utf8), c.wide) << c.utf8;
        if (c.utf8 != "a\xFF" "b" && !c.wide.empty()) {
            EXPECT_EQ(wide_to_utf8(c.wide), c.utf8);
        }
    }
}

TEST(Win32Text, WideToUtf8ReplacesUnpairedSurrogates) {
    // A name from Windows may hold a half of a pair alone; it becomes U+FFFD, never the bytes of
    // the surrogate itself (which no UTF-8 reader takes).
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::wstring wide;
        std::string utf8;
    } cases[] = {
        {L"a\xD800" L"b", "a" + fffd + "b"},           // a high half alone
        {L"a\xDC00" L"b", "a" + fffd + "b"},           // a low half alone
        {L"x\xD83C", "x" + fffd},                      // a high half at the end
        {L"\xDFAE\xD83C", fffd + fffd},               // the two halves in the wrong order
        {L"\xD83C\xD83C\xDFAE", fffd + "\xF0\x9F\x8E\xAE"},  // a lone half before a whole pair
    };
    for (const Case& c : cases) EXPECT_EQ(wide_to_utf8(c.wide), c.utf8) << c.utf8;
}

TEST(Win32Files, ReadWriteRenameListAndRemoveWithCyrillicNames) {
    wintest::TempFolder dir;
    std::string sub = dir.path + "\\Новая папка\\вложенная/глубже";
    ASSERT_TRUE(plat_create_dirs(sub));
    EXPECT_EQ(plat_path_kind(sub), PathKind::dir);

    std::string file = sub + "\\настройки игры.txt";
    const char raw[] = "ключ = значение\r\n\0binary\xff";
    std::string bytes(raw, sizeof raw - 1);
    ASSERT_TRUE(plat_write_file_atomic(file, bytes));
    EXPECT_EQ(plat_path_kind(file), PathKind::file);
    EXPECT_EQ(plat_file_size(file), static_cast<int64_t>(bytes.size()));
    std::string back;
    ASSERT_TRUE(plat_read_file(file, back));
    EXPECT_EQ(back, bytes);
    // The atomic write replaces the file and leaves no temporary file beside it.
    ASSERT_TRUE(plat_write_file_atomic(file, "второй"));
    ASSERT_TRUE(plat_read_file(file, back));
    EXPECT_EQ(back, "второй");
    EXPECT_EQ(plat_list_dir(sub), std::vector<std::string>{"настройки игры.txt"});

    // A rename replaces a file of the new name.
    std::string other = sub + "\\журнал.log";
    ASSERT_TRUE(plat_write_file_atomic(other, "old"));
    ASSERT_TRUE(plat_rename(file, other));
    EXPECT_EQ(plat_path_kind(file), PathKind::none);
    ASSERT_TRUE(plat_read_file(other, back));
    EXPECT_EQ(back, "второй");

    std::vector<std::string> names = plat_list_dir(dir.path + "\\Новая папка");
    EXPECT_EQ(names, std::vector<std::string>{"вложенная"});
    EXPECT_FALSE(plat_remove_empty_dir(sub));  // not empty
    EXPECT_TRUE(plat_remove_file(other));
    EXPECT_FALSE(plat_remove_file(other));
    EXPECT_TRUE(plat_remove_empty_dir(sub));
    EXPECT_EQ(plat_path_kind(sub), PathKind::none);
    EXPECT_FALSE(plat_read_file(other, back));
    EXPECT_EQ(plat_file_size(other), -1);
    EXPECT_EQ(plat_file_size(dir.path), -1);
    EXPECT_TRUE(plat_list_dir(sub).empty());
}

TEST(Win32Files, ReadsOnlyRegularFilesWithinTheLimit) {
    wintest::TempFolder dir;
    std::string file = dir.path + "\\файл.txt";
    ASSERT_TRUE(plat_write_file_atomic(file, "12345"));
    struct Case {
        std::string path;
        uint64_t limit;
        bool ok;
        ReadFailure why;
    } cases[] = {
        {file, 5, true, ReadFailure::none},
        {file, 4, false, ReadFailure::too_large},
        {dir.path, UINT64_MAX, false, ReadFailure::not_file},
        {dir.path + "\\нет.txt", UINT64_MAX, false, ReadFailure::missing},
        {dir.path + "\\нет\\нет.txt", UINT64_MAX, false, ReadFailure::missing},
    };
    for (const Case& c : cases) {
        std::string out = "stale";
        ReadFailure why = ReadFailure::error;
        EXPECT_EQ(plat_read_file(c.path, out, c.limit, &why), c.ok) << c.path;
        EXPECT_EQ(why, c.why) << c.path;
        EXPECT_EQ(out, c.ok ? "12345" : "") << c.path;
    }
    // A folder is never written over.
    EXPECT_FALSE(plat_write_file_atomic(dir.path, "x"));
}

// Pieces of a large archive are read without reading it whole (its zip directory at its end).
TEST(Win32Files, ReadsARangeOfAFile) {
    wintest::TempFolder dir;
    std::string file = dir.path + "\\архив.zip";
    ASSERT_TRUE(plat_write_file_atomic(file, "0123456789"));
    struct Case {
        std::string path;
        uint64_t offset;
        size_t count;
        const char* out;  // nullptr = the read fails
    } cases[] = {
        {file, 0, 10, "0123456789"}, {file, 7, 3, "789"},       {file, 10, 0, ""},
        {file, 8, 3, nullptr},       {file, 1ull << 40, 1, nullptr}, {dir.path, 0, 1, nullptr},
        {dir.path + "\\нет.zip", 0, 1, nullptr},
    };
    for (const Case& c : cases) {
        std::string out = "stale";
        EXPECT_EQ(plat_read_file_range(c.path, c.offset, c.count, out), c.out != nullptr) << c.path << " " << c.offset;
        EXPECT_EQ(out, c.out ? c.out : "") << c.path << " " << c.offset;
    }
}

namespace {
std::string saved_log;
void capture_log(const char* message) { saved_log += std::string(message) + "\n"; }

// The file held open by another program, with the sharing that program allows.
struct Holder {
    HANDLE h;
    Holder(const std::string& path, DWORD share)
        : h(share ? CreateFileW(utf8_to_wide(path).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr)
                : INVALID_HANDLE_VALUE) {}
    ~Holder() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    // What the holder reads through its own handle, from the start.
    std::string read() const {
        SetFilePointer(h, 0, nullptr, FILE_BEGIN);
        char buf[256];
        DWORD got = 0;
        return ReadFile(h, buf, sizeof buf, &got, nullptr) ? std::string(buf, got) : "?";
    }
};
}  // namespace

TEST(Win32Files, ASaveOverAFileHeldOpenKeepsTheChangeOrSaysWhy) {
    struct Case {
        const char* name;
        DWORD share;      // what the holder allows others; 0: nobody holds it
        bool read_only;   // the user made the file read-only
        bool saved;
        const char* log;  // what the log says, "" for nothing
    } cases[] = {
        // The game or a sync client reading it, letting others write: renaming over it is refused
        // (error 5) for as long as it is open, so the change goes into the file itself.
        {"held, others may write", FILE_SHARE_READ | FILE_SHARE_WRITE, false, true,
         "is held by another program (error 5), written in place"},
        // Nobody may write while it is held: the old file stays whole, and the log says so.
        {"held, nobody may write", FILE_SHARE_READ, false, false, "not saved (error 32)"},
        {"read-only", 0, true, false, "is read-only, not replaced"},
        {"free", 0, false, true, ""},
    };
    for (const Case& c : cases) {
        wintest::TempFolder dir;
        const std::string file = dir.path + "\\varnhollow.cfg";
        ASSERT_TRUE(plat_write_file_atomic(file, "vsync=on\nfps=60\n"));
        if (c.read_only) SetFileAttributesW(utf8_to_wide(file).c_str(), FILE_ATTRIBUTE_READONLY);
        {
            Holder holder(file, c.share);
            if (c.share) {
                ASSERT_NE(holder.h, INVALID_HANDLE_VALUE) << c.name;
            }
            saved_log.clear();
            set_log_sink(capture_log);
            const bool saved = plat_write_file_atomic(file, "vsync=off\n");
            set_log_sink(nullptr);
            EXPECT_EQ(saved, c.saved) << c.name;
            if (c.share && c.saved) {
                EXPECT_EQ(holder.read(), "vsync=off\n") << c.name;
            }
        }
        std::string back;
        ASSERT_TRUE(plat_read_file(file, back)) << c.name;
        EXPECT_EQ(back, c.saved ? "vsync=off\n" : "vsync=on\nfps=60\n") << c.name;
        if (*c.log) {
            EXPECT_NE(saved_log.find("save: " + file + " " + c.log), std::string::npos) << c.name << ": " << saved_log;
        } else {
            EXPECT_EQ(saved_log, "") << c.name;
        }
        EXPECT_EQ(plat_list_dir(dir.path), std::vector<std::string>{"varnhollow.cfg"}) << c.name;  // no temporary file left
        SetFileAttributesW(utf8_to_wide(file).c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

namespace {
// A drive letter that names no drive here.
std::string missing_drive() {
    DWORD drives = GetLogicalDrives();
    for (int i = 25; i >= 3; --i)
        if (!(drives & (1u << i))) return std::string(1, static_cast<char>('A' + i)) + ":";
    return "";
}
}  // namespace

TEST(Win32Files, FreeSpaceOfAFolderNotYetMadeIsItsParents) {
    wintest::TempFolder dir;
    double here = free_space_gb(dir.path);
    ASSERT_GT(here, 0.0);
    EXPECT_GT(plat_free_bytes(dir.path), 0.0);
    double later = free_space_gb(dir.path + "\\Будущая игра\\Varnhollow");
    EXPECT_NEAR(later, here, here * 0.01 + 0.01);
    EXPECT_EQ(plat_free_bytes(dir.path + "\\нет такой"), -1.0);

    std::string drive = missing_drive();
    ASSERT_FALSE(drive.empty());
    EXPECT_EQ(nearest_existing_dir(drive + "\\Games\\New"), drive + "\\");
    EXPECT_EQ(free_space_gb(drive + "\\Games"), -1.0);
}

// What no path can be on Windows: a NUL byte, a control character, or one of < > " | * ?, but for
// the "?" of a leading \\?\.
TEST(Win32Paths, TextsNoPathCanHold) {
    struct Case {
        std::string text;
        bool path;
    } cases[] = {
        {"C:\\Игры\\Varnhollow", true},
        {"D:/games/a b", true},
        {"\\\\?\\C:\\long\\path", true},
        {"\\\\server\\share\\x", true},
        {std::string("C:\\x\0\\sub", 9), false},
        {"C:\\a\tb", false},
        {"C:\\a\nb", false},
        {"C:\\a<b", false},
        {"C:\\a>b", false},
        {"C:\\a\"b", false},
        {"C:\\a|b", false},
        {"C:\\a*b", false},
        {"C:\\a?b", false},
        {"\\\\?\\C:\\a?b", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_path_text(c.text), c.path) << c.text;
}

TEST(Win32Paths, JoinNearestFolderAndDrive) {
    struct Join {
        const char* a;
        const char* b;
        const char* joined;
    } joins[] = {
        {"", "x", "x"},
        {"C:\\a\\", "x", "C:\\a\\x"},
        {"C:\\a/", "x", "C:\\a/x"},
        {"C:\\a", "tools/setup.py", "C:\\a\\tools/setup.py"},
        {"C:", "Varnhollow.exe", "C:\\Varnhollow.exe"},
        {"C:\\a", "\\b", "C:\\a\\\\b"},
    };
    for (const Join& j : joins) EXPECT_EQ(join_path(j.a, j.b), j.joined) << j.a << " + " << j.b;

    wintest::TempFolder dir;
    struct Near {
        std::string path, nearest;
    } nears[] = {
        {"", ""},
        {dir.path, dir.path},
        {dir.path + "\\Новая\\Sub", dir.path},
        {dir.path + "/Новая/Sub", dir.path},
        {"no such relative name", "no such relative name"},
        {"C:\\Nothing here at all", "C:\\"},
    };
    for (const Near& n : nears) EXPECT_EQ(nearest_existing_dir(n.path), n.nearest) << n.path;

    struct Drive {
        std::string path, drive;
    } drives[] = {
        {"d:\\games", "d:"},
        {"D:", "D:"},
        {dir.path + "\\x", dir.path.substr(0, 2)},
        // A share that is not there: the walk ends at the root of the current drive.
        {"\\\\server\\share\\games", "\\"},
    };
    for (const Drive& d : drives) EXPECT_EQ(drive_of(d.path), d.drive) << d.path;
}

TEST(Win32Paths, BaseFolderIsTheExecutablesFolder) {
    std::string exe = plat_executable_path();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(join_path(base_dir(), "windows_tests.exe"), exe);
    EXPECT_EQ(settings_dir(), base_dir());
}

namespace {
// The file system's own answer: the same volume and file index.
bool same_folder_on_disk(const std::string& a, const std::string& b) {
    auto id = [](const std::string& p, BY_HANDLE_FILE_INFORMATION& info) {
        HANDLE h = CreateFileW(utf8_to_wide(p).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        bool ok = GetFileInformationByHandle(h, &info);
        CloseHandle(h);
        return ok;
    };
    BY_HANDLE_FILE_INFORMATION x, y;
    return id(a, x) && id(b, y) && x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
           x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
}

std::string upper_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}
}  // namespace

TEST(Win32Paths, SamePathAgreesWithTheFileSystem) {
    wintest::TempFolder dir;
    std::string game = dir.path + "\\Game Folder";
    ASSERT_TRUE(plat_create_dirs(game));
    std::string slashes = game;
    std::replace(slashes.begin(), slashes.end(), '\\', '/');
    for (const std::string& spelling : {upper_ascii(game), slashes, game + "\\", upper_ascii(slashes) + "//"}) {
        EXPECT_TRUE(same_folder_on_disk(game, spelling)) << spelling;
        EXPECT_TRUE(same_path(game, spelling)) << spelling;
    }
    ASSERT_TRUE(plat_create_dirs(dir.path + "\\Game Folder 2"));
    EXPECT_FALSE(same_path(game, dir.path + "\\Game Folder 2"));
    // A drive root keeps its separator.
    EXPECT_TRUE(same_path("c:\\", "C:/"));
    EXPECT_FALSE(same_path("C:\\", "C:"));
}

TEST(Win32Paths, RealPathResolvesSpellingsAndMissingIsEmpty) {
    wintest::TempFolder dir;
    std::string game = dir.path + "\\Игра Folder";
    ASSERT_TRUE(plat_create_dirs(game + "\\sub"));
    ASSERT_TRUE(plat_write_file_atomic(game + "\\sub\\файл.txt", "x"));
    const std::string real = plat_real_path(game);
    ASSERT_FALSE(real.empty());
    EXPECT_EQ(real.rfind("\\\\?\\", 0), std::string::npos) << real;  // no long-path prefix
    EXPECT_TRUE(same_path(real, game)) << real;
    struct Case {
        std::string spelling;
        std::string expected;
    } cases[] = {
        {game + "/sub/..", real},
        {game + "\\sub\\.\\файл.txt", real + "\\sub\\файл.txt"},
        {game + "\\nothing here", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(plat_real_path(c.spelling), c.expected) << c.spelling;
}

TEST(Win32Facts, TicksRiseAndThreadsTakeNames) {
    const uint64_t a = plat_ticks_ms();
    Sleep(20);
    EXPECT_GE(plat_ticks_ms() - a, 15u);
    plat_name_this_thread("windows-tests-long-name");  // more than 15 characters: cut, never a failure
}
