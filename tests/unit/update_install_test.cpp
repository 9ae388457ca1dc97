// The installation run through the stand-in update tool, its events and end, and the start-up
// clean-up of what an update left behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "foundation/i18n.h"
#include "foundation/log.h"
#include "foundation/paths.h"
#include "prepare/install_mark.h"
#include "prepare/sha256.h"
#include "prepare/update_client.h"
#include "prepare/update_install.h"
#include "test_util.h"
#include "model_program.h"

namespace fs = std::filesystem;
using test_util::read_text;
using test_util::write_text;

namespace {

bool fake_relaunch_result = true;
int fake_relaunches = 0;
bool fake_relaunch() {
    ++fake_relaunches;
    return fake_relaunch_result;
}

bool quit_pushed() { return program().update_client.take_update_quit_request(); }

double plenty_of_room(const std::string&) { return 1e15; }
double one_mib_free(const std::string&) { return 1048576.0; }
double room_unknown(const std::string&) { return -1.0; }

// Lines come from the download thread too.
std::mutex logged_mutex;
std::vector<std::string> logged;
void capture_log(const char* message) {
    std::lock_guard<std::mutex> lock(logged_mutex);
    logged.push_back(message);
}
bool was_logged(const std::string& start) {
    std::lock_guard<std::mutex> lock(logged_mutex);
    for (const std::string& line : logged)
        if (line.rfind(start, 0) == 0) return true;
    return false;
}

const std::string ARCHIVE_NAME = "Varnhollow-0.3.0-linux-x86_64.zip";

// The offer of an archive as the download leaves it in the update folder.
UpdateInfo offer_of(const std::string& zip) {
    UpdateInfo u;
    u.version = "0.3.0";
    u.name = zip.substr(zip.rfind('/') + 1);
    u.url = "http://127.0.0.1:9/files/" + u.name;
    u.page = "https://github.com/varnhollow-port/varnhollow/releases/tag/v0.3.0";
    std::string bytes = read_text(zip);
    u.sha256 = sha256_hex(bytes);
    u.size = bytes.size();
    return u;
}

class UpdateInstall : public ::testing::Test {
protected:
    std::string root;
    void SetUp() override {
        test_util::process_setup();
        setenv("VRNHW_PYTHON", test_util::python3().c_str(), 1);
        quit_pushed();
        root = test_util::make_temp_dir("vrnhw-install");
        test_util::make_launcher_root(root, "0.2.0");
        program().context.tools_dir = root;
        renew_program().update_client.set_relauncher(fake_relaunch);
        program().update_client.set_free_bytes_probe(plenty_of_room);
        fake_relaunch_result = true;
        fake_relaunches = 0;
        unsetenv("VRNHW_STANDIN_UPDATE_MODE");
        {
            std::lock_guard<std::mutex> lock(logged_mutex);
            logged.clear();
        }
        set_log_sink(capture_log);
    }
    void TearDown() override {
        set_log_sink(nullptr);
        unsetenv("VRNHW_STANDIN_UPDATE_MODE");
        test_util::remove_tree(root);
    }

    // A release archive holding a new VERSION.txt, a new tool and, when asked, that many bytes
    // of zeros (which pack into almost nothing).
    std::string make_archive(size_t zeros = 0) {
        std::string zip = root + "/update/" + ARCHIVE_NAME;
        fs::create_directories(root + "/update");
        std::string cmd = test_util::python3() +
                          " -c \"import sys,zipfile; z=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED);"
                          " z.writestr('VERSION.txt','Varnhollow 0.3.0\\n'); z.writestr('tools/new.txt','new\\n');"
                          " n=int(sys.argv[2]); n and z.writestr('tools/zeros.bin', bytes(n)); z.close()\" '" +
                          zip + "' " + std::to_string(zeros);
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return zip;
    }
    void start(const std::string& zip) { program().update_client.start_update_install(zip, offer_of(zip)); }
    bool marked() const { return fs::exists(root + "/update/" + INSTALL_MARK_NAME); }

