// The model of one preparation: seven displayed steps, the ten weighted progress entries, the
// builder's time estimate, the hardware cases and the run flags, and the handler that applies
// one builder event to it. Interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "foundation/i18n.h"
#include "foundation/json.h"

// A text the interface shows, kept as its key and placeholder values: the interface translates
// it where it draws it, so it follows the language in use then. No key: no text.
struct TextRef {
    std::string key;
    PlaceholderPairs args;
    bool empty() const { return key.empty(); }
    void clear() {
        key.clear();
        args.clear();
    }
};

// The state of one displayed step.
enum class StepState : int32_t {
    pending = 0,
    running = 1,  // a "step" event with state "run" arrived
    done = 2,     // finished or skipped
    attention = 3,  // check row only: a hardware case that is not informational
    error = 4,
};

struct StepRecord {
    const char* id;
    const char* label_key;
    StepState state;
    double secs;  // -1 until the first completion event of the row
    bool skip;
    TextRef message;
};

constexpr int STEP_COUNT = 7;
constexpr int STEP_CHECK = 0, STEP_ROMFS = 1, STEP_LIFT = 2, STEP_COMPILE = 3, STEP_SHADERS = 4,
              STEP_TEXTURES = 5, STEP_DECK = 6;
constexpr int PROGRESS_COUNT = 10;
extern const char* const progress_ids[PROGRESS_COUNT];

// Where the preparation stands for the interface. The interface owns its screen and maps this
// onto it whenever it changes; the preparation never looks at the screen.
enum class PrepareOutcome : int32_t {
    none = 0,                // nothing of a preparation to show
    running = 1,             // a run started or goes on: its progress shows
    waiting_for_answer = 2,  // the builder waits for the answer to the hardware question
    left = 3,                // declined or stopped: the user is back at the choice
};

struct PrepareScene;

// The model of one preparation and the handler of the builder's events. A fresh object is the
// state before any preparation. Its state moves only by the builder's events and the verbs
// below; the interface reads it through the accessors.
class PrepareProgress {
public:
    using Steps = std::array<StepRecord, STEP_COUNT>;
    using Entries = std::array<double, PROGRESS_COUNT>;

    PrepareProgress();

    const Steps& steps() const { return steps_; }
    const Entries& progress_weights() const { return progress_weights_; }
    const Entries& progress_fractions() const { return progress_fractions_; }
    double eta_secs() const { return eta_secs_; }  // -1: no estimate
    bool run_failed() const { return run_failed_; }
    bool run_finished() const { return run_finished_; }
    const TextRef& run_error_text() const { return run_error_text_; }
    const JsonValue& hw_cases() const { return hw_cases_; }  // the cases of the last "hw" event, or the null value
    bool cancel_question() const { return cancel_question_; }
    bool quit_after_stop() const { return quit_after_stop_; }
    bool run_stopped() const { return run_stopped_; }

    PrepareOutcome outcome() const { return outcome_; }
    void report_prepare_outcome(PrepareOutcome outcome);
    // True once after each report (interface thread, every frame after the polls).
    bool take_prepare_outcome_change();

    // The weighted share of the preparation done, 0..1 (1 once finished).
    double overall_fraction() const;

    void reset_prepare_state();
    void handle_builder_event(const JsonValue& ev);
    // Parses one output line and handles it when it is a JSON object; other lines are ignored.
    void handle_builder_line(const std::string& line);
    // After the setup run ended: a run without "done", without a reported failure and not left
    // (stopped or declined) counts as a crash with its exit code.
    void apply_run_end_rule(int32_t exit_code);
    // The progress screen's "Cancel": opens the stop question.
    void ask_stop() { cancel_question_ = true; }

    // A picture of a state that no run has reported: the demo and the tests that draw a screen
    // take the model's state, change it and show it whole.
    PrepareScene scene() const;
    void show_scene_for_demo(const PrepareScene& scene);

protected:
    Steps steps_;
    Entries progress_weights_ = {};
    Entries progress_fractions_ = {};
    double eta_secs_ = -1;
    bool run_failed_ = false;
    bool run_finished_ = false;
    TextRef run_error_text_;
    JsonValue hw_cases_;
    bool cancel_question_ = false;
    bool quit_after_stop_ = false;
    bool run_stopped_ = false;
    PrepareOutcome outcome_ = PrepareOutcome::none;

private:
    bool outcome_changed_ = false;
    void handle_plan(const JsonValue& ev);
    void handle_step(const JsonValue& ev);
    void handle_progress(const JsonValue& ev);
    void handle_hw(const JsonValue& ev);
    void handle_error(const JsonValue& ev);
    void handle_done();
};

// The model's state as a picture shows it (the outcome is reported, not set).
struct PrepareScene {
    PrepareProgress::Steps steps;
    PrepareProgress::Entries progress_weights = {};
    PrepareProgress::Entries progress_fractions = {};
    double eta_secs = -1;
    bool run_failed = false;
    bool run_finished = false;
    TextRef run_error_text;
    JsonValue hw_cases;
    bool cancel_question = false;
    bool quit_after_stop = false;
    bool run_stopped = false;
};

// The row an event id belongs to ("tools" the check row, "graphics" the shaders row, "finish"
// the textures row), or -1.
int step_row_of(const std::string& id);
// The progress entry of an id, or -1.
int progress_index_of(const std::string& id);

