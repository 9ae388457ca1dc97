#include "app/page_display.h"

#include <algorithm>
#include <string>

#include "app/assets.h"
#include "app/sdl_compat.h"
#include "app/settings_options.h"
#include "app/settings_widgets.h"
#include "app/widgets.h"
#include "foundation/game_settings.h"
#include "foundation/i18n.h"
#include "prepare/game_folder.h"

namespace {

constexpr float RIGHT = 748;

// The drop-down's own automatic width, for placing what stands left of it.
float auto_width(const OptionItem* items, int count) {
    float w = 126;
    for (int i = 0; i < count; ++i) w = std::max(w, text_width(fonts[font_control], option_label(items[i])) + 52);
    return w;
}

float widest_label(const OptionItem* items, int count) {
    float w = 0;
    for (int i = 0; i < count; ++i) w = std::max(w, text_width(fonts[font_control], option_label(items[i])));
    return w;
}

void write_all(const SettingWrites& writes) {
    for (const auto& w : writes) set_game_setting(w.first, w.second);
}

void resolution_row() {
    draw_row_label(170, "row_res");
    const std::string res = get_game_setting_or_default("resolution");
    int32_t dw = 0, dh = 0;
    if (res == "display") compat_desktop_size(dw, dh);
    int32_t W = 0, H = 0;
    resolution_size(res, dw, dh, W, H);
    const int32_t aspect = nearest_aspect(W, H);
    const AspectRow& row = aspect_table[aspect];
    const int picked = dropdown("res", RIGHT, 170, 0, row.resolutions, row.count,
                                find_option(row.resolutions, row.count, res), nullptr, 32);
    if (picked >= 0) set_game_setting("resolution", row.resolutions[picked].value);
    const float w = auto_width(row.resolutions, row.count);
    const float wa = widest_label(aspect_options, ASPECT_COUNT) + 50;
    const int new_aspect = dropdown("aspect", RIGHT - w - 8, 170, wa, aspect_options, ASPECT_COUNT, aspect, nullptr, 32);
    if (new_aspect >= 0 && new_aspect != aspect) set_game_setting("resolution", resolution_for_aspect(res, new_aspect));
}

// The scale control and the upscaler left of it; u is the upscaler the frame began with.
void scale_row(Upscaler u, const std::string& antialias, const std::string& scale) {
    draw_row_label(208, "row_scale");
    float ws = 126;
    for (int i = 0; i < SCALE_COUNT; ++i) ws = std::max(ws, text_width(fonts[font_control], option_label(scale_options[i])) + 52);
    const float wu = widest_label(upscaler_options, 3) + 50;
    if (u == Upscaler::fsr3 || u == Upscaler::fsr1) {
        const int count = u == Upscaler::fsr3 ? SCALE_SHORT_COUNT : SCALE_COUNT;
        const int current = u == Upscaler::fsr3 ? option_index(scale_options, scale, "") : find_option(scale_options, SCALE_COUNT, scale);
        const int picked = dropdown("scale", RIGHT, 208, ws, scale_options, count, current, nullptr, 32);
        if (picked >= 0) set_game_setting("scale", scale_options[picked].value);
    } else {
        // No upscaling: the scene is drawn at the output size, nothing to choose.
        fill_rect(RIGHT - ws, 192, RIGHT, 224, IM_COL32(36, 36, 36, 255), 6);
        ImFont* f = fonts[font_control];
        draw_text(f, RIGHT - ws + 12, 208 - font_logical_size(f) / 2, COL_DIM, "100%");
    }
    const int p = dropdown("upscaler", RIGHT - ws - 8, 208, wu, upscaler_options, 3, static_cast<int>(u), nullptr, 32);
    if (p >= 0 && p != static_cast<int>(u)) write_all(upscaler_pick_writes(u, static_cast<Upscaler>(p), antialias, scale));
}

}  // namespace

void draw_display_page() {
    draw_page_note(52, 100, tr("sec_screen").c_str());
    // Read once: the anti-aliasing row follows the upscaler the frame began with.
    const std::string antialias = get_game_setting("antialias");
    const std::string scale = get_game_setting("scale");
    const Upscaler u = upscaler_index(antialias, scale);

    draw_row_label(132, "row_window");
    const std::string window = get_game_setting_or_default("window");
    const int wp = segmented_choice("window", RIGHT, 132, window_options, platform_index(window_options, window));
    if (wp >= 0) set_game_setting("window", window_options[wp].value);

    resolution_row();
    scale_row(u, antialias, scale);

    float c = 246;
    if (u != Upscaler::fsr3) {
        draw_row_label(246, "row_aa");
        const int picked = dropdown("aa", RIGHT, 246, 0, antialias_options, 3,
                                    platform_index(antialias_options, get_game_setting("antialias")), nullptr, 32);
        if (picked >= 0) set_game_setting("antialias", antialias_options[picked].value);
        c = 284;
    }

    draw_row_label(c, "row_sharp");
    const int sharp = dropdown("sharp", RIGHT, c, 0, sharpness_options, SHARPNESS_COUNT,
                               option_index(sharpness_options, get_game_setting("sharpness"), "50"), nullptr, 32);
    if (sharp >= 0) set_game_setting("sharpness", sharpness_options[sharp].value);

    draw_row_label(c + 38, "row_fps");
    const std::string fps = get_game_setting_or_default("fps");
    const int fp = dropdown("fps", RIGHT, c + 38, 0, fps_options, FPS_COUNT, find_option(fps_options, FPS_COUNT, fps),
                            nullptr, 32);
    if (fp >= 0) set_game_setting("fps", fps_options[fp].value);

    draw_row_label(c + 76, "row_vsync");
    const std::string vsync = get_game_setting("vsync");
    const bool vsync_on = vsync != "off" && vsync != "0";
    if (draw_switch("vsync", c + 76, vsync_on)) set_game_setting("vsync", vsync_on ? "off" : "");

    const float lw = draw_row_label(c + 114, "row_counter");
    draw_page_note(52 + lw + 10, c + 114, tr("counter_key").c_str());
    const bool overlay_on = get_game_setting("fps_overlay") == "1";
    if (draw_switch("fps_overlay", c + 114, overlay_on)) set_game_setting("fps_overlay", overlay_on ? "" : "1");

    draw_card(80, c + 142);
    place_end_marker(0, c + 150);
}
