#include "app/screen_ready.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "app/assets.h"
#include "app/bindings.h"
#include "app/imgui_compat.h"
#include "app/page_controls.h"
#include "app/page_debug.h"
#include "app/page_display.h"
#include "app/page_languages.h"
#include "app/page_mods.h"
#include "app/page_sticks.h"
#include "app/widgets.h"
#include "foundation/i18n.h"
#include "foundation/json.h"
#include "prepare/game_folder.h"
#include "prepare/play_chain.h"
#include "app/screen.h"
#include "prepare/update_check.h"
#include "prepare/update_client.h"
#include "app/program.h"

ReadyTab current_tab = ReadyTab::display;

namespace {

const char* const tab_keys[READY_TAB_COUNT] = {"tab_main", "tab_lang", "tab_controls", "tab_mods", "tab_debug"};

// The tab bar: tabs 32 high, each its label plus 12 a side, 2 apart, between the shoulder
// buttons' key caps; a one-unit line under the bar.
constexpr float TAB_TOP = 20;
constexpr float TAB_H = 32;
constexpr float TAB_MIDDLE = TAB_TOP + TAB_H / 2;
constexpr float TAB_LABEL_PAD = 12;
constexpr float TAB_GAP = 2;
constexpr float KEYCAP_GAP = 10;       // after the left key cap
constexpr float RIGHT_KEYCAP_GAP = 8;  // before the right one
constexpr float SEPARATOR_TOP = 59.5f;
constexpr float SEPARATOR_BOTTOM = 60.5f;
// The footer: a status line and its note while the play chain runs, else the play button, the
// update's button and text, and the version or failure line in the column after them.
constexpr float STATUS_TOP = 404;
constexpr float STATUS_NOTE_TOP = 448;
constexpr float STATUS_BAR_TOP = 432;
constexpr float STATUS_BAR_H = 8;
constexpr float PLAY_W = 116;
constexpr float UPDATE_BUTTON_LEFT = 160;
constexpr float UPDATE_BUTTON_W = 136;
constexpr float COLUMN_LEFT = 168;           // beside the play button alone
constexpr float UPDATE_COLUMN_LEFT = 312;    // beside both buttons
constexpr float UPDATE_TEXT_WRAP = 450;
constexpr float UPDATE_TEXT_LINE = 24;
constexpr float FAILED_TOP = 425;
constexpr float FAILED_TOP_UNDER_UPDATE = 434;
constexpr float VERSION_MIDDLE = 432;
constexpr float VERSION_MIDDLE_UNDER_UPDATE = 443;

}  // namespace

void draw_ready_tab_bar() {
    const bool pad = compat_has_gamepad();
    // Not during the release wait either: the press that ended a capture is no tab switch.
    if (pad && !program().binding_capture.capturing && !program().binding_capture.capture_release_wait &&
        !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) {
        const int32_t tab = static_cast<int32_t>(current_tab);
        int32_t next = tab;
        if (compat_pad_pressed(PadButton::left_shoulder)) next = (next + READY_TAB_COUNT - 1) % READY_TAB_COUNT;
        if (compat_pad_pressed(PadButton::right_shoulder)) next = (next + 1) % READY_TAB_COUNT;
        current_tab = static_cast<ReadyTab>(next);
    }
    const ShoulderNames names = shoulder_button_names();
    ImFont* control = fonts[font_control];
    float x = CONTENT_LEFT;
    if (pad) {
        draw_keycap(CONTENT_LEFT, names.left);
        x = CONTENT_LEFT + keycap_width(names.left) + KEYCAP_GAP;
    }
    for (int32_t j = 0; j < READY_TAB_COUNT; ++j) {
        const std::string label = tr(tab_keys[j]);
        const Rect tab{x, TAB_TOP, text_width(control, label) + 2 * TAB_LABEL_PAD, TAB_H};
        bool hovered = false;
        const bool clicked = hit_area(tab_keys[j], tab, &hovered, nullptr, true);
        if (clicked) current_tab = static_cast<ReadyTab>(j);
        if (clicked || j == static_cast<int32_t>(current_tab))
            fill_rect(tab, IM_COL32(46, 46, 46, 255), 6);
        else if (hovered)
            fill_rect(tab, IM_COL32(36, 36, 36, 255), 6);
        draw_text(control, Point{x + TAB_LABEL_PAD, TAB_MIDDLE - font_logical_size(control) / 2}, COL_TEXT, label);
        x += tab.w + TAB_GAP;
    }
    if (pad) draw_keycap(x + RIGHT_KEYCAP_GAP, names.right);
    // The separator line, one unit thick, as a filled band so that it keeps its colour at any scale.
    fill_rect(Rect{0, SEPARATOR_TOP, WINDOW_WIDTH, SEPARATOR_BOTTOM - SEPARATOR_TOP}, IM_COL32(40, 40, 40, 255), 0);
}

