// The runner: the line splitter, and real child processes (starts, ends, kills, descriptors,
// answers, destroy with a stray grandchild, log rotation).
#include "foundation/child_process.h"
#include "foundation/log.h"
#include "foundation/platform_linux.h"
#include "foundation/tool_run.h"
#include "foundation/wake.h"

#include "test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace test_util;

namespace {

class ChildProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        process_setup();
        dir = make_temp_dir("vrnhw-child");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { remove_tree(dir); }
    std::string dir;
};

// A process that is gone or only a zombie waiting for its parent.
bool process_gone(int pid) {
    std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty()) return true;
    size_t close_paren = stat.rfind(')');
    return close_paren != std::string::npos && close_paren + 2 < stat.size() &&
           stat[close_paren + 2] == 'Z';
}

struct SplitCase {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> expected;  // after the end of the output
};

TEST(OutputSplitter, Table) {
    const std::vector<SplitCase> cases = {
        {"crlf and lf", {"a\r\nb\n"}, {"a", "b"}},
        {"empty line kept", {"a\n\nb"}, {"a", "", "b"}},
        {"last line keeps its carriage return", {"x\r"}, {"x\r"}},
        {"lone carriage return ends nothing", {"a\rb\n"}, {"a\rb"}},
        {"only one carriage return is cut", {"a\r\r\n"}, {"a\r"}},
        {"split across reads", {"hel", "lo\r", "\nwor", "ld\n"}, {"hello", "world"}},
        {"carriage return and line feed in two reads", {"a\r", "\n"}, {"a"}},
        {"no output", {}, {}},
        {"only a line feed", {"\n"}, {""}},
        {"bytes pass unchanged", {"\xd0\x9f\xd1\x80\xd0\xb8\n\x01\x7f\xff\n"}, {"\xd0\x9f\xd1\x80\xd0\xb8", "\x01\x7f\xff"}},
    };
    for (const SplitCase& c : cases) {
        std::string partial;
        std::deque<std::string> lines;
        bool cutting = false;
        for (const std::string& chunk : c.chunks) split_output(partial, lines, chunk.data(), chunk.size(), cutting);
        finish_output(partial, lines);
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end()), c.expected) << c.name;
        EXPECT_TRUE(partial.empty()) << c.name;
    }
}

TEST(OutputSplitter, LineLongerThanOneRead) {
    std::string big(10000, 'x');
    std::string data = big + "\n";
    std::string partial;
    std::deque<std::string> lines;
    bool cutting = false;
    for (size_t at = 0; at < data.size(); at += 4096)
        split_output(partial, lines, data.data() + at, std::min<size_t>(4096, data.size() - at), cutting);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], big);
}

TEST(OutputSplitter, LinesAreCutAtOneMebibyte) {
    const size_t cap = max_line_bytes;
    ASSERT_EQ(cap, size_t{1} << 20);
    const std::string full(cap, 'x');
    struct Case {
        const char* name;
        std::string data;
        std::vector<std::string> expected;
        size_t cut;
    };
    const std::vector<Case> cases = {
        {"exactly the cap", full + "\nnext\n", {full, "next"}, 0},
        {"exactly the cap with a carriage return", full + "\r\nnext\n", {full, "next"}, 0},
        {"one byte more", full + "y\nnext\n", {full, "next"}, 1},
        {"far longer, then a carriage return", full + std::string(3 * cap, 'y') + "\r\nnext\n", {full, "next"}, 1},
        {"a carriage return inside the rest", full + "\rzz\nnext\n", {full, "next"}, 1},
        {"two long lines", full + "a\n" + full + "b\n", {full, full}, 2},
        {"no line feed at the end", full + "tail", {full}, 1},
    };
    for (const Case& c : cases) {
        for (size_t chunk : {size_t{4096}, size_t{7}, c.data.size()}) {
            if (chunk == 7 && c.data.size() > 3 * cap) continue;  // byte-sized reads of 4 MiB add nothing
            std::string partial;
            std::deque<std::string> lines;
            bool cutting = false;
            size_t cut = 0;
            for (size_t at = 0; at < c.data.size(); at += chunk)
                cut += split_output(partial, lines, c.data.data() + at, std::min(chunk, c.data.size() - at), cutting);
            finish_output(partial, lines);
            EXPECT_EQ(cut, c.cut) << c.name << " in reads of " << chunk;
            ASSERT_EQ(lines.size(), c.expected.size()) << c.name << " in reads of " << chunk;
            for (size_t i = 0; i < lines.size(); ++i)
                EXPECT_TRUE(lines[i] == c.expected[i]) << c.name << " line " << i << " of " << lines[i].size() << " bytes";
        }
    }
}

TEST(PreviousLogPath, Names) {
    EXPECT_EQ(previous_log_path("/x/varnhollow-setup.log"), "/x/varnhollow-setup-previous.log");
    EXPECT_EQ(previous_log_path("update/update.log"), "update/update-previous.log");
    EXPECT_EQ(previous_log_path("a.b"), "a.b-previous.log");
    EXPECT_EQ(previous_log_path("ab"), "ab-previous.log");
}

TEST_F(ChildProcessTest, FindPython) {
    unsetenv("VRNHW_PYTHON");
    EXPECT_EQ(find_python(dir), "");
    setenv("VRNHW_PYTHON", "", 1);
    EXPECT_EQ(find_python(dir), "");
    setenv("VRNHW_PYTHON", "/opt/some/python3", 1);
    EXPECT_EQ(find_python(dir), "/opt/some/python3");  // taken unchanged, not tested
    write_text(dir + "/deps/python/bin/python3", "");
    EXPECT_EQ(find_python(dir), dir + "/deps/python/bin/python3");
    unsetenv("VRNHW_PYTHON");
}

