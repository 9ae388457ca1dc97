// The end of the display as the window library's threads meet it: libX11 ends the program from
// whichever thread finds the connection gone, and two threads in exit at once deadlock. After
// compat_watch_display_loss only the interface thread ends it, also when a background thread
// (the loop's wake-up, on a connection of its own) found the loss first.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/sdl_compat.h"
#include "foundation/wake.h"
#include "test_util.h"
#include "x_session.h"

namespace {

std::thread::id interface_thread;
std::string exit_mark;

void record_exit_thread() {
    test_util::write_text(exit_mark, std::this_thread::get_id() == interface_thread ? "interface" : "other");
}

}  // namespace

TEST(DisplayLossHandling, OnlyTheInterfaceThreadEndsTheProgram) {
    x_session::OwnXServer xserver;
    ASSERT_TRUE(xserver.start()) << "Xvfb did not start: " << xserver.why;
    const std::string dir = test_util::make_temp_dir("vrnhw-display-loss");
    exit_mark = dir + "/exit-thread";
    const std::string ready = dir + "/ready", gone = dir + "/gone";
    auto exists = [](const std::string& path) { return access(path.c_str(), F_OK) == 0; };

    pid_t child = fork();
    if (child == 0) {
        setenv("DISPLAY", xserver.display.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        if (!compat_init()) _exit(10);
        compat_watch_display_loss();
        interface_thread = std::this_thread::get_id();
        std::atexit(record_exit_thread);
        // The background thread's own connection, as the wake-up of the window library has one.
        // Never closed: closing it would wait on the thread that is stuck in it.
        auto* own = new x_session::XDisplay(xserver.display);
        if (!own->usable()) _exit(11);
        std::thread([&, own] {
            while (!exists(gone)) usleep(5000);
            own->shown_window();  // a round trip to the server that is gone
        }).detach();
        test_util::write_text(ready, "1");
        while (!exists(gone)) usleep(5000);
        // The background thread meets the loss first: its handler marks the program as ending.
        for (int i = 0; i < 12000 && !program_ending(); ++i) usleep(5000);
        for (;;) {
            CompatEvent e;
            while (compat_poll_event(e)) {
            }
            usleep(10000);
        }
    }
    ASSERT_GT(child, 0);
    ASSERT_TRUE(test_util::wait_for([&] { return exists(ready); }, 60));
    xserver.kill_now();
    test_util::write_text(gone, "1");
    int status = 0;
    const bool ended = test_util::wait_for([&] { return waitpid(child, &status, WNOHANG) == child; }, 60);
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    ASSERT_TRUE(ended);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(test_util::read_text(exit_mark), "interface");
    test_util::remove_tree(dir);
}
