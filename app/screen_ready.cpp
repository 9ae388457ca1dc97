#include "app/screen_ready.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "app/assets.h"
#include "app/frame.h"
#include "app/imgui_compat.h"
#include "app/settings_page.h"
#include "app/widgets.h"
#include "foundation/i18n.h"
#include "foundation/json.h"
#include "prepare/game_folder.h"
#include "prepare/play_chain.h"
#include "app/screen.h"
#include "prepare/update_check.h"

namespace {
const char* const tab_keys[READY_TAB_COUNT] = {"tab_main", "tab_lang", "tab_controls", "tab_mods", "tab_debug"};
}  // namespace

void draw_ready_tab_bar() {
    const bool pad = compat_has_gamepad();
    // Not during the release wait either: the press that ended a capture is no tab switch.
    if (pad && !binding_capture().capturing && !binding_capture().capture_release_wait && !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) {
        const int32_t tab = static_cast<int32_t>(current_tab);
        int32_t next = tab;
        if (compat_pad_pressed(PadButton::left_shoulder)) next = (next + READY_TAB_COUNT - 1) % READY_TAB_COUNT;
        if (compat_pad_pressed(PadButton::right_shoulder)) next = (next + 1) % READY_TAB_COUNT;
        current_tab = static_cast<ReadyTab>(next);
    }
    const ShoulderNames names = shoulder_button_names();
    ImFont* small = fonts[font_small];
    ImFont* control = fonts[font_control];
    float x = 36;
    if (pad) {
        draw_keycap(36, names.left);
        x = 36 + std::max(22.0f, text_width(small, names.left) + 10) + 10;
    }
    for (int32_t j = 0; j < READY_TAB_COUNT; ++j) {
        const std::string label = tr(tab_keys[j]);
        const float w = text_width(control, label) + 24;
        bool hovered = false;
        const bool clicked = hit_area(tab_keys[j], Rect{x, 20, w, 32}, &hovered, nullptr, true);
        if (clicked) current_tab = static_cast<ReadyTab>(j);
        if (clicked || j == static_cast<int32_t>(current_tab))
            fill_rect(x, 20, x + w, 52, IM_COL32(46, 46, 46, 255), 6);
        else if (hovered)
            fill_rect(x, 20, x + w, 52, IM_COL32(36, 36, 36, 255), 6);
        draw_text(control, x + 12, 36 - font_logical_size(control) / 2, COL_TEXT, label);
        x += w + 2;
    }
    if (pad) draw_keycap(x + 8, names.right);
    // The separator line, one unit thick, as a filled band so that it keeps its colour at any scale.
    fill_rect(0, 59.5f, 800, 60.5f, IM_COL32(40, 40, 40, 255), 0);
}

// The settings pages of the tabs are drawn here once they exist.
void draw_ready_body() { draw_settings_page(); }

void draw_ready_footer() {
    ImFont* body = fonts[font_body];
    ImFont* small = fonts[font_small];
    // While the play chain runs, its progress takes the footer over.
    if (play_chain().mods_build_run.live()) {
        draw_text(body, 36, 404, COL_TEXT, tr("mods_building"));
        draw_text(small, 36, 448, COL_MUTED, tr("mods_building_note"));
        return;
    }
    if (play_chain().prepare_shaders_run.live()) {
        const std::string t =
            // Unsigned and clamped: the tool may print any 64-bit count (or more), and a plain cast
            // of a double beyond the integer's range is undefined.
            play_chain().shaders_total > 0 ? tr_format("gfx_prep", {{"done", std::to_string(clamp_to_u64(play_chain().shaders_done))},
                                                       {"total", std::to_string(clamp_to_u64(play_chain().shaders_total))}})
                              : tr("gfx_check");
        draw_text(body, 36, 404, COL_TEXT, t);
        fill_rect(36, 432, 764, 440, COL_BAR_TRACK, 4);
        if (play_chain().shaders_total > 0)
            fill_rect(36, 432, 36 + 728 * static_cast<float>(std::min(1.0, play_chain().shaders_done / play_chain().shaders_total)), 440,
                      COL_BAR_FILL, 4);
        draw_text(small, 36, 448, COL_MUTED, tr("gfx_note"));
        return;
    }
    const bool update = update_client().update_available;
    if (draw_button("play", tr("play"), Rect{CONTENT_LEFT, FOOTER_TOP, 116, FOOTER_BUTTON_H}, update ? button_dark : button_green, true)) {
        play_chain().play_failed = false;
        play_chain().prepare_shaders_retries = 0;
        play_chain().start_play_chain();
    }
    if (frame_state().ready_screen_entered) {
        compat_focus_last_item();
        compat_set_nav_cursor_visible(compat_has_gamepad());
        frame_state().ready_screen_entered = false;
    }
    float column = 168;
    if (update) {
        if (draw_button("upd_open", tr("upd_open"), Rect{160, FOOTER_TOP, 136, FOOTER_BUTTON_H}, button_green, true)) screen = Screen::update;
        const std::string avail = tr_format("upd_avail", {{"v", update_client().cached_update.version}});
        const std::string notes = tr("upd_notes");
        draw_rich_text(fonts[font_row], 312, 408, 450,
                       {TextRun{avail.c_str(), COL_TEXT, nullptr}, TextRun{".", COL_TEXT, nullptr},
                        TextRun{" ", COL_TEXT, nullptr},
                        TextRun{notes.c_str(), COL_TEXT, release_notes_link(update_client().cached_update)}},
                       24);
        column = 312;
    }
    if (play_chain().play_failed) {
        draw_text(small, column, update ? 434 : 425, COL_ERROR, tr("play_failed"));
    } else if (!version_text.empty()) {
        const std::string v = tr_format(update ? "cur_ver" : "port_ver", {{"v", version_text}});
        const float centre = update ? 443 : 432;
        draw_text(small, column, centre - font_logical_size(small) / 2, COL_MUTED, v);
    }
}
