#include "foundation/log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "launcher_copy.h"

using namespace launcher_copy;

TEST(LauncherLog, RotatesAndWritesTimedLines) {
    std::string dir = temp_dir("vrnhw-log");
    std::string log = dir + "/varnhollow-launcher.log";
    std::string prev = dir + "/varnhollow-launcher-previous.log";
    write_file(log, "last run\n");
    write_file(prev, "run before\n");
    ASSERT_TRUE(open_launcher_log(log, prev));
    log_line("hello %d", 5);
    log_line("%s", "100% literal {braces}");
    close_launcher_log();
    EXPECT_EQ(read_file(prev), "last run\n");
    auto lines = split_lines(read_file(log));
    ASSERT_EQ(lines.size(), 2u);
    std::regex timed(R"(^\[[ 0-9]{3}[0-9]\.[0-9]{3}\] (.*)$)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, timed)) << lines[0];
    EXPECT_EQ(m[1], "hello 5");
    ASSERT_TRUE(std::regex_match(lines[1], m, timed)) << lines[1];
    EXPECT_EQ(m[1], "100% literal {braces}");

    // A second start: the previous log now holds the first run's lines.
    ASSERT_TRUE(open_launcher_log(log, prev));
    close_launcher_log();
    EXPECT_EQ(split_lines(read_file(prev)).size(), 2u);
    EXPECT_EQ(read_file(log), "");
    std::filesystem::remove_all(dir);
}

TEST(LauncherLog, WithoutOldLogAndUnwritableFolder) {
    std::string dir = temp_dir("vrnhw-log");
    std::string log = dir + "/varnhollow-launcher.log";
    std::string prev = dir + "/varnhollow-launcher-previous.log";
    ASSERT_TRUE(open_launcher_log(log, prev));
    close_launcher_log();
    EXPECT_FALSE(std::filesystem::exists(prev));
    // The launcher runs on with standard error only.
    EXPECT_FALSE(open_launcher_log(dir + "/missing/x.log", dir + "/missing/y.log"));
    log_line("still fine");
    close_launcher_log();
    std::filesystem::remove_all(dir);
}

// A message with line breaks (an error text from a tool or a server) stays one line of the log,
// each break shown with the mark the screens use; what a test's capture gets is the same line.
TEST(LauncherLog, AMessageWithLineBreaksIsOneLine) {
    std::string dir = temp_dir("vrnhw-log");
    std::string log = dir + "/varnhollow-launcher.log";
    ASSERT_TRUE(open_launcher_log(log, dir + "/varnhollow-launcher-previous.log"));
    log_line("update check: %s", "HTTP 500\nTraceback:\r\n  line 2\rdone\n");
    close_launcher_log();
    auto lines = split_lines(read_file(log));
    ASSERT_EQ(lines.size(), 1u) << read_file(log);
    EXPECT_EQ(lines[0].substr(lines[0].find("] ") + 2), "update check: HTTP 500¶Traceback:¶  line 2¶done¶");

    static std::string captured;
    set_log_sink([](const char* m) { captured = m; });
    log_line("a\nb");
    set_log_sink(nullptr);
    EXPECT_EQ(captured, "a¶b");
    std::filesystem::remove_all(dir);
}

TEST(LauncherLog, SecondsRunOn) {
    double a = log_seconds();
    double b = log_seconds();
    EXPECT_GE(a, 0.0);
    EXPECT_GE(b, a);
}
