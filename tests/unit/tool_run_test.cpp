// The one tool-run type over real processes: lines and events, the end rule, stop, kill,
// a replaced run, a start that fails, and the object's end ending its process; the poll that
// owners call each frame (its budget, its end seen once), the wake-ups that lead a resting loop
// to the end, and the one rule for progress numbers.
#include "foundation/tool_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "foundation/child_process.h"
#include "foundation/wake.h"
#include "test_util.h"
#include "wake_counter.h"

using namespace test_util;

namespace {

bool process_gone(int pid) {
    std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty()) return true;
    size_t close_paren = stat.rfind(')');
    return close_paren != std::string::npos && close_paren + 2 < stat.size() && stat[close_paren + 2] == 'Z';
}

// Takes lines (or events) until the end is seen; the exit code, or -999 after the limit.
int run_to_end(ToolRun& run, std::vector<std::string>* lines, std::vector<std::string>* events) {
    int32_t code = -999;
    bool ended = wait_for(
        [&] {
            std::string line;
            JsonValue ev;
            if (events)
                while (run.next_event(ev)) events->push_back(json_member_text(ev, "ev"));
            else
                while (run.next_line(line))
                    if (lines) lines->push_back(line);
            return run.take_end(code);
        },
        30);
    return ended ? code : -999;
}

struct ToolRunTest : ::testing::Test {
    std::string dir;
    void SetUp() override {
        process_setup();
        dir = make_temp_dir("vrnhw-toolrun");
    }
    void TearDown() override { remove_tree(dir); }
};

