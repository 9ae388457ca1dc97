// A tool that floods its output: every run's poll takes its lines only within the poll's budget
// and says that lines are left, so the frame goes on and the loop comes back at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/child_process.h"
#include "foundation/log.h"
#include "foundation/tool_run.h"
#include "prepare/builder_runs.h"
#include "prepare/mods_runs.h"
#include "prepare/play_chain.h"
#include "prepare/update_client.h"
#include "test_util.h"
#include "model_program.h"

using namespace test_util;

namespace {

// Each read of the clock is one millisecond later: a poll of a 4 ms budget takes four lines.
int64_t clock_reads = 0;
ToolRun::Clock::time_point counting_clock() { return ToolRun::Clock::time_point(std::chrono::milliseconds(++clock_reads)); }

// Progress events, as many as the queue holds, then the end.
const char* const flood_code =
    "import sys\n"
    "out = sys.stdout\n"
    "for i in range(20000): out.write('{\"ev\": \"progress\", \"done\": %d, \"total\": 20000}\\n' % i)\n";

}  // namespace

TEST(ToolFloods, EveryPollTakesLinesWithinItsBudget) {
    process_setup();
    const std::string dir = make_temp_dir("vrnhw-floods");
    Preparation prep{program().context};
    PlayChain chain{program().context, program().mods_listing};
    ModsListing listing{program().context};
    UpdateClient client{program().context};
    struct Case {
        const char* name;
        ToolRun& run;
        std::function<void()> poll;
        std::function<bool()> lines_waiting;  // what the frame asks to stay busy
    };
    const Case cases[] = {
        {"dump check", prep.dump_check_run_for_test(), [&] { prep.poll_dump_check(); }, [&] { return prep.lines_waiting(); }},
        {"builder copy", prep.install_copy_run_for_test(), [&] { prep.poll_install_copy(); }, [&] { return prep.lines_waiting(); }},
        {"setup run", prep.setup_run_for_test(), [&] { prep.poll_setup_run(); }, [&] { return prep.lines_waiting(); }},
        {"mods build", chain.mods_build_run_for_test(), [&] { chain.poll_play_chain(); }, [&] { return chain.lines_waiting(); }},
        {"graphics preparation", chain.prepare_shaders_run_for_test(), [&] { chain.poll_play_chain(); }, [&] { return chain.lines_waiting(); }},
        {"mods listing", listing.mods_list_run_for_test(), [&] { JsonValue report; listing.poll(report); }, [&] { return listing.lines_waiting(); }},
        {"update installation", client.apply_update_run_for_test(), [&] { client.poll(); },
         [&] { return client.lines_waiting(); }},
    };
    for (const Case& c : cases) {
        c.run.line_clock = counting_clock;
        c.run.start({python3(), "-c", flood_code}, dir, "");
        // Far more lines wait than one poll may take.
        ASSERT_TRUE(wait_for([&] { return child_waiting_bytes(c.run.child()) > 1000 * 80; })) << c.name;
        const int64_t before = clock_reads;
        c.poll();
        EXPECT_EQ(clock_reads - before - 1, 4) << c.name << ": lines taken past the budget";  // one read starts the poll
        EXPECT_TRUE(c.run.lines_left()) << c.name;
        EXPECT_TRUE(c.lines_waiting()) << c.name;
        EXPECT_TRUE(c.run.live()) << c.name;
        c.run.stop();
        EXPECT_FALSE(c.lines_waiting()) << c.name;
    }
    remove_tree(dir);
}

namespace {

// A tool that writes 65 MiB of lines, one more MiB than its log may hold, then its last line.
std::string flooding_tool(const std::string& last_line, int exit_code) {
    return "import sys\n"
           "out = sys.stdout.buffer\n"
           "for _ in range(65 * 1024): out.write(b'x' * 1023 + b'\\n')\n"
           "out.write(" + json_quote(last_line) + ".encode() + b'\\n')\n"
           "sys.exit(" + std::to_string(exit_code) + ")\n";
}

std::mutex flood_log_mutex;
std::vector<std::string> flood_log;
void capture_flood_log(const char* message) {
    std::lock_guard<std::mutex> lock(flood_log_mutex);
    flood_log.push_back(message);
}
bool flood_logged(const std::string& text) {
    std::lock_guard<std::mutex> lock(flood_log_mutex);
    return std::find(flood_log.begin(), flood_log.end(), text) != flood_log.end();
}

}  // namespace

