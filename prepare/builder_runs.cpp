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
#include "foundation/program_instance.h"
#include "foundation/tool_run.h"
#include "prepare/game_folder.h"
#include "prepare/progress.h"
#include "prepare/update_client.h"

Preparation& preparation() { return program_instance<Preparation>(); }

Preparation& renew_preparation() { return renew_program_instance<Preparation>(); }

namespace {
// A folder is handed to the tools as an argument of its own; one that begins with "-" would be
// read as an option, so it goes as the same folder written "./-...". The tools run in their
// own folder, against which such a relative path is read anyway.
std::string path_arg(const std::string& path) { return !path.empty() && path[0] == '-' ? "./" + path : path; }

std::string setup_log_path() { return join_path(install_dir, "varnhollow-setup.log"); }
}  // namespace

void Preparation::ask_to_stop() {
    // The stop question shows on the progress screen, over the hardware question when that waits.
    if (prepare_outcome == PrepareOutcome::waiting_for_answer) stop_question_over_hw_ = true;
    report_prepare_outcome(PrepareOutcome::running);
    cancel_question = true;
    quit_after_stop = true;
}

std::string builder_cpu_count() {
    const char* env = std::getenv("VRNHW_LAUNCHER_CPUS");
    if (env && *env) return env;
    return std::to_string(plat_cpu_count());
}

void Preparation::start_dump_check(const std::string& folder) {
    dump_check_run.stop();
    dump_check_path = folder;
    // The builder reads its arguments as text: such a name would come back changed, be
    // remembered so, and fail the preparation later.
    if (!is_utf8(folder)) {
        log_line("dump check: the folder's name is not UTF-8 text; it is not checked");
        dump_state = DumpState::failed;
        dump_error_key = "dump_name";
        dump_error_args = JsonValue();
        return;
    }
    std::string py = find_python(tools_dir);
    dump_state = DumpState::checking;
    if (py.empty()) {
        dump_state = DumpState::failed;
        dump_error_key = "no_python";
        dump_error_args = JsonValue();
        return;
    }
    dump_check_run.start({py, join_path(tools_dir, "tools/setup.py"), "--check-dump", path_arg(folder), "--json"},
                         tools_dir, "");
}

void Preparation::poll_dump_check() {
    if (!dump_check_run.live()) return;
    dump_check_run.begin_poll();
    std::string line;
    while (dump_check_run.next_line(line)) {
        // The verdict is taken from any line that parses, as the check has always printed it.
        JsonValue ev;
        if (!parse_json(line, ev) || json_member_text(ev, "ev") != "dump") continue;
        if (json_truthy(json_get(ev, "ok"))) {
            dump_state = DumpState::good;
            dump_dir = json_member_text(ev, "path");
            save_lang_and_dump();
        } else {
            dump_state = DumpState::failed;
            dump_error_key = json_member_text(ev, "code");
            dump_error_args = json_get(ev, "args");
            const JsonValue& path = json_get(ev, "path");
            if (path.kind == JSON_STRING || path.kind == JSON_NUMBER || path.kind == JSON_BOOL)
                dump_check_path = json_to_text(path, "");
        }
    }
    int32_t code = -1;
    if (!dump_check_run.take_end(code)) return;  // the exit code is not looked at
    if (dump_state == DumpState::checking) {  // ended without a verdict
        dump_state = DumpState::failed;
        dump_error_key = "no_python";
        dump_error_args = JsonValue();
    }
}

void Preparation::on_folder_picked(const std::string& path, DialogPurpose purpose) {
    if (path.empty()) return;  // cancelled, or the chooser failed
    std::lock_guard<std::mutex> lock(dialog_mutex);
    dialog_path = path;
    dialog_id = purpose;
}

void Preparation::poll_folder_dialog() {
    std::string chosen;
    DialogPurpose purpose;
    {
        std::lock_guard<std::mutex> lock(dialog_mutex);
        chosen = dialog_path;
        purpose = dialog_id;
        dialog_path.clear();
        dialog_id = DialogPurpose::none;
    }
    if (purpose == DialogPurpose::game_copy) {
        start_dump_check(chosen);
        return;
    }
    if (purpose != DialogPurpose::install_folder) return;
    bool is_root = same_path(chosen, root_dir);
    if (!is_root && !is_file(join_path(chosen, "tools/setup.py")) && !plat_list_dir(chosen).empty())
        chosen = join_path(chosen, "Varnhollow");
    set_install_dir(is_root ? root_dir : chosen);
    set_launcher_setting("install", is_root ? "" : chosen);
    save_lang_and_dump();
    // A verdict that was "not needed" for the old folder no longer holds for the new one.
    if (dump_state == DumpState::not_needed || is_romfs_present()) settle_dump_state();
}

