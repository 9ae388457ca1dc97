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

FullRebuildRequest& full_rebuild_request() {
    static FullRebuildRequest request;
    return request;
}

FullRebuildRequest& renew_full_rebuild_request() { return full_rebuild_request() = FullRebuildRequest(); }

namespace {

bool switch_value_on(const std::string& key) { return get_game_setting(key) == "1"; }

void full_rebuild_card() {
    FullRebuildRequest& request = full_rebuild_request();
    draw_card(320, 388);
    ImFont* row = fonts[font_row];
    draw_text(row, 52, 342 - font_logical_size(row) / 2, COL_TEXT, tr("full_title"));
    int32_t lo = 0, hi = 0;
    estimate_full_build_minutes(request.full_rebuild_confirm ? request.full_rebuild_platform : std::string("windows"), lo, hi);
    const PlaceholderPairs range = {{"lo", std::to_string(lo)}, {"hi", std::to_string(hi)}};
    if (!request.full_rebuild_confirm) {
        draw_page_note(52, 367, tr_format("full_time", range).c_str());
        const std::string caption = tr("full_btn");
        const int picked = dropdown("full", 748, 354, 0, platform_options, PLATFORM_COUNT, -1, caption.c_str(), 38);
        if (picked >= 0) {
            request.full_rebuild_platform = platform_options[picked].value;
            request.full_rebuild_confirm = true;
        }
        return;
    }
    ImFont* medium = fonts[font_body_medium];
    const std::string go = tr("full_go");
    const std::string cancel = tr("cancel");
    const float wg = text_width(medium, go) + 34;
    const float wc = text_width(medium, cancel) + 34;
    const std::string question = tr_format("full_q", range);
    draw_rich_text(fonts[font_small], 52, 358, 748 - wg - wc - 76, {TextRun{question.c_str(), COL_TEXT, nullptr}}, 16);
    if (draw_button("full_no", cancel, Rect{748 - wg - 8 - wc, 335, wc, 38}, button_dark, true)) request.full_rebuild_confirm = false;
    if (draw_button("full_go", go, Rect{748 - wg, 335, wg, 38}, button_green, true)) {
        request.full_rebuild_confirm = false;
        preparation().full_rebuild = true;
        platform = request.full_rebuild_platform;
        set_launcher_setting("platform", platform);
        save_launcher_settings();
        preparation().start_prepare();
    }
}

}  // namespace

void draw_debug_page() {
    draw_row_label(108, "row_debug");
    const std::string debug = get_game_setting("debug");
    const bool debug_on = !debug.empty() && debug != "0";
    if (draw_switch("debug", 108, debug_on)) {
        if (!debug_on) {
            set_game_setting("debug", "1");
        } else {
            // The extended switches only work in debug mode: they go with it.
            set_game_setting("debug", "");
            set_game_setting("snapshots", "");
            set_game_setting("gpu_marks", "");
        }
    }
    if (debug_on) {
        draw_row_label(152, "row_snapshots");
        const bool snapshots = switch_value_on("snapshots");
        if (draw_switch("snapshots", 152, snapshots)) set_game_setting("snapshots", snapshots ? "" : "1");
        draw_page_note(52, 181, tr("snapshots_note").c_str());
        draw_row_label(216, "row_gpu_marks");
        const bool marks = switch_value_on("gpu_marks");
        if (draw_switch("gpu_marks", 216, marks)) set_game_setting("gpu_marks", marks ? "" : "1");
        draw_page_note(52, 245, tr("gpu_marks_note").c_str());
        draw_card(80, 266);
    } else {
        draw_card(80, 136);
    }
    if (!python_found) return;
    full_rebuild_card();
}
