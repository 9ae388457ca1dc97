// The runner on Windows, through the tool-run type the launcher drives: lines and events from a
// real child, an answer on its standard input, the exit code as the process gives it, the log,
// a kill or stop ending what the child started, the end of a run waking the loop, arguments and a
// working folder that must arrive unchanged, and a start that fails.
#include <gtest/gtest.h>

#include "foundation/child_process.h"
#include "foundation/tool_run.h"
#include "foundation/wake.h"
#include "wake_counter.h"
#include "win_test_util.h"

namespace {

// Polls the run to its end (at most 20 s), taking lines or events as the launcher's frame does.
struct Drained {
    bool ended = false;
    int32_t code = -1000;
    std::vector<std::string> lines;
    std::vector<JsonValue> events;
};
Drained drain(ToolRun& run, bool as_events) {
    Drained d;
    for (int waited = 0; waited < 20000; waited += 5) {
        if (as_events) {
            JsonValue ev;
            while (run.next_event(ev)) d.events.push_back(ev);
        } else {
            std::string line;
            while (run.next_line(line)) d.lines.push_back(line);
        }
        if (run.take_end(d.code)) {
            d.ended = true;
            return d;
        }
        Sleep(5);
    }
    return d;
}

// The first line of a live run, waited for.
std::string first_line(ToolRun& run) {
    std::string line;
    for (int waited = 0; waited < 20000 && !run.next_line(line); waited += 5) Sleep(5);
    return line;
}

}  // namespace

TEST(Win32Runner, LinesEventsAnswerExitCodeAndLog) {
    wintest::TempFolder dir;
    for (bool as_events : {false, true}) {
        std::string log = dir.path + "\\журнал сборки.log";
        ToolRun run;
        run.start({wintest::self_path(), "--events"}, dir.path, log);
        ASSERT_TRUE(run.live());
        run.send_line("да");
        Drained d = drain(run, as_events);
        ASSERT_TRUE(d.ended);
        EXPECT_EQ(d.code, 5);
        EXPECT_EQ(run.state(), ToolRunState::ended);
        if (as_events) {
            ASSERT_EQ(d.events.size(), 2u);
            EXPECT_EQ(json_member_text(d.events[0], "ev"), "progress");
            EXPECT_EQ(json_member_number(d.events[0], "total", 0), 4);
            EXPECT_EQ(json_member_text(d.events[1], "text"), "да");
        } else {
            EXPECT_EQ(d.lines, (std::vector<std::string>{"plain line", "{\"ev\": \"progress\", \"done\": 1, \"total\": 4}",
                                                         "{not an event", "{\"ev\": \"answer\", \"text\": \"да\"}",
                                                         "tail"}));
        }
        // The log holds the output as it came; the run before is kept beside it.
        std::string text;
        ASSERT_TRUE(plat_read_file(log, text));
        EXPECT_EQ(text.substr(0, 12), "plain line\r\n");
        EXPECT_EQ(text.substr(text.size() - 4), "tail");
        EXPECT_EQ(plat_path_kind(previous_log_path(log)) == PathKind::file, as_events);
    }
}

// The log holds the output as it comes, while the run waits for its answer (a launcher killed
// now would leave it); and a flood's log stops at its limit with a line that says how much was
// left out, while every line still arrives.
TEST(Win32Runner, TheLogHoldsTheOutputSoFarAndStopsAtItsLimit) {
    wintest::TempFolder dir;
    const std::string log = dir.path + "\\varnhollow-setup.log";
    ToolRun run;
    run.start({wintest::self_path(), "--events"}, dir.path, log);
    const std::string so_far = "plain line\r\n{\"ev\": \"progress\", \"done\": 1, \"total\": 4}\n{not an event\n";
    std::string text;
    for (int waited = 0; waited < 120000 && !(plat_read_file(log, text) && text == so_far); waited += 5) Sleep(5);
    EXPECT_EQ(text, so_far);
    run.send_line("go on");
    ASSERT_TRUE(drain(run, false).ended);

    run.start({wintest::self_path(), "--flood"}, dir.path, log);
    size_t lines = 0;
    std::string line, last;
    int32_t code = -1000;
    for (int waited = 0; waited < 600000 && !run.take_end(code); waited += 1) {
        while (run.next_line(line)) {
            ++lines;
            last = line;
        }
        Sleep(1);
    }
    EXPECT_EQ(code, 0);
    EXPECT_EQ(lines, 65u * 1024 + 1);
    EXPECT_EQ(last, "last");
    const std::string note = "[launcher: the log stops at 64 MiB; the 1048581 bytes of output after that were left out]\n";
    EXPECT_EQ(plat_file_size(log), static_cast<int64_t>(max_log_bytes + note.size()));
    std::string tail;
    ASSERT_TRUE(plat_read_file_range(log, max_log_bytes, note.size(), tail));
    EXPECT_EQ(tail, note);
}