    void run_to_end() {
        ASSERT_TRUE(program().update_client.is_update_install_running());
        for (int i = 0; i < 6000 && program().update_client.is_update_install_running(); ++i) {
            program().update_client.poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_FALSE(program().update_client.is_update_install_running());
    }
};

TEST_F(UpdateInstall, DoneAndExitZeroRestartsAndTheNextStartCleansUp) {
    std::string zip = make_archive();
    std::string record = root + "/record.jsonl";
    setenv("VRNHW_STANDIN_RECORD", record.c_str(), 1);
    start(zip);
    EXPECT_TRUE(marked());  // begun: marked before the tool could touch anything
    UpdateInfo mark;
    EXPECT_EQ(read_install_mark(root + "/update", mark), InstallMark::offer);
    EXPECT_EQ(mark.sha256, offer_of(zip).sha256);
    run_to_end();
    EXPECT_FALSE(marked());  // ended and judged
    unsetenv("VRNHW_STANDIN_RECORD");
    EXPECT_EQ(fake_relaunches, 1);
    EXPECT_TRUE(quit_pushed());
    EXPECT_EQ(program().update_client.update_state(), UpdateState::installing);  // no failure shown: the launcher closes
    EXPECT_DOUBLE_EQ(program().update_client.apply_progress(), 1.0);
    EXPECT_EQ(read_text(record),
              test_util::record_line("apply_update", {root + "/tools/apply_update.py", zip, "--root", root}, root) + "\n");
    EXPECT_EQ(read_text(root + "/VERSION.txt"), "Varnhollow 0.3.0\n");
    EXPECT_TRUE(fs::exists(root + "/VERSION.txt.old-update"));
    EXPECT_NE(read_text(root + "/update/update.log").find("\"done\""), std::string::npos);

    cleanup_old_update(root);
    EXPECT_FALSE(fs::exists(root + "/VERSION.txt.old-update"));
    EXPECT_TRUE(fs::exists(root + "/VERSION.txt"));
    EXPECT_FALSE(fs::exists(root + "/update"));  // archive, log and list gone, then the folder
}

TEST_F(UpdateInstall, EndsWithoutRestart) {
    struct Case {
        const char* mode;     // stand-in mode, when no script of our own replaces the tool
        const char* script;
        bool relaunch_works;
        std::string error;    // "" = the restart text
        double progress;
    } cases[] = {
        {"fail", nullptr, true, "apply_update: the stand-in was told to fail", 0},
        {"done_fail", nullptr, true, "", 1.0},
        {"", nullptr, false, "", 1.0},  // done and exit 0, but the restart fails
        {"junk", "import sys\n"
                 "print('{\"ev\":\"progress\",\"done\":3,\"total\":2}')\n"
                 "print('{\"ev\":\"progress\",\"done\":5,\"total\":0}')\n"
                 "print('not json {')\n"
                 "print('{\"ev\":\"error\"}')\n"
                 "sys.exit(3)\n",
         true, "apply_update.py: exit code 3", 1.5},  // a count past its total is reported as counted
        // Exit 0 without a "done" event is no finished installation: no restart.
        {"no done", "print('{\"ev\":\"progress\",\"done\":1,\"total\":2}')\n", true,
         "apply_update.py: exit code 0", 0.5},
    };
    for (const Case& c : cases) {
        if (c.script)
            write_text(root + "/tools/apply_update.py", c.script);
        else
            setenv("VRNHW_STANDIN_UPDATE_MODE", c.mode, 1);
        fake_relaunch_result = c.relaunch_works;
        fake_relaunches = 0;
        renew_program().update_client.set_relauncher(fake_relaunch);
        program().update_client.set_free_bytes_probe(plenty_of_room);
        start(make_archive());
        run_to_end();
        EXPECT_FALSE(marked()) << c.mode;  // a failed end is judged too
        EXPECT_EQ(program().update_client.update_state(), UpdateState::failed) << c.mode;
        EXPECT_EQ(program().update_client.update_error(), c.error.empty() ? tr("upd_restart") : c.error) << c.mode;
        EXPECT_DOUBLE_EQ(program().update_client.apply_progress(), c.progress) << c.mode;
        EXPECT_FALSE(quit_pushed()) << c.mode;
        EXPECT_EQ(fake_relaunches, c.relaunch_works ? 0 : 1) << c.mode;
        EXPECT_FALSE(program().update_client.restart_after_update());
        unsetenv("VRNHW_STANDIN_UPDATE_MODE");
        test_util::make_launcher_root(root, "0.2.0");  // the stand-in tool back in place
    }
}

TEST_F(UpdateInstall, NoInterpreterEndsWithExitCodeMinusOne) {
    unsetenv("VRNHW_PYTHON");
    start(make_archive());
    run_to_end();
    EXPECT_EQ(program().update_client.update_state(), UpdateState::failed);
    EXPECT_EQ(program().update_client.update_error(), "apply_update.py: exit code -1");
}

// The room an installation needs is what the archive unpacks to, not the archive's own size.
TEST_F(UpdateInstall, RefusedWithoutRoomForWhatTheArchiveUnpacksTo) {
    const std::string zip = make_archive(3u << 20);
    ASSERT_LT(fs::file_size(zip), 1u << 20);
    program().update_client.set_free_bytes_probe(one_mib_free);
    start(zip);
    EXPECT_FALSE(program().update_client.is_update_install_running());
    EXPECT_EQ(program().update_client.update_state(), UpdateState::failed);
    const std::string why = "not enough disk space for the update: 4 MB needed in " + root + ", 1 MB free";
    EXPECT_EQ(program().update_client.update_error(), why);
    EXPECT_TRUE(was_logged("update failed: " + why));
    EXPECT_FALSE(marked());
    EXPECT_EQ(read_text(root + "/VERSION.txt"), "Varnhollow 0.2.0\n");
    EXPECT_TRUE(fs::exists(zip));  // kept for another try

    // With no measure of the room, the tool is left to judge.
    program().update_client.set_free_bytes_probe(room_unknown);
    start(zip);
    run_to_end();
    EXPECT_EQ(fake_relaunches, 1);
    EXPECT_EQ(read_text(root + "/VERSION.txt"), "Varnhollow 0.3.0\n");
}

// A start that finds the mark of an installation that never ended keeps everything of it and
// offers it again: from the kept archive when it is whole, else from a new download.
TEST_F(UpdateInstall, AnInstallationThatNeverEndedIsOfferedAgain) {
    struct Case {
        const char* what;
        int archive;  // 0 whole, 1 missing, 2 cut short
    } cases[] = {{"whole archive", 0}, {"archive missing", 1}, {"archive cut short", 2}};
    for (const Case& c : cases) {
        test_util::make_launcher_root(root, "0.2.0");
        const std::string zip = make_archive();
        const UpdateInfo offer = offer_of(zip);
        // As a launcher killed while the tool ran leaves it: the mark, a half-written list, a
        // file moved aside and the tool's log.
        ASSERT_TRUE(write_install_mark(root + "/update", offer));
        write_text(root + "/VERSION.txt.old-update", "Varnhollow 0.2.0\n");
        write_text(root + "/update/cleanup.txt", root + "/VERSION.txt.old-update\n");
        write_text(root + "/update/update.log", "{\"ev\":\"progress\",\"done\":1,\"total\":2}\n");
        if (c.archive == 1) fs::remove(zip);
        if (c.archive == 2) fs::resize_file(zip, fs::file_size(zip) - 1);

        {
            std::lock_guard<std::mutex> lock(logged_mutex);
            logged.clear();
        }
        cleanup_old_update(root);
        for (const char* left : {"/VERSION.txt.old-update", "/update/cleanup.txt", "/update/update.log"})
            EXPECT_TRUE(fs::exists(root + left)) << c.what << left;
        EXPECT_EQ(fs::exists(zip), c.archive != 1) << c.what;
        EXPECT_TRUE(marked()) << c.what;
        EXPECT_TRUE(was_logged("update clean-up: " + root + "/update/" + INSTALL_MARK_NAME)) << c.what;

        renew_program().update_client.set_relauncher(fake_relaunch);
        program().update_client.set_free_bytes_probe(plenty_of_room);
        ASSERT_TRUE(program().update_client.offer_unfinished_install()) << c.what;
        EXPECT_TRUE(was_logged("update: the installation of 0.3.0 did not end")) << c.what;
        EXPECT_EQ(program().update_client.cached_update().sha256, offer.sha256) << c.what;
        EXPECT_EQ(program().update_client.cached_update().url, offer.url) << c.what;
        EXPECT_TRUE(program().update_client.update_available()) << c.what;
        EXPECT_EQ(program().update_client.update_state(), UpdateState::failed) << c.what;
        EXPECT_EQ(program().update_client.update_error(), tr("upd_unfinished")) << c.what;
        EXPECT_EQ(program().update_client.kept_archive(), c.archive == 0 ? zip : "") << c.what;

        fake_relaunches = 0;
        program().update_client.start_download();  // "Try again"
        if (c.archive == 0) {
            EXPECT_EQ(program().update_client.update_state(), UpdateState::installing) << c.what;
            run_to_end();
            EXPECT_EQ(fake_relaunches, 1) << c.what;
            EXPECT_TRUE(quit_pushed()) << c.what;
            EXPECT_FALSE(marked()) << c.what;
            EXPECT_EQ(read_text(root + "/VERSION.txt"), "Varnhollow 0.3.0\n") << c.what;
            cleanup_old_update(root);  // the start after it sweeps as usual
            EXPECT_FALSE(fs::exists(root + "/update")) << c.what;
            EXPECT_FALSE(fs::exists(root + "/VERSION.txt.old-update")) << c.what;
        } else {
            EXPECT_EQ(program().update_client.update_state(), UpdateState::downloading) << c.what;
            EXPECT_EQ(program().update_client.download_info().url, offer.url) << c.what;
            std::string text;
            for (int i = 0; i < 3000 && program().update_client.poll_update_download(nullptr, nullptr, &text) ==
                                            DownloadState::running; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_TRUE(marked()) << c.what;  // nothing installed yet: the mark stays
        }
        test_util::remove_tree(root + "/update");
    }
}

// Closing while the update tool hangs or floods: the quit gate refuses the first request and says
// so; the second ends the tool and lets the launcher close, and the mark it leaves makes the next
// start offer the installation again, from the archive kept whole.
TEST_F(UpdateInstall, ASecondRequestToCloseStopsAToolThatHangsOrFloods) {
    for (const char* mode : {"hang", "flood"}) {
        SCOPED_TRACE(mode);
        test_util::make_launcher_root(root, "0.2.0");
        renew_program().update_client.set_relauncher(fake_relaunch);
        program().update_client.set_free_bytes_probe(plenty_of_room);
        const std::string zip = make_archive(), pid_file = root + "/tool.pid";
        fs::remove(pid_file);
        setenv("VRNHW_STANDIN_UPDATE_MODE", mode, 1);
        setenv("VRNHW_STANDIN_UPDATE_PAUSED", pid_file.c_str(), 1);
        start(zip);
        // The frames go on while the tool runs: its lines are taken, a poll's budget at a time.
        const auto frames = [](int n) {
            for (int i = 0; i < n; ++i) {
                program().update_client.poll();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        };
        ASSERT_TRUE(test_util::wait_for([&] {
            frames(1);
            return fs::exists(pid_file);
        }, 120));
        const pid_t tool = static_cast<pid_t>(std::atoi(read_text(pid_file).c_str()));
        ASSERT_GT(tool, 0);
        frames(20);

        EXPECT_FALSE(program().preparation.request_quit(program().update_client));
        EXPECT_TRUE(program().update_client.quit_refused());
        EXPECT_TRUE(was_logged("update: closing refused while the update tool runs"));
        frames(20);
        EXPECT_TRUE(program().update_client.is_update_install_running());
        EXPECT_EQ(kill(tool, 0), 0) << "the first request ended the tool";

        EXPECT_TRUE(program().preparation.request_quit(program().update_client));
        EXPECT_TRUE(was_logged("update: the installation was stopped by a second request to close"));
        EXPECT_FALSE(program().update_client.is_update_install_running());
        EXPECT_TRUE(test_util::wait_for([&] {
            const std::string stat = read_text("/proc/" + std::to_string(tool) + "/stat");
            return stat.empty() || stat.find(") Z ") != std::string::npos;
        }, 60)) << "the tool outlived the request";
        frames(5);  // the frame of the closing pass judges nothing
        EXPECT_EQ(program().update_client.update_state(), UpdateState::installing);
        EXPECT_EQ(fake_relaunches, 0);
        EXPECT_TRUE(marked());

        // The next start.
        renew_program().update_client.set_relauncher(fake_relaunch);
        ASSERT_TRUE(program().update_client.offer_unfinished_install());
        EXPECT_EQ(program().update_client.kept_archive(), zip);
        EXPECT_FALSE(program().update_client.quit_refused());
        test_util::remove_tree(root + "/update");
    }
    unsetenv("VRNHW_STANDIN_UPDATE_PAUSED");
}

// A mark that cannot be read is not offered; it goes, so that the next start sweeps again.
TEST_F(UpdateInstall, AnUnreadableMarkIsRemoved) {
    const std::string fields = "version=0.3.0\nname=" + ARCHIVE_NAME + "\nurl=x\nsha256=" + std::string(64, 'a') + "\npage=\n";
    for (std::string text : {std::string("garbage"),
                             // an unsafe name, as an edit could make it
                             "version=0.3.0\nname=../evil.zip\nurl=x\nsha256=" + std::string(64, 'a') + "\npage=\nsize=1\n",
                             // no size: as size 0, every download of it would fail as too big
                             fields}) {
        fs::create_directories(root + "/update");
        write_text(root + "/update/" + INSTALL_MARK_NAME, text);
        EXPECT_FALSE(program().update_client.offer_unfinished_install()) << text;
        EXPECT_TRUE(was_logged("update: " + root + "/update/" + INSTALL_MARK_NAME + " cannot be read")) << text;
        EXPECT_FALSE(marked()) << text;
        EXPECT_FALSE(program().update_client.unfinished_install());
    }
    EXPECT_FALSE(program().update_client.offer_unfinished_install());  // no mark at all
}

class Cleanup : public ::testing::Test {
protected:
    std::string base, root, outside;
    void SetUp() override {
        base = test_util::make_temp_dir("vrnhw-cleanup");
        root = base + "/tools-root";
        outside = base + "/outside";
        fs::create_directories(root + "/update");
        fs::create_directories(root + "/tools");
        fs::create_directories(outside);
    }
    void TearDown() override { test_util::remove_tree(base); }
    void list(const std::string& text) { write_text(root + "/update/cleanup.txt", text); }
};

TEST_F(Cleanup, ListedLeftoversInsideTheRootAreRemoved) {
    write_text(root + "/tools/a.py.old-update", "");
    write_text(root + "/b.exe.old-update", "");
    write_text(root + "/keep.txt", "");
    list("tools/a.py.old-update\r\n" + root + "/b.exe.old-update\r\nkeep.txt\nmissing.old-update\n\n" +
         root + "/./tools/a.py.old-update");  // last line without a line end
    write_text(root + "/update/Varnhollow-0.2.0-linux-x86_64.zip", "");
    write_text(root + "/update/Varnhollow-0.3.0-linux-x86_64.zip.part", "");
    write_text(root + "/update/update.log", "");
    write_text(root + "/update/update-previous.log", "");
    write_text(root + "/update/Varnhollow.AppImage", "");
    cleanup_old_update(root);
    EXPECT_FALSE(fs::exists(root + "/tools/a.py.old-update"));
    EXPECT_FALSE(fs::exists(root + "/b.exe.old-update"));
    EXPECT_TRUE(fs::exists(root + "/keep.txt"));  // a line without ".old-update" is dropped, its file kept
    EXPECT_FALSE(fs::exists(root + "/update"));
}

TEST_F(Cleanup, NothingOutsideTheRootIsRemoved) {
    write_text(outside + "/x.old-update", "");
    fs::create_symlink(outside, root + "/link");
    // A sibling whose name extends the root's is not inside it.
    const std::string sibling = root + "2";
    write_text(sibling + "/y.old-update", "");
    fs::create_symlink(sibling, root + "/link2");
    list(outside + "/x.old-update\n"
         "../outside/x.old-update\n"
         "tools/../../outside/x.old-update\n"
         "link/x.old-update\n" +
         root + "/../outside/x.old-update\n" + sibling + "/y.old-update\nlink2/y.old-update\n");
    cleanup_old_update(root);
    EXPECT_TRUE(fs::exists(outside + "/x.old-update"));
    EXPECT_TRUE(fs::exists(sibling + "/y.old-update"));
    EXPECT_FALSE(fs::exists(root + "/update/cleanup.txt"));  // refused lines are not kept either
}

TEST_F(Cleanup, OtherThingsInTheUpdateFolderStay) {
    fs::create_directories(root + "/update/sub.zip");
    write_text(root + "/update/notes.txt", "");
    write_text(root + "/update/a.zip", "");
    cleanup_old_update(root);
    EXPECT_TRUE(fs::exists(root + "/update/sub.zip"));
    EXPECT_TRUE(fs::exists(root + "/update/notes.txt"));
    EXPECT_FALSE(fs::exists(root + "/update/a.zip"));

    test_util::remove_tree(root + "/update");
    cleanup_old_update(root);  // no folder, no list: nothing to do
    EXPECT_FALSE(fs::exists(root + "/update"));
}

// An update folder that is a link (to the player's downloads, say) is not swept; links and odd
// files inside a real update folder are not followed either.
TEST_F(Cleanup, LinksAreNeverFollowed) {
    for (const char* name : {"Varnhollow-0.3.0-windows-x86_64.zip", "movie.AppImage", "notes.log", "cleanup.txt"})
        write_text(outside + "/" + name, "the player's\n");
    test_util::remove_tree(root + "/update");
    fs::create_symlink(outside, root + "/update");
    cleanup_old_update(root);
    EXPECT_TRUE(fs::is_symlink(root + "/update"));
    for (const char* name : {"Varnhollow-0.3.0-windows-x86_64.zip", "movie.AppImage", "notes.log", "cleanup.txt"})
        EXPECT_EQ(read_text(outside + "/" + name), "the player's\n") << name;

    fs::remove(root + "/update");
    fs::create_directories(root + "/update");
    fs::create_symlink(outside + "/notes.log", root + "/update/linked.log");
    fs::create_symlink(outside + "/movie.AppImage", root + "/update/linked.zip");
    mkfifo((root + "/update/cleanup.txt").c_str(), 0644);  // opening it for reading would wait forever
    write_text(root + "/update/a.zip", "");
    cleanup_old_update(root);
    EXPECT_TRUE(fs::is_symlink(root + "/update/linked.log"));
    EXPECT_TRUE(fs::is_symlink(root + "/update/linked.zip"));
    EXPECT_FALSE(fs::exists(root + "/update/a.zip"));
    EXPECT_FALSE(fs::exists(root + "/update/cleanup.txt"));
    EXPECT_EQ(read_text(outside + "/notes.log"), "the player's\n");
}

// The system ends a path at a NUL byte: such a line would name another file than it shows.
TEST_F(Cleanup, ALineWithANulByteIsRefused) {
    write_text(root + "/tools/setup.py", "kept");
    list(std::string("tools/setup.py\0.old-update\n", 27));
    cleanup_old_update(root);
    EXPECT_EQ(read_text(root + "/tools/setup.py"), "kept");
    EXPECT_FALSE(fs::exists(root + "/update"));
}

}  // namespace
