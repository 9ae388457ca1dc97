// The mods tool's listing run and where the mods folder is. The listing is polled by the mods
// page, in frames that draw it; its report line is parsed on a worker thread and handed to the
// page once parsed. The build run belongs to the play chain.
#pragma once

#include <cstddef>
#include <future>
#include <string>

#include "foundation/install_context.h"
#include "foundation/json.h"
#include "foundation/tool_run.h"

// The mods tool writes its whole report as one line: a mods folder of tens of thousands of mods,
// or of mods with thousands of cheats each, gives several MiB. Kept whole up to this, far past
// what a real mods folder gives; the runner's own cap is for the other tools' lines.
constexpr size_t mods_report_max_bytes = size_t{64} << 20;

class ModsListing {
public:
    // The mods tool of the context's install folder.
    explicit ModsListing(const InstallContext& context) : context_(context) {}

    const ToolRun& mods_list_run() const { return mods_list_run_; }  // the "list" run
    bool mods_list_failed() const { return mods_list_failed_; }  // the last listing gave no report
    bool mods_list_rerun() const { return mods_list_rerun_; }    // a listing was asked for while one was live
    // The mods page holds a report; cleared after a mods build so that the page lists again.
    bool mods_report_loaded() const { return mods_report_loaded_; }

    // Starts a listing, or queues one rerun while a listing is live.
    void start_mods_list();
    // The listing's step, first in every frame that draws the mods page: starts a listing when
    // there is no report, no live run and no failure; takes the run's lines (the last one that
    // begins with "{" goes to the worker to be parsed); ends the run once its report is handed
    // over, and starts a queued rerun. True, with the report, when the worker has parsed one:
    // the listing then counts it as loaded.
    bool poll(JsonValue& report);
    // The last poll left lines for the next frame, or a report of the live listing is being
    // parsed (the worker wakes no one when it is done, and the run's end waits for it): the loop
    // comes back at once rather than rest.
    bool lines_waiting() const { return mods_list_run_.lines_left() || (parsing_.valid() && mods_list_run_.live()); }
    // The page shows a report: loaded, and the listing has not failed.
    void report_taken();
    // The mods have changed (a mods build ran): the page is to list them again when it shows.
    void forget_report();
    // The run itself, for tests that drive it with their own tool or clock.
    ToolRun& mods_list_run_for_test() { return mods_list_run_; }

private:
    const InstallContext& context_;
    ToolRun mods_list_run_;
    bool mods_list_failed_ = false;
    bool mods_list_rerun_ = false;
    bool mods_report_loaded_ = false;
    std::future<JsonValue> parsing_;  // the worker's parse of the latest report line
    std::string waiting_line_;        // a newer report line, parsed once the worker is free
    bool parse_failed_ = false;       // the worker's line did not parse
    void start_parse(std::string line);
    // The parsed report, once, when the worker has finished and the line parsed.
    bool take_parsed_report(JsonValue& report);
};

// The game setting "mods_dir" (absolute, or relative to the install folder), else install/mods.
std::string mods_dir_path(const InstallContext& ctx);
