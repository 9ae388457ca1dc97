#include "prepare/builder_runs.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "foundation/child_process.h"
#include "foundation/i18n.h"
#include "foundation/launcher_settings.h"
#include "foundation/log.h"
#include "foundation/paths.h"
#include "foundation/platform.h"
#include "foundation/tool_run.h"
#include "foundation/wake.h"
#include "prepare/game_folder.h"
#include "prepare/progress.h"
#include "prepare/update_client.h"

namespace {
// A folder is handed to the tools as an argument of its own; one that begins with "-" would be
// read as an option, so it goes as the same folder written "./-...". The tools run in their
// own folder, against which such a relative path is read anyway.
std::string path_arg(const std::string& path) { return !path.empty() && path[0] == '-' ? "./" + path : path; }

std::string setup_log_path(const InstallContext& ctx) { return join_path(ctx.install_dir, "varnhollow-setup.log"); }
}  // namespace

void Preparation::ask_stop_before_quit() {
    // The stop question shows on the progress screen, over the hardware question when that waits.
    if (outcome_ == PrepareOutcome::waiting_for_answer) stop_question_over_hw_ = true;
    report_prepare_outcome(PrepareOutcome::running);
    cancel_question_ = true;
    quit_after_stop_ = true;
}

std::string builder_cpu_count() {
    std::string env = plat_env("VRNHW_LAUNCHER_CPUS");
    return env.empty() ? std::to_string(plat_cpu_count()) : env;
}

void Preparation::fail_dump_check(const std::string& key, JsonValue args) {
    dump_state_ = DumpState::failed;
    dump_check_run_.fail(key, std::move(args));
}

void Preparation::start_dump_check(const std::string& folder) {
    dump_check_run_.stop();
    dump_check_path_ = folder;
    // The builder reads its arguments as text: such a name would come back changed, be
    // remembered so, and fail the preparation later.
    if (!is_utf8(folder)) {
        log_line("dump check: the folder's name is not UTF-8 text; it is not checked");
        fail_dump_check("dump_name");
        return;
    }
    std::string py = find_python(context_.tools_dir);
    dump_state_ = DumpState::checking;
    if (py.empty()) {
        fail_dump_check("no_python");
        return;
    }
    dump_check_run_.start(
        {py, join_path(context_.tools_dir, "tools/setup.py"), "--check-dump", path_arg(folder), "--json"},
        context_.tools_dir, "");
}

void Preparation::poll_dump_check() {
    // The verdict is taken from any line that parses, as the check has always printed it; the
    // exit code is not looked at.
    const bool ended = dump_check_run_.poll([this](const std::string& line) {
        JsonValue ev;
        if (!parse_json(line, ev) || json_member_text(ev, "ev") != "dump") return;
        if (json_truthy(json_get(ev, "ok"))) {
            dump_state_ = DumpState::good;
            context_.dump_dir = json_member_text(ev, "path");
            save_lang_and_dump(context_.dump_dir);
        } else {
            fail_dump_check(json_member_text(ev, "code"), json_get(ev, "args"));
            const JsonValue& path = json_get(ev, "path");
            if (path.kind == JSON_STRING || path.kind == JSON_NUMBER || path.kind == JSON_BOOL)
                dump_check_path_ = json_to_text(path, "");
        }
    });
    if (ended && dump_state_ == DumpState::checking) fail_dump_check("no_python");  // ended without a verdict
}

void Preparation::show_dump_scene_for_demo(DumpState state, const std::string& error_key, const JsonValue& error_args,
                                           const std::string& check_path) {
    dump_check_run_.stop();
    dump_state_ = state;
    if (state != DumpState::failed) return;
    dump_check_run_.fail(error_key, error_args);
    dump_check_path_ = check_path;
}

void Preparation::use_disk_space_figures(double build_gb, double copy_gb, double deck_gb) {
    disk_build_gb_ = build_gb;
    disk_copy_gb_ = copy_gb;
    disk_deck_gb_ = deck_gb;
}

void Preparation::on_folder_picked(const std::string& path, DialogPurpose purpose) {
    if (path.empty()) return;  // cancelled, or the chooser failed
    {
        std::lock_guard<std::mutex> lock(dialog_mutex_);
        dialog_path_ = path;
        dialog_id_ = purpose;
    }
    // A resting loop builds no frame, and so polls nothing, until something wakes it.
    wake_main_loop();
}

void Preparation::poll_folder_dialog() {
    std::string chosen;
    DialogPurpose purpose;
    {
        std::lock_guard<std::mutex> lock(dialog_mutex_);
        chosen = dialog_path_;
        purpose = dialog_id_;
        dialog_path_.clear();
        dialog_id_ = DialogPurpose::none;
    }
    if (purpose == DialogPurpose::game_copy) {
        start_dump_check(chosen);
        return;
    }
    if (purpose != DialogPurpose::install_folder) return;
    bool is_root = same_path(chosen, context_.root_dir);
    if (!is_root && !is_file(join_path(chosen, "tools/setup.py")) && !plat_list_dir(chosen).empty())
        chosen = join_path(chosen, "Varnhollow");
    context_.set_install_dir(is_root ? context_.root_dir : chosen);
    set_launcher_setting("install", is_root ? "" : chosen);
    save_lang_and_dump(context_.dump_dir);
    // A verdict that was "not needed" for the old folder no longer holds for the new one.
    if (dump_state_ == DumpState::not_needed || is_romfs_present(context_)) settle_dump_state();
}

