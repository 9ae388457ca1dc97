/*
 * Tests PrepareProgress, the model that turns the builder's JSON lines into row states, progress
 * fractions, step seconds, an estimate, hardware cases and run-end flags. The Fresh fixture sets
 * English, reports the running outcome and resets, so every test starts from default weights and
 * pending rows. Lines go in as text through handle_builder_line, or as built JsonValue events
 * through handle_builder_event when the values cannot be written in JSON text. change_scene edits
 * the scene directly to set up a state before a line. apply_run_end_rule is called last, after the
 * outcome has been reported, to settle whether a run that ended failed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/i18n.h"
#include "prepare/progress.h"
#include "prepare_scene.h"

namespace {

// A text of the model as the interface shows it.
std::string text(const TextRef& t) { return t.empty() ? std::string() : tr_format(t.key, t.args); }

// Each test gets its own PrepareProgress, and the interface language is English so that formatted
// texts compare against English strings.
struct Fresh : ::testing::Test {
    PrepareProgress prep;
    void SetUp() override {
        ui_lang = Language::english;
        // The reset leaves the outcome alone, as ResetGivesDefaultWeightsAndCleanRows shows, so
        // running has to be reported before it. Otherwise the outcome of the previous state would
        // survive into the test.
        prep.report_prepare_outcome(PrepareOutcome::running);
        prep.reset_prepare_state();
    }
    // Row states as letters, display order: P pending, R running, D done, A attention, E error.
    std::string row_states() const {
        std::string s;
        // The letter is picked by the StepState's integer value, so this depends on the
        // enumerators being declared in the order pending, running, done, attention, error.
        for (const StepRecord& r : prep.steps()) s += "PRDAE"[static_cast<int>(r.state)];
        return s;
    }
    // The raw text goes through the parser, so malformed input is tested along with the event
    // rules.
    void feed(const char* line) { prep.handle_builder_line(line); }
};

// The expected model after one fed line. A value of -1 means that no estimate or no seconds have
// been recorded yet.
struct SeqStep {
    const char* line;
    const char* rows;
    // There are ten progress entries but seven rows. The entries are tools, check, romfs, lift,
    // compile, shaders, graphics, textures, finish and deck. Tools and check share the first row,
    // shaders and graphics the fifth, and textures and finish the sixth.
    double fractions[PROGRESS_COUNT];
    double eta;
    double check_secs, lift_secs, shaders_secs;
    bool shaders_skip;
};

// The stored lines the demonstration feeds, then the finishing lines of a complete run.
const SeqStep demo_run[] = {
    {R"({"ev":"step","id":"tools","state":"done","secs":3})", "PPPPPPP", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -1, 3, -1, -1, false},
    {R"({"ev":"hw","cases":[{"code":"no_shader_object","sev":"stop","args":{"gpu":"AMD Radeon RX 570","layer":false}},{"code":"ram_low","sev":"warn","args":{"gb":8}}]})",
     "APPPPPP", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -1, 3, -1, -1, false},
    {R"({"ev":"step","id":"check","state":"done","secs":2})", "APPPPPP", {1, 1, 0, 0, 0, 0, 0, 0, 0, 0}, -1, 5, -1, -1, false},
    {R"({"ev":"step","id":"romfs","state":"done","secs":220})", "ADPPPPP", {1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, -1, 5, -1, -1, false},
    {R"({"ev":"step","id":"lift","state":"run"})", "ADRPPPP", {1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, -1, 5, -1, -1, false},
    {R"({"ev":"progress","label":"lifting","done":40,"total":100,"eta":250})", "ADRPPPP", {1, 1, 1, 0.4, 0, 0, 0, 0, 0, 0}, 250, 5, -1, -1, false},
    {R"({"ev":"step","id":"lift","state":"done","secs":80})", "ADDPPPP", {1, 1, 1, 1, 0, 0, 0, 0, 0, 0}, 250, 5, 80, -1, false},
    {R"({"ev":"step","id":"compile","state":"done","secs":940})", "ADDDPPP", {1, 1, 1, 1, 1, 0, 0, 0, 0, 0}, 250, 5, 80, -1, false},
    {R"({"ev":"step","id":"shaders","state":"skip","secs":1})", "ADDDPPP", {1, 1, 1, 1, 1, 1, 0, 0, 0, 0}, 250, 5, 80, 1, true},
    {R"({"ev":"step","id":"graphics","state":"skip","secs":1})", "ADDDDPP", {1, 1, 1, 1, 1, 1, 1, 0, 0, 0}, 250, 5, 80, 2, true},
    {R"({"ev":"step","id":"textures","state":"done","secs":600})", "ADDDDDP", {1, 1, 1, 1, 1, 1, 1, 1, 0, 0}, 250, 5, 80, 2, true},
    {R"({"ev":"done","secs":1900})", "ADDDDDD", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 250, 5, 80, 2, true},
};

// Sets every flag, an error text, a waiting outcome and a hardware case, then checks which of them
// the reset clears and which it keeps.
TEST_F(Fresh, ResetGivesDefaultWeightsAndCleanRows) {
    change_scene(prep, [](PrepareScene& s) {
        s.run_failed = s.run_finished = s.run_stopped = s.cancel_question = true;
        s.quit_after_stop = true;
        s.run_error_text = {"x", {}};
    });
    prep.report_prepare_outcome(PrepareOutcome::waiting_for_answer);
    feed(R"({"ev":"hw","cases":[{"code":"ram_low","sev":"warn"}]})");
    prep.reset_prepare_state();
    // These are the default weights per progress entry, with finish and deck at 0. Those two add
    // to the bar only once a plan gives them a weight.
    const double expected[PROGRESS_COUNT] = {2, 1, 7, 4, 47, 9, 4, 30, 0, 0};
    for (int i = 0; i < PROGRESS_COUNT; i++) EXPECT_EQ(prep.progress_weights()[i], expected[i]) << i;
    EXPECT_EQ(row_states(), "PPPPPPP");
    // After a reset, -1 marks a row with no recorded time, which differs from a recorded 0.
    for (const StepRecord& r : prep.steps()) EXPECT_EQ(r.secs, -1);
    EXPECT_FALSE(prep.run_failed() || prep.run_finished() || prep.run_stopped() || prep.cancel_question());
    EXPECT_TRUE(prep.quit_after_stop());  // the reset leaves the quit request and the outcome alone
    EXPECT_EQ(prep.outcome(), PrepareOutcome::waiting_for_answer);
    EXPECT_TRUE(prep.run_error_text().empty());
    EXPECT_EQ(prep.hw_cases().kind, JSON_NULL);
    EXPECT_EQ(prep.eta_secs(), -1);
}

// Traces the table entry by entry. For example, the tools line fills fraction 0 and puts its 3
// seconds on the check row, which stays pending. The warning hardware case turns that row to
// attention, and the later check line only adds 2 seconds, making 5. Shaders' skip fills fraction
// 5 but leaves row 4 pending until graphics arrives, and the final done fills every fraction and
// the last row.
TEST_F(Fresh, DemoSequenceStepByStep) {
    for (const SeqStep& s : demo_run) {
        SCOPED_TRACE(s.line);
        feed(s.line);
        EXPECT_EQ(row_states(), s.rows);
        // progress_ids names the failing entry in the message, and DOUBLE_EQ allows for rounding
        // in the fractions.
        for (int i = 0; i < PROGRESS_COUNT; i++) EXPECT_DOUBLE_EQ(prep.progress_fractions()[i], s.fractions[i]) << progress_ids[i];
        EXPECT_EQ(prep.eta_secs(), s.eta);
        EXPECT_EQ(prep.steps()[STEP_CHECK].secs, s.check_secs);
        EXPECT_EQ(prep.steps()[STEP_LIFT].secs, s.lift_secs);
        EXPECT_EQ(prep.steps()[STEP_SHADERS].secs, s.shaders_secs);
        EXPECT_EQ(prep.steps()[STEP_SHADERS].skip, s.shaders_skip);
    }
    EXPECT_TRUE(prep.run_finished());
    EXPECT_FALSE(prep.run_failed());
    ASSERT_EQ(prep.hw_cases().kind, JSON_ARRAY);
    EXPECT_EQ(prep.hw_cases().items.size(), 2u);
    EXPECT_EQ(prep.steps()[STEP_COMPILE].secs, 940);
    EXPECT_FALSE(prep.steps()[STEP_LIFT].skip);
}

// Plan entries are matched by id, not by position. An unknown id is ignored, and an entry without
// a weight sets 0. Entries the plan does not name, such as textures, keep their defaults.
TEST_F(Fresh, PlanSetsNamedWeightsOnly) {
    feed(R"({"ev":"plan","steps":[{"id":"compile","weight":60},{"id":"deck","weight":12.5},{"id":"nope","weight":9},{"id":"romfs"},{"id":"tools","weight":5}]})");
    EXPECT_EQ(prep.progress_weights()[0], 5);  // the first entry is named like any other
    EXPECT_EQ(prep.progress_weights()[4], 60);
    EXPECT_EQ(prep.progress_weights()[9], 12.5);
    EXPECT_EQ(prep.progress_weights()[2], 0);  // no weight given: 0
    EXPECT_EQ(prep.progress_weights()[7], 30);
    // A plan without a steps list, or with an empty one, changes no weight.
    feed(R"({"ev":"plan"})");
    feed(R"({"ev":"plan","steps":[]})");
    EXPECT_EQ(prep.progress_weights()[4], 60);
}

// Shaders and graphics share a row, as do tools and check and textures and finish. The first id of
// each pair fills its own fraction and adds its seconds to the row but does not complete the row.
TEST_F(Fresh, StepRules) {
    feed(R"({"ev":"step","id":"shaders","state":"run"})");
    feed(R"({"ev":"step","id":"shaders","state":"done","secs":12})");
    EXPECT_EQ(prep.progress_fractions()[5], 1);
    EXPECT_EQ(prep.steps()[STEP_SHADERS].secs, 12);
    // The row still counts as running from the shaders run line, because only its second id
    // completes it.
    EXPECT_EQ(prep.steps()[STEP_SHADERS].state, StepState::running);  // only "graphics" finishes the row
    feed(R"({"ev":"step","id":"graphics","state":"done"})");
    EXPECT_EQ(prep.steps()[STEP_SHADERS].state, StepState::done);
    EXPECT_EQ(prep.steps()[STEP_SHADERS].secs, 12);

    feed(R"({"ev":"step","id":"check","state":"run"})");
    feed(R"({"ev":"step","id":"tools","state":"done","secs":3})");
    EXPECT_EQ(prep.progress_fractions()[0], 1);
    EXPECT_EQ(prep.steps()[STEP_CHECK].secs, 3);
    EXPECT_EQ(prep.steps()[STEP_CHECK].state, StepState::running);

    // "finish" completes its entry and counts its seconds on the textures row, which runs on.
    feed(R"({"ev":"step","id":"textures","state":"run"})");
    feed(R"({"ev":"step","id":"finish","state":"skip","secs":4})");
    EXPECT_EQ(prep.progress_fractions()[8], 1);
    EXPECT_EQ(prep.steps()[STEP_TEXTURES].secs, 4);
    EXPECT_EQ(prep.steps()[STEP_TEXTURES].state, StepState::running);
    EXPECT_FALSE(prep.steps()[STEP_TEXTURES].skip);

    feed(R"({"ev":"step","id":"compile","state":"done","secs":5})");
    // Seconds from repeated completions are added, so 5 and 7 give 12.
    feed(R"({"ev":"step","id":"compile","state":"done","secs":7})");
    EXPECT_EQ(prep.steps()[STEP_COMPILE].secs, 12);

    feed(R"({"ev":"step","id":"lift","state":"skip"})");
    EXPECT_EQ(prep.steps()[STEP_LIFT].state, StepState::done);
    EXPECT_TRUE(prep.steps()[STEP_LIFT].skip);
    // A skip without seconds records 0, not -1, so the row shows a time.
    EXPECT_EQ(prep.steps()[STEP_LIFT].secs, 0);
    feed(R"({"ev":"step","id":"lift","state":"done"})");
    // A later done clears the skip flag set by the earlier skip.
    EXPECT_FALSE(prep.steps()[STEP_LIFT].skip);

    // A "run" for a row already done does not bring it back; it clears the estimate.
    change_scene(prep, [](PrepareScene& s) { s.eta_secs = 30; });
    feed(R"({"ev":"step","id":"lift","state":"run"})");
    EXPECT_EQ(prep.steps()[STEP_LIFT].state, StepState::done);
    EXPECT_EQ(prep.eta_secs(), -1);

    // An error row becomes done again when the step completes after all.
    feed(R"({"ev":"error","id":"deck","code":"tools"})");
    // Even a state string the model does not name completes the row and replaces the error state.
    feed(R"({"ev":"step","id":"deck","state":"whatever"})");
    EXPECT_EQ(prep.steps()[STEP_DECK].state, StepState::done);
}

TEST_F(Fresh, ShadersSkipFlagSetByShadersClearedByGraphics) {
    feed(R"({"ev":"step","id":"shaders","state":"skip"})");
    EXPECT_TRUE(prep.steps()[STEP_SHADERS].skip);
    feed(R"({"ev":"step","id":"graphics","state":"skip"})");
    EXPECT_TRUE(prep.steps()[STEP_SHADERS].skip);
    feed(R"({"ev":"step","id":"graphics","state":"done"})");
    EXPECT_FALSE(prep.steps()[STEP_SHADERS].skip);
    // A skipped "graphics" after shaders that were built leaves the flag as it was: the row
    // does not read "already done".
    feed(R"({"ev":"step","id":"shaders","state":"done"})");
    feed(R"({"ev":"step","id":"graphics","state":"skip"})");
    EXPECT_FALSE(prep.steps()[STEP_SHADERS].skip);
    EXPECT_EQ(prep.steps()[STEP_SHADERS].state, StepState::done);
}

// Shows which progress entry an untargeted progress event goes to. With no row running, the event
// changes nothing, not even the estimate.
TEST_F(Fresh, ProgressTargetsAndLimits) {
    feed(R"({"ev":"progress","done":1,"total":2,"eta":9})");  // nothing runs
    for (double f : prep.progress_fractions()) EXPECT_EQ(f, 0);
    EXPECT_EQ(prep.eta_secs(), -1);

    feed(R"({"ev":"step","id":"check","state":"run"})");
    feed(R"({"ev":"progress","done":1,"total":4})");
    // The check row runs but tools is not complete, so 1 of 4 goes to tools as 0.25.
    EXPECT_EQ(prep.progress_fractions()[0], 0.25);  // tools first while the check row runs
    feed(R"({"ev":"step","id":"tools","state":"done"})");
    feed(R"({"ev":"progress","done":1,"total":2,"eta":"30"})");
    EXPECT_EQ(prep.progress_fractions()[1], 0.5);  // then check
    EXPECT_EQ(prep.eta_secs(), -1);                // a text estimate is no estimate

    // 5 of 4 would be 1.25. It is held at 0.999, so that only a step completion shows an entry as
    // full.
    feed(R"({"ev":"progress","done":5,"total":4,"eta":12})");
    EXPECT_EQ(prep.progress_fractions()[1], 0.999);
    EXPECT_EQ(prep.eta_secs(), 12);
    feed(R"({"ev":"progress","done":1,"total":0,"eta":99})");
    EXPECT_EQ(prep.progress_fractions()[1], 0.999);
    EXPECT_EQ(prep.eta_secs(), 12);  // a total of 0 changes nothing at all
    // A negative done gives 0, and an estimate of 0 is kept.
    feed(R"({"ev":"progress","done":-3,"total":4,"eta":0})");
    EXPECT_EQ(prep.progress_fractions()[1], 0);
    EXPECT_EQ(prep.eta_secs(), 0);  // nothing left is an estimate too

    // The textures row feeds "textures" until it is complete, then "finish".
    feed(R"({"ev":"step","id":"textures","state":"run"})");
    feed(R"({"ev":"step","id":"check","state":"done"})");
    feed(R"({"ev":"progress","done":3,"total":10})");
    EXPECT_DOUBLE_EQ(prep.progress_fractions()[7], 0.3);
    feed(R"({"ev":"step","id":"textures","state":"done"})");  // row done: nothing runs
    EXPECT_EQ(prep.steps()[STEP_TEXTURES].state, StepState::done);
    feed(R"({"ev":"progress","done":3,"total":10})");
    // With the textures row done, no row runs, so finish's fraction stays 0.
    EXPECT_EQ(prep.progress_fractions()[8], 0);
}

// Once shaders is complete, progress for the same row goes to graphics.
TEST_F(Fresh, ProgressMovesFromShadersToGraphics) {
    feed(R"({"ev":"step","id":"shaders","state":"run"})");
    feed(R"({"ev":"progress","done":1,"total":2})");
    EXPECT_EQ(prep.progress_fractions()[5], 0.5);
    feed(R"({"ev":"step","id":"shaders","state":"done"})");
    feed(R"({"ev":"progress","done":1,"total":4})");
    EXPECT_EQ(prep.progress_fractions()[6], 0.25);
}

// NaN and infinity cannot be written in JSON text, so the events are built as JsonValue objects
// and bypass the parser.
TEST_F(Fresh, OutsideNumbersAreGuarded) {
    auto num = [](double d) {
        JsonValue v;
        v.kind = JSON_NUMBER;
        v.number = d;
        return v;
    };
    auto str = [](const char* s) {
        JsonValue v;
        v.kind = JSON_STRING;
        v.text = s;
        return v;
    };
    auto event = [](std::vector<std::pair<const char*, JsonValue>> members) {
        JsonValue v;
        v.kind = JSON_OBJECT;
        for (auto& m : members) {
            v.keys.push_back(m.first);
            v.items.push_back(m.second);
        }
        return v;
    };
    const double nan = std::nan(""), inf = INFINITY;

    JsonValue plan_step = event({{"id", str("compile")}, {"weight", num(nan)}});
    JsonValue plan_list;
    plan_list.kind = JSON_ARRAY;
    plan_list.items = {plan_step, event({{"id", str("lift")}, {"weight", num(-5)}}),
                       event({{"id", str("romfs")}, {"weight", num(inf)}}), event({{"id", str("check")}, {"weight", num(2e6)}}),
                       event({{"id", str("textures")}, {"weight", num(1e6)}})};
    prep.handle_builder_event(event({{"ev", str("plan")}, {"steps", plan_list}}));
    // Entry 4 (compile, NaN) and entry 3 (lift, -5) both become 0.
    EXPECT_EQ(prep.progress_weights()[4], 0);
    EXPECT_EQ(prep.progress_weights()[3], 0);
    // A weight is capped at a million, a time at ten million seconds.
    EXPECT_EQ(prep.progress_weights()[2], 1e6);
    EXPECT_EQ(prep.progress_weights()[1], 1e6);
    EXPECT_EQ(prep.progress_weights()[7], 1e6);

    prep.handle_builder_event(event({{"ev", str("step")}, {"id", str("romfs")}, {"state", str("done")}, {"secs", num(nan)}}));
    EXPECT_EQ(prep.steps()[STEP_ROMFS].secs, 0);
    prep.handle_builder_event(event({{"ev", str("step")}, {"id", str("romfs")}, {"state", str("done")}, {"secs", num(-40)}}));
    // A negative time adds nothing, so romfs keeps 0.
    EXPECT_EQ(prep.steps()[STEP_ROMFS].secs, 0);
    prep.handle_builder_event(event({{"ev", str("step")}, {"id", str("lift")}, {"state", str("done")}, {"secs", num(1e300)}}));
    EXPECT_EQ(prep.steps()[STEP_LIFT].secs, 1e7);
    prep.handle_builder_event(event({{"ev", str("step")}, {"id", str("lift")}, {"state", str("done")}, {"secs", num(1e300)}}));
    EXPECT_EQ(prep.steps()[STEP_LIFT].secs, 1e7);
    prep.handle_builder_event(event({{"ev", str("step")}, {"id", str("deck")}, {"state", str("done")}, {"secs", num(6e6)}}));
    prep.handle_builder_event(event({{"ev", str("step")}, {"id", str("deck")}, {"state", str("done")}, {"secs", num(6e6)}}));
    // Two times of 6e6 would sum to 1.2e7, and the stored total is held at 1e7.
    EXPECT_EQ(prep.steps()[STEP_DECK].secs, 1e7);  // the sum is capped too
    prep.handle_builder_event(event({{"ev", str("step")}, {"id", str("romfs")}, {"state", str("done")}, {"secs", num(inf)}}));
    EXPECT_EQ(prep.steps()[STEP_ROMFS].secs, 1e7);

    prep.handle_builder_event(event({{"ev", str("step")}, {"id", str("compile")}, {"state", str("run")}}));
    prep.handle_builder_event(event({{"ev", str("progress")}, {"done", num(nan)}, {"total", num(10)}, {"eta", num(nan)}}));
    // A NaN done gives fraction 0, and a NaN estimate leaves the estimate at -1.
    EXPECT_EQ(prep.progress_fractions()[4], 0);
    EXPECT_EQ(prep.eta_secs(), -1);
    prep.handle_builder_event(event({{"ev", str("progress")}, {"done", num(5)}, {"total", num(inf)}, {"eta", num(-7)}}));
    EXPECT_EQ(prep.progress_fractions()[4], 0);
    prep.handle_builder_event(event({{"ev", str("progress")}, {"done", num(inf)}, {"total", num(10)}, {"eta", num(inf)}}));
    // An infinite done is held at 0.999, like any done above the total, while an infinite estimate
    // is dropped.
    EXPECT_EQ(prep.progress_fractions()[4], 0.999);
    EXPECT_EQ(prep.eta_secs(), -1);
    prep.handle_builder_event(event({{"ev", str("progress")}, {"done", num(1)}, {"total", num(10)}, {"eta", num(1e300)}}));
    EXPECT_EQ(prep.eta_secs(), 1e7);
}

// An info case leaves a done check row as it is, and so does an empty list. A warning turns it to
// attention, and later check-done and done events keep attention.
TEST_F(Fresh, HardwareCases) {
    change_scene(prep, [](PrepareScene& s) { s.steps[STEP_CHECK].state = StepState::done; });
    feed(R"({"ev":"hw","cases":[{"code":"amd_untested","sev":"info"}]})");
    EXPECT_EQ(prep.steps()[STEP_CHECK].state, StepState::done);
    EXPECT_EQ(prep.hw_cases().items.size(), 1u);
    feed(R"({"ev":"hw","cases":[]})");
    EXPECT_EQ(prep.steps()[STEP_CHECK].state, StepState::done);
    feed(R"({"ev":"hw","cases":[{"code":"ram_low","sev":"warn"}]})");
    EXPECT_EQ(prep.steps()[STEP_CHECK].state, StepState::attention);  // even after done
    feed(R"({"ev":"step","id":"check","state":"done"})");
    EXPECT_EQ(prep.steps()[STEP_CHECK].state, StepState::attention);
    feed(R"({"ev":"done"})");
    EXPECT_EQ(prep.steps()[STEP_CHECK].state, StepState::attention);
    feed(R"({"ev":"hw"})");
    // An hw event without cases sets the stored cases back to JSON null.
    EXPECT_EQ(prep.hw_cases().kind, JSON_NULL);
    feed(R"({"ev":"hw","cases":[{"code":"cpu_no_avx2"}]})");  // a missing sev is not "info"
    // The row is already attention from earlier, so it is set back to pending to show that a case
    // without sev sets attention on its own.
    change_scene(prep, [](PrepareScene& s) { s.steps[STEP_CHECK].state = StepState::pending; });
    feed(R"({"ev":"hw","cases":[{"code":"cpu_no_avx2"}]})");
    EXPECT_EQ(prep.steps()[STEP_CHECK].state, StepState::attention);
}

// Only an ask whose id is hw puts the outcome into waiting for an answer.
TEST_F(Fresh, AskOnlyForHardware) {
    feed(R"({"ev":"ask","id":"other"})");
    EXPECT_EQ(prep.outcome(), PrepareOutcome::running);
    feed(R"({"ev":"ask","id":"hw"})");
    EXPECT_EQ(prep.outcome(), PrepareOutcome::waiting_for_answer);
}

TEST_F(Fresh, ErrorTexts) {
    feed(R"({"ev":"error","id":"compile","code":"disk_space","args":{"need_gb":40,"drive":"D:","free_gb":12}})");
    EXPECT_TRUE(prep.run_failed());
    EXPECT_EQ(prep.steps()[STEP_COMPILE].state, StepState::error);
    EXPECT_EQ(text(prep.steps()[STEP_COMPILE].message), "not enough disk space: 40\u00A0GB needed on D:, 12\u00A0GB free");
    feed(R"({"ev":"error","id":"lift","code":"failed","args":{},"message":"x"})");
    // For the code failed, the message field is not shown, and the row gets the generic log text.
    EXPECT_EQ(text(prep.steps()[STEP_LIFT].message), "error: the details are in the log");
    // The model keeps keys, not texts: a row shows in the language in use when it is drawn.
    ui_lang = Language::russian;
    EXPECT_EQ(text(prep.steps()[STEP_COMPILE].message), tr_format("disk_space", {{"need_gb", "40"}, {"drive", "D:"}, {"free_gb", "12"}}));
    EXPECT_NE(text(prep.steps()[STEP_COMPILE].message), "not enough disk space: 40\u00A0GB needed on D:, 12\u00A0GB free");
    ui_lang = Language::english;
    feed(R"({"ev":"done"})");
    // The done event completes every fraction but keeps error rows, and it leaves no run error
    // text.
    EXPECT_EQ(prep.steps()[STEP_COMPILE].state, StepState::error);  // done keeps error rows
    for (double f : prep.progress_fractions()) EXPECT_EQ(f, 1);
    EXPECT_TRUE(prep.run_error_text().empty());
}

// An error whose id names no row still fails the run, but no row changes and no row message is
// set.
TEST_F(Fresh, ErrorWithoutRowFailsSilently) {
    feed(R"({"ev":"error","id":"nothing","code":"tools"})");
    EXPECT_TRUE(prep.run_failed());
    EXPECT_EQ(row_states(), "PPPPPPP");
    for (const StepRecord& r : prep.steps()) EXPECT_TRUE(r.message.empty());
}

// A declined hardware question while waiting is not a failure: the outcome becomes left. With an
// id, the row still shows error, yet the run is not failed.
TEST_F(Fresh, DeclinedHardwareQuestionReturnsToChoice) {
    prep.report_prepare_outcome(PrepareOutcome::waiting_for_answer);
    feed(R"({"ev":"error","code":"hw_declined"})");
    EXPECT_FALSE(prep.run_failed());
    EXPECT_EQ(prep.outcome(), PrepareOutcome::left);
    feed(R"({"ev":"error","id":"check","code":"hw_declined"})");
    EXPECT_EQ(prep.steps()[STEP_CHECK].state, StepState::error);
    EXPECT_FALSE(prep.run_failed());
}

// Empty text, non-JSON, unfinished objects, arrays, bare numbers, ev in capitals, a missing or
// unknown ev and trailing text after the object are all rejected without effect.
TEST_F(Fresh, JunkIsIgnored) {
    const char* junk[] = {"", "plain text", "{", "{\"ev\":\"step\"", "[1,2]", "42", R"({"ev":"STEP","id":"lift","state":"run"})",
                          R"({"id":"lift","state":"run"})", R"({"ev":"bogus"})", R"({"ev":"step","id":"lift","state":"run"} trailing)"};
    for (const char* line : junk) feed(line);
    EXPECT_EQ(row_states(), "PPPPPPP");
    for (double f : prep.progress_fractions()) EXPECT_EQ(f, 0);
    EXPECT_FALSE(prep.run_failed() || prep.run_finished());
    EXPECT_EQ(prep.outcome(), PrepareOutcome::running);
}

// One end-of-run case: the lines fed, the outcome reported before the end, the builder's exit
// code, and the expected failure flag, run error text and rows.
struct EndCase {
    const char* name;
    std::vector<const char*> lines;
    PrepareOutcome outcome_before_end;
    int32_t exit_code;
    bool failed;
    std::string error_text;
    const char* rows;
};

// An error event fails the run and leaves the run error text empty, since the row carries it. A
// run that ends with neither done nor error, and with the outcome still running, fails with the
// exit code in the text, even with exit code 0, and its running row becomes error. A left outcome
// (stopped or declined) is not a failure, and a running row stays running.
TEST_F(Fresh, RunEndRule) {
    const EndCase cases[] = {
        {"done", {R"({"ev":"step","id":"lift","state":"run"})", R"({"ev":"done"})"}, PrepareOutcome::running, 3, false, "", "DDDDDDD"},
        {"error", {R"({"ev":"step","id":"lift","state":"run"})", R"({"ev":"error","id":"lift","code":"tools"})"}, PrepareOutcome::running, 1, true, "",
         "PPEPPPP"},
        {"crash", {R"({"ev":"step","id":"romfs","state":"done"})", R"({"ev":"step","id":"lift","state":"run"})"}, PrepareOutcome::running, 139, true,
         "The builder stopped unexpectedly (exit code 139).", "PDEPPPP"},
        {"crash with 0", {}, PrepareOutcome::running, 0, true, "The builder stopped unexpectedly (exit code 0).", "PPPPPPP"},
        {"never started", {}, PrepareOutcome::running, -1, true, "The builder stopped unexpectedly (exit code -1).", "PPPPPPP"},
        {"stopped", {R"({"ev":"step","id":"lift","state":"run"})"}, PrepareOutcome::left, 1, false, "", "PPRPPPP"},
        {"declined", {R"({"ev":"ask","id":"hw"})", R"({"ev":"error","code":"hw_declined"})"}, PrepareOutcome::left, 0, false, "", "PPPPPPP"},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Outcome before reset, for the same reason as in SetUp.
        prep.report_prepare_outcome(PrepareOutcome::running);
        prep.reset_prepare_state();
        for (const char* line : c.lines) feed(line);
        prep.report_prepare_outcome(c.outcome_before_end);
        prep.apply_run_end_rule(c.exit_code);
        EXPECT_EQ(prep.run_failed(), c.failed);
        EXPECT_EQ(text(prep.run_error_text()), c.error_text);
        EXPECT_EQ(row_states(), c.rows);
    }
    // The last case was declined, and its lift row never ran, so it has no message.
    EXPECT_EQ(text(prep.steps()[STEP_LIFT].message), "");
    prep.report_prepare_outcome(PrepareOutcome::running);
    prep.reset_prepare_state();
    feed(R"({"ev":"step","id":"lift","state":"run"})");
    // An exit without a done or error line while lift runs gives that running row the generic log
    // message.
    prep.apply_run_end_rule(2);
    EXPECT_EQ(text(prep.steps()[STEP_LIFT].message), "error: the details are in the log");
}

}  // namespace
