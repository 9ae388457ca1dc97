// The tool processes on Windows: the quoting of the command line, the suspended start in a job
// that kills the child's own children, the shared output pipe, standard input and the exit code.
#include <gtest/gtest.h>

#include <cerrno>

#include "win_test_util.h"

using wintest::HelperRun;
using wintest::run_helper;

// Each pair is an argument and the command-line text expected for it. Only an empty argument or
// one with a space, tab or quote is wrapped in quotes, so a trailing backslash or a line feed
// alone leaves it as it is. Backslashes are doubled only where a quote follows them: "C:\Program
// Files\tools\" ends in two backslashes before the closing quote, and a\"b becomes "a\\\"b", two
// for the backslash and one escaping the quote.
TEST(Win32Process, QuotesEachArgumentAsTheRuntimeSplitsIt) {
    struct Case {
        const wchar_t* arg;
        const wchar_t* quoted;
    } cases[] = {
        {L"python.exe", L"python.exe"},
        {L"", L"\"\""},
        {L"--json", L"--json"},
        {L"C:\\Program Files\\x", L"\"C:\\Program Files\\x\""},
        {L"C:\\Program Files\\tools\\", L"\"C:\\Program Files\\tools\\\\\""},
        {L"a\"b", L"\"a\\\"b\""},
        {L"a\\\"b", L"\"a\\\\\\\"b\""},
        {L"tab\there", L"\"tab\there\""},
        {L"C:\\no\\space\\", L"C:\\no\\space\\"},
        {L"line\nend", L"line\nend"},
        {L"a\\\\b c", L"\"a\\\\b c\""},
        {L"\"", L"\"\\\"\""},
    };
    // The failure message shows the argument as UTF-8.
    for (const Case& c : cases) EXPECT_EQ(quote_argument(c.arg), c.quoted) << wide_to_utf8(c.arg);
}

// A round trip through the --print-args helper, which prints each argument as its byte length, a
// colon and its bytes. That way an empty argument, a lone quote or an embedded line feed shows up
// exactly, and the Cyrillic path is counted in UTF-8 bytes on both sides.
TEST(Win32Process, ArgumentsReachTheChildUnchanged) {
    std::vector<std::string> args = {
        "python.exe", "C:\\Program Files\\tools\\setup.py", "--json", "", "C:\\Program Files\\tools\\",
        "a\"b", "a\\\"b", "\\\\server\\share\\", "tab\there", "line\nend", "Папка с пробелами\\файл.txt", "\"",
    };
    std::vector<std::string> helper = {"--print-args"};
    helper.insert(helper.end(), args.begin(), args.end());
    HelperRun r = run_helper(helper);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 0);
    std::string expected;
    for (const std::string& a : args) expected += std::to_string(a.size()) + ":" + a + "\n";
    EXPECT_EQ(r.output, expected);
}

TEST(Win32Process, StartsInAFolderWithCyrillicAndSpaces) {
    wintest::TempFolder dir;
    std::string cwd = dir.path + "\\Сборка игры";
    ASSERT_TRUE(plat_create_dirs(cwd));
    // The second argument of run_helper is the folder the child starts in, and --print-cwd prints
    // it back with a line feed.
    HelperRun r = run_helper({"--print-cwd"}, cwd);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.output, cwd + "\n");
}

TEST(Win32Process, ReportsTheExitCodeAsTheProcessGivesIt) {
    // 1234 is above 255, so it checks that the exit code is not cut down to one byte.
    for (int code : {0, 1, 7, 255, 1234}) {
        HelperRun r = run_helper({"--exit", std::to_string(code)});
        ASSERT_TRUE(r.started);
        EXPECT_EQ(r.exit_code, code);
    }
}

TEST(Win32Process, StandardErrorArrivesInTheSamePipeInOrder) {
    // The helper flushes after each write to standard output and standard error. Text arriving in
    // exactly that order shows that both streams share one pipe.
    HelperRun r = run_helper({"--traceback"});
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.output,
              "step one\nTraceback (most recent call last):\n  File \"setup.py\", line 1\nValueError: bad dump\nafter\n");
    EXPECT_EQ(r.exit_code, 1);
}

TEST(Win32Process, AnswersReachTheChildsStandardInput) {
    PlatChild child;
    ASSERT_TRUE(plat_spawn_child({wintest::self_path(), "--echo"}, ".", child));
    // --echo reads one line with fgets, so the line feed ends its read.
    plat_child_write(child, "yes\n");
    EXPECT_EQ(wintest::read_all(child), "got: yes\n");
    EXPECT_EQ(wintest::wait_exit(child), 0);
    // Writing after the end is ignored.
    plat_child_write(child, "late\n");
    plat_close_child(child);
}

TEST(Win32Process, AProgramOrFolderThatCannotBeUsedStartsNothing) {
    wintest::TempFolder dir;
    PlatChild child;
    // A failed start leaves child.process null. The same child is reused for the bad folder and
    // for an empty argument list.
    EXPECT_FALSE(plat_spawn_child({dir.path + "\\missing.exe"}, ".", child));
    EXPECT_EQ(child.process, nullptr);
    EXPECT_FALSE(plat_spawn_child({wintest::self_path(), "--exit", "0"}, dir.path + "\\no such folder", child));
    EXPECT_FALSE(plat_spawn_child({}, ".", child));
}

