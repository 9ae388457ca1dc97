// The single instance: the named mutex seen across two processes, and the second start raising
// the first one's window, the marked one, never another window of the same title.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "win_test_util.h"

namespace {
void pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// A top-level window of the launcher's title, as the first instance has it (marked) or as a game
// of the same name would (unmarked).
struct TitledWindow {
    HWND hwnd = nullptr;
    TitledWindow(bool marked, int show) {
        hwnd = CreateWindowExW(0, L"STATIC", utf8_to_wide(plat_window_title).c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 320,
                               200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        if (!hwnd) return;
        if (marked) plat_mark_main_window(hwnd);
        if (show != SW_HIDE) ShowWindow(hwnd, show);
        if (show == SW_SHOW) SetForegroundWindow(hwnd);
        pump();
    }
    ~TitledWindow() {
        if (hwnd) DestroyWindow(hwnd);
    }
    TitledWindow(const TitledWindow&) = delete;
    TitledWindow& operator=(const TitledWindow&) = delete;
};

// The second start, while this thread keeps handling its windows' messages as the launcher's
// main loop does (restoring a window of another process waits for that process to answer).
wintest::HelperRun second_start() {
    std::atomic<bool> done{false};
    wintest::HelperRun run;
    std::thread t([&] {
        run = wintest::run_helper({"--claim"});
        done = true;
    });
    while (!done) {
        pump();
        Sleep(10);
    }
    t.join();
    pump();
    return run;
}
}  // namespace

TEST(Win32Instance, ASecondStartRaisesTheMarkedWindowAndNoOtherOfItsTitle) {
    ASSERT_TRUE(plat_claim_single_instance());
    EXPECT_TRUE(plat_claim_single_instance());  // a second claim by the holder changes nothing

    // While the first instance is still starting it has no marked window: the second start just
    // ends, and a game's window of the same title is left as it is.
    {
        TitledWindow game(false, SW_MINIMIZE);
        ASSERT_NE(game.hwnd, nullptr);
        wintest::HelperRun early = second_start();
        ASSERT_TRUE(early.started);
        EXPECT_EQ(early.exit_code, 3);
        EXPECT_TRUE(IsIconic(game.hwnd));
    }

    // The launcher's window minimised, hidden, or visible behind a game window of the same title;
    // the game's window, made last, comes first in the order a title search goes.
    struct Case {
        const char* name;
        int launcher_show, game_show;
    } cases[] = {
        {"minimised", SW_MINIMIZE, SW_MINIMIZE},
        {"hidden", SW_HIDE, SW_HIDE},
        {"behind the game", SW_SHOW, SW_SHOW},
    };
    for (const Case& c : cases) {
        TitledWindow launcher(true, c.launcher_show);
        TitledWindow game(false, c.game_show);
        ASSERT_NE(launcher.hwnd, nullptr);
        ASSERT_NE(game.hwnd, nullptr);
        if (c.game_show == SW_SHOW) {
            ASSERT_EQ(GetForegroundWindow(), game.hwnd) << c.name;
        }
        const bool game_iconic = IsIconic(game.hwnd), game_visible = IsWindowVisible(game.hwnd);

        wintest::HelperRun second = second_start();
        EXPECT_EQ(second.exit_code, 3) << c.name;
        EXPECT_FALSE(IsIconic(launcher.hwnd)) << c.name;
        EXPECT_TRUE(IsWindowVisible(launcher.hwnd)) << c.name;
        EXPECT_EQ(GetForegroundWindow(), launcher.hwnd) << c.name;
        EXPECT_EQ(IsIconic(game.hwnd), game_iconic) << c.name;
        EXPECT_EQ(IsWindowVisible(game.hwnd), game_visible) << c.name;
    }

    // A maximised window stays maximised when it is brought forward.
    {
        TitledWindow launcher(true, SW_MAXIMIZE);
        TitledWindow game(false, SW_SHOW);
        ASSERT_TRUE(IsZoomed(launcher.hwnd));
        EXPECT_EQ(second_start().exit_code, 3);
        EXPECT_TRUE(IsZoomed(launcher.hwnd));
        EXPECT_EQ(GetForegroundWindow(), launcher.hwnd);
    }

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
