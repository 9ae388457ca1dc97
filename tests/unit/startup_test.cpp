/*
 * Drives init_launcher against fresh temporary launcher roots and checks the globals it leaves
 * behind: the first screen, the dump state and its check run, the context folders, the UI language
 * and platform, the remembered update offer and whether an update check began. The StartUp fixture
 * points VRNHW_ROOT at the root, the launcher settings file at an ini inside it and the update
 * service at a closed local port, and sets LANG. Each case calls reset first, because start-up
 * writes program-wide state, then rebuilds the root, writes the settings file, picks an
 * interpreter through VRNHW_PYTHON and calls init_launcher(nullptr).
 */
#include "app/startup.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>

#include "foundation/child_process.h"
#include "foundation/i18n.h"
#include "foundation/launcher_settings.h"
#include "foundation/log.h"
#include "foundation/platform.h"
#include "foundation/paths.h"
#include "prepare/builder_runs.h"
#include "prepare/game_folder.h"
#include "prepare/play_chain.h"
#include "app/screen.h"
#include "prepare/update_client.h"
#include "prepare/update_check.h"
#include "test_util.h"
#include "app/program.h"

using namespace test_util;

namespace {

// One start-up in a fresh launcher root: the settings file and the folders are built by the
// case, the environment points the launcher at them.
class StartUp : public ::testing::Test {
protected:
    std::string root;
    void SetUp() override {
        process_setup();
        // Created only when none exists, so one context serves every test in the process.
        if (!ImGui::GetCurrentContext()) ImGui::CreateContext();
        root = make_temp_dir("vrnhw-start");
        // Start-up reads the launcher settings from this global path, which the settings helper
        // writes.
        launcher_settings_file = root + "/varnhollow-launcher.ini";
        setenv("VRNHW_UPDATE_API", "http://127.0.0.1:9", 1);  // nothing listens: a quick failure
        setenv("VRNHW_ROOT", root.c_str(), 1);
        // LANGUAGE and LC_ALL are emptied so that LANG, which the language cases change, decides
        // the system language; de_DE has no UI language of its own and comes out English.
        setenv("LANGUAGE", "", 1);
        setenv("LC_ALL", "", 1);
        setenv("LANG", "de_DE.UTF-8", 1);
    }
    void TearDown() override {
        reset();
        remove_tree(root);
    }
    // The globals start-up writes, as at program start.
    void reset() {
        renew_program().preparation;
        // A started update check ends quickly; its result is taken so that the next one starts.
        wait_for([] { return program().update_client.check_state() != CheckState::running; }, 30);
        program().update_client.poll_update_check(nullptr);
        renew_program().update_client;
        // The plain globals go back to what every case starts from: the choice screen, no
        // remembered copy, an interpreter found and English.
        screen = Screen::choice;
        program().context.dump_dir.clear();
        python_found = true;
        renew_program().play_chain;
        ui_lang = Language::english;
    }
    // Writes the whole settings file; an empty text leaves an empty file, not a missing one.
    void settings(const std::string& text) { write_text(launcher_settings_file, text); }
    // An empty VRNHW_PYTHON is the no-interpreter case; setenv copies the value, so the temporary
    // from python3() may end at once.
    void with_python(bool yes) { setenv("VRNHW_PYTHON", yes ? python3().c_str() : "", 1); }
};

}  // namespace

