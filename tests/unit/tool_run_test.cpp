// The one tool-run type over real processes: lines and events, the end rule, stop, kill,
// a replaced run, a start that fails, and the object's end ending its process.
#include "foundation/tool_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "test_util.h"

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

}  // namespace
