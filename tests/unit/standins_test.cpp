// The stand-ins of the outside programs, each driven through the runner as the launcher drives
// it: their lines, answers, exit codes, the files they leave and the command lines they record.
#include "foundation/child_process.h"

#include "test_util.h"

#include <gtest/gtest.h>

using namespace test_util;

namespace {

// Gives each test a fresh temporary folder, a record file inside it whose path is exported as
// VRNHW_STANDIN_RECORD, and a launcher root from make_launcher_root; the tests compare what the
// tools under that root print, leave behind and append to the record.
class StandinTest : public ::testing::Test {
protected:
    void SetUp() override {
        process_setup();
        dir = make_temp_dir("vrnhw-standin");
        // With an empty dir the record and the root would become /record.jsonl and /root, so the
        // test stops here instead.
        ASSERT_FALSE(dir.empty());
        record = dir + "/record.jsonl";
        // Set in this process before any child starts, so every run below is started with it.
        setenv("VRNHW_STANDIN_RECORD", record.c_str(), 1);
        // The 1.4.0 given here is the version the later checks expect back in data/setup.json and
        // in the VERSION.txt that install_to.py copies.
        root = make_launcher_root(dir + "/root", "1.4.0");
    }
    void TearDown() override {
        // setenv and unsetenv change the whole test process, so every mode variable a test here
        // may set is cleared, or it would steer the next test's runs.
        for (const char* v : {"VRNHW_STANDIN_RECORD", "VRNHW_STANDIN_MODE", "VRNHW_STANDIN_SETUP_MODE",
                              "VRNHW_STANDIN_MODS_MODE", "VRNHW_STANDIN_UPDATE_MODE",
                              "VRNHW_STANDIN_SHADERS_FAILS", "VRNHW_STANDIN_RECORD_ENV", "VRNHW_STANDIN_MARKER"})
            unsetenv(v);
        remove_tree(dir);
    }
    // Runs argv in cwd to its end, with the answer lines sent after the line that asks.
    int run(const std::vector<std::string>& argv, const std::string& cwd, std::vector<std::string>& lines,
            const std::string& answer = "") {
        ChildProcess* r = start_child_process(argv, cwd, dir + "/run.log");
        std::string line;
        // Stays -999 when child_poll_exit never reports an end before wait_for gives up after 60,
        // so a hung run fails any check of its exit code.
        int32_t code = -999;
        // The answer goes out at most once, to the first line that asks; an empty answer means no
        // line is ever answered.
        bool answered = false;
        wait_for(
            [&] {
                while (child_pop_line(r, line)) {
                    lines.push_back(line);
                    if (!answered && !answer.empty() && line.find("\"ev\": \"ask\"") != std::string::npos) {
                        child_send_line(r, answer);
                        answered = true;
                    }
                }
                return child_poll_exit(r, &code);
            },
            60);
        destroy_child_process(r);
        return code;
    }
    static bool has(const std::vector<std::string>& lines, const std::string& part) {
        for (const std::string& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    std::string dir, record, root;
};

// Each folder is built to draw one verdict from --check-dump: a full copy, a copy one level down
// in Game, a folder with game.nsp, an empty folder, one with only romfs/version.txt, a copy whose
// exefs/main differs, a copy at 1.3.0, and a path never created.
TEST_F(StandinTest, DumpCheckVerdicts) {
    std::string good = dir + "/dump";
    make_game_copy(good);
    std::string nested = dir + "/nested";
    make_game_copy(nested + "/Game");
    std::string enc = dir + "/enc";
    write_text(enc + "/game.nsp", "NCA");
    std::string empty = dir + "/empty";
    fs::create_directories(empty);
    std::string part = dir + "/part";
    write_text(part + "/romfs/version.txt", "1.4.3\n");
    std::string other = dir + "/other";
    make_game_copy(other);
    write_text(other + "/exefs/main", "ELSE");
    std::string old = dir + "/old";
    make_game_copy(old, "1.3.0");
    struct Case {
        std::string folder, verdict;
    };
    // Verdicts are matched as substrings of the single output line; for the nested folder the
    // reported path is the inner Game folder, not the one passed in.
    const std::vector<Case> cases = {
        {good, "{\"ev\": \"dump\", \"ok\": true, \"path\": " + json_quote(good) + "}"},
        {nested, "{\"ev\": \"dump\", \"ok\": true, \"path\": " + json_quote(nested + "/Game") + "}"},
        {dir + "/none", "\"code\": \"dump_missing\""},
        {enc, "\"code\": \"dump_encrypted\", \"args\": {\"file\": \"game.nsp\"}"},
        {empty, "\"code\": \"dump_no_folders\""},
        {part, "\"code\": \"dump_incomplete\", \"args\": {\"file\": \"exefs/main\"}"},
        {other, "\"code\": \"dump_not_wotm\""},
        {old, "\"code\": \"dump_version\""},
    };
    std::string py = python3();
    std::string setup = root + "/tools/setup.py";
    for (const Case& c : cases) {
        std::vector<std::string> lines;
        run({py, setup, "--check-dump", c.folder, "--json"}, root, lines);
        ASSERT_EQ(lines.size(), 1u) << c.folder;
        EXPECT_NE(lines[0].find(c.verdict), std::string::npos) << lines[0];
    }
    std::vector<std::string> rec = read_lines(record);
    // One record line per run, eight in all, the failing verdicts included; a record line leaves
    // out the interpreter, starts at the script path and carries root as the working folder.
    ASSERT_EQ(rec.size(), cases.size());
    EXPECT_EQ(rec[0], record_line("setup", {setup, "--check-dump", good, "--json"}, root));

    setenv("VRNHW_STANDIN_MODE", "crash", 1);
    std::vector<std::string> lines;
    EXPECT_EQ(run({py, setup, "--check-dump", good, "--json"}, root, lines), 3);
    EXPECT_TRUE(lines.empty());
}

// A full build for both platforms, then a second build for Windows alone; the event kinds, the
// deck step, the files written and the record line are checked.
TEST_F(StandinTest, SetupRunBuildsTheGame) {
    std::string dump = dir + "/dump";
    make_game_copy(dump);
    std::string py = python3();
    std::vector<std::string> argv = {py,    root + "/tools/setup.py", "--json", "--cpus", "3", "--dump",
                                     dump, "--platform",             "both"};
    std::vector<std::string> lines;
    EXPECT_EQ(run(argv, root, lines), 0);
    for (const char* ev : {"plan", "step", "progress", "hw", "done"})
        EXPECT_TRUE(has(lines, std::string("\"ev\": \"") + ev + "\"")) << ev;
    EXPECT_TRUE(has(lines, "\"id\": \"deck\""));
    EXPECT_FALSE(has(lines, "\"ev\": \"ask\""));
    // rfind at position 0 only tests that the last line starts with the done event.
    EXPECT_EQ(lines.back().rfind("{\"ev\": \"done\"", 0), 0u);
    for (const char* f : {"Varnhollow.exe", "varnhollow.cfg", "data/setup.json", "data/romfs/romfs.bin",
                          "data/romfs/runtime-index.bin", "data/exefs/main", "Varnhollow-SteamDeck.tar"})
        EXPECT_TRUE(fs::is_regular_file(root + "/" + f)) << f;
    std::string setup_json = read_text(root + "/data/setup.json");
    // The package line carries the 1.4.0 that SetUp gave the root; linux appears because the
    // platform was both.
    EXPECT_NE(setup_json.find("\"package\": \"Varnhollow 1.4.0\""), std::string::npos) << setup_json;
    EXPECT_NE(setup_json.find("\"linux\""), std::string::npos);
    EXPECT_NE(setup_json.find("\"full_secs\""), std::string::npos);
    EXPECT_EQ(read_lines(record), std::vector<std::string>{record_line("setup", {argv.begin() + 1, argv.end()}, root)});
    EXPECT_TRUE(access((root + "/Varnhollow.exe").c_str(), X_OK) == 0);

    // A rebuild for Windows without the copy uses the data in place and makes no deck package.
    fs::remove(root + "/Varnhollow-SteamDeck.tar");
    lines.clear();
    EXPECT_EQ(run({py, root + "/tools/setup.py", "--json", "--cpus", "1", "--platform", "windows"}, root, lines), 0);
    EXPECT_FALSE(has(lines, "\"id\": \"deck\""));
    EXPECT_FALSE(fs::exists(root + "/Varnhollow-SteamDeck.tar"));
}

// The same Windows build under each setup mode; a mode stays set until the next setenv replaces
// it.
TEST_F(StandinTest, SetupRunHardwareQuestionAndFailures) {
    std::string dump = dir + "/dump";
    make_game_copy(dump);
    std::vector<std::string> argv = {python3(), root + "/tools/setup.py", "--json", "--cpus", "2",
                                     "--dump", dump, "--platform", "windows"};
    setenv("VRNHW_STANDIN_SETUP_MODE", "ask", 1);
    std::vector<std::string> lines;
    // Answering no to the hw question ends with exit code 1 and hw_declined as the last line; the
    // same run answered yes finishes with done.
    EXPECT_EQ(run(argv, root, lines, "no"), 1);
    EXPECT_TRUE(has(lines, "\"ev\": \"ask\", \"id\": \"hw\""));
    EXPECT_TRUE(has(lines, "\"sev\": \"warn\""));
    EXPECT_EQ(lines.back(), "{\"ev\": \"error\", \"id\": \"check\", \"code\": \"hw_declined\"}");
    lines.clear();
    EXPECT_EQ(run(argv, root, lines, "yes"), 0);
    EXPECT_TRUE(has(lines, "\"ev\": \"done\""));

    setenv("VRNHW_STANDIN_SETUP_MODE", "fail", 1);
    lines.clear();
    EXPECT_EQ(run(argv, root, lines), 1);
    EXPECT_TRUE(has(lines, "\"ev\": \"error\", \"id\": \"compile\", \"code\": \"disk_space\""));
    EXPECT_FALSE(has(lines, "\"ev\": \"done\""));

    setenv("VRNHW_STANDIN_SETUP_MODE", "crash", 1);
    lines.clear();
    // With exit code 3 and neither an error nor a done event, the caller has only the exit code to
    // go on.
    EXPECT_EQ(run(argv, root, lines), 3);
    EXPECT_FALSE(has(lines, "\"ev\": \"error\""));
    EXPECT_FALSE(has(lines, "\"ev\": \"done\""));
}

// The target's parent folders don't exist beforehand; the builder and a VERSION.txt naming the
// root's version must appear there, and the record keeps only the script and the target.
TEST_F(StandinTest, InstallToCopiesTheBuilder) {
    std::string target = dir + "/games/Varnhollow";
    std::vector<std::string> lines;
    std::vector<std::string> argv = {python3(), root + "/tools/install_to.py", target};
    EXPECT_EQ(run(argv, root, lines), 0);
    EXPECT_TRUE(has(lines, "\"ev\": \"progress\""));
    EXPECT_TRUE(fs::is_regular_file(target + "/tools/setup.py"));
    EXPECT_EQ(read_text(target + "/VERSION.txt"), "Varnhollow 1.4.0\n");
    EXPECT_EQ(read_lines(record), std::vector<std::string>{record_line("install_to", {argv[1], target}, root)});

    setenv("VRNHW_STANDIN_MODE", "fail", 1);
    lines.clear();
    EXPECT_EQ(run(argv, root, lines), 1);
    EXPECT_TRUE(has(lines, "\"ev\": \"error\""));
}

// The settings order Zed before Alpha, switch Alpha off and turn on cheat Zed/1; Alpha adds one
// file and shares ui/title.png with Zed, Zed also holds an exefs patch and three cheat lines, and
// Hollow holds only a readme.
TEST_F(StandinTest, ModsToolListAndBuild) {
    write_text(root + "/varnhollow.cfg", "mods_order=Zed|Alpha\nmods_off=Alpha\ncheats_on=Zed/1\n");
    write_text(root + "/mods/Alpha/romfs/ui/title.png", "a");
    write_text(root + "/mods/Alpha/romfs/new_song.ogg", "a");
    write_text(root + "/mods/Zed/romfs/ui/title.png", "z");
    write_text(root + "/mods/Zed/exefs/speed.ips", "p");
    write_text(root + "/mods/Zed/cheats/cheats.txt", "heading Money\ndata Lots of gold\nmaster Base\n");
    write_text(root + "/mods/Hollow/readme.txt", "nothing useful");
    std::string py = python3();
    std::string tool = root + "/tools/mods_code.py";
    std::vector<std::string> lines;
    EXPECT_EQ(run({py, tool, "list"}, root, lines), 0);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("mods_code:", 0), 0u);
    const std::string& report = lines[1];
    // Before any build the report is stale and lists Zed first, as mods_order says.
    EXPECT_EQ(report.rfind("{\"code\": \"stale\", \"mods\": [{\"name\": \"Zed\", \"enabled\": true", 0), 0u) << report;
    EXPECT_NE(report.find("{\"name\": \"Alpha\", \"enabled\": false, \"romfs\": true, \"replaced\": 1, \"added\": 1"),
              std::string::npos) << report;
    EXPECT_NE(report.find("\"patch_files\": 1"), std::string::npos);
    // The third line of cheats.txt, master Base, is expected as Zed/2 with master true.
    EXPECT_NE(report.find("{\"kind\": \"data\", \"id\": \"Zed/2\", \"name\": \"Base\", \"master\": true}"),
              std::string::npos) << report;
    EXPECT_NE(report.find("\"name\": \"Hollow\""), std::string::npos);
    EXPECT_NE(report.find("\"problem\": \"empty\""), std::string::npos);
    EXPECT_NE(report.find("\"cheats_on\": [\"Zed/1\"]}"), std::string::npos) << report;

    lines.clear();
    EXPECT_EQ(run({py, tool, "build"}, root, lines), 0);
    EXPECT_TRUE(has(lines, "building"));
    lines.clear();
    EXPECT_EQ(run({py, tool, "list"}, root, lines), 0);
    EXPECT_EQ(lines.back().rfind("{\"code\": \"ready\"", 0), 0u);
    std::vector<std::string> rec = read_lines(record);
    ASSERT_EQ(rec.size(), 3u);
    EXPECT_EQ(rec[1], record_line("mods_code", {tool, "build"}, root));

    setenv("VRNHW_STANDIN_MODS_MODE", "fail", 1);
    lines.clear();
    // A failing mods tool exits with 2 and prints no JSON, so no line holds a brace.
    EXPECT_EQ(run({py, tool, "list"}, root, lines), 2);
    EXPECT_FALSE(has(lines, "{"));
}

// Three archive entries are applied over a root with an old launcher file, which stays beside
// under .old-update and is named in update/cleanup.txt.
TEST_F(StandinTest, ApplyUpdateExtractsAndListsLeftovers) {
    write_text(root + "/varnhollow-launcher", "old launcher");
    std::string archive = dir + "/Varnhollow-1.5.0.zip";
    std::vector<std::string> lines;
    std::string make_zip =
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
        "    z.writestr('varnhollow-launcher', 'new launcher')\n"
        "    z.writestr('VERSION.txt', 'Varnhollow 1.5.0\\n')\n"
        "    z.writestr('tools/extra.py', 'print(1)\\n')\n";
    // With -c, Python puts -c in sys.argv[0], so the archive path after the script is sys.argv[1].
    ASSERT_EQ(run({python3(), "-c", make_zip, archive}, dir, lines), 0);
    lines.clear();
    std::vector<std::string> argv = {python3(), root + "/tools/apply_update.py", archive, "--root", root};
    EXPECT_EQ(run(argv, root, lines), 0);
    EXPECT_TRUE(has(lines, "\"ev\": \"progress\", \"done\": 3, \"total\": 3"));
    EXPECT_EQ(lines.back(), "{\"ev\": \"done\"}");
    EXPECT_EQ(read_text(root + "/varnhollow-launcher"), "new launcher");
    EXPECT_EQ(read_text(root + "/VERSION.txt"), "Varnhollow 1.5.0\n");
    std::string cleanup = read_text(root + "/update/cleanup.txt");
    EXPECT_NE(cleanup.find("varnhollow-launcher.old-update\n"), std::string::npos) << cleanup;
    EXPECT_TRUE(fs::is_regular_file(root + "/varnhollow-launcher.old-update"));
    EXPECT_EQ(read_text(root + "/varnhollow-launcher.old-update"), "old launcher");
    EXPECT_FALSE(fs::exists(root + "/varnhollow-launcher.new-update"));  // written beside, then renamed

    lines.clear();
    write_text(dir + "/broken.zip", "not a zip");
    // Something that is not a zip ends with exit code 1 and an error line carrying a message last.
    EXPECT_EQ(run({argv[0], argv[1], dir + "/broken.zip", "--root", root}, root, lines), 1);
    EXPECT_EQ(lines.back().rfind("{\"ev\": \"error\", \"message\": ", 0), 0u);
}

// The installed program is started directly, without the interpreter, first to prepare shaders and
// then to start.
TEST_F(StandinTest, GameStandinPreparesShadersAndStarts) {
    std::string game_dir = dir + "/game";
    make_installed_game(game_dir);
    std::string exe = game_dir + "/Varnhollow.exe";
    std::vector<std::string> lines;
    EXPECT_EQ(run({exe, "--prepare-shaders"}, game_dir, lines), 0);  // started as a program itself
    EXPECT_EQ(lines, (std::vector<std::string>{"prepare-shaders: driver stand-in 1.0", "prepare-shaders: 0 of 3",
                                               "prepare-shaders: 1 of 3", "prepare-shaders: 2 of 3",
                                               "prepare-shaders: 3 of 3"}));
    setenv("VRNHW_STANDIN_SHADERS_FAILS", "2", 1);  // counts this folder's runs: the first is done
    lines.clear();
    // With the count at 2, the second run in this folder fails at pipeline 1, and the third runs
    // through again.
    EXPECT_EQ(run({exe, "--prepare-shaders"}, game_dir, lines), 1);
    EXPECT_EQ(lines.back(), "prepare-shaders: failed on pipeline 1");
    lines.clear();
    EXPECT_EQ(run({exe, "--prepare-shaders"}, game_dir, lines), 0);

    lines.clear();
    EXPECT_EQ(run({exe}, game_dir, lines), 0);
    EXPECT_EQ(read_lines(game_dir + "/varnhollow-started.json"),
              std::vector<std::string>{"{\"argv\": " + json_list({exe}) + ", \"cwd\": " + json_quote(game_dir) + "}"});
}

// Asked for, every stand-in's record line also carries the environment it was started with
// (the behaviour comparison reads it); the plain lines above stay without it.
TEST_F(StandinTest, RecordLinesCarryTheEnvironmentWhenAsked) {
    // The marker holds a space and an equals sign, so the check below shows the value recorded
    // whole.
    setenv("VRNHW_STANDIN_RECORD_ENV", "1", 1);
    setenv("VRNHW_STANDIN_MARKER", "a b=c", 1);
    const std::string py = python3(), tools = root + "/tools/";
    const std::vector<std::vector<std::string>> runs = {
        {py, tools + "setup.py"},       {py, tools + "install_to.py"}, {py, tools + "mods_code.py"},
        {py, tools + "apply_update.py"}, {tools + "Varnhollow.exe"}};
    for (const auto& argv : runs) {
        std::vector<std::string> lines;
        run(argv, root, lines);
    }
    const std::vector<std::string> rec = read_lines(record);
    ASSERT_EQ(rec.size(), runs.size());
    for (size_t i = 0; i < rec.size(); ++i) {
        // Interpreter runs have two elements and drop the first; the program's own run has one and
        // keeps it, as a record starts at the program or script path.
        std::vector<std::string> args(runs[i].begin() + (runs[i].size() > 1 ? 1 : 0), runs[i].end());
        const std::string plain = record_line("", args, root);
        // The plain members first, then the environment with the runner's own variables.
        const std::string head = plain.substr(plain.find(", \"argv\""), plain.size() - 1 - plain.find(", \"argv\""));
        EXPECT_NE(rec[i].find(head + ", \"env\": {"), std::string::npos) << rec[i];
        EXPECT_NE(rec[i].find("\"VRNHW_STANDIN_MARKER\": \"a b=c\""), std::string::npos) << rec[i];
        EXPECT_NE(rec[i].find("\"PYTHONUNBUFFERED\": \"1\""), std::string::npos) << rec[i];
    }
}

}  // namespace