TEST_F(ChildProcessTest, LinesAndExitCodeOfARealChild) {
    // Python reads its arguments back: nothing is split or quoted on the way.
    std::vector<std::string> args = {python3(), "-c",
                                     "import sys\nfor a in sys.argv[1:]: print('[' + a + ']')\n"
                                     "sys.stdout.write('tail\\r'); sys.exit(4)",
                                     "C:\\Program Files\\tools\\setup.py", "--json", "", "a\"b c"};
    ChildProcess* run = start_child_process(args, dir, "");
    std::vector<std::string> lines;
    EXPECT_EQ(drain_run(run, &lines), 4);
    EXPECT_EQ(lines, (std::vector<std::string>{"[C:\\Program Files\\tools\\setup.py]", "[--json]", "[]",
                                               "[a\"b c]", "tail\r"}));
    int32_t again = 0;
    EXPECT_TRUE(child_poll_exit(run, &again));
    EXPECT_EQ(again, 4);
    destroy_child_process(run);
}

TEST_F(ChildProcessTest, StandardErrorOnTheSamePipeAndBareNameOnPath) {
    ChildProcess* run = start_child_process({"sh", "-c", "echo out; echo err >&2; pwd"}, dir, "");
    std::vector<std::string> lines;
    EXPECT_EQ(drain_run(run, &lines), 0);
    EXPECT_EQ(lines, (std::vector<std::string>{"out", "err", fs::canonical(dir).string()}));
    destroy_child_process(run);
}

TEST_F(ChildProcessTest, LongLinesAndLinesSplitAcrossWrites) {
    std::string code =
        "import sys, time\n"
        "sys.stdout.write('x' * 10000 + '\\r\\n'); sys.stdout.flush()\n"
        "sys.stdout.write('hal'); sys.stdout.flush(); time.sleep(0.2)\n"
        "sys.stdout.write('f\\r'); sys.stdout.flush(); time.sleep(0.2)\n"
        "sys.stdout.write('\\nend')\n";
    ChildProcess* run = start_child_process({python3(), "-c", code}, dir, "");
    std::vector<std::string> lines;
    EXPECT_EQ(drain_run(run, &lines), 0);
    EXPECT_EQ(lines, (std::vector<std::string>{std::string(10000, 'x'), "half", "end"}));
    destroy_child_process(run);
}

TEST_F(ChildProcessTest, PollStaysFalseWhileLinesWait) {
    std::string flag = dir + "/exited";
    ChildProcess* run = start_child_process({"sh", "-c", "echo a; echo b; : > " + flag}, dir, "");
    ASSERT_TRUE(wait_for([&] { return fs::is_regular_file(flag); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let it end and the output close
    int32_t code = 77;
    for (int i = 0; i < 20; ++i) {
        EXPECT_FALSE(child_poll_exit(run, &code));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(code, 77);
    std::string line;
    ASSERT_TRUE(wait_for([&] { return child_pop_line(run, line); }));
    EXPECT_EQ(line, "a");
    EXPECT_FALSE(child_poll_exit(run, &code));  // "b" still waits
    std::vector<std::string> rest;
    EXPECT_EQ(drain_run(run, &rest), 0);
    EXPECT_EQ(rest, std::vector<std::string>{"b"});
    destroy_child_process(run);
}

TEST_F(ChildProcessTest, PollStaysFalseWhileTheProcessRunsAfterItsOutputClosed) {
    std::string go = dir + "/go";
    ChildProcess* run = start_child_process(
        {"sh", "-c", "echo bye; exec >&- 2>&-; while [ ! -e " + go + " ]; do sleep 0.05; done; exit 3"},
        dir, "");
    std::string line;
    ASSERT_TRUE(wait_for([&] { return child_pop_line(run, line); }));
    EXPECT_EQ(line, "bye");
    for (int i = 0; i < 30; ++i) {
        EXPECT_FALSE(child_poll_exit(run, nullptr));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    write_text(go, "");
    EXPECT_EQ(drain_run(run), 3);
    destroy_child_process(run);
}

TEST_F(ChildProcessTest, CannotStart) {
    struct Case {
        std::vector<std::string> args;
        std::string cwd;
    };
    const std::vector<Case> cases = {
        {{dir + "/no-such-program", "--json"}, dir},
        {{"no-such-program-on-path-vrnhw"}, dir},
        {{"sh", "-c", "echo should not run"}, dir + "/no-such-folder"},
        {{dir}, dir},  // a folder is not a program
        {{""}, dir},   // no interpreter found
    };
    for (const Case& c : cases) {
        std::string log = dir + "/run.log";
        ChildProcess* run = start_child_process(c.args, c.cwd, log);
        std::vector<std::string> lines;
        EXPECT_EQ(drain_run(run, &lines, 5), -1) << c.args[0];
        EXPECT_EQ(lines, std::vector<std::string>{"cannot start: " + c.args[0]}) << c.args[0];
        destroy_child_process(run);
        EXPECT_EQ(read_text(log), "cannot start: " + c.args[0] + "\n");
    }
}

// An argument with a NUL byte would reach the tool cut short, or split in two: the run starts
// nothing and says so as any start that fails.
TEST_F(ChildProcessTest, AnArgumentWithANulByteStartsNothing) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"sh", "-c", std::string("echo ran\0; echo also", 21)},
          std::vector<std::string>{std::string("sh\0x", 4), "-c", "echo ran"}}) {
        ChildProcess* run = start_child_process(args, dir, "");
        std::vector<std::string> lines;
        EXPECT_EQ(drain_run(run, &lines), -1);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("cannot start: sh", 0), 0u) << lines[0];
        destroy_child_process(run);
    }
}

