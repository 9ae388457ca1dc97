#include "app/screen_progress.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/assets.h"
#include "app/widgets.h"
#include "foundation/i18n.h"
#include "foundation/json.h"
#include "foundation/paths.h"
#include "foundation/platform.h"
#include "prepare/builder_runs.h"
#include "prepare/estimates.h"
#include "prepare/game_folder.h"
#include "prepare/progress.h"
#include "app/screen.h"
#include "prepare/update_check.h"

namespace {

constexpr double DEFAULT_FULL_BUILD_SECS = 2100;
constexpr ImU32 COL_RUNNING_RING = IM_COL32(64, 179, 150, 255);
constexpr ImU32 COL_PENDING_DISC = IM_COL32(58, 58, 58, 255);
constexpr ImU32 COL_BAR_FAILED = IM_COL32(96, 96, 96, 255);

bool platform_has_linux() { return platform == "linux" || platform == "both"; }

double expected_full_build_secs() {
    const double t = estimate_full_build_seconds("");
    if (t > 0) return t;
    const double factor = platform == "linux" ? 1.06 : platform == "both" ? 1.62 : 1.0;
    return DEFAULT_FULL_BUILD_SECS * factor;
}

std::string deck_package_path() { return join_path(install_dir, "Varnhollow-SteamDeck.tar"); }

void draw_marker(StepState state, float y) {
    ImDrawList* d = draw_list();
    const float s = ui_scale;
    switch (state) {
        case StepState::running:
            d->AddCircle(logical_to_pixel(44, y + 8), 6.5f * s, COL_RUNNING_RING, 32, 1.6f * s);
            break;
        case StepState::done:
            draw_texture(icon_check, 36, y);
            break;
        case StepState::attention:
            draw_texture(icon_warn, 36, y);
            break;
        case StepState::error:
            d->AddCircle(logical_to_pixel(44, y + 8), 6.5f * s, COL_ERROR, 32, 1.6f * s);
            break;
        default:
            d->AddCircleFilled(logical_to_pixel(44, y + 8), 7 * s, COL_PENDING_DISC, 32);
            break;
    }
}

// The hardware cases as a tooltip over the check row: title, then the ".d" detail muted.
void hw_cases_tooltip() {
    begin_tooltip();
    for (const JsonValue& c : preparation().hw_cases.items) {
        const std::string code = json_member_text(c, "code");
        const JsonValue& args = json_get(c, "args");
        ImGui::TextUnformatted(tr_format_json(code, args).c_str());
        if (tr_has_key(code + ".d")) {
            ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(COL_MUTED));
            ImGui::TextUnformatted(tr_format_json(code + ".d", args).c_str());
            ImGui::PopStyleColor();
        }
    }
    end_tooltip();
}

void on_done() {
    if (is_game_installed()) {
        screen = Screen::ready;
    } else {
        preparation().settle_dump_state();
        screen = Screen::choice;
    }
}

// "copy {file} to the Deck": the path the player must copy stays readable. It wraps at any
// character (it has no spaces to wrap at); when that needs more lines than the footer holds,
// its middle gives way to "…" and the whole path shows as the text's tooltip.
void draw_deck_carry(const std::string& tar, const char* gb, float wrap) {
    ImFont* small = fonts[font_small];
    const std::string text = tr_format("deck_carry", {{"gb", gb}});
    const size_t at = text.find("{file}");
    const std::string before = text.substr(0, at);
    const std::string after = at == std::string::npos ? std::string() : text.substr(at + 6);
    std::vector<std::string> pieces;
    if (at != std::string::npos) pieces = break_anywhere(small, tar, wrap);
    auto runs_of = [&](const std::vector<std::string>& middle) {
        std::vector<TextRun> runs{{before.c_str(), COL_TEXT, nullptr}};
        for (const std::string& p : middle) runs.push_back({p.c_str(), COL_TEXT, nullptr});
        runs.push_back({after.c_str(), COL_TEXT, nullptr});
        return runs;
    };
    std::vector<TextRun> runs = runs_of(pieces);
    std::vector<RichWord> words;
    const float room = 480 - 410;  // four lines of 17
    bool shortened = false;
    if (at != std::string::npos && layout_rich_text(small, wrap, runs, 17, words) > room) {
        pieces = {middle_ellipsis(small, tar, wrap, nullptr)};
        runs = runs_of(pieces);
        shortened = true;
    }
    const float h = draw_rich_text(small, 36, 410, wrap, runs, 17);
    if (shortened && mouse_over_logical(36, 410, 36 + wrap, 410 + h)) show_tooltip(tar);
}

void footer_finished() {
    ImFont* medium = fonts[font_body_medium];
    const std::string tar = deck_package_path();
    if (platform_has_linux() && is_file(tar)) {
        const std::string show = tr("show_file");
        const float B = text_width(medium, show) + 40;
        const int64_t bytes = plat_file_size(tar);
        char gb[32];
        std::snprintf(gb, sizeof gb, "%.1f", bytes > 0 ? static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0) : 0.0);
        draw_deck_carry(tar, gb, 637 - B - 12 - 36);
        if (draw_button("show_tar", show, Rect{637 - B, FOOTER_TOP, B, FOOTER_BUTTON_H}, button_dark, true)) plat_show_in_folder(tar);
    }
    if (draw_button("done", tr("done_btn"), Rect{649, FOOTER_TOP, 115, FOOTER_BUTTON_H}, button_green, true)) on_done();
}

