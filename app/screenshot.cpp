/*
 * Runs screenshot mode frame by frame: screenshot_start resets the shared state and sets a
 * deadline, and screenshot_frame reads the key list once, presses one key every fourth frame, then
 * saves and presents the frame once the keys are done, seven frames have passed and the deadline
 * is reached.
 */
#include "app/screenshot.h"

#include <cmath>
#include <vector>

#include "app/sdl_compat.h"
#include "foundation/platform.h"

namespace {
uint64_t deadline_ms = 0;
uint32_t frames_before = 0;  // rendered frames of the screenshot mode before this one
bool keys_read = false;
std::string keys_left;
bool keys_done = true;

std::string shot_path() { return plat_env("VRNHW_LAUNCHER_SHOT"); }

void press_next_key(CompatWindow* window) {
    // Takes the first comma-separated name: "Tab,Return" presses Tab and leaves "Return"; a
    // trailing comma leaves nothing, which also ends the keys.
    size_t comma = keys_left.find(',');
    std::string name = keys_left.substr(0, comma);
    if (comma == std::string::npos) {
        keys_left.clear();
        keys_done = true;
    } else {
        keys_left.erase(0, comma + 1);
        keys_done = keys_left.empty();
    }
    CompatScancode sc = compat_scancode_from_name(name.c_str());
    compat_push_key(window, sc, true);
    compat_push_key(window, sc, false);
    // Each press moves the picture at least 400 ms later than itself.
    deadline_ms = compat_ticks_ms() + 400;
}
}  // namespace

bool screenshot_mode_on() { return !shot_path().empty(); }

void screenshot_start() {
    frames_before = 0;
    keys_read = false;
    keys_left.clear();
    keys_done = true;
    std::string secs;
    if (!plat_get_env("VRNHW_LAUNCHER_SHOT_SECS", secs)) {
        deadline_ms = 0;
        return;
    }
    double ms = compat_atof(secs.c_str()) * 1000.0;
    // NaN, infinity and negative seconds become no wait; the 1e15 cap keeps the cast within
    // uint64_t.
    if (!std::isfinite(ms) || ms < 0) ms = 0;
    if (ms > 1e15) ms = 1e15;
    deadline_ms = compat_ticks_ms() + static_cast<uint64_t>(ms);
}

bool save_render_bmp(CompatRenderer* renderer, const std::string& path) {
    int w = 0, h = 0;
    std::vector<uint8_t> pixels;
    if (!compat_read_render_pixels(renderer, w, h, pixels)) return false;
    return compat_save_bmp(pixels.data(), w, h, path.c_str());
}

bool screenshot_frame(CompatWindow* window, CompatRenderer* renderer) {
    const std::string path = shot_path();
    if (path.empty()) return false;
    if (!keys_read) {
        keys_read = true;
        keys_left = plat_env("VRNHW_LAUNCHER_SHOT_KEYS");
        keys_done = keys_left.empty();
    }
    uint32_t n = frames_before;
    // Presses fall on frames 4, 8, 12 and so on.
    if (!keys_done && n >= 4 && n % 4 == 0) press_next_key(window);
    // The picture waits for the last key, however slow the frames are.
    if (keys_done && n >= 7 && compat_ticks_ms() >= deadline_ms) {
        // A failed save still ends the mode.
        save_render_bmp(renderer, path);
        compat_present(renderer);
        return true;
    }
    frames_before = n + 1;
    return false;
}