TEST_F(ChildProcessTest, SignalledChildReportsSignalPlus128) {
    ChildProcess* run = start_child_process({"sh", "-c", "kill -TERM $$"}, dir, "");
    EXPECT_EQ(drain_run(run), 128 + SIGTERM);
    destroy_child_process(run);
}

TEST_F(ChildProcessTest, KillGivesOneAndEndsTheChildsChildren) {
    ChildProcess* run = start_child_process({"sh", "-c", "sleep 300 & echo $!; wait"}, dir, "");
    std::string line;
    ASSERT_TRUE(wait_for([&] { return child_pop_line(run, line); }));
    int grandchild = std::stoi(line);
    EXPECT_FALSE(process_gone(grandchild));
    child_kill(run);
    EXPECT_EQ(drain_run(run), 1);
    EXPECT_TRUE(wait_for([&] { return process_gone(grandchild); }, 10));
    destroy_child_process(run);
}

// When the job's supervisor itself is killed, the tool goes with it, and so does what the tool
// started in its process group, which would otherwise hold the run's pipe open: the run ends.
TEST_F(ChildProcessTest, AKilledSupervisorTakesTheToolsGroupWithIt) {
    ChildProcess* run = start_child_process({"sh", "-c", "sleep 300 & echo $PPID $!; wait"}, dir, "");
    std::string line;
    ASSERT_TRUE(wait_for([&] { return child_pop_line(run, line); }));
    int supervisor = 0, grandchild = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%d %d", &supervisor, &grandchild), 2) << line;
    ASSERT_EQ(kill(supervisor, SIGKILL), 0);
    EXPECT_EQ(drain_run(run, nullptr, 30), 128 + SIGKILL);
    EXPECT_TRUE(wait_for([&] { return process_gone(grandchild); }, 10));
    if (!process_gone(grandchild)) kill(grandchild, SIGKILL);
    destroy_child_process(run);
}

TEST_F(ChildProcessTest, KillAfterTheEndKeepsTheRealCode) {
    ChildProcess* run = start_child_process({"sh", "-c", "exit 5"}, dir, "");
    EXPECT_EQ(drain_run(run), 5);
    child_kill(run);  // the leader is reaped: nothing is signalled
    int32_t code = 0;
    EXPECT_TRUE(child_poll_exit(run, &code));
    EXPECT_EQ(code, 5);
    destroy_child_process(run);
}

// The program a process runs, read from /proc (what a tool sees as its parent's program).
std::string program_of(const std::string& pid) {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/" + pid + "/exe", ec).string();
}

TEST_F(ChildProcessTest, RunsStartThroughTheHelperBesideTheProgramOrForkedWithoutIt) {
    // The tool's parent is its job's supervisor: the helper beside this program, or this
    // program itself when the helper is missing or does not understand it (then forked).
    const std::string beside = job_helper_path();
    const std::string self = program_of("self");
    ASSERT_EQ(beside, self.substr(0, self.rfind('/') + 1) + "varnhollow-launcher-job");
    write_text(dir + "/older-helper", "#!/bin/sh\necho 'not this way' >&2\nexit 2\n");
    chmod((dir + "/older-helper").c_str(), 0755);
    write_text(dir + "/not-a-program", "");
    struct Case {
        const char* name;
        std::string helper;
        std::string supervisor;
    };
    const std::vector<Case> cases = {
        {"the helper beside the program", beside, beside},
        {"no helper there", dir + "/missing", self},
        {"a helper that refuses the way it is asked", dir + "/older-helper", self},
        {"a helper that cannot be run", dir + "/not-a-program", self},
        {"no helper at all", "", self},
    };
    for (const Case& c : cases) {
        set_job_helper_path(c.helper);
        for (int round = 0; round < 2; ++round) {  // the second start, after a failed helper, too
            ChildProcess* run = start_child_process({"sh", "-c", "readlink /proc/$PPID/exe; exit 3"}, dir, "");
            std::vector<std::string> lines;
            EXPECT_EQ(drain_run(run, &lines), 3) << c.name;
            EXPECT_EQ(lines, std::vector<std::string>{c.supervisor}) << c.name;
            destroy_child_process(run);
        }
        // Kill still ends what the tool started.
        ChildProcess* run = start_child_process({"sh", "-c", "sleep 300 & echo $!; wait"}, dir, "");
        std::string line;
        ASSERT_TRUE(wait_for([&] { return child_pop_line(run, line); })) << c.name;
        int grandchild = std::stoi(line);
        child_kill(run);
        EXPECT_EQ(drain_run(run), 1) << c.name;
        EXPECT_TRUE(wait_for([&] { return process_gone(grandchild); }, 10)) << c.name;
        destroy_child_process(run);
        // A start that fails in the supervisor (no such working folder) is reported as before.
        ChildProcess* failed = start_child_process({"sh", "-c", "exit 0"}, dir + "/no-such-folder", "");
        std::vector<std::string> lines;
        EXPECT_EQ(drain_run(failed, &lines), -1) << c.name;
        EXPECT_EQ(lines, std::vector<std::string>{"cannot start: sh"}) << c.name;
        destroy_child_process(failed);
    }
    set_job_helper_path(beside);
}

