#include "app/display_scale.h"

#include <cmath>
#include <string>

#include "app/assets.h"
#include "foundation/log.h"
#include "foundation/platform.h"

namespace {

bool scale_warning_logged = false;

// The scale the environment fixes, or 0 when the display decides.
float fixed_ui_scale(bool log_ignored) {
    if (plat_env("SteamDeck") == "1") return 1.6f;
    const std::string fixed = plat_env("VRNHW_LAUNCHER_SCALE");
    if (!fixed.empty()) {
        double v = compat_atof(fixed.c_str());
        // Beyond this range the window is unusable or larger than any screen.
        if (std::isfinite(v) && v >= 0.5 && v <= 4.0) return static_cast<float>(v);
        if (log_ignored && !scale_warning_logged) {
            log_line("VRNHW_LAUNCHER_SCALE=%s ignored (not a number from 0.5 to 4)", fixed.c_str());
            scale_warning_logged = true;
        }
    }
    return 0.0f;
}

float usable_content_scale(float content) { return content > 0.0f ? content : 1.0f; }

}  // namespace

float compute_ui_scale(CompatWindow* window, bool log_ignored) {
    const float fixed = fixed_ui_scale(log_ignored);
    return fixed > 0.0f ? fixed : usable_content_scale(compat_display_content_scale(window));
}

int window_width(float scale) { return static_cast<int>(800.0f * scale); }
int window_height(float scale) { return static_cast<int>(480.0f * scale); }

void watch_display_scale(CompatWindow* window) { compat_watch_display_scale(window); }

bool follow_display_scale(const CompatEvent& e, CompatWindow* window, CompatRenderer* renderer, float& scale,
                          DisplayScaleSource source) {
    if (!compat_is_display_scale_event(e, window)) return false;
    // A fixed scale stays whatever the display says.
    const float display = usable_content_scale(source(e, window));
    const float fixed = fixed_ui_scale(true);
    const float next = fixed > 0.0f ? fixed : display;
    if (next == scale) {
        log_line("display scale %.2f: the window stays at scale %.2f", display, scale);
        return false;
    }
    compat_set_window_size(window, window_width(next), window_height(next));
    compat_backend_destroy_font_texture();
    load_assets(renderer, next);
    compat_backend_create_font_texture();
    // As after the start-up's build: the embedded files and the freed build memory go back to
    // the system until another scale needs them.
    release_asset_pages();
    plat_trim_heap();
    log_line("display scale %.2f: window %dx%d", next, window_width(next), window_height(next));
    scale = next;
    return true;
}