void footer_running() {
    ImFont* medium = fonts[font_body_medium];
    if (!preparation().cancel_question) {
        const std::string cancel = tr("cancel");
        if (draw_button("cancel", cancel, Rect{36, 416, text_width(medium, cancel) + 40, 40}, button_dark, true))
            preparation().cancel_question = true;
        const std::string hint = tr("bg_hint");
        draw_text_right(fonts[font_small], 764, 430, COL_MUTED, hint.c_str());
        return;
    }
    const std::string q = tr("cancel_q");
    draw_rich_text(fonts[font_small], 36, 412, 420, {TextRun{q.c_str(), COL_TEXT, nullptr}}, 17);
    const std::string go = tr("go_on"), stop = tr("stop");
    const float G = text_width(medium, go) + 40;
    const float S = text_width(medium, stop) + 40;
    if (draw_button("stop", stop, Rect{CONTENT_RIGHT - G - 12 - S, FOOTER_TOP, S, FOOTER_BUTTON_H}, button_dark, true)) preparation().stop_preparation();
    if (draw_button("go_on", go, Rect{CONTENT_RIGHT - G, FOOTER_TOP, G, FOOTER_BUTTON_H}, button_green, true)) preparation().dismiss_stop_question();
}

void footer_failed() {
    const std::string r1 = tr("report1"), link = tr("report_link"), r2 = tr("report2");
    const std::string issues = update_repo_page() + "/issues/new";
    draw_rich_text(fonts[font_small], 36, 416, 422,
                   {TextRun{r1.c_str(), COL_MUTED, nullptr}, TextRun{link.c_str(), COL_TEXT, issues.c_str()},
                    TextRun{r2.c_str(), COL_MUTED, nullptr}},
                   17);
    const std::string open = tr("open_log");
    const float L = text_width(fonts[font_body_medium], open) + 70;
    if (draw_button("open_log", open, Rect{CONTENT_RIGHT - L, FOOTER_TOP, L, FOOTER_BUTTON_H}, button_dark, true))
        plat_show_in_folder(join_path(install_dir, "varnhollow-setup.log"));
}

}  // namespace

double overall_fraction() {
    if (preparation().run_finished) return 1.0;
    double W = 0, done = 0;
    for (int i = 0; i < PROGRESS_COUNT; ++i) {
        W += preparation().progress_weights[i];
        done += preparation().progress_weights[i] * preparation().progress_fractions[i];
    }
    return W > 0 ? done / W : 0.0;
}

std::string percent_text(double fraction) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d%%", static_cast<int>(100.0 * fraction));
    return buf;
}

int progress_row_count() { return platform_has_linux() ? 7 : 6; }

float progress_row_pitch(float rows_top, float reserve, int rows) {
    const float p = (398 - rows_top - reserve) / static_cast<float>(rows);
    return std::min(26.0f, std::max(20.0f, p));
}

std::string shown_text(const TextRef& text) { return text.empty() ? std::string() : tr_format(text.key, text.args); }

std::string step_detail(int row, double expected_secs) {
    const StepRecord& st = preparation().steps[row];
    switch (st.state) {
        case StepState::error:
            return shown_text(st.message);
        case StepState::attention:
            return row == STEP_CHECK ? tr("hw_note") : std::string();
        case StepState::done:
            if (st.skip) return tr("was_done");
            if (st.secs >= 1) return tr_format("took", {{"t", format_duration(st.secs)}});
            return std::string();
        case StepState::running:
            if (preparation().eta_secs > 0) return tr_format("left", {{"t", format_minutes(preparation().eta_secs)}});
            return std::string();
        default:
            if (row == STEP_COMPILE || row == STEP_TEXTURES) {
                const int i = progress_index_of(st.id);
                const double weight = i >= 0 ? preparation().progress_weights[i] : 0;
                return tr_format("may_take", {{"t", format_minutes(weight * expected_secs / 100)}});
            }
            return std::string();
    }
}

std::string hw_detail_key(const std::string& code, const JsonValue& args) {
    if (code == "no_shader_object" && json_truthy(json_get(args, "layer"))) return code + ".layer";
    return code + ".d";
}

