// The mods page's model: the listing run's report, the order/switch/cheat edits and the three
// settings they write, against the stand-in mods tool in a temporary install folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "prepare/mods_report.h"
#include "foundation/child_process.h"
#include "foundation/game_settings.h"
#include "foundation/i18n.h"
#include "foundation/log.h"
#include "foundation/paths.h"
#include "prepare/mods_runs.h"
#include "prepare/play_chain.h"
#include "mods_state.h"
#include "test_util.h"
#include "model_program.h"

using namespace test_util;

namespace {

// Each test gets a fresh temporary folder with an installed game under "game", a record file that
// list_runs counts, and the interpreter variable set. TearDown undoes each of these, so the next
// test starts with a new program and an empty settings cache.
class ModsReport : public ::testing::Test {
protected:
    std::string dir, record;
    void SetUp() override {
        process_setup();
        dir = make_temp_dir("vrnhw-modsrep");
        program().context.install_dir = dir + "/game";
        make_installed_game(program().context.install_dir);
        record = dir + "/record.jsonl";
        setenv("VRNHW_STANDIN_RECORD", record.c_str(), 1);
        setenv("VRNHW_PYTHON", python3().c_str(), 1);
        // The settings cache is cleared so that no value cached from an earlier test's folder is
        // read in place of this one's file.
        game_settings_cache = GameSettingsCache();
        reset();
        // English is set so that tr, mod_fact_text and cheat_note_key can be compared with the
        // English strings in FactLines and CheatNotes.
        ui_lang = Language::english;
    }
    void TearDown() override {
        reset();
        unsetenv("VRNHW_STANDIN_RECORD");
        unsetenv("VRNHW_PYTHON");
        // The mods mode is cleared here as well, because a failing ASSERT in FailedListing returns
        // before that test's own unsetenv runs.
        unsetenv("VRNHW_STANDIN_MODS_MODE");
        game_settings_cache = GameSettingsCache();
        program().context.install_dir.clear();
        remove_tree(dir);
    }
    // The tests call this to start over with no report, no listing run and no failure.
    // LargeReportsAreRead needs it because a loaded report starts no further listing.
    static void reset() { renew_program(); }
    std::string setting(const char* key) {
        // Zeroing the load time makes the next get read the file again, so the value an edit has
        // just written is the one returned.
        game_settings_cache.game_settings_loaded_at = 0;
        return get_game_setting(program().context, key);
    }
    // The single file under romfs/Data gives the mod a romfs folder for the tool to find. For
    // example, make_mod("A") writes "x" to game/mods/A/romfs/Data/file.bin, and any cheats text
    // goes to cheats/c.txt.
    void make_mod(const std::string& name, const std::string& cheats = "") {
        write_text(program().context.install_dir + "/mods/" + name + "/romfs/Data/file.bin", "x");
        if (!cheats.empty()) write_text(program().context.install_dir + "/mods/" + name + "/cheats/c.txt", cheats);
    }
    // Polls as the page does every frame until the listing (and any rerun) has ended.
    bool poll_until_idle() {
        // The result is wait_for's result, and every caller asserts on it, so no run outlives the
        // test.
        return wait_for([] {
            program().mods_view.poll_mods_list();
            return !program().mods_listing.mods_list_run().live();
        });
    }
    // Display positions are mapped to report names. For example, order {1, 0} over mods A and B
    // gives {"B", "A"}.
    std::vector<std::string> shown_names() {
        std::vector<std::string> out;
        for (int32_t i : program().mods_view.mods_display_order) out.push_back(json_member_text(json_at(json_get(program().mods_view.mods_report, "mods"), i), "name"));
        return out;
    }
    int list_runs() {
        int n = 0;
        for (const std::string& l : read_lines(record)) n += l.find("\"list\"") != std::string::npos;
        return n;
    }
};

// A report that parses replaces both the report and the display order. A broken one returns false
// and changes nothing. A "mods" member that is not a list is still accepted, gives an empty order
// and clears the failure.
TEST_F(ModsReport, ReportLineReplacesTheReportAndTheOrder) {
    ASSERT_TRUE(program().mods_view.take_mods_report(R"({"mods":[{"name":"A"},{"name":"B"}],"cheats_on":[]})"));
    EXPECT_TRUE(program().mods_listing.mods_report_loaded());
    EXPECT_EQ(program().mods_view.mods_display_order, (std::vector<int32_t>{0, 1}));
    program().mods_view.mods_display_order = {1, 0};
    // A listing without an interpreter has failed.
    unsetenv("VRNHW_PYTHON");
    // With no interpreter this start fails at once. That gives the test a failure to check against
    // the broken report and the good one that follow.
    program().mods_listing.start_mods_list();
    setenv("VRNHW_PYTHON", python3().c_str(), 1);
    ASSERT_TRUE(program().mods_listing.mods_list_failed());
    EXPECT_FALSE(program().mods_view.take_mods_report("{\"mods\": ["));  // broken: nothing changes
    EXPECT_EQ(program().mods_view.mods_display_order, (std::vector<int32_t>{1, 0}));
    EXPECT_TRUE(program().mods_listing.mods_list_failed());
    ASSERT_TRUE(program().mods_view.take_mods_report(R"({"mods":{"name":"not a list"}})"));
    EXPECT_TRUE(program().mods_view.mods_display_order.empty());
    EXPECT_FALSE(program().mods_listing.mods_list_failed());
}

TEST_F(ModsReport, ListingStartsByItselfAndReadsTheReportLine) {
    make_mod("A");
    make_mod("B");
    program().mods_view.poll_mods_list();  // the first visit starts a listing
    ASSERT_TRUE(program().mods_listing.mods_list_run().live());
    ASSERT_TRUE(poll_until_idle());
    ASSERT_TRUE(program().mods_listing.mods_report_loaded());
    EXPECT_EQ(shown_names(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(json_member_text(program().mods_view.mods_report, "code"), "stale");
    program().mods_view.poll_mods_list();  // a loaded report starts nothing more
    EXPECT_FALSE(program().mods_listing.mods_list_run().live());
    EXPECT_EQ(list_runs(), 1);
}

// The tool file is overwritten with a script that prints three lines. Only the middle one, which
// starts with a brace, may be taken as the report.
TEST_F(ModsReport, ReportIsTheLineThatBeginsWithABrace) {
    // A tool that prints a plain line, the report, then another plain line.
    write_text(program().context.install_dir + "/tools/mods_code.py",
               "print('reading')\nprint('{\"mods\": [{\"name\": \"M\"}]}')\nprint('done')\n");
    program().mods_view.poll_mods_list();
    ASSERT_TRUE(poll_until_idle());
    ASSERT_TRUE(program().mods_listing.mods_report_loaded());
    EXPECT_EQ(shown_names(), (std::vector<std::string>{"M"}));
}

// The report is one line: large mods folders give more than the runner's cap of other lines.
TEST_F(ModsReport, LargeReportsAreRead) {
    struct Case {
        const char* name;
        int mods;
        int cheats;  // each
    } cases[] = {{"6000 mods", 6000, 0}, {"20 mods with 800 cheats each", 20, 800}};
    for (const Case& c : cases) {
        // The mods folder is removed so that each case lists only its own mods. The reset then
        // lets the next poll start a new listing.
        remove_tree(program().context.install_dir + "/mods");
        std::string cheats;
        for (int j = 0; j < c.cheats; ++j) cheats += "code Cheat number " + std::to_string(j) + " with a longer name\n";
        for (int i = 0; i < c.mods; ++i) make_mod("Mod number " + std::to_string(100000 + i), cheats);
        reset();
        program().mods_view.poll_mods_list();
        ASSERT_TRUE(poll_until_idle()) << c.name;
        ASSERT_TRUE(program().mods_listing.mods_report_loaded()) << c.name;
        EXPECT_FALSE(program().mods_listing.mods_list_failed()) << c.name;
        const JsonValue& mods = json_get(program().mods_view.mods_report, "mods");
        ASSERT_EQ(mods.items.size(), static_cast<size_t>(c.mods)) << c.name;
        EXPECT_EQ(json_get(mods.items.back(), "cheats").items.size(), static_cast<size_t>(c.cheats)) << c.name;
    }
}

TEST_F(ModsReport, FailedListing) {
    // A tool that fails before any report: the listing's end sets the failure.
    setenv("VRNHW_STANDIN_MODS_MODE", "fail", 1);
    program().mods_view.poll_mods_list();  // the first visit starts a listing
    ASSERT_TRUE(program().mods_listing.mods_list_run().live());
    // While the run is live no failure is set yet. The failure appears only once the listing has
    // ended without a report.
    EXPECT_FALSE(program().mods_listing.mods_list_failed());
    ASSERT_TRUE(poll_until_idle());
    EXPECT_TRUE(program().mods_listing.mods_list_failed());
    EXPECT_FALSE(program().mods_listing.mods_report_loaded());
    unsetenv("VRNHW_STANDIN_MODS_MODE");
    reset();

    // No interpreter: failed at once, and no run starts by itself afterwards.
    unsetenv("VRNHW_PYTHON");
    // Without an interpreter the poll fails at once and starts no run.
    program().mods_view.poll_mods_list();
    EXPECT_TRUE(program().mods_listing.mods_list_failed());
    EXPECT_FALSE(program().mods_listing.mods_list_run().live());
    setenv("VRNHW_PYTHON", python3().c_str(), 1);
    // Even with the interpreter back, a failed listing starts nothing by itself. Only
    // start_mods_list, which is what Refresh calls, runs again.
    program().mods_view.poll_mods_list();
    EXPECT_FALSE(program().mods_listing.mods_list_run().live());
    // "Refresh" tries again; a tool that fails leaves the failure.
    setenv("VRNHW_STANDIN_MODS_MODE", "fail", 1);
    // Counting runs before the start checks that Refresh adds exactly one listing.
    const int runs_before = list_runs();
    program().mods_listing.start_mods_list();
    ASSERT_TRUE(poll_until_idle());
    EXPECT_EQ(list_runs(), runs_before + 1);
    EXPECT_TRUE(program().mods_listing.mods_list_failed());
    EXPECT_FALSE(program().mods_listing.mods_report_loaded());
    // With a report loaded, a failing run keeps it on screen and sets no failure.
    ASSERT_TRUE(program().mods_view.take_mods_report(R"({"mods":[{"name":"A"}]})"));
    program().mods_listing.start_mods_list();
    ASSERT_TRUE(poll_until_idle());
    EXPECT_FALSE(program().mods_listing.mods_list_failed());
    EXPECT_EQ(shown_names(), (std::vector<std::string>{"A"}));
}

TEST_F(ModsReport, MovesAndSwitchesWriteInDisplayOrder) {
    make_mod("A");
    make_mod("B");
    make_mod("C");
    program().mods_view.poll_mods_list();
    ASSERT_TRUE(poll_until_idle());
    ASSERT_EQ(shown_names(), (std::vector<std::string>{"A", "B", "C"}));
    // The argument is a display position: moving position 0 down swaps it with position 1. The new
    // order is shown and saved at once, and a listing is started.
    program().mods_view.move_mod_down(0);  // "Up" on B
    EXPECT_EQ(shown_names(), (std::vector<std::string>{"B", "A", "C"}));  // at once
    EXPECT_EQ(setting("mods_order"), "B|A|C");
    EXPECT_TRUE(program().mods_listing.mods_list_run().live());  // a new listing asked for
    // Position 2 is the last of three, so nothing moves.
    program().mods_view.move_mod_down(2);                   // the last cannot move down
    EXPECT_EQ(shown_names(), (std::vector<std::string>{"B", "A", "C"}));
    ASSERT_TRUE(poll_until_idle());
    ASSERT_EQ(shown_names(), (std::vector<std::string>{"B", "A", "C"}));  // the tool's new report

    // A off, then B: "mods_off" follows the display order, not the clicks.
    program().mods_view.switch_mod(1);  // report index 1 is A
    program().mods_view.switch_mod(0);  // B
    EXPECT_EQ(setting("mods_off"), "B|A");
    // The second save comes while the first save's run is still live, so it queues a rerun.
    // poll_until_idle waits for that rerun too.
    EXPECT_TRUE(program().mods_listing.mods_list_rerun());  // the second save queued a rerun behind the live run
    ASSERT_TRUE(poll_until_idle());
    EXPECT_FALSE(program().mods_listing.mods_list_rerun());
    // Both A and B are off by now, so the first mod of the tool's new report shows as off.
    EXPECT_FALSE(json_truthy(json_get(json_at(json_get(program().mods_view.mods_report, "mods"), 0), "enabled")));
    program().mods_view.switch_mod(0);
    // Index 0 of the new report is B, so switching it back on leaves only A off.
    EXPECT_EQ(setting("mods_off"), "A");
    ASSERT_TRUE(poll_until_idle());
}

// A mod whose folder name holds a line break cannot stand in a settings line: it is left out of
// the stored order, and the others keep theirs.
TEST_F(ModsReport, ANameWithALineBreakIsLeftOutOfTheStoredOrder) {
    ASSERT_TRUE(program().mods_view.take_mods_report(R"({"mods":[{"name":"A","enabled":true},{"name":"B\nC","enabled":false},)"
                                 R"({"name":"D","enabled":false}],"cheats_on":["A/1","B\nC/2"]})"));
    // The display order is D, then the name with the line break, then A. It fixes the order
    // expected in mods_order and mods_off.
    program().mods_view.mods_display_order = {2, 1, 0};
    std::vector<std::string> logged;
    // The lambda captures nothing, so it reaches logged through a static pointer.
    static std::vector<std::string>* sink = nullptr;
    sink = &logged;
    set_log_sink([](const char* m) { sink->push_back(m); });
    program().mods_view.save_mods_state();
    // The sink is removed before logged goes out of scope.
    set_log_sink(nullptr);
    EXPECT_EQ(setting("mods_order"), "D|A");
    EXPECT_EQ(setting("mods_off"), "D");
    EXPECT_EQ(setting("cheats_on"), "A/1");
    size_t notes = 0;
    for (const std::string& m : logged)
        notes += m.find("B\xC2\xB6" "C") != std::string::npos && m.find("line break") != std::string::npos;
    EXPECT_EQ(notes, 2u);  // the mod, and its cheat
    // The save asked for a listing; this waits for it to end before the folder is removed.
    ASSERT_TRUE(poll_until_idle());
}

TEST_F(ModsReport, SwitchAddsAMissingEnabledMember) {
    ASSERT_TRUE(program().mods_view.take_mods_report(R"({"mods":[{"name":"A"},{"name":"B","enabled":true}]})"));
    // A missing member reads as null, which is not truthy. Switching it therefore turns the mod
    // on.
    EXPECT_EQ(json_get(json_at(json_get(program().mods_view.mods_report, "mods"), 0), "enabled").kind, JSON_NULL);
    program().mods_view.switch_mod(0);
    EXPECT_TRUE(json_truthy(json_get(json_at(json_get(program().mods_view.mods_report, "mods"), 0), "enabled")));
    EXPECT_EQ(setting("mods_off"), "");
    EXPECT_EQ(setting("mods_order"), "A|B");
    // The member was added to the mod itself. The shared null that json_get returns for missing
    // members still has no keys.
    EXPECT_EQ(json_null.kind, JSON_NULL);
    EXPECT_TRUE(json_null.keys.empty());  // the shared null value is never written
}

TEST_F(ModsReport, CheatSwitches) {
    ASSERT_TRUE(program().mods_view.take_mods_report(R"({"mods":[{"name":"A","enabled":true}],"cheats_on":["A/1"]})"));
    // The file holds an unrelated fps line, and the load time is zeroed, so the save merges with
    // this file's contents.
    write_text(program().context.install_dir + "/varnhollow.cfg", "cheats_on=A/1\nfps=30\n");
    game_settings_cache.game_settings_loaded_at = 0;
    program().mods_view.toggle_cheat("A/1", false);
    program().mods_view.save_mods_state();
    // Turning off the only cheat removes the cheats_on line. The fps line is kept, and mods_order
    // is appended.
    EXPECT_EQ(read_text(program().context.install_dir + "/varnhollow.cfg"), "fps=30\nmods_order=A\n");  // the line removed
    program().mods_view.toggle_cheat("A/1", false);  // already off
    EXPECT_TRUE(json_get(program().mods_view.mods_report, "cheats_on").items.empty());
    program().mods_view.toggle_cheat("A/2", true);
    program().mods_view.toggle_cheat("A/0", true);
    // Toggling a cheat to the state it already has changes nothing. The ones turned on keep their
    // first order, joined with commas: A/2, then A/0.
    program().mods_view.toggle_cheat("A/2", true);  // already on
    program().mods_view.save_mods_state();
    EXPECT_EQ(setting("cheats_on"), "A/2,A/0");
    EXPECT_TRUE(program().mods_view.cheat_is_on("A/0"));
    EXPECT_FALSE(program().mods_view.cheat_is_on("A/1"));

    // A report without the member gets one; a member that is no list becomes one.
    for (const char* report : {R"({"mods":[]})", R"({"mods":[],"cheats_on":"A/5"})"}) {
        ASSERT_TRUE(program().mods_view.take_mods_report(report));
        program().mods_view.toggle_cheat("A/5", true);
        ASSERT_EQ(json_get(program().mods_view.mods_report, "cheats_on").kind, JSON_ARRAY) << report;
        program().mods_view.save_mods_state();
        EXPECT_EQ(setting("cheats_on"), "A/5") << report;
    }
    ASSERT_TRUE(poll_until_idle());
}

// Toggling a name twice removes it. The names left expanded are kept when a new report is taken.
TEST_F(ModsReport, ExpandedNamesSurviveNewReports) {
    program().mods_view.toggle_mod_expanded("A");
    program().mods_view.toggle_mod_expanded("B");
    program().mods_view.toggle_mod_expanded("A");
    EXPECT_EQ(program().mods_view.mods_expanded, (std::vector<std::string>{"B"}));
    ASSERT_TRUE(program().mods_view.take_mods_report(R"({"mods":[{"name":"B"}]})"));
    EXPECT_TRUE(program().mods_view.mod_is_expanded("B"));
    EXPECT_FALSE(program().mods_view.mod_is_expanded("A"));
}

// Counts may come as numbers, numeric strings or floats: "7" and 2.0 both print as whole numbers.
// A romfs that is false with patch files gives "code patch". A problem replaces every other fact.
// A mod with no facts gives an empty line.
TEST_F(ModsReport, FactLines) {
    struct Case {
        const char* mod;
        const char* text;
    } cases[] = {
        {R"({"romfs":true,"replaced":12,"added":3})", "replaces 12 game files, adds 3"},
        {R"({"romfs":true,"replaced":1,"added":0,"other_version":2,"overridden":4,"overridden_by":"Big pack"})",
         "replaces 1 game files, adds 0 · 2 named for another game version · 4 of its files taken by Big pack above"},
        {R"({"romfs":false,"replaced":5,"other_version":2,"patch_files":1,"other_build":3})", "code patch"},
        {R"({"other_build":3,"cheats":[{},{}]})", "code patch for another game version: not used · cheats: 2"},
        {R"({"romfs":true,"replaced":1,"added":1,"patch_files":2,"problem":"empty"})",
         "No romfs, exefs or cheats folder inside: move them up so they sit directly in the mod's folder."},
        {R"({"problem":"bad_name","cheats":[{}]})", "The folder's name contains |: rename it."},
        {R"({"cheats":[]})", ""},
        {R"({"romfs":"yes","replaced":"7","added":2.0})", "replaces 7 game files, adds 2"},
    };
    for (const Case& c : cases) {
        JsonValue mod;
        ASSERT_TRUE(parse_json(c.mod, mod)) << c.mod;
        EXPECT_EQ(mod_fact_text(mod), c.text) << c.mod;
    }
}

// A master cheat's note wins over its keys. For unsupported cheats the key is "cheat_why_"
// followed by the why text, or nothing after it when why is missing. A plain data cheat gives no
// note.
TEST_F(ModsReport, CheatNotes) {
    struct Case {
        const char* cheat;
        const char* key;
    } cases[] = {
        {R"({"kind":"data","master":true,"keys":1})", "cheat_always"},
        {R"({"kind":"unsupported","why":"opcode"})", "cheat_why_opcode"},
        {R"({"kind":"unsupported"})", "cheat_why_"},
        {R"({"kind":"restore"})", "cheat_restore"},
        {R"({"kind":"code","keys":2})", "cheat_keys"},
        {R"({"kind":"data"})", ""},
    };
    for (const Case& c : cases) {
        JsonValue cheat;
        ASSERT_TRUE(parse_json(c.cheat, cheat));
        EXPECT_EQ(cheat_note_key(cheat), c.key) << c.cheat;
    }
    EXPECT_EQ(tr("cheat_why_opcode"), "not supported: an opcode the port does not run");
}

// Spaces, '#' and '%' are percent-encoded, and so is each UTF-8 byte of a non-ASCII name. A drive
// path gets three slashes before its drive letter.
TEST(ModsFolderUrl, EncodesTheName) {
    EXPECT_EQ(folder_url("/home/u/game/mods"), "file:///home/u/game/mods");
    EXPECT_EQ(folder_url("/home/u/my mods #2/%x"), "file:///home/u/my%20mods%20%232/%25x");
    EXPECT_EQ(folder_url("C:/Games/mods"), "file:///C:/Games/mods");
    EXPECT_EQ(folder_url("/моды"), "file:///%D0%BC%D0%BE%D0%B4%D1%8B");
}

}  // namespace