// Worked row: installed_no_data with dump=/somewhere gives ready, while the same root without a
// remembered copy gives choice; only the row with a remembered copy, an interpreter and no game
// starts a dump check, still live right after init_launcher.
TEST_F(StartUp, FirstScreenAndDumpState) {
    struct Case {
        const char* name;
        bool python;
        std::function<void(const std::string&)> build;
        const char* settings;
        Screen screen;
        DumpState dump_state;
        bool dump_check;
    };
    auto nothing = [](const std::string&) {};
    auto installed = [](const std::string& r) { make_installed_game(r); };
    auto installed_no_data = [](const std::string& r) {
        make_installed_game(r);
        remove_tree(r + "/data/romfs");
    };
    auto data_only = [](const std::string& r) {
        make_installed_game(r);
        std::filesystem::remove(r + "/Varnhollow.exe");
    };
    auto outdated = [](const std::string& r) {
        // Built at 1.3.0 while VERSION.txt names 1.4.0, so the installed game is older than the
        // launcher.
        make_installed_game(r, "1.3.0");
        write_text(r + "/VERSION.txt", "Varnhollow 1.4.0\n");
    };
    auto tools_only = [](const std::string& r) { make_launcher_root(r); };
    const Case cases[] = {
        {"no python, nothing installed", false, nothing, "", Screen::missing, DumpState::none, false},
        {"no python, installed", false, installed, "", Screen::ready, DumpState::none, false},
        {"installed and current with game data", true, installed, "", Screen::ready, DumpState::none, false},
        {"installed and current, a copy remembered", true, installed_no_data, "dump=/somewhere\n", Screen::ready, DumpState::none, false},
        {"installed and current, no copy, no data", true, installed_no_data, "", Screen::choice, DumpState::none, false},
        {"outdated", true, outdated, "", Screen::choice, DumpState::not_needed, false},
        {"data without game, copy remembered", true, data_only, "dump=/somewhere\n", Screen::choice, DumpState::not_needed, false},
        {"nothing, copy remembered", true, tools_only, "dump=/no/such/copy\n", Screen::choice, DumpState::checking, true},
        {"nothing at all", true, tools_only, "", Screen::choice, DumpState::none, false},
    };
    for (const Case& c : cases) {
        // Each row starts from an emptied root, so no file of one row reaches the next.
        reset();
        remove_tree(root);
        std::filesystem::create_directories(root);
        c.build(root);
        settings(c.settings);
        with_python(c.python);
        init_launcher(nullptr);
        EXPECT_EQ(screen, c.screen) << c.name;
        EXPECT_EQ(program().preparation.dump_state(), c.dump_state) << c.name;
        EXPECT_EQ(program().preparation.dump_check_run().live(), c.dump_check) << c.name;
        // python_found follows VRNHW_PYTHON alone, whatever the row builds.
        EXPECT_EQ(python_found, c.python) << c.name;
        EXPECT_EQ(program().context.root_dir, root) << c.name;
        // With no install setting the install folder is the root itself.
        EXPECT_EQ(program().context.install_dir, root) << c.name;
    }
}

// Filled by keep_log_line while the sink is set; push_back copies each message into a std::string.
std::vector<std::string> logged;
void keep_log_line(const char* message) { logged.push_back(message); }

// A start that misses the launcher's own files logs what it looked for and did not find (the
// shipped interpreter, the builder's tools), and keeps the list for the missing-files screen.
TEST_F(StartUp, MissingLauncherFilesAreLoggedByPath) {
    // The two files start-up can report: the interpreter at its platform path under the root, and
    // tools/setup.py.
    const std::string python = root + "/" + plat_python_relative_path, tools = root + "/tools/setup.py";
    const struct {
        const char* name;
        bool tools, python;
        std::vector<std::string> missing;
        const char* line;  // "" for none
    } cases[] = {
        {"nothing", false, false, {python, tools}, "%P, %T not found (and VRNHW_PYTHON is not set)"},
        {"tools without an interpreter", true, false, {python}, "%P not found (and VRNHW_PYTHON is not set)"},
        {"an interpreter without tools", false, true, {tools}, "%T not found"},
        {"both", true, true, {}, ""},
    };
    for (const auto& c : cases) {
        reset();
        remove_tree(root);
        std::filesystem::create_directories(root);
        if (c.tools) make_launcher_root(root);
        settings("");
        with_python(c.python);
        logged.clear();
        // The sink is set only around init_launcher, so only start-up's lines are collected.
        set_log_sink(keep_log_line);
        init_launcher(nullptr);
        set_log_sink(nullptr);
        // The missing list names the interpreter before the tools.
        EXPECT_EQ(launcher_files_missing, c.missing) << c.name;
        std::string want = c.line;
        // Each mark is replaced at its first place; for the row with tools but no interpreter,
        // want becomes the interpreter's full path followed by not found (and VRNHW_PYTHON is not
        // set), though VRNHW_PYTHON is set empty.
        for (const auto& [mark, path] : {std::pair<std::string, std::string>{"%P", python}, {"%T", tools}})
            if (want.find(mark) != std::string::npos) want.replace(want.find(mark), 2, path);
        int found = 0;
        for (const std::string& l : logged)
            if (l.rfind("the launcher's files are missing: ", 0) == 0) {
                ++found;
                EXPECT_EQ(l, "the launcher's files are missing: " + want) << c.name;
            }
        EXPECT_EQ(found, want.empty() ? 0 : 1) << c.name;
    }
}

