// The three runs of a preparation: the check of a game copy, the copy of the builder into a
// separate install folder and the setup run itself; the folder choices that lead to them, the
// answers to the hardware question, stopping, and the quit gate. Interface thread only, except
// on_folder_picked.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "foundation/install_context.h"
#include "foundation/json.h"

#include "foundation/tool_run.h"
#include "prepare/progress.h"

class UpdateClient;

// The state of the game copy.
enum class DumpState : int32_t {
    none = 0,        // no game copy chosen (or none usable)
    checking = 1,    // a check is running
    failed = 2,      // the last check failed: dump_error_key(), dump_error_args() and dump_check_path() say why
    good = 3,        // the game copy dump_dir is good
    not_needed = 4,  // the install folder already holds the built game data
};
// What the pending folder choice is for.
enum class DialogPurpose : int32_t { none = 0, game_copy = 1, install_folder = 2 };

// One preparation: the game copy's verdict, the folder choices, the three runs and, through
// PrepareProgress, the steps and progress they report. The program holds one; a test makes its
// own.
class Preparation : public PrepareProgress {
public:
    // The install it prepares: the checks choose its game copy and install folder.
    explicit Preparation(InstallContext& context) : context_(context) {}

    DumpState dump_state() const { return dump_state_; }
    const std::string& dump_check_path() const { return dump_check_path_; }  // the folder the last check looked at
    // Why the last check failed: a text key and its placeholder values (or the null value).
    const std::string& dump_error_key() const { return dump_check_run_.failure().key; }
    const JsonValue& dump_error_args() const { return dump_check_run_.failure().args; }
    bool full_rebuild() const { return full_rebuild_; }  // the next setup run is a full rebuild

    const ToolRun& dump_check_run() const { return dump_check_run_; }
    const ToolRun& install_copy_run() const { return install_copy_run_; }
    const ToolRun& setup_run() const { return setup_run_; }

    void start_dump_check(const std::string& folder);
    // The folder chooser's answer (any thread): an empty path means cancelled.
    void on_folder_picked(const std::string& path, DialogPurpose purpose);
    void poll_folder_dialog();
    void start_prepare();
    // The debug page's full rebuild: a preparation whose setup run builds everything again.
    void start_full_rebuild();
    void start_setup_run();
    void poll_install_copy();
    void poll_dump_check();
    void poll_setup_run();
    // Lines of one of the three runs that the last poll left for the next frame: the loop is busy.
    bool lines_waiting() const {
        return dump_check_run_.lines_left() || install_copy_run_.lines_left() || setup_run_.lines_left();
    }
    void answer_hw_question(bool yes);
    void stop_preparation();
    // True once after a stop that closing the window asked for: the window is to close now.
    bool take_preparation_quit_request();
    // "Go on" in the stop question: closes it and returns to the hardware question when that
    // was waiting for an answer when the question opened.
    void dismiss_stop_question();
    // The quit gate: false while a run must be stopped first; while the update tool runs the
    // update client decides (UpdateClient::quit_during_install).
    bool request_quit(UpdateClient& update);
    void stop_prepare_jobs();

    // The game copy's state for the install folder now: built game data there gives
    // not_needed; else a known game copy is checked (again); else none.
    void settle_dump_state();
    // GB that a preparation of the current platform into the current install folder needs.
    double disk_need_gb();

    // A verdict on the game copy that no check gave, for the demo's scenes and the tests: a live
    // check ends, and a failure shows with its text key, values and folder.
    void show_dump_scene_for_demo(DumpState state, const std::string& error_key = "",
                                  const JsonValue& error_args = JsonValue(), const std::string& check_path = "");
    // The space figures of tools/disk_space.json as given, instead of reading that file; a
    // build figure below 0 has the file read again at the next need.
    void use_disk_space_figures(double build_gb, double copy_gb, double deck_gb);
    // The runs themselves, for tests that drive a run with their own tool or clock.
    ToolRun& dump_check_run_for_test() { return dump_check_run_; }
    ToolRun& install_copy_run_for_test() { return install_copy_run_; }
    ToolRun& setup_run_for_test() { return setup_run_; }

private:
    InstallContext& context_;
    DumpState dump_state_ = DumpState::none;
    std::string dump_check_path_;

    std::mutex dialog_mutex_;  // guards dialog_path_ and dialog_id_
    std::string dialog_path_;
    DialogPurpose dialog_id_ = DialogPurpose::none;

    bool full_rebuild_ = false;

    // The check's failure (dump_error_key, dump_error_args) is its run's.
    ToolRun dump_check_run_;
    ToolRun install_copy_run_;
    ToolRun setup_run_;

    // Read once from root_dir/tools/disk_space.json; disk_build_gb_ < 0 means not read yet.
    double disk_build_gb_ = -1;
    double disk_copy_gb_ = 1;
    double disk_deck_gb_ = 36;

    // The stop question was opened over the hardware question, whose builder still waits.
    bool stop_question_over_hw_ = false;
    // The stop came from closing the window: once the run is stopped, the window is to close.
    bool quit_wanted_ = false;
    // Closing the window during a run: the stop question, and a close once stopped.
    void ask_stop_before_quit();
    void fail_dump_check(const std::string& key, JsonValue args = JsonValue());
};

// The processor count passed to the builder: "VRNHW_LAUNCHER_CPUS" when set and not empty,
// else the logical cores (at least 1).
std::string builder_cpu_count();
