/*
 * Implements ToolRun on top of the child-process runner. start and stop replace or end the held
 * child. next_line takes output lines within each poll's time budget, and take_end releases the
 * child once the runner reports its end, setting the state to ended. read_progress_event turns a
 * progress event's numbers into bounded values.
 */
#include "foundation/tool_run.h"

#include <cmath>
#include <utility>

#include "foundation/child_process.h"

bool event_of_line(const std::string& line, JsonValue& ev) {
    return !line.empty() && line[0] == '{' && parse_json(line, ev);
}

bool read_progress_event(const JsonValue& ev, ToolProgress& progress) {
    double total = json_member_number(ev, "total", 0);
    // !(total > 0) also rejects NaN, and isfinite rejects infinity; a missing total reads as 0 and
    // gives false with progress unchanged.
    if (!(total > 0) || !std::isfinite(total)) return false;
    double done = json_member_number(ev, "done", 0);
    if (!(done > 0)) done = 0;  // NaN too
    // For example, an infinite done with total 50 becomes 50; a done of 70 with total 50 stays 70.
    if (std::isinf(done)) done = total;
    const JsonValue& eta = json_get(ev, "eta");
    progress.done = done;
    progress.total = total;
    // For example, an eta of 2e7 is clamped to 1e7, while a text eta or -3 gives -1.
    progress.eta_secs = eta.kind == JSON_NUMBER && std::isfinite(eta.number) && eta.number >= 0
                            ? (eta.number > max_progress_eta_secs ? max_progress_eta_secs : eta.number)
                            : -1;
    return true;
}

ToolRun::~ToolRun() { stop(); }

void ToolRun::start(const std::vector<std::string>& argv, const std::string& cwd, const std::string& log_path) {
    // The previous child is destroyed before the new one starts, so one object never holds two
    // processes.
    stop();
    child_ = start_child_process(argv, cwd, log_path, line_cap);
    state_ = ToolRunState::running;
    exit_code_ = -1;
    progress_ = ToolProgress();
    failure_ = ToolFailure();
}

void ToolRun::fail(std::string key, JsonValue args) {
    failure_.key = std::move(key);
    failure_.args = std::move(args);
}

void ToolRun::stop() {
    if (child_) destroy_child_process(child_);
    child_ = nullptr;
    lines_left_ = false;
    // An ended run keeps its state and exit code; only a running one goes back to none.
    if (state_ == ToolRunState::running) state_ = ToolRunState::none;
}

void ToolRun::kill() {
    if (child_) child_kill(child_);
}

void ToolRun::send_line(const std::string& text) {
    if (child_) child_send_line(child_, text);
}

void ToolRun::begin_poll() {
    polling_ = true;
    took_line_ = false;
    lines_left_ = false;
    poll_until_ = line_clock() + line_budget;
}

bool ToolRun::next_line(std::string& line) {
    if (!child_) return false;
    // The clock is read after each line handled, not before the first: a poll always moves on.
    if (polling_ && took_line_ && line_clock() >= poll_until_) {
        lines_left_ = true;
        return false;
    }
    if (!child_pop_line(child_, line)) return false;
    took_line_ = true;
    return true;
}

bool ToolRun::next_event(JsonValue& ev) {
    std::string line;
    while (next_line(line))
        if (event_of_line(line, ev)) return true;
    return false;
}

bool ToolRun::take_end(int32_t& exit_code) {
    if (!child_) return false;
    int32_t code = -1;
    // Stays false, and the run stays live, until child_poll_exit reports the end.
    if (!child_poll_exit(child_, &code)) return false;
    destroy_child_process(child_);
    child_ = nullptr;
    lines_left_ = false;
    state_ = ToolRunState::ended;
    exit_code_ = code;
    exit_code = code;
    return true;
}
