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
#include "prepare/progress.h"

// The state of the game copy.
enum class DumpState : int32_t {
    none = 0,        // no game copy chosen (or none usable)
    checking = 1,    // a check is running
    failed = 2,      // the last check failed: dump_error_key, dump_error_args and dump_check_path say why
    good = 3,        // the game copy dump_dir is good
    not_needed = 4,  // the install folder already holds the built game data
};
// What the pending folder choice is for.
enum class DialogPurpose : int32_t { none = 0, game_copy = 1, install_folder = 2 };

// One preparation: the game copy's verdict, the folder choices, the three runs and, through
// PrepareProgress, the steps and progress they report. The program holds one (preparation());
// a test makes its own.
class Preparation : public PrepareProgress {
public:
    DumpState dump_state = DumpState::none;
    std::string dump_check_path;  // the folder the last check looked at
    std::string dump_error_key;   // text key of the last check failure
    JsonValue dump_error_args;    // its placeholder values, or the null value

    std::mutex dialog_mutex;  // guards dialog_path and dialog_id
    std::string dialog_path;
    DialogPurpose dialog_id = DialogPurpose::none;

    bool full_rebuild = false;  // the next setup run is a full rebuild

    ToolRun dump_check_run;
    ToolRun install_copy_run;
    ToolRun setup_run;

    // Read once from root_dir/tools/disk_space.json; disk_build_gb < 0 means not read yet.
    double disk_build_gb = -1;
    double disk_copy_gb = 1;
    double disk_deck_gb = 36;

    void start_dump_check(const std::string& folder);
    // The folder chooser's answer (any thread): an empty path means cancelled.
    void on_folder_picked(const std::string& path, DialogPurpose purpose);
    void poll_folder_dialog();
    void start_prepare();
    void start_setup_run();
    void poll_install_copy();
    void poll_dump_check();
    void poll_setup_run();
    // Lines of one of the three runs that the last poll left for the next frame: the loop is busy.
    bool lines_waiting() const {
        return dump_check_run.lines_left() || install_copy_run.lines_left() || setup_run.lines_left();
    }
    void answer_hw_question(bool yes);
    void stop_preparation();
    // True once after a stop that closing the window asked for: the window is to close now.
    bool take_preparation_quit_request();
    // "Go on" in the stop question: closes it and returns to the hardware question when that
    // was waiting for an answer when the question opened.
    void dismiss_stop_question();
    bool request_quit();
    void stop_prepare_jobs();

    // The game copy's state for the install folder now: built game data there gives
    // not_needed; else a known game copy is checked (again); else none.
    void settle_dump_state();
    // GB that a preparation of the current platform into the current install folder needs.
    double disk_need_gb();

private:
    // The stop question was opened over the hardware question, whose builder still waits.
    bool stop_question_over_hw_ = false;
    // The stop came from closing the window: once the run is stopped, the window is to close.
    bool quit_wanted_ = false;
    void ask_to_stop();
};

// The program's one preparation.
Preparation& preparation();
// Replaces the program's preparation with a fresh one (each test case starts from this).
Preparation& renew_preparation();

// The processor count passed to the builder: "VRNHW_LAUNCHER_CPUS" when set and not empty,
// else the logical cores (at least 1).
std::string builder_cpu_count();
