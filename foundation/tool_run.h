// One run of an outside tool as the launcher drives it: the object owns the child process (a
// run that is replaced, stopped or destroyed ends its whole process and what it started), hands
// on the output line by line or as JSON events, and ends in a named state by one end rule:
// the output has ended, every line has been taken and the process has exited.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/json.h"

struct ChildProcess;

enum class ToolRunState : int32_t {
    none = 0,     // never started, or stopped before its end was seen
    running = 1,  // the child is held: output may still come, or its end is not yet seen
    ended = 2,    // the end was seen; exit_code() holds the tool's exit code
};

// A line of a tool's output that is a JSON event: it begins with "{" and parses.
bool event_of_line(const std::string& line, JsonValue& ev);

class ToolRun {
public:
    using Clock = std::chrono::steady_clock;

    // A poll takes lines for at most line_budget, measured with line_clock (tests put their own
    // clock here); the rest waits, in order, for the next poll, so a tool that floods its output
    // cannot hold the frame. begin_poll starts a poll's budget; without it lines are taken
    // without limit.
    Clock::duration line_budget = std::chrono::milliseconds(4);
    Clock::time_point (*line_clock)() = Clock::now;
    // The longest output line kept whole; 0 for the runner's own cap (max_line_bytes).
    size_t line_cap = 0;

    ToolRun() = default;
    ~ToolRun();
    ToolRun(const ToolRun&) = delete;
    ToolRun& operator=(const ToolRun&) = delete;

    // Starts argv in cwd, its output also written to log_path (none when empty). A run this
    // object still holds is ended first, so one object never drives two processes. A start
    // that fails is reported through the run ("cannot start: " line, exit code -1).
    void start(const std::vector<std::string>& argv, const std::string& cwd, const std::string& log_path);
    // Ends the process group now and lets the child go; the state becomes none.
    void stop();
    // Kills the process group but keeps the run: its end is then seen as usual (exit code 1).
    void kill();
    void send_line(const std::string& text);

    // Starts a poll: from now on next_line gives lines only until line_budget has passed.
    void begin_poll();
    // The last poll stopped at its budget: lines may still wait, and the loop is to come back at once.
    bool lines_left() const { return lines_left_; }

    // The oldest waiting output line, without its line end; false also once this poll's budget is spent.
    bool next_line(std::string& line);
    // The next waiting JSON event; lines that are no event are passed over.
    bool next_event(JsonValue& ev);
    // True once, when the end rule holds: the child is released and the state becomes ended.
    bool take_end(int32_t& exit_code);

    bool live() const { return state_ == ToolRunState::running; }
    ToolRunState state() const { return state_; }
    int32_t exit_code() const { return exit_code_; }
    // The runner's record of the live run (tests look at its output directly), or null.
    ChildProcess* child() const { return child_; }

private:
    ChildProcess* child_ = nullptr;
    ToolRunState state_ = ToolRunState::none;
    int32_t exit_code_ = -1;
    bool polling_ = false;      // begin_poll has set a budget
    bool took_line_ = false;    // this poll has taken a line: the clock is read before the next
    bool lines_left_ = false;
    Clock::time_point poll_until_{};
};
