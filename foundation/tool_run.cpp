#include "foundation/tool_run.h"

#include "foundation/child_process.h"

bool event_of_line(const std::string& line, JsonValue& ev) {
    return !line.empty() && line[0] == '{' && parse_json(line, ev);
}

ToolRun::~ToolRun() { stop(); }

void ToolRun::start(const std::vector<std::string>& argv, const std::string& cwd, const std::string& log_path) {
    stop();
    child_ = start_child_process(argv, cwd, log_path);
    state_ = ToolRunState::running;
    exit_code_ = -1;
}

void ToolRun::stop() {
    if (child_) destroy_child_process(child_);
    child_ = nullptr;
    if (state_ == ToolRunState::running) state_ = ToolRunState::none;
}

void ToolRun::kill() {
    if (child_) child_kill(child_);
}

void ToolRun::send_line(const std::string& text) {
    if (child_) child_send_line(child_, text);
}

bool ToolRun::next_line(std::string& line) { return child_ && child_pop_line(child_, line); }

bool ToolRun::next_event(JsonValue& ev) {
    std::string line;
    while (next_line(line))
        if (event_of_line(line, ev)) return true;
    return false;
}

bool ToolRun::take_end(int32_t& exit_code) {
    if (!child_) return false;
    int32_t code = -1;
    if (!child_poll_exit(child_, &code)) return false;
    destroy_child_process(child_);
    child_ = nullptr;
    state_ = ToolRunState::ended;
    exit_code_ = code;
    exit_code = code;
    return true;
}
