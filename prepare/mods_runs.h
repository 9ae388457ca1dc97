// The mods tool's listing run and where the mods folder is. The listing is polled in the
// frame's poll phase; its report line is parsed on a worker thread and handed to the interface
// once parsed. The build run belongs to the play chain.
#pragma once

#include <cstddef>
#include <future>
#include <string>

#include "foundation/json.h"
#include "foundation/tool_run.h"

// The mods tool writes its whole report as one line: a mods folder of tens of thousands of mods,
// or of mods with thousands of cheats each, gives several MiB. Kept whole up to this, far past
// what a real mods folder gives; the runner's own cap is for the other tools' lines.
constexpr size_t mods_report_max_bytes = size_t{64} << 20;

class ModsListing {
public:
    ToolRun mods_list_run;          // the "list" run
    bool mods_list_failed = false;  // the last listing gave no report
    bool mods_list_rerun = false;   // a listing was asked for while one was live
    // The mods page holds a report; cleared after a mods build so that the page lists again.
    bool mods_report_loaded = false;

    // Starts a listing, or queues one rerun while a listing is live.
    void start_mods_list();
    // Takes the run's waiting lines: the last one that begins with "{" goes to the worker to be
    // parsed (a later report line replaces an earlier one not yet handed over).
    void take_lines();
    // The last take left lines for the next frame: the loop is busy.
    bool lines_waiting() const { return mods_list_run.lines_left(); }
    // The parsed report, once, when the worker has finished and the line parsed.
    bool take_parsed_report(JsonValue& report);
    // True once when the run has ended and its report (if any) was handed over.
    bool take_end();

private:
    std::future<JsonValue> parsing_;  // the worker's parse of the latest report line
    std::string waiting_line_;        // a newer report line, parsed once the worker is free
    bool parse_failed_ = false;       // the worker's line did not parse
    void start_parse(std::string line);
};

// The program's one mods listing.
ModsListing& mods_listing();
// Replaces it with a fresh one (each test case starts from this).
ModsListing& renew_mods_listing();

// The game setting "mods_dir" (absolute, or relative to the install folder), else install/mods.
std::string mods_dir_path();
