// Waking the main loop: the tool-output reader wakes it after it has queued the lines, and the
// loop's hook keeps at most one wake-up event in the queue however often it is called.
#include "app/loop_wake.h"
#include "foundation/child_process.h"
#include "foundation/wake.h"

#include "test_util.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace test_util;

namespace {

std::atomic<int> wakes{0};
void count_wake() { wakes.fetch_add(1); }

int queued_user_events() {
    SDL_PumpEvents();
    return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_USEREVENT, SDL_LASTEVENT);
}

}  // namespace

TEST(LoopWake, TheReaderWakesTheLoopOnceTheLineIsQueued) {
    process_setup();
    std::string dir = make_temp_dir("vrnhw-wake");
    ASSERT_FALSE(dir.empty());
    wakes = 0;
    set_wake_hook(count_wake);
    ChildProcess* run = start_child_process({"sh", "-c", "echo first; sleep 0.3; echo second"}, dir, "");
    ASSERT_TRUE(wait_for([] { return wakes.load() >= 1; }));
    std::string line;
    EXPECT_TRUE(child_pop_line(run, line)) << "woken before the line was there";
    EXPECT_EQ(line, "first");
    // The second line and the end of the output wake it again.
    ASSERT_TRUE(wait_for([] { return wakes.load() >= 3; }));
    int32_t code = -1;
    ASSERT_TRUE(child_pop_line(run, line));
    EXPECT_EQ(line, "second");
    EXPECT_TRUE(wait_for([&] { return child_poll_exit(run, &code); }));
    destroy_child_process(run);
    set_wake_hook(nullptr);
    remove_tree(dir);
}

TEST(LoopWake, OneWakeUpEventPerPassFromAnyNumberOfThreads) {
    SDL_setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    wake_main_loop();  // no hook yet: nothing happens
    EXPECT_EQ(queued_user_events(), 0);

    install_loop_wake();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 2000; ++i) wake_main_loop();
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(queued_user_events(), 1);

    // The loop's next pass takes the event and rearms: the next result wakes it again.
    SDL_FlushEvents(SDL_USEREVENT, SDL_LASTEVENT);
    wake_main_loop();
    EXPECT_EQ(queued_user_events(), 0) << "a wake-up before the rearm is already covered by the pass";
    rearm_loop_wake();
    wake_main_loop();
    wake_main_loop();
    EXPECT_EQ(queued_user_events(), 1);

    remove_loop_wake();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    wake_main_loop();
    EXPECT_EQ(queued_user_events(), 0);
    SDL_Quit();
}
