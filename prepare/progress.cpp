/*
 * Turns the builder's output lines into events and applies each, by its "ev" kind, to the step
 * rows, the weighted progress entries, the time estimate, the hardware cases and the run flags.
 * Two id maps tie events to the model: progress_index_of finds one of the ten entries, and
 * step_row_of folds "tools", "graphics" and "finish" onto the check, shaders and textures rows.
 * reset_prepare_state sets default weights and pending rows before a run, and apply_run_end_rule
 * turns a silent exit into a crash once the run has ended. An outcome report stays latched until
 * take_prepare_outcome_change reads it.
 */
#include "prepare/progress.h"

#include <cmath>

#include "foundation/i18n.h"
#include "foundation/tool_run.h"

namespace {
// Also the id table of step_row_of, so its order must match the STEP_* row constants.
const StepRecord FRESH_STEPS[STEP_COUNT] = {
    {"check", "step_check", StepState::pending, -1, false, {}},
    {"romfs", "step_romfs", StepState::pending, -1, false, {}},
    {"lift", "step_lift", StepState::pending, -1, false, {}},
    {"compile", "step_compile", StepState::pending, -1, false, {}},
    {"shaders", "step_shaders", StepState::pending, -1, false, {}},
    {"textures", "step_textures", StepState::pending, -1, false, {}},
    {"deck", "step_deck", StepState::pending, -1, false, {}},
};
}  // namespace

// Same order as DEFAULT_WEIGHTS; entry 0 is "tools", which step_row_of puts on the check row.
const char* const progress_ids[PROGRESS_COUNT] = {"tools",    "check",    "romfs",    "lift",   "compile",
                                                  "shaders",  "graphics", "textures", "finish", "deck"};

// The outcome is left out: a picture reports it rather than carries it.
PrepareScene PrepareProgress::scene() const {
    PrepareScene s;
    s.steps = steps_;
    s.progress_weights = progress_weights_;
    s.progress_fractions = progress_fractions_;
    s.eta_secs = eta_secs_;
    s.run_failed = run_failed_;
    s.run_finished = run_finished_;
    s.run_error_text = run_error_text_;
    s.hw_cases = hw_cases_;
    s.cancel_question = cancel_question_;
    s.quit_after_stop = quit_after_stop_;
    s.run_stopped = run_stopped_;
    return s;
}

// outcome_ and outcome_changed_ are untouched, so showing a scene reports no outcome change.
void PrepareProgress::show_scene_for_demo(const PrepareScene& s) {
    steps_ = s.steps;
    progress_weights_ = s.progress_weights;
    progress_fractions_ = s.progress_fractions;
    eta_secs_ = s.eta_secs;
    run_failed_ = s.run_failed;
    run_finished_ = s.run_finished;
    run_error_text_ = s.run_error_text;
    hw_cases_ = s.hw_cases;
    cancel_question_ = s.cancel_question;
    quit_after_stop_ = s.quit_after_stop;
    run_stopped_ = s.run_stopped;
}

// The weights stay zero until reset_prepare_state, so a fresh object's overall_fraction is 0.
PrepareProgress::PrepareProgress() {
    for (int i = 0; i < STEP_COUNT; i++) steps_[i] = FRESH_STEPS[i];
}

namespace {
// These sum to 104; "finish" and "deck" count only when a plan event gives them a weight.
const double DEFAULT_WEIGHTS[PROGRESS_COUNT] = {2, 1, 7, 4, 47, 9, 4, 30, 0, 0};

// Numbers in events come from the builder: no NaN, infinity or negative value reaches the model,
// and nothing so large that sums or the time formatting break.
constexpr double MAX_WEIGHT = 1e6;
constexpr double MAX_SECS = 1e7;  // about four months

// An event's "args" object as placeholder values, as the texts fill them.
PlaceholderPairs placeholders_of(const JsonValue& args) {
    PlaceholderPairs pairs;
    if (args.kind != JSON_OBJECT) return pairs;
    // The shorter of the two lists bounds the walk, so mismatched keys and items never read past
    // either.
    size_t n = args.keys.size() < args.items.size() ? args.keys.size() : args.items.size();
    for (size_t i = 0; i < n; ++i) pairs.emplace_back(args.keys[i], json_to_text(args.items[i], ""));
    return pairs;
}

// NaN, negative infinity and negatives become 0 and positive infinity the max: sane(-3, 1e6) is 0,
// sane(2e6, 1e6) is 1e6.
double sane(double v, double max) {
    if (!std::isfinite(v) || v < 0) return v == INFINITY ? max : 0;
    return v > max ? max : v;
}

}  // namespace

