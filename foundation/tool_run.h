// One run of an outside tool as the launcher drives it: the object owns the child process (a
// run that is replaced, stopped or destroyed ends its whole process and what it started), hands
// on the output line by line or as JSON events, and ends in a named state by one end rule:
// the output has ended, every line has been taken and the process has exited.
#pragma once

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

    // The oldest waiting output line, without its line end.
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
};
