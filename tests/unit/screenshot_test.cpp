/*
 * Tests the screenshot hook on a hidden SDL window with a software renderer. A loop shaped like
 * the main loop clears the window to a fixed colour, calls screenshot_frame once per frame and
 * records the key events the hook pushes, until the hook returns true. SetUp points the path
 * variable at a temporary BMP and clears the seconds and keys variables, so each test sets only
 * what it checks. The tests cover the hook switched off, the default picture frame, a delay in
 * seconds and scripted keys.
 */
#include "app/screenshot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "app/sdl_compat.h"
#include "launcher_copy.h"

using namespace launcher_copy;

namespace {

// One key event read by the loop; ms is the tick count when it was polled.
struct Press {
    int frame;
    SDL_Scancode sc;
    SDL_Keycode sym;
    bool down;
    uint64_t ms;
};

struct ShotRun {
    std::vector<Press> presses;
    int picture_frame = -1;
    uint64_t picture_ms = 0;
    std::vector<uint64_t> frame_ms;  // tick count just before each call of the hook
};

// Drives the hook the way the main loop does: one call per rendered frame, then the events
// it pushed arrive in the next pass. slow(n) tells how long frame n takes.
template <class Slow>
ShotRun drive(SDL_Window* window, SDL_Renderer* renderer, Slow slow) {
    ShotRun run;
    screenshot_start();
    // The loop is capped at 400 frames; if no picture is taken, picture_frame stays -1.
    for (int frame = 0; frame < 400; ++frame) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
                EXPECT_EQ(e.key.windowID, SDL_GetWindowID(window));
                // frame - 1 because events pushed during the hook call of frame n are only polled
                // at the start of pass n + 1.
                run.presses.push_back({frame - 1, e.key.keysym.scancode, e.key.keysym.sym,
                                       e.type == SDL_KEYDOWN, compat_ticks_ms()});
            }
        }
        SDL_SetRenderDrawColor(renderer, 30, 60, 90, 255);
        SDL_RenderClear(renderer);
        run.frame_ms.push_back(compat_ticks_ms());
        // The hook runs after the clear and before the present; a true result ends the run at
        // once, so picture_frame is the frame whose call returned true.
        if (screenshot_frame(window, renderer)) {
            run.picture_frame = frame;
            run.picture_ms = compat_ticks_ms();
            return run;
        }
        SDL_RenderPresent(renderer);
        // Each frame lasts about slow(frame) ms, which lets the tests make time pass between
        // calls.
        std::this_thread::sleep_for(std::chrono::milliseconds(slow(frame)));
    }
    return run;
}

class ScreenshotHook : public ::testing::Test {
protected:
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    std::string dir;
    std::string bmp;
    void SetUp() override {
        // The dummy driver lets the window and renderer exist without a display.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << SDL_GetError();
        window = SDL_CreateWindow("Varnhollow", 0, 0, 320, 192, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        ASSERT_NE(renderer, nullptr) << SDL_GetError();
        dir = temp_dir("vrnhw-shot");
        bmp = dir + "/shot.bmp";
        setenv("VRNHW_LAUNCHER_SHOT", bmp.c_str(), 1);
        unsetenv("VRNHW_LAUNCHER_SHOT_SECS");
        unsetenv("VRNHW_LAUNCHER_SHOT_KEYS");
    }
    void TearDown() override {
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
        std::filesystem::remove_all(dir);
        unsetenv("VRNHW_LAUNCHER_SHOT");
    }
};

}  // namespace

TEST_F(ScreenshotHook, OffWithoutThePath) {
    setenv("VRNHW_LAUNCHER_SHOT", "", 1);
    EXPECT_FALSE(screenshot_mode_on());
    screenshot_start();
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(screenshot_frame(window, renderer));
}

TEST_F(ScreenshotHook, WithoutKeysThePictureIsTakenAtFrameSeven) {
    ASSERT_TRUE(screenshot_mode_on());
    ShotRun run = drive(window, renderer, [](int) { return 1; });
    EXPECT_TRUE(run.presses.empty());
    EXPECT_EQ(run.picture_frame, 7);
    int w = 0, h = 0, bpp = 0;
    ASSERT_TRUE(bmp_size(bmp, w, h, bpp));
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 192);
    EXPECT_EQ(bpp, 24);
    // 24-bit rows are stored blue, green, red: the first pixel is the clear colour.
    std::string d = read_file(bmp);
    // Pixel data starts after the 14-byte file header and the 40-byte info header, at offset 54;
    // the clear colour 30, 60, 90 reads back as 90, 60, 30.
    EXPECT_EQ(static_cast<uint8_t>(d[54]), 90);
    EXPECT_EQ(static_cast<uint8_t>(d[55]), 60);
    EXPECT_EQ(static_cast<uint8_t>(d[56]), 30);
}

TEST_F(ScreenshotHook, SecondsDelayThePicture) {
    setenv("VRNHW_LAUNCHER_SHOT_SECS", "0.6", 1);
    uint64_t start = compat_ticks_ms();
    ShotRun run = drive(window, renderer, [](int) { return 5; });
    EXPECT_GE(run.picture_ms - start, 600u);
    EXPECT_GT(run.picture_frame, 7);
    // An unparsable value falls back to frame seven, as if no seconds were set.
    setenv("VRNHW_LAUNCHER_SHOT_SECS", "not a number", 1);
    run = drive(window, renderer, [](int) { return 1; });
    EXPECT_EQ(run.picture_frame, 7);
}

TEST_F(ScreenshotHook, KeysFallOnEveryFourthFrameAndThePictureWaitsForThem) {
    setenv("VRNHW_LAUNCHER_SHOT_KEYS", "Down,Down,Return,NoSuchKey", 1);
    // Frames 8 to 16 are slow: the picture must still wait for the last key.
    ShotRun run = drive(window, renderer, [](int n) { return n >= 8 && n < 16 ? 450 : 2; });
    // Four names give eight events, a down and an up for each; the unknown name is still sent as
    // SDL_SCANCODE_UNKNOWN.
    ASSERT_EQ(run.presses.size(), 8u);
    const SDL_Scancode want[] = {SDL_SCANCODE_DOWN, SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN, SDL_SCANCODE_UNKNOWN};
    for (size_t i = 0; i < 4; ++i) {
        const Press& down = run.presses[2 * i];
        const Press& up = run.presses[2 * i + 1];
        // Keys land on frames 4, 8, 12 and 16 for i = 0 to 3.
        EXPECT_EQ(down.frame, 4 * static_cast<int>(i + 1));
        EXPECT_TRUE(down.down);
        EXPECT_FALSE(up.down);
        EXPECT_EQ(down.sc, want[i]);
        EXPECT_EQ(up.sc, want[i]);
        EXPECT_EQ(down.sym, SDL_GetKeyFromScancode(want[i]));
    }
    EXPECT_GT(run.picture_frame, 16);
    // Frames after 16 take about 2 ms, yet the picture still comes at least 400 ms after the call
    // that sent the last key.
    EXPECT_GE(run.picture_ms, run.frame_ms[16] + 400);
    EXPECT_TRUE(std::filesystem::exists(bmp));
}