// lang 0 is English, 1 Russian; a lang setting wins over LANG both ways, and a valid platform
// setting wins over setup.json, while platform=Windows is passed over so setup.json's two
// platforms give both; no file, an empty list, non-string members or a non-list give windows.
TEST_F(StartUp, LanguageFolderAndPlatform) {
    struct Case {
        const char* settings;
        const char* platforms;  // data/setup.json "platforms" member, or null for no file
        const char* system_lang;
        int32_t lang;
        const char* platform;
    };
    const Case cases[] = {
        {"lang=RU\n", nullptr, "de_DE.UTF-8", 1, "windows"},
        {"lang=de\n", nullptr, "ru_RU.UTF-8", 0, "windows"},
        {"", nullptr, "ru_RU.UTF-8", 1, "windows"},
        {"lang=ru-RU\nplatform=linux\n", "[\"windows\"]", "de_DE.UTF-8", 1, "linux"},
        {"platform=both\n", "[]", "de_DE.UTF-8", 0, "both"},
        {"platform=Windows\n", "[\"linux\", \"windows\"]", "de_DE.UTF-8", 0, "both"},
        {"", "[\"linux\"]", "de_DE.UTF-8", 0, "linux"},
        {"", "[\"windows\"]", "de_DE.UTF-8", 0, "windows"},
        {"", "[]", "de_DE.UTF-8", 0, "windows"},
        {"", "[1, null, {\"linux\": 1}]", "de_DE.UTF-8", 0, "windows"},
        {"", "\"linux\"", "de_DE.UTF-8", 0, "windows"},
    };
    for (const Case& c : cases) {
        reset();
        remove_tree(root);
        std::filesystem::create_directories(root);
        // setup.json is written only for rows with a platforms member, wrapped in an object.
        if (c.platforms) write_text(root + "/data/setup.json", std::string("{\"platforms\": ") + c.platforms + "}");
        settings(c.settings);
        setenv("LANG", c.system_lang, 1);
        with_python(false);
        init_launcher(nullptr);
        EXPECT_EQ(ui_lang, static_cast<Language>(c.lang)) << c.settings << c.system_lang;
        EXPECT_STREQ(platform_name(program().context.platform), c.platform) << c.settings << (c.platforms ? c.platforms : "-");
        // The derived platform is not written back.
        EXPECT_EQ(read_text(launcher_settings_file), c.settings);
    }
}