void draw_progress_body() {
    ImFont* body = fonts[font_body];
    ImFont* small = fonts[font_small];
    float l;
    if (preparation().run_finished) {
        const std::string t = tr("done_title");
        draw_text(fonts[font_title], 36, 84 + (32 - 25) / 2.0f, COL_TEXT, t);
        l = 84 + 32 + 21;
    } else {
        const std::string t = tr("prep_title"), note = tr("prep_sub");
        l = draw_section_title(82, t.c_str(), note.c_str()) + 26;
    }
    const double f = overall_fraction();
    if (!preparation().run_finished) {
        std::string status;
        if (preparation().run_failed) {
            status = tr("failed_title");
        } else if (preparation().install_copy_run.live()) {
            status = tr("copying");
        } else {
            const char* running = nullptr;
            for (int i = 0; i < STEP_COUNT; ++i)
                if (preparation().steps[i].state == StepState::running) running = preparation().steps[i].label_key;
            status = running ? tr(running) : tr("processing");
        }
        draw_text(body, 36, l + 1, COL_TEXT, status);
    }
    draw_text_right(body, 764, l + 1, COL_TEXT, percent_text(f).c_str());

    l += 31;
    fill_rect(36, l, 764, l + 8, COL_BAR_TRACK, 4);
    if (f > 0) fill_rect(36, l, 36 + 728 * static_cast<float>(f), l + 8, preparation().run_failed ? COL_BAR_FAILED : COL_BAR_FILL, 4);

    const std::string error_text = shown_text(preparation().run_error_text);
    const float R = preparation().run_failed && !error_text.empty() ? 22 : 0;
    const int N = progress_row_count();
    const float P = progress_row_pitch(l + 34, R, N);
    const double T = expected_full_build_secs();
    for (int i = 0; i < N; ++i) {
        const float y = l + 34 + i * P;
        const StepRecord& st = preparation().steps[i];
        draw_marker(st.state, y);
        const ImU32 label_col = st.state == StepState::error ? COL_ERROR : st.state == StepState::pending ? COL_DIM : COL_TEXT;
        const std::string label = tr(st.label_key ? st.label_key : "");
        draw_text(body, 58, y - 1, label_col, label);
        const std::string detail = step_detail(i, T);
        if (!detail.empty()) {
            const float x = 58 + text_width(body, label) + 8;
            if (st.state == StepState::error)
                draw_text(body, x, y - 1, COL_ERROR, detail);
            else
                draw_text(small, x, y + 1, COL_DIM, detail);
        }
        if (i == 0 && !preparation().hw_cases.items.empty() && preparation().hw_cases.kind == JSON_ARRAY &&
            ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
            ImGui::IsMouseHoveringRect(logical_to_pixel(36, y - 2), logical_to_pixel(760, y + 20), true))
            hw_cases_tooltip();
    }
    float end = l + 34 + N * P;
    if (R > 0) end += 4 + draw_rich_text(small, 36, end + 4, 728, {TextRun{error_text.c_str(), COL_ERROR, nullptr}}, 0);
    place_end_marker(0, end);
}

void draw_progress_footer() {
    if (preparation().run_finished)
        footer_finished();
    else if (preparation().run_failed)
        footer_failed();
    else
        footer_running();
}

void draw_hw_question_body() {
    ImFont* body = fonts[font_body];
    ImFont* medium = fonts[font_body_medium];
    const std::string title = tr("hw_title");
    draw_text(fonts[font_title], 36, 82 + (32 - 25) / 2.0f, COL_TEXT, title);
    float y = 82 + 32 + 8;
    const std::string t1 = tr("hw_text1"), link = tr("hw_link"), t2 = tr("hw_text2");
    const std::string page =
        update_repo_page() + (ui_lang == 1 ? "/blob/HEAD/README.ru.md" : "#requirements-for-either-method");
    const float yb = y + draw_rich_text(body, 36, y, 700,
                                        {TextRun{t1.c_str(), COL_MUTED, nullptr}, TextRun{link.c_str(), COL_TEXT, page.c_str()},
                                         TextRun{t2.c_str(), COL_MUTED, nullptr}},
                                        0) +
                     25;
    const std::string go = tr("hw_go"), cancel = tr("cancel");
    const float A = text_width(medium, go) + 36;
    if (draw_button("hw_go", go, Rect{36, yb, A, 40}, button_green, true)) preparation().answer_hw_question(true);
    if (draw_button("hw_no", cancel, Rect{36 + A + 8, yb, text_width(medium, cancel) + 36, 40}, button_dark, true))
        preparation().answer_hw_question(false);

    y = yb + 64;
    if (preparation().hw_cases.kind == JSON_ARRAY) {
        for (const JsonValue& c : preparation().hw_cases.items) {
            const std::string code = json_member_text(c, "code");
            const std::string sev = json_member_text(c, "sev");
            const JsonValue& args = json_get(c, "args");
            draw_texture(sev == "stop" ? icon_error : icon_warn, 36, y + 2);
            const std::string case_title = tr_format_json(code, args);
            y += draw_rich_text(medium, 60, y, 700, {TextRun{case_title.c_str(), COL_TEXT, nullptr}}, 0);
            const std::string key = hw_detail_key(code, args);
            if (tr_has_key(key)) {
                const std::string detail = tr_format_json(key, args);
                y += draw_rich_text(body, 60, y, 700, {TextRun{detail.c_str(), COL_MUTED, nullptr}}, 0);
            }
            y += 10;
        }
    }
    place_end_marker(0, y);
}
