#include "foundation/platform.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <unistd.h>
#include <mutex>
#include <vector>
#include <cerrno>
#include <filesystem>

#include "foundation/i18n.h"
#include "foundation/log.h"
#include "foundation/platform_linux.h"
#include "launcher_copy.h"

namespace fs = std::filesystem;
using namespace launcher_copy;

namespace {
class PlatformDir : public ::testing::Test {
protected:
    std::string t;
    void SetUp() override { t = temp_dir("vrnhw-plat"); }
    void TearDown() override { fs::remove_all(t); }
};

bool no_children_left() {
    int status = 0;
    return waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD;
}
}  // namespace

TEST_F(PlatformDir, FilesAndFolders) {
    std::string f = t + "/settings.ini";
    EXPECT_EQ(plat_path_kind(f), PathKind::none);
    ASSERT_TRUE(plat_write_file_atomic(f, "a=1\n"));
    ASSERT_TRUE(plat_write_file_atomic(f, "b=2\n"));
    std::string text;
    ASSERT_TRUE(plat_read_file(f, text));
    EXPECT_EQ(text, "b=2\n");
    EXPECT_EQ(plat_file_size(f), 4);
    EXPECT_EQ(plat_path_kind(f), PathKind::file);
    EXPECT_FALSE(plat_read_file(t + "/missing", text));
    EXPECT_EQ(plat_file_size(t + "/missing"), -1);
    EXPECT_EQ(plat_file_size(t), -1);

    ASSERT_TRUE(plat_create_dirs(t + "/x/y/z"));
    EXPECT_TRUE(plat_create_dirs(t + "/x/y/z"));
    EXPECT_FALSE(plat_create_dirs(f + "/below"));
    auto names = plat_list_dir(t);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"settings.ini", "x"}));
    EXPECT_TRUE(plat_list_dir(t + "/missing").empty());

    // A failed replacement leaves no temporary file behind.
    ASSERT_TRUE(plat_write_file_atomic(t + "/x/y/z/keep", "k"));
    EXPECT_FALSE(plat_write_file_atomic(t + "/x/y", "data"));
    EXPECT_EQ(plat_list_dir(t + "/x"), std::vector<std::string>{"y"});
    EXPECT_FALSE(plat_write_file_atomic(t + "/missing/file", "data"));

    EXPECT_TRUE(plat_rename(f, t + "/renamed"));
    EXPECT_TRUE(plat_remove_file(t + "/renamed"));
    EXPECT_FALSE(plat_remove_file(t + "/renamed"));
    EXPECT_FALSE(plat_remove_empty_dir(t + "/x"));
    EXPECT_FALSE(plat_remove_empty_dir(t + "/x/y/z"));
    EXPECT_TRUE(plat_remove_file(t + "/x/y/z/keep"));
    EXPECT_TRUE(plat_remove_empty_dir(t + "/x/y/z"));
    EXPECT_GT(plat_free_bytes(t), 0.0);
    EXPECT_LT(plat_free_bytes(t + "/missing"), 0.0);
    EXPECT_GE(plat_cpu_count(), 1);
}

// Pieces of a large archive are read without reading it whole (its zip directory at its end);
// a FIFO is refused without waiting for a writer.
TEST_F(PlatformDir, ReadsARangeOfAFile) {
    const std::string f = t + "/a.zip", fifo = t + "/fifo.zip";
    ASSERT_TRUE(plat_write_file_atomic(f, "0123456789"));
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        uint64_t offset;
        size_t count;
        const char* out;  // nullptr = the read fails
    } cases[] = {
        {f, 0, 10, "0123456789"}, {f, 7, 3, "789"}, {f, 10, 0, ""},     {f, 8, 3, nullptr},
        {f, 1ull << 62, 1, nullptr}, {t, 0, 1, nullptr}, {fifo, 0, 1, nullptr}, {t + "/missing", 0, 1, nullptr},
    };
    for (const Case& c : cases) {
        std::string out = "stale";
        EXPECT_EQ(plat_read_file_range(c.path, c.offset, c.count, out), c.out != nullptr) << c.path << " " << c.offset;
        EXPECT_EQ(out, c.out ? c.out : "") << c.path << " " << c.offset;
    }
}