TEST_F(ChildProcessTest, TheHelperStartedByHandRunsNothing) {
    const std::string helper = job_helper_path();
    const std::string marker = dir + "/ran";
    const std::string tool = "touch '" + marker + "'";
    struct Case {
        const char* name;
        std::string args;
    };
    const std::vector<Case> cases = {
        {"no arguments", ""},
        {"another mode", " --job-v0 -1 1 2 9 1 / /bin/sh sh -c \"" + tool + "\""},
        {"a job end that is no socket", " --job-v1 -1 1 2 9 1"},
        {"a descriptor that is no number", " --job-v1 x 1 2 9 1"},
        {"a command line after the descriptors", " --job-v1 -1 1 2 9 1 / /bin/sh sh -c \"" + tool + "\""},
    };
    for (const Case& c : cases) {
        int status = std::system(("'" + helper + "'" + c.args + " 2>'" + dir + "/err.txt'").c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << c.name << ": " << status;
        EXPECT_NE(read_text(dir + "/err.txt").find("not started by hand"), std::string::npos) << c.name;
        EXPECT_FALSE(std::filesystem::exists(marker)) << c.name;
    }

    // Asked the launcher's way, on its job's socket, to start a program named by a relative path
    // (which would be looked up in the working folder, where one of that name waits), it starts
    // nothing.
    write_text(dir + "/sh", "#!/bin/sh\n" + tool + "\n");
    chmod((dir + "/sh").c_str(), 0755);
    std::string request = dir + std::string(1, '\0') + "sh" + std::string(1, '\0') + "sh";
    const uint32_t size = static_cast<uint32_t>(request.size());
    request.insert(0, reinterpret_cast<const char*>(&size), sizeof size);
    const std::string launcher = std::to_string(getpid());
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    pid_t pid = fork();
    if (pid == 0) {
        if (sv[1] != 5) dup2(sv[1], 5);
        execl(helper.c_str(), helper.c_str(), "--job-v1", "-1", "-1", "-1", "5", launcher.c_str(), nullptr);
        _exit(126);
    }
    close(sv[1]);
    EXPECT_EQ(write(sv[0], request.data(), request.size()), static_cast<ssize_t>(request.size()));
    close(sv[0]);  // a supervisor that did start ends its job at once
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 127) << "a relative program path: " << status;
    EXPECT_FALSE(std::filesystem::exists(marker)) << "a relative program path";
}

TEST_F(ChildProcessTest, NoLauncherDescriptorReachesAChild) {
    // A descriptor opened without close-on-exec, as a library might, and a live run's pipes.
    int stray = open("/dev/null", O_RDONLY);
    ASSERT_GE(stray, 3);
    ChildProcess* other = start_child_process({"sh", "-c", "read x"}, dir, dir + "/other.log");
    std::string code =
        "import os\n"
        "fds = []\n"
        "for fd in range(1024):\n"
        "    try:\n"
        "        os.fstat(fd); fds.append(str(fd))\n"
        "    except OSError:\n"
        "        pass\n"
        "print(' '.join(fds))\n";
    ChildProcess* run = start_child_process({python3(), "-c", code}, dir, dir + "/fds.log");
    std::vector<std::string> lines;
    EXPECT_EQ(drain_run(run, &lines), 0);
    EXPECT_EQ(lines, std::vector<std::string>{"0 1 2"});
    destroy_child_process(run);
    child_send_line(other, "done");
    EXPECT_EQ(drain_run(other), 0);
    destroy_child_process(other);
    close(stray);
}

TEST_F(ChildProcessTest, AnswersReachTheChildAndAnsweringAnEndedChildIsHarmless) {
    ChildProcess* run = start_child_process({"sh", "-c", "read x; echo got $x"}, dir, "");
    child_send_line(run, "yes");
    std::vector<std::string> lines;
    EXPECT_EQ(drain_run(run, &lines), 0);
    EXPECT_EQ(lines, std::vector<std::string>{"got yes"});
    child_send_line(run, "no");  // its input is closed: EPIPE, not SIGPIPE
    child_send_line(run, "no");
    destroy_child_process(run);

    ChildProcess* failed = start_child_process({dir + "/missing"}, dir, "");
    child_send_line(failed, "yes");  // no input pipe at all
    EXPECT_EQ(drain_run(failed), -1);
    destroy_child_process(failed);
}

TEST_F(ChildProcessTest, DestroyReturnsPromptlyWithAStrayGrandchildHoldingThePipe) {
    // The grandchild leaves the group (its own session) and keeps the output pipe open.
    std::string code =
        "import os, sys, time\n"
        "pid = os.fork()\n"
        "if pid == 0:\n"
        "    os.setsid(); time.sleep(120); os._exit(0)\n"
        "print(pid, flush=True)\n"
        "if sys.argv[1] == 'stay': time.sleep(120)\n";
    for (const char* how : {"stay", "leave"}) {
        ChildProcess* run = start_child_process({python3(), "-c", code, how}, dir, "");
        std::string line;
        ASSERT_TRUE(wait_for([&] { return child_pop_line(run, line); })) << how;
        int stray = std::stoi(line);
        auto start = std::chrono::steady_clock::now();
        destroy_child_process(run);
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(secs, 10.0) << how;
        kill(stray, SIGKILL);
    }
}

