// The loop's event wait: when an idle wait may be a quiet one, that an idle waiter's waits stay
// quiet, and that a quiet wait still ends at once for everything that must end it (a background
// thread's wake-up, a window event from the display, a quit signal wherever and whenever it
// lands), on an X server of the test's own.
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

// Waits as the idle loop does, until one is quiet; what the window's start sends is taken.
bool idle_until_quiet(EventWaiter& waiter) {
    const auto t0 = std::chrono::steady_clock::now();
    CompatEvent e;
    while (secs_since(t0) < 60) {
        if (!waiter.wait(e, 50) && waiter.last_was_quiet()) return true;
        while (compat_poll_event(e)) {
        }
    }
    return false;
}

// A window of its own on an X server of the test's own.
struct OwnWindow {
    x_session::OwnXServer xserver;
    SDL_Window* window = nullptr;
    bool open() {
        if (!xserver.start()) return false;
        setenv("DISPLAY", xserver.display.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        if (!compat_init()) return false;
        window = SDL_CreateWindow("wait", 10, 10, 320, 200, SDL_WINDOW_SHOWN);
        return window != nullptr;
    }
    ~OwnWindow() {
        CompatEvent e;
        while (compat_poll_event(e)) {
        }
        if (window) SDL_DestroyWindow(window);
        compat_quit();
    }
};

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

TEST(EventWaiter, AnIdleWaitersWaitsStayQuietOverManyPasses) {
    // Not only the first: for as long as nothing comes, nine waits in ten stay quiet (a quiet
    // wait that met nothing is no stir).
    OwnWindow own;
    ASSERT_TRUE(own.open()) << "no window: " << own.xserver.why << " " << compat_error_text();
    EventWaiter waiter;
    ASSERT_TRUE(waiter.attach(own.window));
    const int waits = 3 * QuietWaitRule::FULL_WAIT_EVERY;
    int quiet = 0;
    bool nothing_came = false;
    // Should an event come meanwhile (the rule starts over then), the count starts over too.
    for (int attempt = 0; attempt < 10 && !nothing_came; ++attempt) {
        ASSERT_TRUE(idle_until_quiet(waiter));
        quiet = 0;
        nothing_came = true;
        CompatEvent e;
        for (int i = 0; i < waits && nothing_came; ++i) {
            if (waiter.wait(e, 50)) nothing_came = false;
            else if (waiter.last_was_quiet()) ++quiet;
        }
        while (compat_poll_event(e)) {
        }
    }
    ASSERT_TRUE(nothing_came);
    EXPECT_GE(quiet, waits - waits / QuietWaitRule::FULL_WAIT_EVERY - 1) << "of " << waits << " idle waits";
}

TEST(EventWaiter, AQuietWaitEndsForAWakeUpAWindowEventAndASignal) {
    OwnWindow own;
    ASSERT_TRUE(own.open()) << "no window: " << own.xserver.why << " " << compat_error_text();
    SDL_Window* window = own.window;
    x_session::OwnXServer& xserver = own.xserver;
    const uint32_t wake_type = compat_register_user_event();
    ASSERT_NE(wake_type, 0u);

    EventWaiter waiter;
    ASSERT_TRUE(waiter.attach(window));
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
    std::thread signaller;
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
        // The library only notes a quit signal for its next pump, which a quiet wait may never do.
        {"a SIGTERM to the interface thread while it waits",
         [&] {
             signaller = std::thread([interface_thread] {
                 std::this_thread::sleep_for(std::chrono::milliseconds(100));
                 pthread_kill(interface_thread, SIGTERM);
             });
         },
         [](const CompatEvent& e) { return e.type == SDL_QUIT; }},
        {"a SIGTERM that lands on another thread",
         [&] {
             signaller = std::thread([] {
                 std::this_thread::sleep_for(std::chrono::milliseconds(100));
                 pthread_kill(pthread_self(), SIGTERM);
             });
         },
         [](const CompatEvent& e) { return e.type == SDL_QUIT; }},
        {"a SIGTERM that came before the wait began", [&] { pthread_kill(interface_thread, SIGTERM); },
         [](const CompatEvent& e) { return e.type == SDL_QUIT; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(idle_until_quiet(waiter));
        if (signaller.joinable()) signaller.join();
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
    if (signaller.joinable()) signaller.join();
}