TEST_F(PlatformDir, DetachedStartRunsInItsFolderInheritsNothingAndLeavesNoZombie) {
    plat_process_init("test");
    // A descriptor this process got without close-on-exec (as from whoever started the
    // launcher) must not reach the started program either.
    int stray = open("/dev/null", O_RDONLY);
    ASSERT_GE(stray, 3);
    std::string folder = t + "/Игра с пробелом";
    fs::create_directories(folder);
    std::string err;
    ASSERT_TRUE(plat_start_detached(
        {"/bin/sh", "-c", "pwd > cwd.txt; echo $PYTHONUNBUFFERED > env.txt; ls /proc/self/fd > fds.txt; mv env.txt done.txt"},
        folder, err)) << err;
    EXPECT_TRUE(no_children_left());
    ASSERT_TRUE(wait_for([&] { return fs::exists(folder + "/done.txt"); }, 30));
    EXPECT_EQ(read_file(folder + "/cwd.txt"), folder + "\n");
    // Only the standard streams reached the started program.
    EXPECT_EQ(split_lines(read_file(folder + "/fds.txt")), (std::vector<std::string>{"0", "1", "2", "3"}));
    EXPECT_EQ(read_file(folder + "/done.txt"), "1\n");
    close(stray);
}

TEST_F(PlatformDir, ProgramSearchOnPath) {
    // "tool" is executable in bin/ and in the current folder, not executable in plain/, and a
    // folder in dir/.
    for (const char* d : {"bin", "plain", "dir/tool", "cwd"}) fs::create_directories(t + "/" + d);
    for (const char* f : {"bin/tool", "plain/tool", "cwd/tool"}) {
        std::string path = t + "/" + f;
        write_file(path, "#!/bin/sh\n");
        fs::permissions(path, std::string(f) == "plain/tool" ? fs::perms::owner_read
                                                              : fs::perms::owner_read | fs::perms::owner_exec);
    }
    const std::string bin = t + "/bin", plain = t + "/plain", dir = t + "/dir", cwd = t + "/cwd";
    std::string before = plat_current_dir();
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    struct Case {
        std::string name, path, found;
    } cases[] = {
        {"tool", bin, bin + "/tool"},
        {"tool", plain + ":" + dir + ":" + bin, bin + "/tool"},  // not executable, a folder: passed over
        {"tool", bin + ":" + plain, bin + "/tool"},
        // Empty entries never mean the current folder, wherever they stand.
        {"tool", "", ""},
        {"tool", ":", ""},
        {"tool", plain + "::", ""},
        {"tool", ":" + bin, bin + "/tool"},
        // An explicit relative entry is taken from the launcher's folder.
        {"tool", ".", cwd + "/./tool"},
        {"tool", "../bin", cwd + "/../bin/tool"},
        // A name with "/" is a path, never searched.
        {"./tool", bin, cwd + "/./tool"},
        {bin + "/tool", plain, bin + "/tool"},
        {plain + "/tool", bin, ""},
        {"missing", bin + ":" + plain, ""},
        {"", bin, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(find_program(c.name, c.path.c_str()), c.found) << c.name << " on " << c.path;
    ASSERT_EQ(chdir(before.c_str()), 0);
}

// A path with a NUL byte (as an edited setting can give) is never handed to the system, which
// would read it only up to the NUL and so take the file named before it: every call fails as for
// a path that does not exist, and that file stays as it was.
TEST_F(PlatformDir, APathWithANulByteNamesNothing) {
    const std::string victim = t + "/victim";
    ASSERT_TRUE(plat_write_file_atomic(victim, "precious"));
    const std::string bad = victim + std::string(1, '\0') + "/sub";
    std::string text;
    FileStamp stamp;
    EXPECT_EQ(plat_path_kind(bad), PathKind::none);
    EXPECT_EQ(plat_entry_kind(bad), PathKind::none);
    EXPECT_FALSE(plat_is_link(bad));
    EXPECT_EQ(plat_file_size(bad), -1);
    EXPECT_FALSE(plat_file_stamp(bad, stamp));
    EXPECT_FALSE(plat_read_file(bad, text));
    EXPECT_FALSE(plat_read_file_range(bad, 0, 1, text));
    EXPECT_EQ(plat_real_path(bad), "");
    EXPECT_TRUE(plat_list_dir(t + std::string(1, '\0')).empty());
    EXPECT_LT(plat_free_bytes(t + std::string(1, '\0')), 0);
    EXPECT_FALSE(plat_write_file_atomic(bad, "window=fullscreen\n"));
    EXPECT_EQ(plat_open_for_writing(bad), nullptr);
    EXPECT_FALSE(plat_rename(bad, t + "/moved"));
    EXPECT_FALSE(plat_remove_file(bad));
    EXPECT_FALSE(plat_create_dirs(t + "/new" + std::string(1, '\0') + "/sub"));
    EXPECT_FALSE(fs::exists(t + "/new"));
    std::string err;
    EXPECT_FALSE(plat_start_detached({"/bin/sh", "-c", "touch '" + t + "/ran'" + std::string(1, '\0') + "x"}, t, err));
    EXPECT_FALSE(fs::exists(t + "/ran"));
    ASSERT_TRUE(plat_read_file(victim, text));
    EXPECT_EQ(text, "precious");
    EXPECT_TRUE(no_children_left());
}

TEST_F(PlatformDir, DetachedStartFailures) {
    std::string err;
    EXPECT_FALSE(plat_start_detached({t + "/no-such-program"}, t, err));
    EXPECT_NE(err.find("No such file"), std::string::npos) << err;
    EXPECT_FALSE(plat_start_detached({"/bin/true"}, t + "/no-such-folder", err));
    EXPECT_FALSE(err.empty());
    EXPECT_FALSE(plat_start_detached({}, t, err));
    EXPECT_TRUE(no_children_left());
}

TEST_F(PlatformDir, OpenUrlTakesHttpsOnly) {
    EXPECT_FALSE(plat_open_url("http://example.org/"));
    EXPECT_FALSE(plat_open_url("file:///etc/passwd"));
    EXPECT_FALSE(plat_open_url("--help"));
    EXPECT_FALSE(plat_open_url("https://example.org/a b"));
}

namespace {
std::mutex desktop_log_mutex;
std::vector<std::string> desktop_log;
bool desktop_logged(const std::string& line) {
    std::lock_guard<std::mutex> lock(desktop_log_mutex);
    return std::find(desktop_log.begin(), desktop_log.end(), line) != desktop_log.end();
}
}  // namespace

// Without a file manager or a browser, "Show the file" and "What's new" would do nothing
// visible: the log says what was run and why it failed.
TEST_F(PlatformDir, ShowInFolderAndOpenUrlSayWhyTheyFailed) {
    const std::string file = t + "/varnhollow-setup.log";
    write_file(file, "log\n");
    const std::string url = "https://example.org/releases/tag/v0.3.0";
    const std::string failing = t + "/failing", empty = t + "/empty";
    fs::create_directories(failing);
    fs::create_directories(empty);
    write_file(failing + "/gdbus",
               "#!/bin/sh\necho 'Error: GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: no FileManager1' >&2\nexit 1\n");
    write_file(failing + "/xdg-open", "#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n");
    chmod((failing + "/gdbus").c_str(), 0755);
    chmod((failing + "/xdg-open").c_str(), 0755);
    struct Case {
        const char* name;
        std::string path_env;
        std::string shown;   // the log line of "Show the file"
        bool url_started;
        std::string opened;  // the log line of "What's new"
    } cases[] = {
        {"neither program on PATH", empty,
         "show in folder: " + file + " is not shown: gdbus is not on PATH, and xdg-open is not on PATH", false,
         "open url: " + url + " is not opened: xdg-open is not on PATH"},
        {"both programs fail", failing,
         "show in folder: " + file +
             " is not shown: \"gdbus call ... org.freedesktop.FileManager1.ShowItems\" failed (exit code 1: Error: "
             "GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: no FileManager1), and \"xdg-open " + t +
             "\" failed (exit code 3: xdg-open: no method available for opening '" + t + "')",
         true, "open url: \"xdg-open " + url + "\" failed (exit code 3: xdg-open: no method available for opening '" + url + "')"},
    };
    const std::string saved_path = getenv("PATH") ? getenv("PATH") : "";
    set_log_sink([](const char* m) {
        std::lock_guard<std::mutex> lock(desktop_log_mutex);
        desktop_log.push_back(m);
    });
    for (const Case& c : cases) {
        setenv("PATH", c.path_env.c_str(), 1);
        plat_show_in_folder(file);
        EXPECT_EQ(plat_open_url(url), c.url_started) << c.name;
        EXPECT_TRUE(launcher_copy::wait_for([&] { return desktop_logged(c.shown) && desktop_logged(c.opened); }, 60))
            << c.name << ": " << [] {
                   std::lock_guard<std::mutex> lock(desktop_log_mutex);
                   std::string all;
                   for (const std::string& m : desktop_log) all += m + "\n";
                   return all;
               }();
    }
    setenv("PATH", saved_path.c_str(), 1);
    set_log_sink(nullptr);
}

TEST(PlatformFacts, CpuCountAndLanguage) {
    EXPECT_GE(plat_cpu_count(), 1);
    // LANG first, then the LANGUAGE list; encodings, modifiers and the "C" locale are passed over.
    struct Case {
        const char* lang;
        const char* language;
        const char* code;
        int32_t russian;
    } cases[] = {
        {"ru_RU.UTF-8", "", "ru", 1},
        {"RU", "", "RU", 1},
        {"uk_UA.UTF-8", "uk:ru", "uk", 0},
        {"de_DE.UTF-8", "", "de", 0},
        {"C", "ru_RU", "ru", 1},
        {"C.UTF-8", "", "", 0},
        {"", "::sr@latin:ru", "sr", 0},
        {"", "", "", 0},
    };
    setenv("LC_ALL", "", 1);
    for (const Case& c : cases) {
        setenv("LANG", c.lang, 1);
        setenv("LANGUAGE", c.language, 1);
        EXPECT_EQ(plat_preferred_language(), c.code) << c.lang << " / " << c.language;
        EXPECT_EQ(system_language(), static_cast<Language>(c.russian)) << c.lang << " / " << c.language;
    }
    unsetenv("LANG");
    unsetenv("LANGUAGE");
}

// Only pages wholly inside the range are let go. Writable memory shows which: a page let go
// reads back as zeros, where the program's read-only data would be read in again unchanged.
TEST(PlatformMemory, ReleasesOnlyThePagesWhollyInsideTheRange) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    struct Case {
        size_t offset, size;
        std::vector<bool> dropped;  // per page of four
    };
    const Case cases[] = {
        {0, 4 * page, {true, true, true, true}},
        {page / 2, 2 * page, {false, true, false, false}},
        {page, page - 1, {false, false, false, false}},
        {page + 1, 3 * page - 1, {false, false, true, true}},
        {0, 0, {false, false, false, false}},
    };
    for (const Case& c : cases) {
        unsigned char* buf = static_cast<unsigned char*>(std::aligned_alloc(page, 4 * page));
        ASSERT_NE(buf, nullptr);
        std::fill(buf, buf + 4 * page, 0x5a);
        plat_release_readonly_pages(buf + c.offset, c.size);
        for (size_t p = 0; p < 4; ++p)
            EXPECT_EQ(buf[p * page + page / 2] == 0, c.dropped[p]) << c.offset << "+" << c.size << " page " << p;
        std::free(buf);
    }
    // The program's own data reads the same after its pages went.
    static const char text[3 * 65536] = "still here";
    plat_release_readonly_pages(text, sizeof text);
    EXPECT_STREQ(text, "still here");
}
