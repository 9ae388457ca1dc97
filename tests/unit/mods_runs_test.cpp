// Where the mods folder is, the listing run with its one queued rerun, and a report's parse that
// brings a resting loop back.
#include "prepare/mods_runs.h"

#include "foundation/child_process.h"
#include "foundation/game_settings.h"
#include "foundation/paths.h"

#include "foundation/wake.h"
#include "test_util.h"
#include "model_program.h"
#include "wake_counter.h"

#include <gtest/gtest.h>

using namespace test_util;

namespace {

class ModsRunsTest : public ::testing::Test {
protected:
    // VRNHW_PYTHON is set before any listing starts. NoInterpreterFailsAtOnce unsets it, and then
    // the start fails at once.
    void SetUp() override {
        process_setup();
        dir = make_temp_dir("vrnhw-mods");
        program().context.install_dir = dir + "/game";
        make_installed_game(program().context.install_dir);
        record = dir + "/record.jsonl";
        setenv("VRNHW_STANDIN_RECORD", record.c_str(), 1);
        setenv("VRNHW_PYTHON", python3().c_str(), 1);
        renew_program().mods_listing;
    }
    void TearDown() override {
        renew_program().mods_listing;  // ends the case's run
        unsetenv("VRNHW_STANDIN_RECORD");
        unsetenv("VRNHW_PYTHON");
        set_cfg("");
        program().context.install_dir.clear();
        remove_tree(dir);
    }
    // Writes the whole cfg file, replacing any earlier text, and only while an install folder is
    // set. Without resetting the load stamp, a mods_dir cached from an earlier case or loop pass
    // would be used instead.
    void set_cfg(const std::string& text) {
        if (!program().context.install_dir.empty()) write_text(program().context.install_dir + "/varnhollow.cfg", text);
        game_settings_cache.game_settings_loaded_at = 0;  // read it again at the next lookup
    }
    std::string dir, record;
};

// A cfg without a mods_dir line gives <install>/mods. Absolute paths and drive forms such as "D:"
// or "D:\Mods" are kept as written. Everything else is joined to the install folder: "m" gives
// <install>/m, and a lone "/" gives <install>//.
TEST_F(ModsRunsTest, ModsFolderPath) {
    const std::string in = program().context.install_dir;
    struct Case {
        std::string value, expected;
    };
    const std::vector<Case> cases = {
        {"", in + "/mods"},
        {"/srv/mods", "/srv/mods"},
        {"D:", "D:"},
        {"D:\\Mods", "D:\\Mods"},
        {"m", in + "/m"},
        {"/", in + "//"},
        {"\\mods", in + "/\\mods"},
        {"../shared/mods", in + "/../shared/mods"},
        {"my mods", in + "/my mods"},
    };
    for (const Case& c : cases) {
        // The empty case writes a cfg with no mods_dir line at all (window=1). This tests the
        // default rather than an empty mods_dir value.
        set_cfg(c.value.empty() ? "window=1\n" : "mods_dir=" + c.value + "\n");
        EXPECT_EQ(mods_dir_path(program().context), c.expected) << c.value;
    }
}

// While a run is live, three further starts keep the same child. They only set the one rerun flag,
// however many calls there are.
TEST_F(ModsRunsTest, ListingRunAndOneRerun) {
    write_text(program().context.install_dir + "/mods/Alpha/romfs/a.txt", "a");
    program().mods_listing.start_mods_list();
    ASSERT_TRUE(program().mods_listing.mods_list_run().live());
    ChildProcess* first = program().mods_listing.mods_list_run().child();
    for (int i = 0; i < 3; ++i) program().mods_listing.start_mods_list();
    EXPECT_EQ(program().mods_listing.mods_list_run().child(), first);
    EXPECT_TRUE(program().mods_listing.mods_list_rerun());
    std::vector<std::string> lines;
    // drain_run reads the child's output to its end and returns the exit code. The last line is
    // the JSON report: it begins with {"code": and names the Alpha mod.
    EXPECT_EQ(drain_run(program().mods_listing.mods_list_run().child(), &lines), 0);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("{\"code\": ", 0), 0u);
    EXPECT_NE(lines.back().find("\"name\": \"Alpha\""), std::string::npos);
    // Exactly one record line shows that the extra starts ran no tool while the first run was
    // live.
    EXPECT_EQ(read_lines(record), std::vector<std::string>{record_line(
                                      "mods_code", {program().context.install_dir + "/tools/mods_code.py", "list"}, program().context.install_dir)});
    EXPECT_TRUE(fs::is_regular_file(program().context.install_dir + "/varnhollow-mods.log"));
    EXPECT_FALSE(program().mods_listing.mods_list_failed());
}

// Without an interpreter no child starts. The failure is set at once and no rerun is queued, and
// the second try gives the same result.
TEST_F(ModsRunsTest, NoInterpreterFailsAtOnce) {
    unsetenv("VRNHW_PYTHON");
    for (int i = 0; i < 2; ++i) {
        program().mods_listing.start_mods_list();
        EXPECT_FALSE(program().mods_listing.mods_list_run().live());
        EXPECT_TRUE(program().mods_listing.mods_list_failed());
        EXPECT_FALSE(program().mods_listing.mods_list_rerun());
    }
}

// With the tool removed the interpreter still starts, so the run is live. It ends with a nonzero
// code, and no output line begins with "{", so nothing can be taken for a report.
TEST_F(ModsRunsTest, MissingToolEndsWithAnErrorCode) {
    fs::remove(program().context.install_dir + "/tools/mods_code.py");
    program().mods_listing.start_mods_list();
    ASSERT_TRUE(program().mods_listing.mods_list_run().live());
    std::vector<std::string> lines;
    int code = drain_run(program().mods_listing.mods_list_run().child(), &lines);
    EXPECT_NE(code, 0);
    for (const std::string& l : lines) EXPECT_NE(l.rfind("{", 0), 0u) << l;
}

TEST_F(ModsRunsTest, AReportStillBeingParsedBringsTheLoopBack) {
    // A resting loop polls only when woken or told to come back: the worker that parses a report
    // wakes no one, so a report whose parse outlasts the tool must keep the loop coming.
    write_text(program().context.install_dir + "/tools/mods_code.py",
               "import json\n"
               "mods = [{'name': 'Mod %05d' % i, 'enabled': True, 'facts': ['romfs'] * 8, 'cheats': []}\n"
               "        for i in range(40000)]\n"
               "print(json.dumps({'code': 0, 'mods': mods}), flush=True)\n");
    // The hook counts every wake, so the loop below can rest between wakes the way the real loop
    // does.
    set_wake_hook(wake_counter::count);
    int seen = wake_counter::so_far();
    bool got = false, again = true;
    JsonValue report;
    // The loop stops when the report arrives. It also stops when no lines wait and
    // wake_counter::next(seen) gives false; that ends with got still false and fails the assert
    // below.
    while (!got && (again || wake_counter::next(seen))) {
        got = program().mods_listing.poll(report);
        again = program().mods_listing.lines_waiting();
        if (again) std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the loop's short wait
    }
    // The hook is cleared before the asserts, so a failing assertion leaves no hook behind for
    // later cases.
    set_wake_hook(nullptr);
    ASSERT_TRUE(got) << "the report never reached the page";
    // The count of 40000 checks that the whole long line was parsed into the report.
    EXPECT_EQ(json_get(report, "mods").items.size(), 40000u);
}

}  // namespace
