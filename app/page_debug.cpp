/*
 * Draws the debug page: a card of switches for the game's debug, snapshots and gpu_marks settings
 * and, when python_found is set, a second card for a full rebuild. The switch card has its long
 * height only while debug is on, and turning debug off clears the two extended settings with it.
 * The rebuild card works in two steps kept in program().full_rebuild_request: a platform pick from
 * the drop-down sets full_rebuild_confirm, and later frames show a question with cancel and go
 * buttons. Go stores the platform in the context and the launcher settings, then starts the
 * rebuild.
 */
#include "app/page_debug.h"

#include <string>
#include <vector>

#include "app/assets.h"
#include "app/settings_widgets.h"
#include "app/startup.h"
#include "app/widgets.h"
#include "foundation/game_settings.h"
#include "foundation/i18n.h"
#include "foundation/launcher_settings.h"
#include "prepare/builder_runs.h"
#include "prepare/estimates.h"
#include "prepare/game_folder.h"
#include "app/program.h"

namespace {

// The switches' card: the debug row alone, or with the two extended rows and their notes.
constexpr float CARD_TOP = 80;
constexpr float DEBUG_ROW_Y = 108;
constexpr float SNAPSHOTS_ROW_Y = 152;
constexpr float GPU_MARKS_ROW_Y = 216;
constexpr float NOTE_BELOW_ROW = 29;
// The short card ends 28 below the debug row: 108 + 28 = 136.
constexpr float SHORT_CARD_BOTTOM = DEBUG_ROW_Y + 28;
// The long card ends 21 below the second note: 216 + 29 + 21 = 266.
constexpr float LONG_CARD_BOTTOM = GPU_MARKS_ROW_Y + NOTE_BELOW_ROW + 21;
// The full rebuild's card: a title and a note on the left, the control centred on the right.
constexpr float REBUILD_TOP = 320;
constexpr float REBUILD_BOTTOM = 388;
constexpr float REBUILD_TITLE_Y = REBUILD_TOP + 22;
constexpr float REBUILD_NOTE_Y = REBUILD_TOP + 47;
constexpr float REBUILD_CONTROL_Y = REBUILD_TOP + 34;  // the control's centre
constexpr float REBUILD_CONTROL_H = 38;
// The buttons are as tall as the drop-down and share its centre: 354 - 19 = 335, so they span 335
// to 373 inside the card's 320 to 388.
constexpr float REBUILD_BUTTON_TOP = REBUILD_CONTROL_Y - REBUILD_CONTROL_H / 2;
constexpr float QUESTION_TOP = REBUILD_TOP + 38;
constexpr float QUESTION_LINE = 16;
constexpr float BUTTON_PAD = 34;  // a button's width beyond its label
constexpr float BUTTON_GAP = 8;
// What the question leaves free besides the buttons: their gap, the rows' left and a margin.
constexpr float QUESTION_ROOM = BUTTON_GAP + ROW_LEFT + CARD_INSET;

// Only the exact value "1" counts as on here, while the debug switch accepts any non-empty value
// other than "0".
bool switch_value_on(const std::string& key) { return get_game_setting(program().context, key) == "1"; }

void full_rebuild_card() {
    FullRebuildRequest& request = program().full_rebuild_request;
    draw_card(REBUILD_TOP, REBUILD_BOTTOM);
    ImFont* row = fonts[font_row];
    draw_text(row, Point{ROW_LEFT, REBUILD_TITLE_Y - font_logical_size(row) / 2}, COL_TEXT, tr("full_title"));
    // Before a pick, the range is estimated for Platform::windows. While the question shows, it is
    // estimated for the picked platform, so the question's numbers match the build it asks about.
    int32_t lo = 0, hi = 0;
    estimate_full_build_minutes(
        program().context, request.full_rebuild_confirm ? request.full_rebuild_platform : Platform::windows, lo, hi);
    const PlaceholderPairs range = {{"lo", std::to_string(lo)}, {"hi", std::to_string(hi)}};
    if (!request.full_rebuild_confirm) {
        draw_page_note(ROW_LEFT, REBUILD_NOTE_Y, tr_format("full_time", range).c_str());
        const std::string caption = tr("full_btn");
        // The current item is -1 and the caption is passed as the label. A pick returns its index,
        // and -1 means no pick this frame.
        const int picked = dropdown("full", ROW_RIGHT, REBUILD_CONTROL_Y, 0, platform_options, PLATFORM_COUNT, -1,
                                    caption.c_str(), REBUILD_CONTROL_H);
        if (picked >= 0) {
            // The index is cast straight to Platform, so platform_options must list platforms in
            // the enum's order.
            request.full_rebuild_platform = static_cast<Platform>(picked);
            request.full_rebuild_confirm = true;
        }
        return;
    }
    ImFont* medium = fonts[font_body_medium];
    const std::string go = tr("full_go");
    const std::string cancel = tr("cancel");
    const float wg = text_width(medium, go) + BUTTON_PAD;
    const float wc = text_width(medium, cancel) + BUTTON_PAD;
    const std::string question = tr_format("full_q", range);
    // The question wraps in the width the two buttons leave free, so its lines never run under
    // them.
    draw_rich_text(fonts[font_small], Point{ROW_LEFT, QUESTION_TOP}, ROW_RIGHT - wg - wc - QUESTION_ROOM,
                   {TextRun{question.c_str(), COL_TEXT, nullptr}}, QUESTION_LINE);
    // Cancel stands left of go, BUTTON_GAP apart, and both are right-aligned to ROW_RIGHT. Cancel
    // only drops the question and keeps the picked platform.
    if (draw_button("full_no", cancel, Rect{ROW_RIGHT - wg - BUTTON_GAP - wc, REBUILD_BUTTON_TOP, wc, REBUILD_CONTROL_H},
                    button_dark, true))
        request.full_rebuild_confirm = false;
    if (draw_button("full_go", go, Rect{ROW_RIGHT - wg, REBUILD_BUTTON_TOP, wg, REBUILD_CONTROL_H}, button_green, true)) {
        // Clearing the flag first brings back the drop-down on the next frame. The platform is set
        // in the context and saved before start_full_rebuild is called.
        request.full_rebuild_confirm = false;
        program().context.platform = request.full_rebuild_platform;
        set_launcher_setting("platform", platform_name(program().context.platform));
        save_launcher_settings();
        program().preparation.start_full_rebuild();
    }
}

}  // namespace

