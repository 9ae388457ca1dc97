// The loop's event wait: when an idle wait may be a quiet one, and that a quiet wait still ends
// at once for everything that must end it (a background thread's wake-up, a window event from
// the display, a signal), on an X server of the test's own.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "app/quiet_wait.h"
#include "app/sdl_compat.h"
#include "x_session.h"

namespace {

double secs_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

TEST(QuietWaitRule, QuietOnlyAfterASecondOfNothingAndNeverForEveryWait) {
    struct Step {
        const char* what;
        int timeout_ms;
        bool pads;
        bool quiet;    // what next_is_quiet answers before the wait
        bool stirred;  // what the wait met
    };
    std::vector<Step> steps;
    for (int i = 0; i < QuietWaitRule::IDLE_WAITS_FIRST; ++i) steps.push_back({"the first second", 50, false, false, false});
    steps.push_back({"a busy frame's short wait", 1, false, false, false});
    steps.push_back({"a gamepad attached", 50, true, false, false});
    for (int i = 0; i < QuietWaitRule::FULL_WAIT_EVERY - 1; ++i) steps.push_back({"idle", 50, false, true, false});
    steps.push_back({"every tenth is the library's own", 50, false, false, false});
    steps.push_back({"quiet again", 50, false, true, true});
    for (int i = 0; i < QuietWaitRule::IDLE_WAITS_FIRST; ++i) steps.push_back({"after a stir, a second of own waits", 50, false, false, false});
    steps.push_back({"then quiet", 50, false, true, false});

    QuietWaitRule rule;
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        const bool quiet = rule.next_is_quiet(s.timeout_ms, s.pads);
        EXPECT_EQ(quiet, s.quiet) << "step " << i << ": " << s.what;
        rule.after(s.stirred, quiet);
    }
}

TEST(EventWaiter, AQuietWaitEndsForAWakeUpAWindowEventAndASignal) {
    x_session::OwnXServer xserver;
    ASSERT_TRUE(xserver.start()) << "Xvfb did not start: " << xserver.why;
    setenv("DISPLAY", xserver.display.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    ASSERT_TRUE(compat_init()) << compat_error_text();
    SDL_Window* window = SDL_CreateWindow("wait", 10, 10, 320, 200, SDL_WINDOW_SHOWN);
    ASSERT_NE(window, nullptr);
    const uint32_t wake_type = compat_register_user_event();
    ASSERT_NE(wake_type, 0u);

    EventWaiter waiter;
    ASSERT_TRUE(waiter.attach(window));
    auto idle_until_quiet = [&] {
        // Waits as the idle loop does, until one is quiet; what the window's start sends is taken.
        const auto t0 = std::chrono::steady_clock::now();
        CompatEvent e;
        while (secs_since(t0) < 60) {
            if (!waiter.wait(e, 50) && waiter.last_was_quiet()) return true;
            while (compat_poll_event(e)) {
            }
        }
        return false;
    };
    // Each case stirs the program once a quiet wait is due, and that wait, given a minute, must
    // end with the case's event long before.
    struct Case {
        const char* what;
        std::function<void()> stir;
        std::function<bool(const CompatEvent&)> ends;
    };
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(x11, nullptr);
    auto open_display = reinterpret_cast<void* (*)(const char*)>(dlsym(x11, "XOpenDisplay"));
    auto move_window = reinterpret_cast<int (*)(void*, unsigned long, int, int)>(dlsym(x11, "XMoveWindow"));
    auto flush = reinterpret_cast<int (*)(void*)>(dlsym(x11, "XFlush"));
    auto close_display = reinterpret_cast<int (*)(void*)>(dlsym(x11, "XCloseDisplay"));
    ASSERT_TRUE(open_display && move_window && flush && close_display);
    const pthread_t interface_thread = pthread_self();
    std::atomic<bool> signals_done{false};
    std::thread signals;
    const Case cases[] = {
        {"a background thread's wake-up",
         [&] {
             std::thread([&] {
                 std::this_thread::sleep_for(std::chrono::milliseconds(100));
                 compat_push_user_event(wake_type);
             }).detach();
         },
         [&](const CompatEvent& e) { return e.type == wake_type; }},
        {"another program moves the window",
         [&] {
             void* other = open_display(xserver.display.c_str());
             ASSERT_NE(other, nullptr);
             move_window(other, static_cast<unsigned long>(compat_native_window(window)), 200, 150);
             flush(other);
             close_display(other);
         },
         [](const CompatEvent& e) { return e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_MOVED; }},
        {"a SIGTERM to the interface thread",
         [&] {
             // Again and again: one that lands before the wait has begun only marks the quit.
             signals = std::thread([&, interface_thread] {
                 while (!signals_done.load()) {
                     std::this_thread::sleep_for(std::chrono::milliseconds(100));
                     pthread_kill(interface_thread, SIGTERM);
                 }
             });
         },
         [](const CompatEvent& e) { return e.type == SDL_QUIT; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(idle_until_quiet());
        c.stir();
        const auto t0 = std::chrono::steady_clock::now();
        CompatEvent e;
        bool ended = false;
        // A stir that makes no event of its own ends the wait empty-handed; what follows is taken.
        while (!ended && secs_since(t0) < 30) {
            if (!waiter.wait(e, 60000)) continue;
            do ended = ended || c.ends(e);
            while (compat_poll_event(e));
        }
        EXPECT_TRUE(ended);
        EXPECT_LT(secs_since(t0), 30.0) << "the wait slept on";
    }
    signals_done = true;
    if (signals.joinable()) signals.join();
    CompatEvent e;
    while (compat_poll_event(e)) {
    }
    SDL_DestroyWindow(window);
    compat_quit();
}
