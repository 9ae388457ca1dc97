/*
 * Draws the display page as one card of rows. Each row reads a game setting and writes a picked
 * value back at once. The antialias and scale settings are read once per frame and reduced to an
 * Upscaler. That value decides whether the scale row offers a drop-down or a fixed 100% box, and
 * whether the anti-aliasing row is shown. The rows below it are placed from a running y that moves
 * up one ROW_PITCH when that row is left out, and the card's bottom and the page's end marker
 * follow it. The resolution row pairs an aspect drop-down with the resolutions listed for that
 * aspect.
 */
#include "app/page_display.h"

#include <algorithm>
#include <string>

#include "app/assets.h"
#include "app/sdl_compat.h"
#include "prepare/settings_options.h"
#include "app/settings_widgets.h"
#include "app/widgets.h"
#include "foundation/game_settings.h"
#include "foundation/i18n.h"
#include "prepare/game_folder.h"
#include "app/program.h"

namespace {

constexpr float RIGHT = ROW_RIGHT;
// One card of rows 38 apart under the section's heading; the anti-aliasing row is left out
// while the upscaler does its own, and the rows after it move up.
constexpr float HEADING_Y = 100;
constexpr float CARD_TOP = 80;
constexpr float ROW_PITCH = 38;
constexpr float WINDOW_ROW_Y = 132;
constexpr float RES_ROW_Y = WINDOW_ROW_Y + ROW_PITCH;
// Rows are ROW_PITCH apart: resolution at 170, scale at 208, anti-aliasing at 246.
constexpr float SCALE_ROW_Y = RES_ROW_Y + ROW_PITCH;
constexpr float AA_ROW_Y = SCALE_ROW_Y + ROW_PITCH;
constexpr float CARD_BELOW_LAST_ROW = 28;
constexpr float PAGE_END_BELOW_CARD = 8;
// A drop-down left of a row's own control: this gap apart, as wide as its widest label and this.
constexpr float CONTROL_GAP = 8;
constexpr float SIDE_DROPDOWN_ROOM = 50;
constexpr float FIXED_SCALE_TEXT_LEFT = 12;  // the fixed "100%" inside its box
constexpr float COUNTER_KEY_GAP = 10;        // between the counter's label and its key

// The drop-down's own automatic width, for placing what stands left of it.
float auto_width(const OptionItem* items, int count) {
    // The result starts at DROPDOWN_MIN_WIDTH and widens to the longest label plus
    // DROPDOWN_TEXT_ROOM. A control left of a drop-down can then be placed before that drop-down
    // is drawn.
    float w = DROPDOWN_MIN_WIDTH;
    for (int i = 0; i < count; ++i)
        w = std::max(w, text_width(fonts[font_control], option_label(items[i])) + DROPDOWN_TEXT_ROOM);
    return w;
}

float widest_label(const OptionItem* items, int count) {
    // This is the bare widest label, with no room added. Callers add SIDE_DROPDOWN_ROOM to size a
    // side drop-down.
    float w = 0;
    for (int i = 0; i < count; ++i) w = std::max(w, text_width(fonts[font_control], option_label(items[i])));
    return w;
}

void write_all(const SettingWrites& writes) {
    // Each pair is written in the order upscaler_pick_writes listed it.
    for (const auto& w : writes) set_game_setting(program().context, w.first, w.second);
}

void resolution_row() {
    draw_row_label(RES_ROW_Y, "row_res");
    const std::string res = get_game_setting_or_default(program().context, "resolution");
    int32_t dw = 0, dh = 0;
    // Only the value "display" is sized from the desktop. For any other value dw and dh stay 0 for
    // resolution_size.
    if (res == "display") compat_desktop_size(dw, dh);
    int32_t W = 0, H = 0;
    resolution_size(res, dw, dh, W, H);
    // The aspect comes from the resolved width and height, and the nearest one is taken. A
    // resolution missing from the table still selects an aspect row.
    const int32_t aspect = nearest_aspect(W, H);
    const AspectRow& row = aspect_table[aspect];
    const int picked = dropdown("res", RIGHT, RES_ROW_Y, 0, row.resolutions, row.count,
                                find_option(row.resolutions, row.count, res), nullptr, ROW_DROPDOWN_H);
    if (picked >= 0) set_game_setting(program().context, "resolution", row.resolutions[picked].value);
    // w matches the resolution drop-down's own automatic width, so the aspect drop-down ends
    // CONTROL_GAP left of it.
    const float w = auto_width(row.resolutions, row.count);
    const float wa = widest_label(aspect_options, ASPECT_COUNT) + SIDE_DROPDOWN_ROOM;
    const int new_aspect = dropdown("aspect", RIGHT - w - CONTROL_GAP, RES_ROW_Y, wa, aspect_options, ASPECT_COUNT,
                                    aspect, nullptr, ROW_DROPDOWN_H);
    // Picking the aspect already shown writes nothing. A new aspect rewrites the resolution
    // through resolution_for_aspect, starting from the current value.
    if (new_aspect >= 0 && new_aspect != aspect)
        set_game_setting(program().context, "resolution", resolution_for_aspect(res, new_aspect));
}

// The scale control and the upscaler left of it; u is the upscaler the frame began with.
void scale_row(Upscaler u, const std::string& antialias, const std::string& scale) {
    draw_row_label(SCALE_ROW_Y, "row_scale");
    // As wide as the whole list would make it, also while a shorter one is shown.
    const float ws = auto_width(scale_options, SCALE_COUNT);
    const float wu = widest_label(upscaler_options, 3) + SIDE_DROPDOWN_ROOM;
    if (u == Upscaler::fsr3 || u == Upscaler::fsr1) {
        // FSR3 offers only the first SCALE_SHORT_COUNT scale options, while FSR1 offers the whole
        // list.
        const int count = u == Upscaler::fsr3 ? SCALE_SHORT_COUNT : SCALE_COUNT;
        const int current = u == Upscaler::fsr3 ? option_index(scale_options, scale, "") : find_option(scale_options, SCALE_COUNT, scale);
        const int picked = dropdown("scale", RIGHT, SCALE_ROW_Y, ws, scale_options, count, current, nullptr, ROW_DROPDOWN_H);
        if (picked >= 0) set_game_setting(program().context, "scale", scale_options[picked].value);
    } else {
        // No upscaling: the scene is drawn at the output size, nothing to choose.
        fill_rect(Rect{RIGHT - ws, SCALE_ROW_Y - ROW_DROPDOWN_H / 2, ws, ROW_DROPDOWN_H}, IM_COL32(36, 36, 36, 255), 6);
        ImFont* f = fonts[font_control];
        draw_text(f, Point{RIGHT - ws + FIXED_SCALE_TEXT_LEFT, SCALE_ROW_Y - font_logical_size(f) / 2}, COL_DIM, "100%");
    }
    // Since ws is the same for the drop-down and the fixed box, the upscaler control keeps its
    // place whichever of them is shown.
    const int p = dropdown("upscaler", RIGHT - ws - CONTROL_GAP, SCALE_ROW_Y, wu, upscaler_options, 3, static_cast<int>(u), nullptr,
                           ROW_DROPDOWN_H);
    // Re-picking the current upscaler writes nothing. A change writes every setting
    // upscaler_pick_writes derives from the old and new upscaler and the current antialias and
    // scale.
    if (p >= 0 && p != static_cast<int>(u)) write_all(upscaler_pick_writes(u, static_cast<Upscaler>(p), antialias, scale));
}

}  // namespace