void Preparation::settle_dump_state() {
    if (is_romfs_present())
        dump_state = DumpState::not_needed;
    else if (!dump_dir.empty())
        start_dump_check(dump_dir);
    else
        dump_state = DumpState::none;
}

void Preparation::start_prepare() {
    // A stopped run of the last preparation may not have been seen to end yet; its end would
    // be judged against the new preparation's fresh model.
    setup_run.stop();
    install_copy_run.stop();
    reset_prepare_state();
    plat_create_dirs(install_dir);
    report_prepare_outcome(PrepareOutcome::running);
    stop_question_over_hw_ = false;
    if (!needs_install_copy()) {
        start_setup_run();
        return;
    }
    steps[STEP_CHECK].state = StepState::running;
    install_copy_run.start({find_python(root_dir), join_path(root_dir, "tools/install_to.py"), path_arg(install_dir)},
                           root_dir, setup_log_path());
}

void Preparation::poll_install_copy() {
    if (!install_copy_run.live()) return;
    install_copy_run.begin_poll();
    JsonValue ev;
    while (install_copy_run.next_event(ev)) {
        std::string kind = json_member_text(ev, "ev");
        if (kind == "progress") {
            double total = json_member_number(ev, "total", 0);
            double done = json_member_number(ev, "done", 0);
            if (!(total > 0) || !std::isfinite(total) || std::isnan(done)) continue;
            double f = done / total;
            progress_fractions[0] = f > 0.999 ? 0.999 : f < 0 ? 0 : f;
        } else if (kind == "error") {
            handle_builder_event(ev);
        }
    }
    int32_t code = -1;
    if (!install_copy_run.take_end(code)) return;
    if (code == 0 && !run_failed && is_file(join_path(install_dir, "tools/setup.py"))) {
        set_install_dir(install_dir);
        start_setup_run();
    } else if (!run_stopped) {
        run_failed = true;
        steps[STEP_CHECK].state = StepState::error;
        steps[STEP_CHECK].message = {"install_copy", {{"path", install_dir}}};
    }
}

void Preparation::start_setup_run() {
    std::string py = find_python(tools_dir);
    if (py.empty()) {
        report_prepare_outcome(PrepareOutcome::running);
        run_failed = true;
        run_error_text = {"no_python", {}};
        return;
    }
    std::vector<std::string> args = {py, join_path(tools_dir, "tools/setup.py"), "--json", "--cpus", builder_cpu_count()};
    if (dump_state != DumpState::not_needed) {
        args.push_back("--dump");
        args.push_back(path_arg(dump_dir));
    }
    if (full_rebuild) args.push_back("--full");
    args.push_back("--platform");
    args.push_back(platform_name(platform));
    full_rebuild = false;
    setup_run.start(args, tools_dir, setup_log_path());
    report_prepare_outcome(PrepareOutcome::running);
}

void Preparation::poll_setup_run() {
    if (!setup_run.live()) return;
    // Past the poll's budget the rest waits, in order, for the next frame, and the run's end is
    // only seen once every line was taken.
    setup_run.begin_poll();
    std::string line;
    while (setup_run.next_line(line)) handle_builder_line(line);
    int32_t code = -1;
    if (setup_run.take_end(code)) apply_run_end_rule(code);
}

void Preparation::answer_hw_question(bool yes) {
    setup_run.send_line(yes ? "yes" : "no");
    report_prepare_outcome(yes ? PrepareOutcome::running : PrepareOutcome::left);
    stop_question_over_hw_ = false;
}

void Preparation::stop_preparation() {
    setup_run.kill();
    install_copy_run.kill();
    run_stopped = true;
    cancel_question = false;
    stop_question_over_hw_ = false;
    report_prepare_outcome(PrepareOutcome::left);
    if (quit_after_stop) quit_wanted_ = true;
}

bool Preparation::take_preparation_quit_request() {
    bool wanted = quit_wanted_;
    quit_wanted_ = false;
    return wanted;
}

void Preparation::dismiss_stop_question() {
    cancel_question = false;
    quit_after_stop = false;
    // The builder still waits on its standard input: the question must come back, or the run
    // would hang with no way to answer it.
    if (stop_question_over_hw_ && setup_run.live() && !run_failed && !run_finished)
        report_prepare_outcome(PrepareOutcome::waiting_for_answer);
    stop_question_over_hw_ = false;
}

bool Preparation::request_quit() {
    if (install_copy_run.live() && !run_stopped) {
        ask_to_stop();
        return false;
    }
    if (update_client().is_update_install_running()) return false;
    if (!setup_run.live() || run_failed || run_finished || run_stopped) return true;
    ask_to_stop();
    return false;
}

void Preparation::stop_prepare_jobs() {
    // Each stop ends the tool's whole process group.
    dump_check_run.stop();
    setup_run.stop();
    install_copy_run.stop();
}