// Unknown ids are skipped, an item without a weight sets 0, and entries the plan leaves out keep
// their weight.
void PrepareProgress::handle_plan(const JsonValue& ev) {
    const JsonValue& list = json_get(ev, "steps");
    if (list.kind != JSON_ARRAY) return;
    for (const JsonValue& item : list.items) {
        int i = progress_index_of(json_member_text(item, "id"));
        if (i >= 0) progress_weights_[i] = sane(json_member_number(item, "weight", 0), MAX_WEIGHT);
    }
}

void PrepareProgress::handle_step(const JsonValue& ev) {
    std::string id = json_member_text(ev, "id");
    std::string state = json_member_text(ev, "state");
    int entry = progress_index_of(id);
    int row = step_row_of(id);
    // The estimate belonged to the previous step, so it is cleared; only a pending row moves to
    // running, so done, attention and error rows keep their state.
    if (state == "run") {
        eta_secs_ = -1;
        if (row >= 0 && steps_[row].state == StepState::pending) steps_[row].state = StepState::running;
        return;
    }
    // Any state other than "run" counts as completion of the entry.
    if (entry >= 0) progress_fractions_[entry] = 1;
    if (row < 0) return;
    StepRecord& r = steps_[row];
    // Times add up because several ids share a row: "tools" at 2 s then "check" at 3 s gives the
    // check row 5 s.
    double before = r.secs > 0 ? r.secs : 0;
    r.secs = sane(before + sane(json_member_number(ev, "secs", 0), MAX_SECS), MAX_SECS);
    bool skipped = state == "skip";
    // These two only add time; their rows' state comes from the "check" and "textures" events.
    if (id == "tools" || id == "finish") return;
    // The shaders row's state is moved by the "graphics" event; a skipped "graphics" does not mark
    // the row skipped, but one that ran clears the skip.
    if (id == "shaders") {
        r.skip = skipped;
        return;
    }
    // A hardware warning outlives the row's completion.
    if (r.state != StepState::attention) r.state = StepState::done;
    if (!skipped)
        r.skip = false;
    else if (id != "graphics")
        r.skip = true;
}

void PrepareProgress::handle_progress(const JsonValue& ev) {
    int target = -1;
    // The first running row whose entry is unfinished takes the event: with the shaders row
    // running and "shaders" at 1, progress goes to "graphics".
    if (steps_[STEP_CHECK].state == StepState::running && progress_fractions_[0] < 1) {
        target = 0;
    } else {
        for (int i = 1; i < PROGRESS_COUNT && target < 0; i++) {
            int row = step_row_of(progress_ids[i]);
            if (row >= 0 && steps_[row].state == StepState::running && progress_fractions_[i] < 1) target = i;
        }
    }
    if (target < 0) return;
    ToolProgress p;
    if (!read_progress_event(ev, p)) return;
    // A row's entry reaches 1 only by its "step" event: until then the bar shows it still working.
    const double f = p.fraction();
    progress_fractions_[target] = f > 0.999 ? 0.999 : f;
    eta_secs_ = p.eta_secs;
}

void PrepareProgress::handle_hw(const JsonValue& ev) {
    const JsonValue& cases = json_get(ev, "cases");
    // Only a list is kept: the question screen walks it as one.
    hw_cases_ = cases.kind == JSON_ARRAY ? cases : JsonValue();
    // A later event holding only informational cases does not undo an earlier attention.
    for (const JsonValue& c : hw_cases_.items)
        if (json_member_text(c, "sev") != "info") steps_[STEP_CHECK].state = StepState::attention;
}