TEST_F(ToolRunTest, LinesEventsAndTheirEnd) {
    struct Case {
        const char* name;
        const char* script;
        bool events;
        std::vector<std::string> seen;
        int code;
    } cases[] = {
        {"lines", "printf 'a\\r\\nb\\nlast'; exit 3", false, {"a", "b", "last"}, 3},
        {"events only", "printf '{\"ev\":\"step\"}\\nnoise\\n {\"ev\":\"x\"}\\n{bad\\n{\"ev\":\"done\"}\\n'", true,
         {"step", "done"}, 0},
        {"silent", "exit 0", false, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolRun run;
        EXPECT_EQ(run.state(), ToolRunState::none);
        run.start({"sh", "-c", c.script}, dir, "");
        EXPECT_EQ(run.state(), ToolRunState::running);
        std::vector<std::string> seen;
        EXPECT_EQ(run_to_end(run, c.events ? nullptr : &seen, c.events ? &seen : nullptr), c.code);
        EXPECT_EQ(seen, c.seen);
        EXPECT_EQ(run.state(), ToolRunState::ended);
        EXPECT_FALSE(run.live());
        EXPECT_EQ(run.exit_code(), c.code);
        int32_t again = 0;
        EXPECT_FALSE(run.take_end(again));  // the end is reported once
        run.stop();  // an ended run stays ended, with its code
        EXPECT_EQ(run.state(), ToolRunState::ended);
        EXPECT_EQ(run.exit_code(), c.code);
    }
}

TEST_F(ToolRunTest, TheEndWaitsForEveryLine) {
    ToolRun run;
    run.start({"sh", "-c", "echo one; echo two"}, dir, "");
    int32_t code = 0;
    // The process has long ended, but its lines were not taken: no end yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(run.take_end(code));
    EXPECT_TRUE(run.live());
    std::vector<std::string> lines;
    EXPECT_EQ(run_to_end(run, &lines, nullptr), 0);
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two"}));
}

TEST_F(ToolRunTest, StopKillReplaceAndFailedStart) {
    ToolRun run;
    run.start({"sh", "-c", "echo $$; exec sleep 60"}, dir, "");
    std::string line;
    ASSERT_TRUE(wait_for([&] { return run.next_line(line); }));
    int first = std::stoi(line);

    // A second start ends the first process.
    run.start({"sh", "-c", "echo $$; read answer; echo got $answer; exec sleep 60"}, dir, "");
    EXPECT_TRUE(wait_for([&] { return process_gone(first); }, 10));
    ASSERT_TRUE(wait_for([&] { return run.next_line(line); }));
    int second = std::stoi(line);
    run.send_line("yes");
    ASSERT_TRUE(wait_for([&] { return run.next_line(line); }));
    EXPECT_EQ(line, "got yes");

    // A kill keeps the run until its end is seen; the launcher's own kill counts as exit code 1.
    run.kill();
    EXPECT_TRUE(run.live());
    EXPECT_EQ(run_to_end(run, nullptr, nullptr), 1);
    EXPECT_TRUE(process_gone(second));

    // A stop ends it at once and leaves no end to see.
    run.start({"sh", "-c", "echo $$; exec sleep 60"}, dir, "");
    ASSERT_TRUE(wait_for([&] { return run.next_line(line); }));
    int third = std::stoi(line);
    run.stop();
    EXPECT_EQ(run.state(), ToolRunState::none);
    EXPECT_TRUE(wait_for([&] { return process_gone(third); }, 10));
    int32_t code = 0;
    EXPECT_FALSE(run.take_end(code));

    // A program that cannot start is reported through the run.
    run.start({dir + "/no-such-tool"}, dir, "");
    std::vector<std::string> lines;
    EXPECT_EQ(run_to_end(run, &lines, nullptr), -1);
    EXPECT_EQ(lines, (std::vector<std::string>{"cannot start: " + dir + "/no-such-tool"}));
}

TEST_F(ToolRunTest, TheObjectsEndEndsItsProcess) {
    int pid = 0;
    {
        ToolRun run;
        run.start({"sh", "-c", "echo $$; exec sleep 60"}, dir, "");
        std::string line;
        ASSERT_TRUE(wait_for([&] { return run.next_line(line); }));
        pid = std::stoi(line);
    }
    EXPECT_TRUE(wait_for([&] { return process_gone(pid); }, 10));
}

TEST(ToolProgressTest, NumbersOfProgressEvents) {
    const ToolProgress before{1, 2, 3};
    struct Case {
        const char* event;
        bool read;
        double done, total, eta;  // what the progress is afterwards
    } cases[] = {
        {R"({"done":5,"total":10,"eta":3})", true, 5, 10, 3},
        {R"({"done":"4","total":"8"})", true, 4, 8, -1},  // numbers written as text count
        // No usable total: the event says nothing.
        {R"({"done":5})", false, 1, 2, 3},
        {R"({"done":5,"total":0})", false, 1, 2, 3},
        {R"({"done":5,"total":-4})", false, 1, 2, 3},
        {R"({"done":5,"total":"nan"})", false, 1, 2, 3},
        {R"({"done":5,"total":1e999})", false, 1, 2, 3},
        // done: NaN and negative count 0, infinite counts total, above total stays the tool's count.
        {R"({"done":"nan","total":10})", true, 0, 10, -1},
        {R"({"done":-3,"total":10})", true, 0, 10, -1},
        {R"({"done":-1e999,"total":10})", true, 0, 10, -1},
        {R"({"done":25,"total":10})", true, 25, 10, -1},
        {R"({"done":1e999,"total":10})", true, 10, 10, -1},
        {R"({"done":1,"total":1e-300})", true, 1, 1e-300, -1},
        // eta: only a number that is finite and not negative, and at most four months.
        {R"({"done":1,"total":2,"eta":"5"})", true, 1, 2, -1},
        {R"({"done":1,"total":2,"eta":-1})", true, 1, 2, -1},
        {R"({"done":1,"total":2,"eta":1e999})", true, 1, 2, -1},
        {R"({"done":1,"total":2,"eta":1e9})", true, 1, 2, max_progress_eta_secs},
        {R"({"done":1,"total":2,"eta":0})", true, 1, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        JsonValue ev;
        ASSERT_TRUE(parse_json(c.event, ev));
        ToolProgress p = before;
        EXPECT_EQ(read_progress_event(ev, p), c.read);
        EXPECT_EQ(p.done, c.done);
        EXPECT_EQ(p.total, c.total);
        EXPECT_EQ(p.eta_secs, c.eta);
        EXPECT_GE(p.fraction(), 0);
        EXPECT_LE(p.fraction(), 1);
        EXPECT_EQ(p.ratio(), p.total > 0 ? p.done / p.total : 0);
    }
    EXPECT_EQ(ToolProgress().fraction(), 0);
}

TEST_F(ToolRunTest, PollHandsOnLinesAndSeesTheEndOnce) {
    struct Case {
        const char* name;
        const char* script;
        bool events;
        std::vector<std::string> seen;  // lines, or the "ev" of each event
        int code;
        double done, total;  // the run's progress at its end
        bool failed;
    } cases[] = {
        {"lines", "printf 'a\\nb\\n\\nlast'; exit 3", false, {"a", "b", "", "last"}, 3, 0, 0, false},
        {"events and their progress",
         "printf 'noise\\n{\"ev\":\"progress\",\"done\":2,\"total\":4}\\n{\"ev\":\"progress\",\"total\":0}\\n"
         "{\"ev\":\"error\"}\\n'",
         true, {"progress", "progress", "error"}, 0, 2, 4, true},
        {"a failed start", nullptr, false, {"cannot start: no-such-tool"}, -1, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolRun run;
        run.fail("left_from_before");
        EXPECT_FALSE(run.poll([](std::string&) { ADD_FAILURE() << "a line of no run"; }));
        if (c.script)
            run.start({"sh", "-c", c.script}, dir, "");
        else
            run.start({"no-such-tool"}, dir, "");
        EXPECT_FALSE(run.failed());  // a start begins without a failure
        std::vector<std::string> seen;
        int ends = 0;
        auto on_line = [&](std::string& line) { seen.push_back(line); };
        auto on_event = [&](const JsonValue& ev) {
            seen.push_back(json_member_text(ev, "ev"));
            if (json_member_text(ev, "ev") == "error") run.fail("tool_error", ev);
        };
        ASSERT_TRUE(wait_for([&] {
            if (c.events ? run.poll_events(on_event) : run.poll(on_line)) ends++;
            return run.state() == ToolRunState::ended;
        }));
        if (!c.events && c.code == -1) run.fail("cannot_start");
        for (int i = 0; i < 3; i++)
            if (run.poll(on_line) || run.poll_events(on_event)) ends++;
        EXPECT_EQ(ends, 1);
        EXPECT_EQ(seen, c.seen);
        EXPECT_EQ(run.exit_code(), c.code);
        EXPECT_EQ(run.progress().done, c.done);
        EXPECT_EQ(run.progress().total, c.total);
        EXPECT_EQ(run.failed(), c.failed);
    }
}

TEST_F(ToolRunTest, TheEndOfARunWakesTheLoop) {
    // A resting loop polls its runs only when something wakes it: the end of a run must, like
    // its lines, also when the process outlives its output or is killed after it.
    struct Case {
        const char* name;
        const char* script;  // "last" is its last line; $1 is the file the test writes once it has the line
        bool kill;           // the test kills the run once the line is taken
        int code;
    } cases[] = {
        {"its output and its process end together", "echo last", false, 0},
        {"its process ends after its output",
         "echo last; exec >&- 2>&-; while [ ! -e \"$1\" ]; do sleep 0.02; done; exit 4", false, 4},
        {"it is killed after its output", "echo last; exec >&- 2>&-; exec sleep 60", true, 1},
    };
    set_wake_hook(wake_counter::count);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string go = dir + "/go";
        std::remove(go.c_str());
        ToolRun run;
        int seen = wake_counter::so_far();
        run.start({"sh", "-c", c.script, "sh", go}, dir, "");
        bool took_last = false, answered = false, ended = false;
        while (!ended && wake_counter::next(seen)) {
            ended = run.poll([&](std::string& line) { took_last = took_last || line == "last"; });
            if (took_last && !ended && !answered) {
                answered = true;
                write_text(go, "");
                if (c.kill) run.kill();
            }
        }
        EXPECT_TRUE(ended) << "nothing woke the loop for the end";
        EXPECT_TRUE(took_last);
        EXPECT_EQ(run.exit_code(), c.code);
    }
    set_wake_hook(nullptr);
}

TEST_F(ToolRunTest, PollKeepsToItsBudget) {
    static int64_t reads = 0;  // each read of the clock is one millisecond later
    struct Case {
        const char* name;
        bool lines_only;  // poll_lines, whose end is taken apart
    } cases[] = {{"poll", false}, {"poll_lines", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolRun run;
        run.line_clock = [] { return ToolRun::Clock::time_point(std::chrono::milliseconds(++reads)); };
        run.line_budget = std::chrono::milliseconds(4);
        run.start({"sh", "-c", "i=0; while [ $i -lt 50 ]; do echo line$i; i=$((i+1)); done"}, dir, "");
        ASSERT_TRUE(wait_for([&] { return child_waiting_bytes(run.child()) >= 50 * 6; }));
        std::vector<std::string> seen;
        auto on_line = [&](std::string& line) { seen.push_back(line); };
        // Four lines a poll, the rest left in order for the next.
        if (c.lines_only)
            run.poll_lines(on_line);
        else
            EXPECT_FALSE(run.poll(on_line));
        EXPECT_EQ(seen, (std::vector<std::string>{"line0", "line1", "line2", "line3"}));
        EXPECT_TRUE(run.lines_left());
        EXPECT_TRUE(run.live());
        int polls = 1;
        int32_t code = -1;
        ASSERT_TRUE(wait_for([&] {
            polls++;
            if (c.lines_only) {
                run.poll_lines(on_line);
                return run.take_end(code);
            }
            return run.poll(on_line);
        }));
        EXPECT_EQ(seen.size(), 50u);
        EXPECT_EQ(seen.back(), "line49");
        EXPECT_GE(polls, 13);
        EXPECT_FALSE(run.lines_left());
    }
}

}  // namespace