// The settings pages of the tabs are drawn here once they exist.
bool draw_ready_body() {
    switch (current_tab) {
        case ReadyTab::display: draw_display_page(); break;
        case ReadyTab::controls:
            draw_controls_device_choice();
            if (controls_device == ControlsDevice::sticks) return draw_sticks_page();
            draw_controls_page();
            break;
        case ReadyTab::mods: draw_mods_page(); break;
        case ReadyTab::debug: draw_debug_page(); break;
        default: draw_language_page(); break;
    }
    return false;
}

bool draw_ready_footer(bool just_entered) {
    ImFont* body = fonts[font_body];
    ImFont* small = fonts[font_small];
    // While the play chain runs, its progress takes the footer over.
    if (program().play_chain.mods_build_run().live()) {
        draw_text(body, Point{CONTENT_LEFT, STATUS_TOP}, COL_TEXT, tr("mods_building"));
        draw_text(small, Point{CONTENT_LEFT, STATUS_NOTE_TOP}, COL_MUTED, tr("mods_building_note"));
        return false;
    }
    if (program().play_chain.prepare_shaders_run().live()) {
        const std::string t =
            // Unsigned and clamped: the tool may print any 64-bit count (or more), and a plain cast
            // of a double beyond the integer's range is undefined.
            program().play_chain.shaders_total() > 0
                ? tr_format("gfx_prep", {{"done", std::to_string(clamp_to_u64(program().play_chain.shaders_done()))},
                                         {"total", std::to_string(clamp_to_u64(program().play_chain.shaders_total()))}})
                : tr("gfx_check");
        draw_text(body, Point{CONTENT_LEFT, STATUS_TOP}, COL_TEXT, t);
        fill_rect(Rect{CONTENT_LEFT, STATUS_BAR_TOP, CONTENT_WIDTH, STATUS_BAR_H}, COL_BAR_TRACK, STATUS_BAR_H / 2);
        if (program().play_chain.shaders_total() > 0) {
            const float done = static_cast<float>(
                std::min(1.0, program().play_chain.shaders_done() / program().play_chain.shaders_total()));
            fill_rect(Rect{CONTENT_LEFT, STATUS_BAR_TOP, CONTENT_WIDTH * done, STATUS_BAR_H}, COL_BAR_FILL,
                      STATUS_BAR_H / 2);
        }
        draw_text(small, Point{CONTENT_LEFT, STATUS_NOTE_TOP}, COL_MUTED, tr("gfx_note"));
        return false;
    }
    const bool update = program().update_client.update_available();
    if (draw_button("play", tr("play"), Rect{CONTENT_LEFT, FOOTER_TOP, PLAY_W, FOOTER_BUTTON_H}, update ? button_dark : button_green, true)) {
        program().play_chain.play();
    }
    if (just_entered) {
        compat_focus_last_item();
        compat_set_nav_cursor_visible(compat_has_gamepad());
    }
    float column = COLUMN_LEFT;
    if (update) {
        if (draw_button("upd_open", tr("upd_open"), Rect{UPDATE_BUTTON_LEFT, FOOTER_TOP, UPDATE_BUTTON_W, FOOTER_BUTTON_H}, button_green, true)) screen = Screen::update;
        const std::string avail = tr_format("upd_avail", {{"v", program().update_client.cached_update().version}});
        const std::string notes = tr("upd_notes");
        draw_rich_text(fonts[font_row], Point{UPDATE_COLUMN_LEFT, FOOTER_TOP}, UPDATE_TEXT_WRAP,
                       {TextRun{avail.c_str(), COL_TEXT, nullptr}, TextRun{".", COL_TEXT, nullptr},
                        TextRun{" ", COL_TEXT, nullptr},
                        TextRun{notes.c_str(), COL_TEXT, release_notes_link(program().update_client.cached_update())}},
                       UPDATE_TEXT_LINE);
        column = UPDATE_COLUMN_LEFT;
    }
    if (program().play_chain.play_failed()) {
        draw_text(small, Point{column, update ? FAILED_TOP_UNDER_UPDATE : FAILED_TOP}, COL_ERROR, tr("play_failed"));
    } else if (!program().context.version_text.empty()) {
        const std::string v = tr_format(update ? "cur_ver" : "port_ver", {{"v", program().context.version_text}});
        const float centre = update ? VERSION_MIDDLE_UNDER_UPDATE : VERSION_MIDDLE;
        draw_text(small, Point{column, centre - font_logical_size(small) / 2}, COL_MUTED, v);
    }
    return just_entered;
}