// The setup run, the mods build and the update installation, each driven by its owner as the
// frame drives it, with a tool that floods its output: each log stops at its limit, with one line
// that says how much was left out, while the run goes on to its end and its last line still
// has its effect.
TEST(ToolFloods, EachToolLogStopsAtItsLimitWhileTheRunGoesOn) {
    process_setup();
    setenv("VRNHW_PYTHON", python3().c_str(), 1);
    const std::string dir = make_temp_dir("vrnhw-flood-logs");
    make_installed_game(dir);
    fs::create_directories(dir + "/mods");
    fs::create_directories(dir + "/update");
    write_text(dir + "/archive.zip", "PK");
    program().context.root_dir = dir;
    program().context.set_install_dir(dir);
    ASSERT_EQ(program().context.tools_dir, dir);
    UpdateInfo offer;
    offer.version = "1.5.0";
    offer.name = std::string("Varnhollow-1.5.0") + UPDATE_ASSET_SUFFIX;
    offer.url = "https://127.0.0.1:9/" + offer.name;
    offer.sha256 = std::string(64, 'a');
    offer.size = 2;

    Preparation prep{program().context};
    PlayChain chain{program().context, program().mods_listing};
    UpdateClient client{program().context};
    struct Case {
        const char* name;
        const char* tool;
        std::string last_line;
        int exit_code;
        const char* log;
        std::function<void()> start;
        std::function<bool()> polled_to_end;
        std::function<bool()> last_line_seen;
    };
    const Case cases[] = {
        {"setup run", "setup.py", "{\"ev\": \"done\"}", 0, "varnhollow-setup.log", [&] { prep.start_setup_run(); },
         [&] {
             prep.poll_setup_run();
             return !prep.setup_run().live();
         },
         [&] { return prep.run_finished() && !prep.run_failed(); }},
        {"mods build", "mods_code.py", "the end of the build", 3, "varnhollow-mods.log", [&] { chain.start_play_chain(); },
         [&] {
             chain.poll_play_chain();
             return !chain.mods_build_run().live();
         },
         [&] {
             // The launcher log repeats the build's lines only up to its bound.
             return flood_logged("mods: further lines of this build are left out of this log; they are in "
                                 "varnhollow-mods.log") &&
                    flood_logged("mods: the code of the mods' patches and cheats was not built (exit code 3): the game "
                                 "starts without it");
         }},
        {"update installation", "apply_update.py", "{\"ev\": \"error\", \"message\": \"after the flood\"}", 1,
         "update/update.log", [&] { client.start_update_install(dir + "/archive.zip", offer); },
         [&] {
             client.poll();
             return !client.is_update_install_running();
         },
         [&] { return client.update_state() == UpdateState::failed && client.update_error() == "after the flood"; }},
    };
    set_log_sink(capture_flood_log);
    for (const Case& c : cases) {
        write_text(dir + "/tools/" + c.tool, flooding_tool(c.last_line, c.exit_code));
        c.start();
        EXPECT_TRUE(wait_for(c.polled_to_end)) << c.name;
        chain.prepare_shaders_run_for_test().stop();  // what the mods build starts after it
        EXPECT_TRUE(c.last_line_seen()) << c.name << " (" << client.update_error() << ")";
        const std::string log = dir + "/" + c.log;
        const std::string note = "[launcher: the log stops at 64 MiB; the " + std::to_string(65 * 1024 * 1024 + c.last_line.size() + 1 - max_log_bytes) +
                                 " bytes of output after that were left out]\n";
        std::error_code ec;
        EXPECT_EQ(fs::file_size(log, ec), max_log_bytes + note.size()) << c.name;
        std::ifstream in(log, std::ios::binary);
        in.seekg(-static_cast<std::streamoff>(note.size()), std::ios::end);
        std::string tail(note.size(), '\0');
        in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
        EXPECT_EQ(tail, note) << c.name;
        EXPECT_TRUE(flood_logged("builder: " + log + " has reached 64 MiB; the rest of this run's output is left out of it"))
            << c.name;
        {
            std::lock_guard<std::mutex> lock(flood_log_mutex);
            size_t bytes = 0;
            for (const std::string& m : flood_log) bytes += m.size() + 1;
            EXPECT_LT(bytes, 2u << 20) << c.name << ": the launcher log took " << flood_log.size() << " lines";
            flood_log.clear();
        }
        std::printf("%s: %s holds %llu bytes for 65 MiB of output\n", c.name, c.log,
                    static_cast<unsigned long long>(fs::file_size(log, ec)));
        fs::remove(log);
    }
    set_log_sink(nullptr);
    remove_tree(dir);
}