TEST_F(ChildProcessTest, DestroyOfARunningChildEndsIt) {
    ChildProcess* run = start_child_process({"sh", "-c", "echo $$; exec sleep 300"}, dir, "");
    std::string line;
    ASSERT_TRUE(wait_for([&] { return child_pop_line(run, line); }));
    int pid = std::stoi(line);
    destroy_child_process(run);
    EXPECT_TRUE(wait_for([&] { return process_gone(pid); }, 10));
    destroy_child_process(nullptr);
}

std::mutex logged_mutex;
std::vector<std::string> logged;
void capture_log(const char* message) {
    std::lock_guard<std::mutex> lock(logged_mutex);
    logged.push_back(message);
}

TEST_F(ChildProcessTest, StartIsLoggedWithCommandFolderAndLog) {
    set_log_sink(capture_log);
    ChildProcess* run = start_child_process({"sh", "-c", "exit 0"}, dir, dir + "/a.log");
    EXPECT_EQ(drain_run(run), 0);
    destroy_child_process(run);
    run = start_child_process({"sh", "-c", "exit 0"}, dir, "");
    EXPECT_EQ(drain_run(run), 0);
    destroy_child_process(run);
    set_log_sink(nullptr);
    std::lock_guard<std::mutex> lock(logged_mutex);
    EXPECT_EQ(logged, (std::vector<std::string>{"builder: sh -c exit 0 (in " + dir + ", its log " + dir + "/a.log)",
                                                "builder: sh -c exit 0 (in " + dir + ", its log )"}));
}

TEST_F(ChildProcessTest, AToolDiesWithTheLauncher) {
    // A stand-in launcher process starts a tool and is then killed outright.
    std::string pid_file = dir + "/tool.pid";
    pid_t launcher = fork();
    if (launcher == 0) {
        ChildProcess* run = start_child_process({"sh", "-c", "echo $$ > '" + pid_file + "'; exec sleep 300"}, dir, "");
        (void)run;
        for (;;) pause();
    }
    ASSERT_GT(launcher, 0);
    ASSERT_TRUE(wait_for([&] { return read_text(pid_file).find('\n') != std::string::npos; }));
    int tool = std::stoi(read_text(pid_file));
    EXPECT_FALSE(process_gone(tool));
    kill(launcher, SIGKILL);
    int status = 0;
    waitpid(launcher, &status, 0);
    EXPECT_TRUE(wait_for([&] { return process_gone(tool); }, 10));
}

TEST_F(ChildProcessTest, ToolGroupsEndWhenTheLauncherExits) {
    // A run that nobody destroys (the game's graphics preparation at a --play exit) leaves a
    // grandchild in its group; the launcher's normal exit must end it too.
    std::string pid_file = dir + "/grandchild.pid";
    pid_t launcher = fork();
    if (launcher == 0) {
        start_child_process({"sh", "-c", "sleep 300 & echo $! > '" + pid_file + "'; wait"}, dir, "");
        for (int i = 0; i < 1000 && read_text(pid_file).find('\n') == std::string::npos; ++i) usleep(10000);
        std::exit(0);
    }
    ASSERT_GT(launcher, 0);
    int status = 0;
    waitpid(launcher, &status, 0);
    ASSERT_NE(read_text(pid_file).find('\n'), std::string::npos);
    int grandchild = std::stoi(read_text(pid_file));
    EXPECT_TRUE(wait_for([&] { return process_gone(grandchild); }, 10));
    if (!process_gone(grandchild)) kill(grandchild, SIGKILL);
}

// A reader whose wake-up never returns, as one that reached a display that has gone away.
std::atomic<bool> wake_entered{false};
void stuck_wake() {
    wake_entered = true;
    for (;;) pause();
}

struct HeldRun {
    ToolRun run;
};

// Held as the program holds its objects: a function-local static, with the mark of the
// program's end registered after its destructor, so that the mark comes first at the exit.
HeldRun& held_run() {
    static HeldRun one;
    [[maybe_unused]] static const bool ending_marked_first = (std::atexit(mark_program_ending), true);
    return one;
}

TEST_F(ChildProcessTest, AnExitWhileAReaderIsStuckInItsWakeUpEndsTheProcessAndTheTool) {
    // The exit of a stand-in launcher destroys its program object, whose run's reader is stuck in
    // the loop's wake-up: the exit must not wait for that reader, and the tool must end.
    std::string pid_file = dir + "/tool.pid";
    pid_t launcher = fork();
    if (launcher == 0) {
        set_wake_hook(stuck_wake);
        held_run().run.start({"sh", "-c", "echo $$ > '" + pid_file + "'; echo up; exec sleep 300"},
                                              dir, "");
        for (int i = 0; i < 3000 && !wake_entered; ++i) usleep(10000);
        std::exit(wake_entered ? 0 : 3);
    }
    ASSERT_GT(launcher, 0);
    int status = 0;
    bool exited = wait_for([&] { return waitpid(launcher, &status, WNOHANG) == launcher; }, 60);
    if (!exited) {
        kill(launcher, SIGKILL);
        waitpid(launcher, &status, 0);
    }
    ASSERT_TRUE(exited) << "the exit waited for the stuck reader";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_NE(read_text(pid_file).find('\n'), std::string::npos);
    int tool = std::stoi(read_text(pid_file));
    EXPECT_TRUE(wait_for([&] { return process_gone(tool); }, 10));
    if (!process_gone(tool)) kill(tool, SIGKILL);
}