// An install setting naming another launcher root moves the install and tools folders there while
// the root stays at VRNHW_ROOT, and the dump setting fills dump_dir.
TEST_F(StartUp, InstallFolderAndRoot) {
    std::string other = make_temp_dir("vrnhw-install");
    make_launcher_root(other);
    settings("install=" + other + "\ndump=/my/copy\n");
    with_python(false);
    init_launcher(nullptr);
    EXPECT_EQ(program().context.root_dir, root);
    EXPECT_EQ(program().context.install_dir, other);
    EXPECT_EQ(program().context.tools_dir, other);  // it holds the builder
    EXPECT_EQ(program().context.dump_dir, "/my/copy");

    // reset keeps the settings file, so this start reads the same install setting; with the
    // builder gone from it the tools folder falls back to the root.
    reset();
    remove_tree(other + "/tools");
    init_launcher(nullptr);
    EXPECT_EQ(program().context.install_dir, other);
    EXPECT_EQ(program().context.tools_dir, root);

    // Without "VRNHW_ROOT" the root and the install folder are the program's folder.
    reset();
    unsetenv("VRNHW_ROOT");
    settings("");
    init_launcher(nullptr);
    EXPECT_EQ(program().context.root_dir, base_dir());
    EXPECT_EQ(program().context.install_dir, default_install_dir());
    // This folder lies outside root, which is all TearDown removes.
    remove_tree(other);
}

// A relative "VRNHW_ROOT" or "install" setting is read against the working folder at start-up:
// the tools, which run in folders of their own, then find themselves and the folders they get.
TEST_F(StartUp, RelativeRootAndInstallFolderBecomeAbsolute) {
    // current_path is process-wide, so it is saved here and put back at the end.
    const std::string cwd = std::filesystem::current_path().string();
    make_launcher_root(root + "/root");
    make_game_copy(root + "/copy");
    std::filesystem::create_directories(root + "/game");
    std::filesystem::current_path(root);
    struct Case {
        const char* root_env;
        const char* install;  // the setting
        std::string root, install_dir, tools;
    } cases[] = {
        {"root", "", root + "/root", root + "/root", root + "/root"},
        {"./root", "game", root + "/root", root + "/game", root + "/root"},
        {"root", "./root", root + "/root", root + "/root", root + "/root"},
    };
    // Worked row two: from root, ./root and game resolve to root/root and root/game, and the tools
    // stay in root/root until the builder has been copied to root/game.
    for (const Case& c : cases) {
        reset();
        setenv("VRNHW_ROOT", c.root_env, 1);
        settings(std::string("dump=") + root + "/copy\ninstall=" + c.install + "\n");
        // An interpreter is needed for the builder to check the remembered copy at root/copy.
        with_python(true);
        init_launcher(nullptr);
        EXPECT_EQ(program().context.root_dir, c.root) << c.root_env << " " << c.install;
        EXPECT_EQ(program().context.install_dir, c.install_dir) << c.root_env << " " << c.install;
        EXPECT_EQ(program().context.tools_dir, c.tools) << c.root_env << " " << c.install;
        // The remembered game copy is checked again, by the root's own builder.
        ASSERT_TRUE(wait_for([] {
            // The dump state moves on only when poll_dump_check is called, so the wait polls each
            // round.
            program().preparation.poll_dump_check();
            return !program().preparation.dump_check_run().live();
        })) << c.root_env;
        EXPECT_EQ(program().preparation.dump_state(), DumpState::good) << c.root_env << " " << c.install << ": " << program().preparation.dump_error_key();
        // When the install folder is the root there is nothing to copy.
        if (c.install_dir == c.root) continue;
        // The builder is copied into the install folder the launcher then takes as the tools folder.
        program().preparation.start_prepare();
        ASSERT_TRUE(wait_for([] {
            program().preparation.poll_install_copy();
            return !program().preparation.install_copy_run().live();
        })) << c.install;
        EXPECT_FALSE(program().preparation.run_failed()) << c.install;
        EXPECT_TRUE(is_file(c.install_dir + "/tools/setup.py")) << c.install;
        EXPECT_EQ(program().context.tools_dir, c.install_dir) << c.install;
        // Stops what start_prepare began so nothing runs on into the next row.
        program().preparation.stop_prepare_jobs();
    }
    std::filesystem::current_path(cwd);
}