void draw_debug_page() {
    draw_row_label(DEBUG_ROW_Y, "row_debug");
    const std::string debug = get_game_setting(program().context, "debug");
    // An unset setting reads as empty and counts as off.
    const bool debug_on = !debug.empty() && debug != "0";
    if (draw_switch("debug", DEBUG_ROW_Y, debug_on)) {
        if (!debug_on) {
            set_game_setting(program().context, "debug", "1");
        } else {
            // The extended switches only work in debug mode: they go with it.
            set_game_setting(program().context, "debug", "");
            set_game_setting(program().context, "snapshots", "");
            set_game_setting(program().context, "gpu_marks", "");
        }
    }
    // debug_on was read before the switch was handled, so the extended rows appear or disappear
    // one frame after a click.
    if (debug_on) {
        draw_row_label(SNAPSHOTS_ROW_Y, "row_snapshots");
        const bool snapshots = switch_value_on("snapshots");
        if (draw_switch("snapshots", SNAPSHOTS_ROW_Y, snapshots))
            set_game_setting(program().context, "snapshots", snapshots ? "" : "1");
        draw_page_note(ROW_LEFT, SNAPSHOTS_ROW_Y + NOTE_BELOW_ROW, tr("snapshots_note").c_str());
        draw_row_label(GPU_MARKS_ROW_Y, "row_gpu_marks");
        const bool marks = switch_value_on("gpu_marks");
        if (draw_switch("gpu_marks", GPU_MARKS_ROW_Y, marks))
            set_game_setting(program().context, "gpu_marks", marks ? "" : "1");
        draw_page_note(ROW_LEFT, GPU_MARKS_ROW_Y + NOTE_BELOW_ROW, tr("gpu_marks_note").c_str());
        draw_card(CARD_TOP, LONG_CARD_BOTTOM);
    } else {
        draw_card(CARD_TOP, SHORT_CARD_BOTTOM);
    }
    // Without python_found the rebuild card is not drawn at all, and any pending question stays in
    // full_rebuild_request.
    if (!python_found) return;
    full_rebuild_card();
}