// How many threads of this process carry the name.
int threads_named(const std::string& name) {
    int n = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return -1;
    while (dirent* e = readdir(tasks))
        if (e->d_name[0] != '.' && read_text(std::string("/proc/self/task/") + e->d_name + "/comm") == name + "\n") n++;
    closedir(tasks);
    return n;
}

TEST_F(ChildProcessTest, EveryReaderThreadIsNamedSetupOutput) {
    ChildProcess* first = start_child_process({"sh", "-c", "echo up; exec sleep 300"}, dir, "");
    ChildProcess* second = start_child_process({python3(), "-c", "print('up', flush=True); input()"}, dir, "");
    std::string line;
    for (ChildProcess* run : {first, second}) ASSERT_TRUE(wait_for([&] { return child_pop_line(run, line); }));
    EXPECT_EQ(threads_named("setup-output"), 2);
    destroy_child_process(first);
    destroy_child_process(second);
    EXPECT_EQ(threads_named("setup-output"), 0);
}

// A tool that works hard at outliving its run: a child that stays and ignores SIGTERM (holding
// the output pipe unless the tool leaves on its own, which would keep the run open), and a
// double-forked daemon in its own session that ignores SIGTERM, holds no pipe and has a child of
// its own. Every process writes its pid to the file; "ready" is printed once all four did.
const char* const hostile_tool =
    "import os, signal, sys, time\n"
    "pids = sys.argv[1]\n"
    "def record():\n"
    "    with open(pids, 'a') as f: f.write('%d\\n' % os.getpid())\n"
    "def linger():\n"
    "    signal.signal(signal.SIGTERM, signal.SIG_IGN)\n"
    "    while True: time.sleep(1)\n"
    "def quiet():\n"
    "    null = os.open('/dev/null', os.O_RDWR)\n"
    "    for fd in (0, 1, 2): os.dup2(null, fd)\n"
    "record()\n"
    "if os.fork() == 0:\n"
    "    if sys.argv[2] == 'leave': quiet()  # else it holds the output pipe\n"
    "    record(); linger()\n"
    "if os.fork() == 0:\n"
    "    os.setsid()\n"
    "    if os.fork() != 0: os._exit(0)\n"
    "    quiet()\n"
    "    if os.fork() == 0:\n"
    "        record(); linger()\n"
    "    record(); linger()\n"
    "while open(pids).read().count('\\n') < 4: time.sleep(0.02)\n"
    "print('ready', flush=True)\n"
    "if sys.argv[2] == 'stay': linger()\n";

std::vector<int> read_pids(const std::string& path) {
    std::vector<int> pids;
    std::istringstream in(read_text(path));
    for (int pid; in >> pid;) pids.push_back(pid);
    return pids;
}

TEST_F(ChildProcessTest, NothingTheToolStartedOutlivesItsRun) {
    enum class End { launcher_killed, launcher_exits, stop, destroy, tool_ends };
    struct Case {
        const char* name;
        End end;
    };
    const std::vector<Case> cases = {
        {"the launcher is killed with SIGKILL", End::launcher_killed},
        {"the launcher exits without destroying the run", End::launcher_exits},
        {"Stop kills the run", End::stop},
        {"the run is destroyed", End::destroy},
        {"the tool ends on its own", End::tool_ends},
    };
    for (const Case& c : cases) {
        std::string pids = dir + "/pids-" + std::to_string(static_cast<int>(c.end));
        std::vector<std::string> args = {python3(), "-c", hostile_tool, pids,
                                         c.end == End::tool_ends ? "leave" : "stay"};
        if (c.end == End::launcher_killed || c.end == End::launcher_exits) {
            // A stand-in launcher process starts the run and waits until the tool is ready.
            pid_t launcher = fork();
            if (launcher == 0) {
                ChildProcess* run = start_child_process(args, dir, "");
                std::string line;
                for (int i = 0; i < 3000 && !child_pop_line(run, line); ++i) usleep(10000);
                if (c.end == End::launcher_exits) std::exit(0);
                for (;;) pause();
            }
            ASSERT_GT(launcher, 0);
            ASSERT_TRUE(wait_for([&] { return read_pids(pids).size() == 4; })) << c.name;
            if (c.end == End::launcher_killed) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                kill(launcher, SIGKILL);
            }
            int status = 0;
            waitpid(launcher, &status, 0);
        } else {
            ChildProcess* run = start_child_process(args, dir, "");
            std::string line;
            ASSERT_TRUE(wait_for([&] { return child_pop_line(run, line); })) << c.name;
            EXPECT_EQ(line, "ready") << c.name;
            if (c.end == End::stop) {
                child_kill(run);
                EXPECT_EQ(drain_run(run), 1) << c.name;
            } else if (c.end == End::tool_ends) {
                EXPECT_EQ(drain_run(run), 0) << c.name;
            }
            destroy_child_process(run);
        }
        std::vector<int> left = read_pids(pids);
        ASSERT_EQ(left.size(), 4u) << c.name;
        for (int pid : left) {
            EXPECT_TRUE(wait_for([&] { return process_gone(pid); }, 10)) << c.name << ": " << pid;
            if (!process_gone(pid)) kill(pid, SIGKILL);
        }
    }
}