TEST_F(StartUp, RememberedOfferAndUpdateCheck) {
    struct Case {
        const char* version_file;  // VERSION.txt of the root, or null
        const char* settings;
        bool python;
        const char* cached_version;
        bool available;
        uint64_t size;
        bool check_started;
    };
    const std::string sha(64, 'c');
    const std::string offer_text =
        "update_version=1.5.0\nupdate_name=Varnhollow-1.5.0-linux-x86_64.zip\nupdate_url=https://example.org/a\n"
        "update_sha256=" + sha + "\nupdate_page=https://example.org/p\n";
    const char* offer = offer_text.c_str();
    // An offer is read back with the checks of a fresh one: a name that is a path is refused.
    std::string path_name = "update_version=1.5.0\nupdate_name=../../Varnhollow-1.5.0-linux-x86_64.zip\n"
                            "update_url=https://example.org/a\nupdate_sha256=" + sha + "\n";
    std::string with_size = std::string(offer) + "update_size=123\n";
    std::string bad_size = std::string(offer) + "update_size=12x\n";
    std::string no_sha = "update_version=1.5.0\nupdate_url=https://example.org/a\n";
    std::string same = "update_version=1.4.0\nupdate_url=https://example.org/a\nupdate_sha256=" + sha + "\n";
    std::string off = std::string(offer) + "updates=off\n";
    // Row by row: size 123 is kept; 12x keeps the offer with size 0; no sha256, or the version
    // VERSION.txt already names, keeps the version but offers nothing; no VERSION.txt offers
    // nothing and starts no check; updates=off keeps the offer and starts no check; a name with
    // ../ is refused though its version stays.
    const Case cases[] = {
        {"Varnhollow 1.4.0\n", with_size.c_str(), true, "1.5.0", true, 123, true},
        {"Varnhollow 1.4.0\n", bad_size.c_str(), false, "1.5.0", true, 0, false},
        {"Varnhollow 1.4.0\n", no_sha.c_str(), true, "1.5.0", false, 0, true},
        {"Varnhollow 1.4.0\n", same.c_str(), true, "1.4.0", false, 0, true},
        {nullptr, offer, true, "1.5.0", false, 0, false},
        {"Varnhollow 1.4.0\n", off.c_str(), true, "1.5.0", true, 0, false},
        {"Varnhollow 1.4.0\n", "", true, "", false, 0, true},
        {"Varnhollow 1.4.0\n", path_name.c_str(), true, "1.5.0", false, 0, true},
    };
    for (const Case& c : cases) {
        reset();
        remove_tree(root);
        make_launcher_root(root, "");
        if (c.version_file) write_text(root + "/VERSION.txt", c.version_file);
        settings(c.settings);
        with_python(c.python);
        init_launcher(nullptr);
        EXPECT_EQ(program().update_client.cached_update().version, c.cached_version) << c.settings;
        EXPECT_EQ(program().update_client.update_available(), c.available) << c.settings;
        EXPECT_EQ(program().update_client.cached_update().size, c.size) << c.settings;
        if (c.available) {
            EXPECT_EQ(program().update_client.cached_update().url, "https://example.org/a");
            EXPECT_EQ(program().update_client.cached_update().sha256, sha);
        } else if (std::string(c.cached_version) != "1.5.0" || !c.version_file || c.settings == path_name) {
            EXPECT_EQ(program().update_client.cached_update().url, "") << c.settings;
        }
        // idle means no check began; a check that did begin fails fast on port 9, and reset waits
        // for it.
        EXPECT_EQ(program().update_client.check_state() != CheckState::idle, c.check_started) << c.settings;
    }
}