namespace {
// A child that started a grandchild outside our pipes: the grandchild's handle, opened before
// anything is killed so that its process id cannot be reused meanwhile.
struct Family {
    PlatChild child;
    HANDLE grandchild = nullptr;
    std::string said;  // the child's first line, for a failure's message
    DWORD open_error = 0;
    bool start() {
        // The --grandchild helper prints the sleeper's process id, or 0 and an error, on its first
        // line and then prints nothing more for two minutes.
        if (!plat_spawn_child({wintest::self_path(), "--grandchild"}, ".", child)) return false;
        char c;
        while (plat_child_read(child, &c, 1) == 1 && c != '\n') said += c;
        DWORD pid = static_cast<DWORD>(std::strtoul(said.c_str(), nullptr, 10));
        // SYNCHRONIZE is all that WaitForSingleObject needs. A pid of 0 leaves grandchild null and
        // makes start fail.
        if (pid) grandchild = OpenProcess(SYNCHRONIZE, FALSE, pid);
        if (!grandchild) open_error = GetLastError();
        return grandchild != nullptr;
    }
    std::string why() const { return "child said \"" + said + "\", error " + std::to_string(open_error); }
    // True only if the grandchild ends within ms milliseconds.
    bool grandchild_ended(DWORD ms) { return WaitForSingleObject(grandchild, ms) == WAIT_OBJECT_0; }
    ~Family() {
        if (grandchild) {
            CloseHandle(grandchild);
        }
        plat_close_child(child);
    }
};
}  // namespace

TEST(Win32Process, KillingTheJobEndsWhatTheChildStarted) {
    Family f;
    ASSERT_TRUE(f.start()) << f.why();
    EXPECT_FALSE(f.grandchild_ended(200));
    plat_end_child_job(f.child);
    EXPECT_TRUE(f.grandchild_ended(10000));
    EXPECT_EQ(wintest::read_all(f.child), "");
    // After the job is killed the pipe holds nothing beyond the line that start already read, and
    // the child's exit code is 1.
    EXPECT_EQ(wintest::wait_exit(f.child), 1);
}

TEST(Win32Process, ClosingTheJobEndsTheChildAndWhatItStarted) {
    Family f;
    ASSERT_TRUE(f.start()) << f.why();
    HANDLE child_process = nullptr;
    // A handle of our own to the child, so the test can wait for it after plat_close_child has
    // given up the child's handles.
    DuplicateHandle(GetCurrentProcess(), static_cast<HANDLE>(f.child.process), GetCurrentProcess(), &child_process,
                    SYNCHRONIZE, FALSE, 0);
    ASSERT_NE(child_process, nullptr);
    plat_close_child(f.child);
    EXPECT_EQ(WaitForSingleObject(child_process, 10000), WAIT_OBJECT_0);
    EXPECT_TRUE(f.grandchild_ended(10000));
    CloseHandle(child_process);
}

TEST(Win32Process, ACancelWakesABlockedReadWhileTheChildLives) {
    PlatChild child;
    ASSERT_TRUE(plat_spawn_child({wintest::self_path(), "--sleep"}, ".", child));
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    struct Reader {
        PlatChild* child;
        HANDLE done;
        // Starts at 1, so a read that never stores its result fails the check for 0.
        size_t got = 1;
    } reader{&child, done};
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
            auto* r = static_cast<Reader*>(p);
            char buf[64];
            r->got = plat_child_read(*r->child, buf, sizeof buf);
            SetEvent(r->done);
            return 0;
        },
        &reader, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(WaitForSingleObject(done, 300), WAIT_OBJECT_0);  // blocked: the child writes nothing
    plat_child_cancel_read(child);
    EXPECT_EQ(WaitForSingleObject(done, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(reader.got, 0u);
    EXPECT_TRUE(plat_child_running(child));
    char c;
    EXPECT_EQ(plat_child_read(child, &c, 1), 0u);  // and every later read ends at once
    plat_end_child_job(child);  // ends a read that the cancel failed to wake
    // The thread uses reader and done on this stack, so both stay alive until it ends.
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(done);
    EXPECT_EQ(wintest::wait_exit(child), 1);
    plat_close_child(child);
}

TEST(Win32Process, ADetachedStartRunsInItsFolderAndAFailureCarriesTheSystemsCode) {
    wintest::TempFolder dir;
    std::string game = dir.path + "\\Моя игра";
    ASSERT_TRUE(plat_create_dirs(game));
    std::string answer = dir.path + "\\cwd.txt";
    std::string err;
    ASSERT_TRUE(plat_start_detached({wintest::self_path(), "--write-cwd", answer}, game, err)) << err;
    EXPECT_EQ(err, "");
    std::string cwd;
    // The detached child has no pipe, so the test polls up to 2000 times 10 ms, 20 seconds, for
    // the file it writes.
    for (int i = 0; i < 2000 && !plat_read_file(answer, cwd); ++i) Sleep(10);
    EXPECT_EQ(cwd, game);

    // errno is cleared first, so the check for 2 shows that the failed start set it.
    errno = 0;
    EXPECT_FALSE(plat_start_detached({game + "\\Varnhollow.exe"}, game, err));
    EXPECT_EQ(err, "CreateProcess failed (2)");  // ERROR_FILE_NOT_FOUND
    EXPECT_EQ(errno, 2);
    // An empty argument list fails as well.
    EXPECT_FALSE(plat_start_detached({}, game, err));
}