TEST_F(ChildProcessTest, AnEndlessLineIsCutAndTheLogSaysSo) {
    // 8 MiB without a line feed, then a line; then 3 MiB of empty objects as one event line.
    std::string code =
        "import sys\n"
        "out = sys.stdout.buffer\n"
        "for _ in range(128): out.write(b'x' * 65536)\n"
        "out.write(b'\\nafter\\n')\n"
        "out.write(b'{\"event\": \"hw\", \"list\": [' + b'{},' * (1 << 20) + b'{}]}\\n')\n"
        "out.write(b'end\\n'); out.flush()\n";
    std::string log = dir + "/varnhollow-setup.log";
    ChildProcess* run = start_child_process({python3(), "-c", code}, dir, log);
    std::vector<std::string> lines;
    EXPECT_EQ(drain_run(run, &lines), 0);
    destroy_child_process(run);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(lines[0] == std::string(max_line_bytes, 'x')) << lines[0].size();
    EXPECT_EQ(lines[1], "after");
    EXPECT_EQ(lines[2].size(), max_line_bytes);
    EXPECT_EQ(lines[3], "end");
    const std::string note =
        "\n[launcher: this output line is longer than 1048576 bytes; the rest of it, up to its line feed, was dropped]\n";
    std::string expected = std::string(max_line_bytes, 'x') + note + "after\n" + lines[2] + note + "end\n";
    std::string written = read_text(log);
    EXPECT_TRUE(written == expected) << written.size() << " bytes in the log";
}

TEST_F(ChildProcessTest, RunLogRotation) {
    std::string log = dir + "/varnhollow-setup.log";
    write_text(log, "the run before\n");
    write_text(dir + "/varnhollow-setup-previous.log", "the run before that\n");
    ChildProcess* run = start_child_process({"sh", "-c", "printf 'new\\r\\nraw'"}, dir, log);
    EXPECT_EQ(drain_run(run), 0);
    EXPECT_EQ(read_text(dir + "/varnhollow-setup-previous.log"), "the run before\n");
    destroy_child_process(run);
    EXPECT_EQ(read_text(log), "new\r\nraw");  // raw bytes, no translation

    // No older log: the new one starts empty all the same, and an unopenable log is no failure.
    std::string fresh = dir + "/varnhollow-mods.log";
    run = start_child_process({"sh", "-c", "true"}, dir, fresh);
    EXPECT_EQ(drain_run(run), 0);
    destroy_child_process(run);
    EXPECT_TRUE(fs::is_regular_file(fresh));
    EXPECT_EQ(read_text(fresh), "");
    run = start_child_process({"sh", "-c", "echo hi"}, dir, dir + "/no-such-folder/x.log");
    std::vector<std::string> lines;
    EXPECT_EQ(drain_run(run, &lines), 0);
    EXPECT_EQ(lines, std::vector<std::string>{"hi"});
    destroy_child_process(run);
}

// The log holds the output as it comes, while the run goes on: a launcher killed now would leave
// it behind.
TEST_F(ChildProcessTest, TheLogHoldsTheOutputSoFarWhileTheRunGoesOn) {
    const std::string log = dir + "/varnhollow-setup.log";
    ChildProcess* run = start_child_process(
        {python3(), "-c", "import sys\nprint('so far', flush=True)\nsys.stdin.readline()\nprint('the end')\n"}, dir, log);
    EXPECT_TRUE(wait_for([&] { return read_text(log) == "so far\n"; })) << "the log holds \"" << read_text(log) << "\"";
    child_send_line(run, "go on");
    EXPECT_EQ(drain_run(run), 0);
    destroy_child_process(run);
    EXPECT_EQ(read_text(log), "so far\nthe end\n");
}

// The last bytes of a file, without reading all of it.
std::string tail_of(const std::string& path, size_t count) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = in.tellg();
    if (size < 0) return "";
    const std::streamoff from = size > static_cast<std::streamoff>(count) ? size - static_cast<std::streamoff>(count) : 0;
    in.seekg(from);
    std::string out(static_cast<size_t>(size - from), '\0');
    in.read(out.data(), static_cast<std::streamsize>(out.size()));
    return out;
}

// A tool that floods its output: its log stops at its limit and its end says, on a line of its
// own, how much was left out; the launcher log says so when it happens, and every line still
// arrives.
TEST_F(ChildProcessTest, AFloodsLogStopsAtItsLimitAndSaysHowMuchWasLeftOut) {
    const size_t line = 1024;  // a line feed included
    const size_t count = (max_log_bytes + (1u << 20)) / line;
    struct Case {
        const char* name;
        size_t head;  // bytes before the first line, without a line feed of their own
        const char* break_before_note;
    } cases[] = {
        {"the limit falls between two lines", 0, ""},
        {"the limit falls inside a line", 100, "\n"},
    };
    for (const Case& c : cases) {
        const std::string log = dir + "/varnhollow-mods.log";
        const std::string code = "import sys\nout = sys.stdout.buffer\nout.write(b'h' * " + std::to_string(c.head) +
                                 ")\nfor _ in range(" + std::to_string(count) + "): out.write(b'x' * " +
                                 std::to_string(line - 1) + " + b'\\n')\nout.write(b'last\\n')\n";
        {
            std::lock_guard<std::mutex> lock(logged_mutex);
            logged.clear();
        }
        set_log_sink(capture_log);
        ChildProcess* run = start_child_process({python3(), "-c", code}, dir, log);
        size_t lines = 0;
        std::string last;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        int32_t exit_code = -999;
        while (!child_poll_exit(run, &exit_code) && std::chrono::steady_clock::now() < until) {
            std::string got;
            while (child_pop_line(run, got)) {
                ++lines;
                last = std::move(got);
            }
        }
        destroy_child_process(run);
        set_log_sink(nullptr);
        EXPECT_EQ(exit_code, 0) << c.name;
        EXPECT_EQ(lines, count + 1) << c.name;
        EXPECT_EQ(last, "last") << c.name;

        const uint64_t output = c.head + count * line + 5;
        const std::string note = std::string(c.break_before_note) + "[launcher: the log stops at 64 MiB; the " +
                                 std::to_string(output - max_log_bytes) + " bytes of output after that were left out]\n";
        EXPECT_EQ(fs::file_size(log), max_log_bytes + note.size()) << c.name;
        const std::string tail = tail_of(log, note.size() + 10);
        EXPECT_EQ(tail, std::string(10 - (c.head ? 0 : 1), 'x') + (c.head ? "" : "\n") + note) << c.name;
        std::lock_guard<std::mutex> lock(logged_mutex);
        EXPECT_EQ(std::count(logged.begin(), logged.end(),
                             "builder: " + log + " has reached 64 MiB; the rest of this run's output is left out of it"),
                  1)
            << c.name;
        fs::remove(log);
    }
}

}  // namespace