void Preparation::settle_dump_state() {
    if (is_romfs_present(context_))
        dump_state_ = DumpState::not_needed;
    else if (!context_.dump_dir.empty())
        start_dump_check(context_.dump_dir);
    else
        dump_state_ = DumpState::none;
}

void Preparation::start_prepare() {
    // A stopped run of the last preparation may not have been seen to end yet; its end would
    // be judged against the new preparation's fresh model.
    setup_run_.stop();
    install_copy_run_.stop();
    reset_prepare_state();
    plat_create_dirs(context_.install_dir);
    report_prepare_outcome(PrepareOutcome::running);
    stop_question_over_hw_ = false;
    if (!needs_install_copy(context_)) {
        start_setup_run();
        return;
    }
    steps_[STEP_CHECK].state = StepState::running;
    install_copy_run_.start({find_python(context_.root_dir), join_path(context_.root_dir, "tools/install_to.py"),
                             path_arg(context_.install_dir)},
                            context_.root_dir, setup_log_path(context_));
}

void Preparation::poll_install_copy() {
    const bool ended = install_copy_run_.poll_events([this](const JsonValue& ev) {
        std::string kind = json_member_text(ev, "ev");
        if (kind == "progress") {
            // The copy is the check row's first part: it reaches 1 only once the row is done.
            const double f = install_copy_run_.progress().fraction();
            progress_fractions_[0] = f > 0.999 ? 0.999 : f;
        } else if (kind == "error") {
            handle_builder_event(ev);
        }
    });
    if (!ended) return;
    if (install_copy_run_.exit_code() == 0 && !run_failed_ &&
        is_file(join_path(context_.install_dir, "tools/setup.py"))) {
        context_.set_install_dir(context_.install_dir);
        start_setup_run();
    } else if (!run_stopped_) {
        run_failed_ = true;
        steps_[STEP_CHECK].state = StepState::error;
        steps_[STEP_CHECK].message = {"install_copy", {{"path", context_.install_dir}}};
    }
}

void Preparation::start_full_rebuild() {
    full_rebuild_ = true;
    start_prepare();
}

void Preparation::start_setup_run() {
    std::string py = find_python(context_.tools_dir);
    if (py.empty()) {
        report_prepare_outcome(PrepareOutcome::running);
        run_failed_ = true;
        run_error_text_ = {"no_python", {}};
        return;
    }
    std::vector<std::string> args = {py, join_path(context_.tools_dir, "tools/setup.py"), "--json", "--cpus",
                                     builder_cpu_count()};
    if (dump_state_ != DumpState::not_needed) {
        args.push_back("--dump");
        args.push_back(path_arg(context_.dump_dir));
    }
    if (full_rebuild_) args.push_back("--full");
    args.push_back("--platform");
    args.push_back(platform_name(context_.platform));
    full_rebuild_ = false;
    setup_run_.start(args, context_.tools_dir, setup_log_path(context_));
    report_prepare_outcome(PrepareOutcome::running);
}

void Preparation::poll_setup_run() {
    // Past the poll's budget the rest waits, in order, for the next frame, and the run's end is
    // only seen once every line was taken.
    if (setup_run_.poll([this](const std::string& line) { handle_builder_line(line); }))
        apply_run_end_rule(setup_run_.exit_code());
}

void Preparation::answer_hw_question(bool yes) {
    setup_run_.send_line(yes ? "yes" : "no");
    report_prepare_outcome(yes ? PrepareOutcome::running : PrepareOutcome::left);
    stop_question_over_hw_ = false;
}

void Preparation::stop_preparation() {
    setup_run_.kill();
    install_copy_run_.kill();
    run_stopped_ = true;
    cancel_question_ = false;
    stop_question_over_hw_ = false;
    report_prepare_outcome(PrepareOutcome::left);
    if (quit_after_stop_) quit_wanted_ = true;
}

bool Preparation::take_preparation_quit_request() {
    bool wanted = quit_wanted_;
    quit_wanted_ = false;
    return wanted;
}

void Preparation::dismiss_stop_question() {
    cancel_question_ = false;
    quit_after_stop_ = false;
    // The builder still waits on its standard input: the question must come back, or the run
    // would hang with no way to answer it.
    if (stop_question_over_hw_ && setup_run_.live() && !run_failed_ && !run_finished_)
        report_prepare_outcome(PrepareOutcome::waiting_for_answer);
    stop_question_over_hw_ = false;
}

bool Preparation::request_quit(UpdateClient& update) {
    if (install_copy_run_.live() && !run_stopped_) {
        ask_stop_before_quit();
        return false;
    }
    if (update.is_update_install_running()) return update.quit_during_install();
    if (!setup_run_.live() || run_failed_ || run_finished_ || run_stopped_) return true;
    ask_stop_before_quit();
    return false;
}

void Preparation::stop_prepare_jobs() {
    // Each stop ends the tool's whole process group.
    dump_check_run_.stop();
    setup_run_.stop();
    install_copy_run_.stop();
}