void draw_display_page() {
    draw_page_note(ROW_LEFT, HEADING_Y, tr("sec_screen").c_str());
    // Read once: the anti-aliasing row follows the upscaler the frame began with.
    const std::string antialias = get_game_setting(program().context, "antialias");
    const std::string scale = get_game_setting(program().context, "scale");
    const Upscaler u = upscaler_index(antialias, scale);

    draw_row_label(WINDOW_ROW_Y, "row_window");
    const std::string window = get_game_setting_or_default(program().context, "window");
    // The window setting falls back to its default when unset before its index is looked up.
    const int wp = segmented_choice("window", RIGHT, WINDOW_ROW_Y, window_options, platform_index(window_options, window));
    if (wp >= 0) set_game_setting(program().context, "window", window_options[wp].value);

    resolution_row();
    scale_row(u, antialias, scale);

    // c is the y of the first row after anti-aliasing. With anti-aliasing shown, c = 246 + 38 =
    // 284; with FSR3, the sharpness row takes the anti-aliasing row's place at 246.
    float c = AA_ROW_Y;
    if (u != Upscaler::fsr3) {
        draw_row_label(AA_ROW_Y, "row_aa");
        const int picked = dropdown("aa", RIGHT, AA_ROW_Y, 0, antialias_options, 3,
                                    platform_index(antialias_options, get_game_setting(program().context, "antialias")),
                                    nullptr, ROW_DROPDOWN_H);
        if (picked >= 0) set_game_setting(program().context, "antialias", antialias_options[picked].value);
        c = AA_ROW_Y + ROW_PITCH;
    }

    draw_row_label(c, "row_sharp");
    const int sharp = dropdown("sharp", RIGHT, c, 0, sharpness_options, SHARPNESS_COUNT,
                               option_index(sharpness_options, get_game_setting(program().context, "sharpness"), "50"),
                               nullptr, ROW_DROPDOWN_H);
    if (sharp >= 0) set_game_setting(program().context, "sharpness", sharpness_options[sharp].value);

    const float fps_y = c + ROW_PITCH;
    draw_row_label(fps_y, "row_fps");
    const std::string fps = get_game_setting_or_default(program().context, "fps");
    const int fp = dropdown("fps", RIGHT, fps_y, 0, fps_options, FPS_COUNT, find_option(fps_options, FPS_COUNT, fps),
                            nullptr, ROW_DROPDOWN_H);
    if (fp >= 0) set_game_setting(program().context, "fps", fps_options[fp].value);

    const float vsync_y = c + 2 * ROW_PITCH;
    draw_row_label(vsync_y, "row_vsync");
    const std::string vsync = get_game_setting(program().context, "vsync");
    // Vsync counts as on unless it is "off" or "0", so an unset value shows as on. Turning it off
    // writes "off" and turning it on writes an empty string.
    const bool vsync_on = vsync != "off" && vsync != "0";
    if (draw_switch("vsync", vsync_y, vsync_on)) set_game_setting(program().context, "vsync", vsync_on ? "off" : "");

    const float counter_y = c + 3 * ROW_PITCH;
    const float lw = draw_row_label(counter_y, "row_counter");
    // The key note starts COUNTER_KEY_GAP to the right of the label, using the label width that
    // draw_row_label returns.
    draw_page_note(ROW_LEFT + lw + COUNTER_KEY_GAP, counter_y, tr("counter_key").c_str());
    // Only "1" shows the counter as on, and switching it off writes an empty string.
    const bool overlay_on = get_game_setting(program().context, "fps_overlay") == "1";
    if (draw_switch("fps_overlay", counter_y, overlay_on))
        set_game_setting(program().context, "fps_overlay", overlay_on ? "" : "1");

    // The card ends 28 below the counter row: with c = 284 that is 284 + 114 + 28 = 426, and the
    // end marker sits 8 lower at 434.
    const float card_bottom = c + (3 * ROW_PITCH + CARD_BELOW_LAST_ROW);
    draw_card(CARD_TOP, card_bottom);
    place_end_marker(Point{0, c + (3 * ROW_PITCH + CARD_BELOW_LAST_ROW + PAGE_END_BELOW_CARD)});
}