void PrepareProgress::handle_error(const JsonValue& ev) {
    run_failed_ = true;
    std::string code = json_member_text(ev, "code");
    int row = step_row_of(json_member_text(ev, "id"));
    // A code without a text falls back to the generic message and its args are dropped.
    if (row >= 0) {
        steps_[row].state = StepState::error;
        steps_[row].message = tr_has_key(code) ? TextRef{code, placeholders_of(json_get(ev, "args"))}
                                              : TextRef{"error_generic", {}};
    }
    // A declined hardware question is no failure: the outcome "left" also keeps apply_run_end_rule
    // from calling it a crash.
    if (code == "hw_declined") {
        run_failed_ = false;
        report_prepare_outcome(PrepareOutcome::left);
    }
}

void PrepareProgress::handle_done() {
    run_finished_ = true;
    // Error and attention rows keep their state.
    for (StepRecord& r : steps_)
        if (r.state == StepState::pending || r.state == StepState::running) r.state = StepState::done;
    for (double& f : progress_fractions_) f = 1;
}

int step_row_of(const std::string& id) {
    // The aliases are checked first, since none of them is in FRESH_STEPS.
    if (id == "tools") return STEP_CHECK;
    if (id == "graphics") return STEP_SHADERS;
    if (id == "finish") return STEP_TEXTURES;
    for (int i = 0; i < STEP_COUNT; i++)
        if (id == FRESH_STEPS[i].id) return i;
    return -1;
}

int progress_index_of(const std::string& id) {
    for (int i = 0; i < PROGRESS_COUNT; i++)
        if (id == progress_ids[i]) return i;
    return -1;
}

void PrepareProgress::report_prepare_outcome(PrepareOutcome outcome) {
    outcome_ = outcome;
    outcome_changed_ = true;
}

bool PrepareProgress::take_prepare_outcome_change() {
    bool changed = outcome_changed_;
    outcome_changed_ = false;
    return changed;
}

// With default weights and only compile done, this gives 47 / 104, about 0.45.
double PrepareProgress::overall_fraction() const {
    if (run_finished_) return 1.0;
    double W = 0, done = 0;
    for (int i = 0; i < PROGRESS_COUNT; ++i) {
        W += progress_weights_[i];
        done += progress_weights_[i] * progress_fractions_[i];
    }
    return W > 0 ? done / W : 0.0;
}

void PrepareProgress::reset_prepare_state() {
    for (StepRecord& r : steps_) {
        r.state = StepState::pending;
        r.secs = -1;
        r.skip = false;
        r.message.clear();
    }
    for (int i = 0; i < PROGRESS_COUNT; i++) {
        progress_weights_[i] = DEFAULT_WEIGHTS[i];
        progress_fractions_[i] = 0;
    }
    eta_secs_ = -1;
    // outcome_ and quit_after_stop_ are left as they are.
    run_stopped_ = cancel_question_ = run_failed_ = run_finished_ = false;
    run_error_text_.clear();
    hw_cases_ = JsonValue();
}

void PrepareProgress::handle_builder_event(const JsonValue& ev) {
    if (ev.kind != JSON_OBJECT) return;
    std::string kind = json_member_text(ev, "ev");
    if (kind == "plan") handle_plan(ev);
    else if (kind == "step") handle_step(ev);
    else if (kind == "progress") handle_progress(ev);
    else if (kind == "hw") handle_hw(ev);
    else if (kind == "ask") {
        // An "ask" with any other id changes nothing.
        if (json_member_text(ev, "id") == "hw") report_prepare_outcome(PrepareOutcome::waiting_for_answer);
    } else if (kind == "error") handle_error(ev);
    else if (kind == "done") handle_done();
}

void PrepareProgress::handle_builder_line(const std::string& line) {
    // Lines that are not objects, or that fail to parse, are dropped without a trace.
    if (line.empty() || line[0] != '{') return;
    JsonValue ev;
    if (parse_json(line, ev)) handle_builder_event(ev);
}

void PrepareProgress::apply_run_end_rule(int32_t exit_code) {
    // The run said it finished, failed or was left, so the exit code adds nothing; otherwise each
    // running row becomes an error.
    if (run_finished_ || run_failed_ || outcome_ == PrepareOutcome::left) return;
    run_failed_ = true;
    run_error_text_ = {"setup_crash", {{"code", std::to_string(exit_code)}}};
    for (StepRecord& r : steps_) {
        if (r.state == StepState::running) {
            r.state = StepState::error;
            r.message = {"error_generic", {}};
        }
    }
}