TEST(Win32Runner, ArgumentsAndACyrillicFolderArriveUnchanged) {
    wintest::TempFolder dir;
    std::string cwd = dir.path + "\\Сборка игры";
    ASSERT_TRUE(plat_create_dirs(cwd));
    std::vector<std::string> odd = {"C:\\Program Files\\tools\\setup.py", "", "C:\\Program Files\\tools\\",
                                    "a\"b", "a\\\"b", "\\\\server\\share\\", "tab\there", "\"", "Папка с пробелами"};
    std::vector<std::string> argv = {wintest::self_path(), "--cwd-and-args"};
    argv.insert(argv.end(), odd.begin(), odd.end());
    ToolRun run;
    run.start(argv, cwd, "");
    Drained d = drain(run, false);
    ASSERT_TRUE(d.ended);
    EXPECT_EQ(d.code, 0);
    std::vector<std::string> expected = {cwd};
    for (const std::string& a : odd) expected.push_back(std::to_string(a.size()) + ":" + a);
    EXPECT_EQ(d.lines, expected);
}

TEST(Win32Runner, KillAndStopEndWhatTheChildStarted) {
    for (bool stop : {false, true}) {
        ToolRun run;
        run.start({wintest::self_path(), "--grandchild"}, ".", "");
        DWORD pid = static_cast<DWORD>(std::strtoul(first_line(run).c_str(), nullptr, 10));
        ASSERT_NE(pid, 0u);
        HANDLE grandchild = OpenProcess(SYNCHRONIZE, FALSE, pid);
        ASSERT_NE(grandchild, nullptr);
        EXPECT_NE(WaitForSingleObject(grandchild, 200), WAIT_OBJECT_0);
        if (stop) {
            run.stop();
            EXPECT_EQ(run.state(), ToolRunState::none);
        } else {
            run.kill();
            Drained d = drain(run, false);
            ASSERT_TRUE(d.ended);
            EXPECT_EQ(d.code, 1);  // a kill reports 1, as on every platform
        }
        EXPECT_EQ(WaitForSingleObject(grandchild, 10000), WAIT_OBJECT_0) << (stop ? "stop" : "kill");
        CloseHandle(grandchild);
    }
}

TEST(Win32Runner, TheEndOfARunWakesTheLoop) {
    // A resting loop polls its runs only when something wakes it: the end must, of a run that
    // ends by itself and of one that is killed.
    set_wake_hook(wake_counter::count);
    for (bool kill : {false, true}) {
        int seen = wake_counter::so_far();
        ToolRun run;
        if (kill) {
            run.start({wintest::self_path(), "--sleep"}, ".", "");
            run.kill();
        } else {
            run.start({wintest::self_path(), "--exit", "4"}, ".", "");
        }
        bool ended = false;
        while (!ended && wake_counter::next(seen)) ended = run.poll([](std::string&) {});
        EXPECT_TRUE(ended) << (kill ? "killed" : "ended") << ": nothing woke the loop for the end";
        EXPECT_EQ(run.exit_code(), kill ? 1 : 4);
    }
    set_wake_hook(nullptr);
}

TEST(Win32Runner, AStartThatFailsIsReportedThroughTheRun) {
    wintest::TempFolder dir;
    std::string missing = dir.path + "\\нет такого.exe";
    ToolRun run;
    run.start({missing, "--json"}, dir.path, "");
    Drained d = drain(run, false);
    ASSERT_TRUE(d.ended);
    EXPECT_EQ(d.code, -1);
    EXPECT_EQ(d.lines, std::vector<std::string>{"cannot start: " + missing});
}

TEST(Win32Runner, FindsTheShippedInterpreter) {
    wintest::TempFolder dir;
    _wputenv(L"VRNHW_PYTHON=");  // the runtime's copy and the process's environment, which find_python reads
    EXPECT_EQ(find_python(dir.path), "");
    ASSERT_TRUE(plat_create_dirs(dir.path + "\\deps\\python"));
    ASSERT_TRUE(plat_write_file_atomic(dir.path + "\\deps\\python\\python.exe", ""));
    EXPECT_EQ(find_python(dir.path), dir.path + "\\deps\\python\\python.exe");
}
