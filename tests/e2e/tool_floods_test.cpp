// A tool that floods its output: every run's poll takes its lines only within the poll's budget
// and says that lines are left, so the frame goes on and the loop comes back at once.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "foundation/child_process.h"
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
        ASSERT_TRUE(wait_for([&] { return child_waiting_bytes(c.run.child()) > 1000 * 80; }, 60)) << c.name;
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
