// The single instance: the named mutex seen across two processes, and the second start raising
// the first one's window.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "win_test_util.h"

namespace {
// A top-level window of the launcher's title, minimised, as a first instance would have it.
struct TitledWindow {
    HWND hwnd = nullptr;
    TitledWindow() {
        hwnd = CreateWindowExW(0, L"STATIC", utf8_to_wide(plat_window_title).c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 320,
                               200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        if (hwnd) ShowWindow(hwnd, SW_MINIMIZE);
        pump();
    }
    ~TitledWindow() {
        if (hwnd) DestroyWindow(hwnd);
    }
    static void pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
};

// The second start, while this thread keeps handling its window's messages as the launcher's
// main loop does (restoring a window of another process waits for that process to answer).
wintest::HelperRun second_start() {
    std::atomic<bool> done{false};
    wintest::HelperRun run;
    std::thread t([&] {
        run = wintest::run_helper({"--claim"});
        done = true;
    });
    while (!done) {
        TitledWindow::pump();
        Sleep(10);
    }
    t.join();
    return run;
}
}  // namespace

TEST(Win32Instance, ASecondProcessFindsTheMutexAndRaisesTheFirstWindow) {
    ASSERT_TRUE(plat_claim_single_instance());
    EXPECT_TRUE(plat_claim_single_instance());  // a second claim by the holder changes nothing

    // While the first instance is still starting it has no window: the second start just ends.
    wintest::HelperRun early = second_start();
    ASSERT_TRUE(early.started);
    EXPECT_EQ(early.exit_code, 3);

    TitledWindow window;
    ASSERT_NE(window.hwnd, nullptr);
    ASSERT_TRUE(IsIconic(window.hwnd));
    wintest::HelperRun second = second_start();
    EXPECT_EQ(second.exit_code, 3);
    TitledWindow::pump();
    EXPECT_FALSE(IsIconic(window.hwnd));

    // Given up (as before a restart), the next start claims it.
    plat_release_single_instance();
    wintest::HelperRun after = second_start();
    EXPECT_EQ(after.exit_code, 0);
    // The mutex is named in the session's namespace, where the second process looked for it.
    HANDLE m = CreateMutexW(nullptr, FALSE, plat_instance_mutex_name);
    EXPECT_NE(m, nullptr);
    EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    if (m) CloseHandle(m);
}