// A start that finds the mark of an installation that never ended goes to the update screen with
// that offer, keeps the update folder whole and asks the service for nothing, even when the
// version file names the new version already (so no check would offer it).
TEST_F(StartUp, AnInstallationThatNeverEndedComesFirst) {
    const char* versions[] = {"Varnhollow 0.2.0\n", "Varnhollow 0.3.0\n"};
    // The first row has VERSION.txt at 0.2.0, the second already at 0.3.0; both must end the same
    // way.
    for (const char* version : versions) {
        reset();
        remove_tree(root);
        make_installed_game(root, "0.2.0");
        write_text(root + "/VERSION.txt", version);
        settings("update_version=0.3.0\ndump=/games/copy\n");
        with_python(true);
        const std::string zip = root + "/update/Varnhollow-0.3.0-linux-x86_64.zip";
        write_text(zip, "archive");
        write_text(root + "/update/installing.txt",
                   "version=0.3.0\nname=Varnhollow-0.3.0-linux-x86_64.zip\nurl=https://example.org/a.zip\nsha256=" +
                       std::string(64, 'b') + "\npage=\nsize=7\n");
        // A known log content lets the check below show it was neither rewritten nor cleared.
        write_text(root + "/update/update.log", "half\n");
        init_launcher(nullptr);
        EXPECT_EQ(screen, Screen::update) << version;
        EXPECT_EQ(program().update_client.update_state(), UpdateState::failed) << version;
        EXPECT_EQ(program().update_client.update_error(), tr("upd_unfinished")) << version;
        EXPECT_EQ(program().update_client.cached_update().version, "0.3.0") << version;
        // The kept archive is the one already in update/, named by the name line of
        // installing.txt.
        EXPECT_EQ(program().update_client.kept_archive(), zip) << version;
        EXPECT_EQ(program().update_client.check_state(), CheckState::idle) << version;
        EXPECT_EQ(read_text(root + "/update/update.log"), "half\n") << version;
    }
}

// platform_from_setup needs lower-case names and allows repeats; Linux alone, an empty or missing
// list, or a non-object gives windows. language_of_setting gives Russian for any text starting
// with ru in any case, as rU_by; a lone r or an empty text stays English.
TEST(StartUpHelpers, PlatformFromSetupAndLanguage) {
    struct Case { const char* json; const char* want; };
    const Case cases[] = {
        {"{\"platforms\": [\"linux\", \"windows\"]}", "both"},
        {"{\"platforms\": [\"windows\", \"linux\", \"linux\"]}", "both"},
        {"{\"platforms\": [\"linux\"]}", "linux"},
        {"{\"platforms\": [\"Linux\"]}", "windows"},
        {"{\"platforms\": []}", "windows"},
        {"{}", "windows"},
        {"[]", "windows"},
    };
    for (const Case& c : cases) {
        JsonValue v;
        ASSERT_TRUE(parse_json(c.json, v)) << c.json;
        EXPECT_STREQ(platform_name(platform_from_setup(v)), c.want) << c.json;
    }
    EXPECT_EQ(platform_from_setup(json_null), Platform::windows);
    EXPECT_EQ(language_of_setting("RU"), Language::russian);
    EXPECT_EQ(language_of_setting("rU_by"), Language::russian);
    EXPECT_EQ(language_of_setting("de"), Language::english);
    EXPECT_EQ(language_of_setting("r"), Language::english);
    EXPECT_EQ(language_of_setting(""), Language::english);
}

TEST_F(StartUp, PlayStartNeedsAnInstalledCurrentGame) {
    // The program's own folder (the test's) holds no varnhollow.cfg: the install folder stays.
    ASSERT_FALSE(is_file(join_path(default_install_dir(), "varnhollow.cfg")));
    // The root holds only the builder, no game, so play mode must not start and the screen must
    // stay as start-up left it.
    make_launcher_root(root);
    settings("");
    with_python(true);
    init_launcher(nullptr);
    Screen first = screen;
    start_play_mode();
    EXPECT_FALSE(program().play_chain.play_mode());
    EXPECT_EQ(screen, first);
    EXPECT_EQ(program().context.install_dir, root);
}
