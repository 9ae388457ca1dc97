// One run of an outside tool as the launcher drives it: the object owns the child process (a
// run that is replaced, stopped or destroyed ends its whole process and what it started), hands
// on the output line by line or as JSON events, and ends in a named state by one end rule:
// the output has ended, every line has been taken and the process has exited. It also keeps
// what every owner of a run needs besides: the tool's last progress, read from its "progress"
// events by one rule, and the reason the run failed, as a text key with its values.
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

// The numbers of a tool's "progress" event. The numbers come from the tool: no NaN, infinity or
// negative value gets past the reading, done never passes total, and the estimate stays small
// enough for sums and the time formatting.
struct ToolProgress {
    double done = 0;       // 0 or more and finite; may pass total (the tool's own count)
    double total = 0;      // above 0 and finite once an event was read; 0 before
    double eta_secs = -1;  // the seconds the tool still expects to take; -1: none given
    // done / total as the tool counted it: past 1 when done passed total; 0 before the first event.
    double ratio() const { return total > 0 ? done / total : 0; }
    // The same, at most 1: the share a bar shows.
    double fraction() const { return ratio() > 1 ? 1 : ratio(); }
};
constexpr double max_progress_eta_secs = 1e7;  // about four months

// Reads the "done", "total" and "eta" of a "progress" event into progress. An event without a
// usable total (missing, not above 0, NaN or infinite) says nothing: false, progress unchanged.
// A NaN or negative done counts 0 and an infinite one counts total; a done above total is kept
// (the update screen reports the tool's own figure, which may pass 1); an "eta" that is no
// number, or NaN or negative, counts as none.
bool read_progress_event(const JsonValue& ev, ToolProgress& progress);

// Why a run failed, as the text key the interface translates where it shows it and the key's
// placeholder values (an object of them, or the null value). No key: no failure.
struct ToolFailure {
    std::string key;
    JsonValue args;
    bool empty() const { return key.empty(); }
};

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

    // One poll of a live run (an owner calls it once a frame): starts the poll's budget, hands
    // each line taken within it to on_line(std::string&) in order, and returns true once, in the
    // poll that sees the end; exit_code() then holds the tool's exit code. False while the run is
    // not live.
    template <typename OnLine>
    bool poll(OnLine&& on_line) {
        poll_lines(on_line);
        int32_t code = -1;
        return take_end(code);
    }
    // The same poll over the lines that are JSON events: on_event(const JsonValue&) gets each of
    // them; "progress" events are read into progress() before they are handed on.
    template <typename OnEvent>
    bool poll_events(OnEvent&& on_event) {
        return poll([&](std::string& line) {
            JsonValue ev;
            if (!event_of_line(line, ev)) return;
            if (json_member_text(ev, "ev") == "progress") take_progress(ev);
            on_event(static_cast<const JsonValue&>(ev));
        });
    }
    // Only the lines of a poll: the end is left for take_end, for an owner whose end waits on
    // work of its own (a report still being parsed).
    template <typename OnLine>
    void poll_lines(OnLine&& on_line) {
        if (!live()) return;
        begin_poll();
        std::string line;
        while (next_line(line)) on_line(line);
    }

    // Reads a "progress" event into progress() by read_progress_event; false when it says nothing.
    bool take_progress(const JsonValue& ev) { return read_progress_event(ev, progress_); }
    // The run's last progress; a start begins it again from nothing.
    const ToolProgress& progress() const { return progress_; }

    // Records why the run failed (also for a run that could not even be started); a start
    // clears it.
    void fail(std::string key, JsonValue args = JsonValue());
    const ToolFailure& failure() const { return failure_; }
    bool failed() const { return !failure_.empty(); }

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
    ToolProgress progress_;
    ToolFailure failure_;
};