// A tool that writes far more than the queue may hold while nobody takes its lines: the reader
// stops at the bound and the tool waits on its pipe; once the lines are taken, every one of them
// arrives, in order.
TEST_F(ChildProcessTest, AFloodWaitsAtTheQueueBoundAndLosesNothing) {
    const int count = 300000;  // about 24 MiB of lines, three times the bound
    const std::string all_written = dir + "/all-written";
    std::string code =
        "import os, sys\n"
        "out = sys.stdout.buffer\n"
        "for i in range(" + std::to_string(count) + "): out.write(b'%07d ' % i + b'y' * 72 + b'\\n')\n"
        "out.flush()\n"
        "open(" + json_quote(all_written) + ", 'w').close()\n";
    ChildProcess* run = start_child_process({python3(), "-c", code}, dir, "");
    ASSERT_TRUE(wait_for([&] { return child_reader_waits(run) || fs::exists(all_written); }, 120));
    // One read of lines may join the queue past its bound: at most 4096 empty lines.
    const size_t most = max_waiting_bytes + 4096 * (1 + sizeof(std::string));
    EXPECT_LE(child_waiting_bytes(run), most);
    EXPECT_FALSE(fs::exists(all_written));  // the tool waits on its pipe
    std::string line;
    int next = 0;
    size_t highest = 0;
    int32_t exit_code = -1;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!child_poll_exit(run, &exit_code) && std::chrono::steady_clock::now() < until) {
        highest = std::max(highest, child_waiting_bytes(run));
        while (child_pop_line(run, line)) {
            ASSERT_EQ(line.substr(0, 8), (std::to_string(10000000 + next).substr(1) + " ")) << "line " << next;
            ++next;
        }
    }
    EXPECT_EQ(exit_code, 0);
    EXPECT_EQ(next, count);
    EXPECT_LE(highest, most);
    destroy_child_process(run);
}

// Destroying a run whose reader waits for room ends it at once, and leaves nothing: the tool is
// gone, its reader thread has ended, and every descriptor of the run is closed.
TEST_F(ChildProcessTest, DestroyWhileTheQueueIsFull) {
    auto descriptors = [] {
        size_t n = 0;
        for (const auto& e : fs::directory_iterator("/proc/self/fd")) n += e.is_symlink() ? 1 : 0;
        return n;
    };
    const size_t before = descriptors();
    const std::string pid_file = dir + "/pid";
    ChildProcess* run = start_child_process(
        {python3(), "-c",
         "import os, sys\nopen(sys.argv[1], 'w').write(str(os.getpid()))\n"
         "while True: sys.stdout.buffer.write(b'z' * 100 + b'\\n')\n",
         pid_file},
        dir, "");
    ASSERT_TRUE(wait_for([&] { return child_reader_waits(run); }, 120));
    const int tool = std::atoi(read_text(pid_file).c_str());
    ASSERT_GT(tool, 0);
    EXPECT_EQ(threads_named("setup-output"), 1);
    destroy_child_process(run);
    EXPECT_EQ(threads_named("setup-output"), 0);
    EXPECT_EQ(descriptors(), before);
    EXPECT_TRUE(wait_for([&] { return process_gone(tool); }, 10));
    if (!process_gone(tool)) kill(tool, SIGKILL);
}

// A run may keep longer lines whole than the runner's own cap.
TEST_F(ChildProcessTest, ARunOfItsOwnLineCap) {
    const size_t cap = 3 * max_line_bytes;
    struct Case {
        const char* name;
        size_t line_cap;
        size_t bytes;      // written as one line
        size_t expected;   // the line's length as handed on
    } cases[] = {
        {"the runner's cap", 0, 2 * max_line_bytes, max_line_bytes},
        {"its own cap, within", cap, 2 * max_line_bytes, 2 * max_line_bytes},
        {"its own cap, beyond", cap, 4 * max_line_bytes, cap},
    };
    for (const Case& c : cases) {
        std::string code = "import sys\nsys.stdout.buffer.write(b'q' * " + std::to_string(c.bytes) + " + b'\\nnext\\n')\n";
        ChildProcess* run = start_child_process({python3(), "-c", code}, dir, "", c.line_cap);
        std::vector<std::string> lines;
        EXPECT_EQ(drain_run(run, &lines), 0) << c.name;
        destroy_child_process(run);
        ASSERT_EQ(lines.size(), 2u) << c.name;
        EXPECT_EQ(lines[0].size(), c.expected) << c.name;
        EXPECT_EQ(lines[1], "next") << c.name;
    }
}
