// The three runs of a preparation: the check of a game copy, the copy of the builder into a
// separate install folder and the setup run itself; the folder choices that lead to them, the
// answers to the hardware question, stopping, and the quit gate. Interface thread only, except
// on_folder_picked.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "foundation/json.h"

#include "foundation/tool_run.h"

// The state of the game copy.
enum class DumpState : int32_t {
    none = 0,        // no game copy chosen (or none usable)
    checking = 1,    // a check is running
    failed = 2,      // the last check failed: dump_error_key, dump_error_args and dump_check_path say why
    good = 3,        // the game copy dump_dir is good
    not_needed = 4,  // the install folder already holds the built game data
};
extern DumpState dump_state;
extern std::string dump_check_path;  // the folder the last check looked at
extern std::string dump_error_key;   // text key of the last check failure
extern JsonValue dump_error_args;    // its placeholder values, or the null value

extern std::mutex dialog_mutex;  // guards dialog_path and dialog_id
extern std::string dialog_path;
// What the pending folder choice is for.
enum class DialogPurpose : int32_t { none = 0, game_copy = 1, install_folder = 2 };
extern DialogPurpose dialog_id;

extern bool full_rebuild;  // the next setup run is a full rebuild

extern ToolRun dump_check_run;
extern ToolRun install_copy_run;
extern ToolRun setup_run;

void start_dump_check(const std::string& folder);
// The folder chooser's answer (any thread): an empty path means cancelled.
void on_folder_picked(const std::string& path, DialogPurpose purpose);
void poll_folder_dialog();
void start_prepare();
void start_setup_run();
void poll_install_copy();
void poll_dump_check();
void poll_setup_run();
void answer_hw_question(bool yes);
void stop_preparation();
// True once after a stop that closing the window asked for: the window is to close now.
bool take_preparation_quit_request();
// "Go on" in the stop question: closes it and returns to the hardware question when that was
// waiting for an answer when the question opened.
void dismiss_stop_question();
bool request_quit();
void stop_prepare_jobs();

// The processor count passed to the builder: "VRNHW_LAUNCHER_CPUS" when set and not empty,
// else the logical cores (at least 1).
std::string builder_cpu_count();
