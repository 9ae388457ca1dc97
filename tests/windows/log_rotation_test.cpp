// The launcher log across an update's restart: the updating launcher still writes its last lines
// while the launcher it started rotates the log. Two processes of this program play the two
// launchers (log_session.h); the log must then hold the new launcher's lines alone, and the
// previous log the whole updating session, "closed" last.
#include <gtest/gtest.h>

#include <cstdio>

#include "foundation/log.h"
#include "log_session.h"
#include "win_test_util.h"

namespace {

std::string log_path(const std::string& dir) { return dir + "\\varnhollow-launcher.log"; }
std::string previous_path(const std::string& dir) { return dir + "\\varnhollow-launcher-previous.log"; }

void put(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// The texts of a log's lines, without their times.
std::vector<std::string> texts_of(const std::string& file) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < file.size()) {
        size_t nl = file.find('\n', pos);
        std::string line = file.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? file.size() : nl + 1;
        size_t cut = line.find("] ");
        out.push_back(cut == std::string::npos ? line : line.substr(cut + 2));
    }
    return out;
}

// Reads the child's output until it holds the text; false when the output ended first.
bool read_until(PlatChild& child, std::string& seen, const std::string& text) {
    char buf[4096];
    while (seen.find(text) == std::string::npos) {
        size_t n = plat_child_read(child, buf, sizeof buf);
        if (n == 0) return false;
        seen.append(buf, n);
    }
    return true;
}

const std::vector<std::string> updating_session = {"Varnhollow Launcher, 0.2.0", "update: downloaded 0.3.0",
                                                   "update: installed, restarting"};

}  // namespace

int log_session(const std::string& dir, bool old_open) {
    std::FILE* old = nullptr;
    if (old_open) {
        plat_remove_file(previous_path(dir));
        plat_rename(log_path(dir), previous_path(dir));
        // The C runtime's open, as the log was opened before: others may write it, not rename it.
        old = _wfopen(utf8_to_wide(log_path(dir)).c_str(), L"wbN");
        if (!old) return 2;
    } else if (!open_launcher_log(log_path(dir), previous_path(dir))) {
        return 2;
    }
    auto line = [old](const std::string& text) {
        if (!old) return log_line("%s", text.c_str());
        std::fprintf(old, "[%8.3f] %s\n", log_seconds(), text.c_str());
        std::fflush(old);
    };
    for (const std::string& text : updating_session) line(text);
    put("open\n");
    char answer[64];
    if (!std::fgets(answer, sizeof answer, stdin)) return 3;
    line("closed");
    if (old)
        std::fclose(old);
    else
        close_launcher_log();
    return 0;
}

int log_start(const std::string& dir) {
    put("rotating\n");
    if (!open_launcher_log(log_path(dir), previous_path(dir))) return 2;
    log_line("Varnhollow Launcher, 0.3.0");
    log_line("closed");
    close_launcher_log();
    return 0;
}

TEST(Win32LauncherLog, AnUpdatesRestartKeepsTheUpdatingSessionWholeInThePreviousLog) {
    struct Case {
        const char* what;
        bool old_open;  // the updating launcher opened its log as the launcher did before
    } cases[] = {
        // The updating launcher holds its log until after the new one has started and ended.
        {"both of this release", false},
        // A launcher of an earlier release holds its log against renaming: the new one waits
        // for it to close (the updating one closes once the new one has begun to rotate).
        {"the updating one of an earlier release", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wintest::TempFolder dir;
        // The sessions before the update, which the updating launcher rotated away.
        ASSERT_TRUE(plat_write_file_atomic(log_path(dir.path), "[   0.001] an older session\n"));
        ASSERT_TRUE(plat_write_file_atomic(previous_path(dir.path), "[   0.001] the oldest session\n"));

        PlatChild updating;
        ASSERT_TRUE(plat_spawn_child({wintest::self_path(), "--log-session", dir.path, c.old_open ? "old-open" : ""},
                                     ".", updating));
        std::string updating_out;
        ASSERT_TRUE(read_until(updating, updating_out, "open\n")) << updating_out;

        int restarted_code = -1;
        std::string restarted_out;
        if (!c.old_open) {
            wintest::HelperRun restarted = wintest::run_helper({"--log-start", dir.path});
            restarted_out = restarted.output;
            restarted_code = restarted.exit_code;
            plat_child_write(updating, "go\n");
        } else {
            PlatChild restarted;
            ASSERT_TRUE(plat_spawn_child({wintest::self_path(), "--log-start", dir.path}, ".", restarted)) << GetLastError();
            ASSERT_TRUE(read_until(restarted, restarted_out, "rotating\n")) << restarted_out;
            plat_child_write(updating, "go\n");
            restarted_out += wintest::read_all(restarted);
            restarted_code = wintest::wait_exit(restarted);
            plat_close_child(restarted);
        }
        updating_out += wintest::read_all(updating);
        EXPECT_EQ(wintest::wait_exit(updating), 0) << updating_out;
        plat_close_child(updating);
        EXPECT_EQ(restarted_code, 0) << restarted_out;

        std::string log, previous;
        ASSERT_TRUE(plat_read_file(log_path(dir.path), log));
        EXPECT_TRUE(plat_read_file(previous_path(dir.path), previous)) << "no previous log";
        EXPECT_EQ(log.find('\0'), std::string::npos) << log;
        EXPECT_EQ(previous.find('\0'), std::string::npos) << previous;
        std::vector<std::string> new_lines = texts_of(log);
        // Said when the new launcher had to wait; the earlier release's case may show it.
        if (!new_lines.empty() && new_lines[0].rfind("log: waited ", 0) == 0) {
            std::printf("    %s: %s\n", c.what, new_lines[0].c_str());
            new_lines.erase(new_lines.begin());
        }
        EXPECT_EQ(new_lines, (std::vector<std::string>{"Varnhollow Launcher, 0.3.0", "closed"})) << log;
        std::vector<std::string> session = updating_session;
        session.push_back("closed");
        EXPECT_EQ(texts_of(previous), session) << previous;
    }
}

TEST(Win32LauncherLog, AViewerOfThePreviousLogIsNotWaitedFor) {
    // A program that shows the previous log and lets nobody delete it: the rename cannot replace
    // it, and no closing launcher will change that, so the start does not wait.
    wintest::TempFolder dir;
    ASSERT_TRUE(plat_write_file_atomic(log_path(dir.path), "[   0.001] the last session\n"));
    ASSERT_TRUE(plat_write_file_atomic(previous_path(dir.path), "[   0.001] the session before\n"));
    HANDLE viewer = CreateFileW(utf8_to_wide(previous_path(dir.path)).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(viewer, INVALID_HANDLE_VALUE);
    int retries = -1;
    EXPECT_FALSE(plat_rename_waiting(log_path(dir.path), previous_path(dir.path), LOG_HANDOVER_WAIT_MS, &retries));
    EXPECT_EQ(retries, 0);

    // The log starts anew and says what was lost; the viewer's file stays as it was.
    ASSERT_TRUE(open_launcher_log(log_path(dir.path), previous_path(dir.path)));
    close_launcher_log();
    CloseHandle(viewer);
    std::string log, previous;
    ASSERT_TRUE(plat_read_file(log_path(dir.path), log));
    ASSERT_TRUE(plat_read_file(previous_path(dir.path), previous));
    EXPECT_NE(log.find("could not be renamed to " + previous_path(dir.path)), std::string::npos) << log;
    EXPECT_EQ(log.find("the last session"), std::string::npos) << log;
    EXPECT_EQ(previous, "[   0.001] the session before\n");
}
