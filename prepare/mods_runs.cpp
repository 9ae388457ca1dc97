#include "prepare/mods_runs.h"

#include <chrono>
#include <memory>

#include "foundation/child_process.h"
#include "foundation/game_settings.h"
#include "foundation/paths.h"

namespace {

// The worker's result for a line that does not parse: no report.
JsonValue parse_report(std::string line, bool* failed) {
    JsonValue parsed;
    *failed = !parse_json(line, parsed);
    return parsed;
}
}  // namespace

std::string mods_dir_path(const InstallContext& ctx) {
    std::string value = get_game_setting(ctx, "mods_dir");
    if (value.empty()) return join_path(ctx.install_dir, "mods");
    // A path from the root or with a drive letter stands as it is.
    if (value.size() >= 2 && (value[0] == '/' || value[1] == ':')) return value;
    return join_path(ctx.install_dir, value);
}

void ModsListing::start_mods_list() {
    if (mods_list_run_.live()) {
        mods_list_rerun_ = true;
        return;
    }
    std::string python = find_python(context_.install_dir);
    if (python.empty()) {
        mods_list_failed_ = true;
        return;
    }
    // The tool itself is not looked for: a missing one fails the run, which reports it.
    mods_list_run_.line_cap = mods_report_max_bytes;
    mods_list_run_.start({python, join_path(context_.install_dir, "tools/mods_code.py"), "list"}, context_.install_dir,
                        join_path(context_.install_dir, "varnhollow-mods.log"));
}

void ModsListing::start_parse(std::string line) {
    // A report of a thousand mods takes milliseconds to parse: not on the interface thread.
    parsing_ = std::async(std::launch::async, parse_report, std::move(line), &parse_failed_);
}

bool ModsListing::take_parsed_report(JsonValue& report) {
    if (!parsing_.valid() || parsing_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
    JsonValue parsed = parsing_.get();  // the future is empty again
    const bool parsed_ok = !parse_failed_;
    if (!waiting_line_.empty()) {
        // A newer report came meanwhile: it follows this one, as the last report line always has.
        start_parse(std::move(waiting_line_));
        waiting_line_.clear();
    }
    if (!parsed_ok) return false;
    report = std::move(parsed);
    return true;
}

bool ModsListing::poll(JsonValue& report) {
    if (!mods_report_loaded_ && !mods_list_run_.live() && !mods_list_failed_) start_mods_list();
    mods_list_run_.poll_lines([this](std::string& line) {
        if (!line.empty() && line[0] == '{') waiting_line_ = std::move(line);
    });
    if (!waiting_line_.empty() && !parsing_.valid()) {
        start_parse(std::move(waiting_line_));
        waiting_line_.clear();
    }
    const bool parsed = take_parsed_report(report);
    if (parsed) report_taken();
    // The end counts only once every report line was parsed and handed over.
    if (parsing_.valid() || !waiting_line_.empty()) return parsed;
    int32_t code = 0;
    if (!mods_list_run_.take_end(code)) return parsed;
    // A run that ended without a report failed whatever its exit code said: starting it again
    // by itself would only repeat it (and rotate its log away), so only Refresh or a save does.
    if (!mods_report_loaded_) mods_list_failed_ = true;
    if (mods_list_rerun_) {
        mods_list_rerun_ = false;
        start_mods_list();
    }
    return parsed;
}

void ModsListing::report_taken() {
    mods_report_loaded_ = true;
    mods_list_failed_ = false;
}

void ModsListing::forget_report() { mods_report_loaded_ = false; }
