/*
 * Draws the preparation's progress screen and the hardware question screen each frame from the
 * state held by program().preparation. The body stacks a title, a status line with the percentage,
 * a bar and one row per step, each with a marker by state and a short detail. The footer is picked
 * in order: finished, then failed, else running. A step error too wide for its row, or the run's
 * own error text, can be shown in full below the rows, and room for it is taken before the row
 * pitch is worked out. The hardware cases, a JSON array, feed both the first row's tooltip and the
 * question screen's list; the first row's hover is the only state kept from frame to frame.
 */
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
#include "app/program.h"

namespace {

// The hardware row's hover, kept from one frame to the next for its tooltip; a frame that does
// not draw the row forgets it.
PointerHover hw_row_hover;

constexpr ImU32 COL_RUNNING_RING = IM_COL32(64, 179, 150, 255);
constexpr ImU32 COL_PENDING_DISC = IM_COL32(58, 58, 58, 255);
constexpr ImU32 COL_BAR_FAILED = IM_COL32(96, 96, 96, 255);

// A step's marker: a 16-unit icon, or a ring or disc centred where the icon's centre would be.
constexpr float MARKER_HALF = 8;
// The horizontal centre of a 16-unit icon drawn at CONTENT_LEFT, so rings and discs line up with
// the check and warning icons on other rows.
constexpr float MARKER_CX = CONTENT_LEFT + MARKER_HALF;
constexpr float RING_R = 6.5f;
constexpr float RING_THICKNESS = 1.6f;
constexpr float DISC_R = 7;
// The body while running: the section title, the status line with the percentage, the bar and
// the step rows, spread over what is left above the footer.
constexpr float DONE_TITLE_TOP = 84;
constexpr float DONE_TITLE_BELOW = 21;
constexpr float TITLE_TO_STATUS = 26;
constexpr float STATUS_DROP = 1;
constexpr float STATUS_TO_BAR = 31;
constexpr float BAR_H = 8;
constexpr float BAR_TO_ROWS = 34;
// Rows are spread between the bar and this line, minus any error reserve; the pitch is then
// clamped between the two limits below.
constexpr float ROWS_BOTTOM = 398;
constexpr float ROW_PITCH_MIN = 20;
constexpr float ROW_PITCH_MAX = 26;
constexpr float ERROR_RESERVE = 22;       // kept below the rows for the failure's text
constexpr float ERROR_GAP = 4;
constexpr float STEP_LABEL_LEFT = 58;
constexpr float STEP_LABEL_DROP = -1;     // against the row's top
constexpr float STEP_DETAIL_GAP = 8;
constexpr float STEP_SMALL_DROP = 1;
constexpr float HW_HOVER_RIGHT = 760;     // the check row's tooltip area
constexpr float HW_HOVER_ABOVE = 2;
constexpr float HW_HOVER_BELOW = 20;
// The footers: the finished one's done and show buttons with the Deck note before them, the
// running one's cancel, hint and stop question, the failed one's report text and log button.
constexpr float DONE_W = 115;
constexpr float DONE_LEFT = CONTENT_RIGHT - DONE_W;
constexpr float SHOW_RIGHT = DONE_LEFT - FOOTER_BUTTON_GAP;
constexpr float CARRY_TOP = 410;
constexpr float CARRY_ROOM = 480 - CARRY_TOP;  // four lines of 17, to the window's bottom
constexpr float FOOTER_LINE = 17;
constexpr float BUTTON_PAD = 40;               // a footer button's width beyond its label
constexpr float LOG_BUTTON_PAD = 70;
constexpr float HINT_TOP = 430;
constexpr float QUESTION_TOP = 412;
constexpr float QUESTION_WRAP = 420;
constexpr float REPORT_TOP = 416;
constexpr float REPORT_WRAP = 422;
// The hardware question: title, text, the two buttons, then every case with its icon.
constexpr float HW_TEXT_TOP = BODY_TITLE_TOP + BODY_TITLE_LINE + 8;
constexpr float HW_TEXT_TO_BUTTONS = 25;
constexpr float HW_BUTTON_H = 40;
constexpr float HW_BUTTON_PAD = 36;
constexpr float HW_BUTTON_GAP = 8;
constexpr float HW_BUTTONS_TO_CASES = 64;
constexpr float HW_ICON_TOP = 2;
constexpr float HW_CASE_GAP = 10;

// The Deck package in the install folder; the finished footer offers it only when this file exists
// and the platform includes Linux.
std::string deck_package_path() { return join_path(program().context.install_dir, "Varnhollow-SteamDeck.tar"); }

// y is the row's top; the ring and disc are centred MARKER_HALF below it, where the icon's centre
// falls. Running and error rings differ only in colour; any state not listed, such as pending,
// gets the filled grey disc.
void draw_marker(StepState state, float y) {
    ImDrawList* d = draw_list();
    const float s = ui_scale;
    switch (state) {
        case StepState::running:
            d->AddCircle(logical_to_pixel(MARKER_CX, y + MARKER_HALF), RING_R * s, COL_RUNNING_RING, 32, RING_THICKNESS * s);
            break;
        case StepState::done:
            draw_texture(icon_check, Point{CONTENT_LEFT, y});
            break;
        case StepState::attention:
            draw_texture(icon_warn, Point{CONTENT_LEFT, y});
            break;
        case StepState::error:
            d->AddCircle(logical_to_pixel(MARKER_CX, y + MARKER_HALF), RING_R * s, COL_ERROR, 32, RING_THICKNESS * s);
            break;
        default:
            d->AddCircleFilled(logical_to_pixel(MARKER_CX, y + MARKER_HALF), DISC_R * s, COL_PENDING_DISC, 32);
            break;
    }
}

// The hardware cases as a tooltip over the check row: title, then the ".d" detail muted.
void hw_cases_tooltip() {
    begin_tooltip();
    // Items are read without checking the value's kind; the only caller checks that hw_cases is a
    // non-empty array first.
    for (const JsonValue& c : program().preparation.hw_cases().items) {
        const std::string code = json_member_text(c, "code");
        const JsonValue& args = json_get(c, "args");
        ImGui::TextUnformatted(tr_format_json(code, args).c_str());
        // The muted second line appears only for codes whose translations include a ".d" key.
        if (tr_has_key(code + ".d")) {
            ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(COL_MUTED));
            ImGui::TextUnformatted(tr_format_json(code + ".d", args).c_str());
            ImGui::PopStyleColor();
        }
    }
    end_tooltip();
}

// With the game installed the player goes to the ready screen; otherwise the dump state is settled
// first and the choice screen comes back.
void on_done() {
    if (is_game_installed(program().context)) {
        screen = Screen::ready;
    } else {
        program().preparation.settle_dump_state();
        screen = Screen::choice;
    }
}

// "copy {file} to the Deck": the path the player must copy stays readable. It wraps at any
// character (it has no spaces to wrap at); when that needs more lines than the footer holds,
// its middle gives way to "…", and the whole path shows as the text's tooltip.
void draw_deck_carry(const std::string& tar, const char* gb, float wrap) {
    const std::string text = tr_format("deck_carry", {{"gb", gb}});
    const size_t at = text.find("{file}");
    // A translation without the {file} placeholder is drawn as plain text, and the path is not
    // shown at all.
    if (at == std::string::npos) {
        draw_rich_text(fonts[font_small], Point{CONTENT_LEFT, CARRY_TOP}, wrap, {TextRun{text.c_str(), COL_TEXT, nullptr}},
                       FOOTER_LINE);
        return;
    }
    // at + 6 skips the six characters of "{file}"; the text after it follows the path, which may
    // take up to CARRY_ROOM in height.
    draw_text_with_path(fonts[font_small], Point{CONTENT_LEFT, CARRY_TOP}, wrap, text.substr(0, at), tar,
                        text.substr(at + 6), COL_TEXT, FOOTER_LINE, CARRY_ROOM);
}

void footer_finished() {
    ImFont* medium = fonts[font_body_medium];
    // "Done" is the screen's first item, where keyboard and gamepad navigation start: it is what
    // a finished preparation leads on with.
    if (draw_button("done", tr("done_btn"), Rect{DONE_LEFT, FOOTER_TOP, DONE_W, FOOTER_BUTTON_H}, button_green, true))
        on_done();
    const std::string tar = deck_package_path();
    if (platform_has_linux(program().context.platform) && is_file(tar)) {
        const std::string show = tr("show_file");
        const float B = text_width(medium, show) + BUTTON_PAD;
        const int64_t bytes = plat_file_size(tar);
        char gb[32];
        // Bytes become GiB with one decimal, e.g. 1,610,612,736 bytes gives "1.5"; a size of zero
        // or below, such as an unknown one, shows "0.0".
        std::snprintf(gb, sizeof gb, "%.1f", bytes > 0 ? static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0) : 0.0);
        // The wrap width is what is left between the content's left edge and the show button, so
        // the note never runs under it.
        draw_deck_carry(tar, gb, SHOW_RIGHT - B - FOOTER_BUTTON_GAP - CONTENT_LEFT);
        if (draw_button("show_tar", show, Rect{SHOW_RIGHT - B, FOOTER_TOP, B, FOOTER_BUTTON_H}, button_dark, true))
            plat_show_in_folder(tar);
    }
}

void footer_running() {
    ImFont* medium = fonts[font_body_medium];
    // With no stop question pending the footer offers cancel and the background hint; cancel only
    // raises the question, and the run stops only through the stop button below.
    if (!program().preparation.cancel_question()) {
        const std::string cancel = tr("cancel");
        if (draw_button("cancel", cancel,
                        Rect{CONTENT_LEFT, FOOTER_SMALL_BUTTON_TOP, text_width(medium, cancel) + BUTTON_PAD,
                             FOOTER_SMALL_BUTTON_H},
                        button_dark, true))
            program().preparation.ask_stop();
        const std::string hint = tr("bg_hint");
        draw_text_right(fonts[font_small], Point{CONTENT_RIGHT, HINT_TOP}, COL_MUTED, hint.c_str());
        return;
    }
    const std::string q = tr("cancel_q");
    draw_rich_text(fonts[font_small], Point{CONTENT_LEFT, QUESTION_TOP}, QUESTION_WRAP, {TextRun{q.c_str(), COL_TEXT, nullptr}},
                   FOOTER_LINE);
    const std::string go = tr("go_on"), stop = tr("stop");
    const float G = text_width(medium, go) + BUTTON_PAD;
    const float S = text_width(medium, stop) + BUTTON_PAD;
    // Both buttons are right-aligned: "go on" at the edge, "stop" to its left, one gap apart.
    if (draw_button("stop", stop, Rect{CONTENT_RIGHT - G - FOOTER_BUTTON_GAP - S, FOOTER_TOP, S, FOOTER_BUTTON_H},
                    button_dark, true))
        program().preparation.stop_preparation();
    if (draw_button("go_on", go, Rect{CONTENT_RIGHT - G, FOOTER_TOP, G, FOOTER_BUTTON_H}, button_green, true))
        program().preparation.dismiss_stop_question();
}

void footer_failed() {
    const std::string r1 = tr("report1"), link = tr("report_link"), r2 = tr("report2");
    // The report link opens a new-issue page under the update repository's page.
    const std::string issues = update_repo_page() + "/issues/new";
    draw_rich_text(fonts[font_small], Point{CONTENT_LEFT, REPORT_TOP}, REPORT_WRAP,
                   {TextRun{r1.c_str(), COL_MUTED, nullptr}, TextRun{link.c_str(), COL_TEXT, issues.c_str()},
                    TextRun{r2.c_str(), COL_MUTED, nullptr}},
                   FOOTER_LINE);
    const std::string open = tr("open_log");
    const float L = text_width(fonts[font_body_medium], open) + LOG_BUTTON_PAD;
    if (draw_button("open_log", open, Rect{CONTENT_RIGHT - L, FOOTER_TOP, L, FOOTER_BUTTON_H}, button_dark, true))
        plat_show_in_folder(join_path(program().context.install_dir, "varnhollow-setup.log"));
}

}  // namespace

std::string percent_text(double fraction) {
    char buf[16];
    // The cast truncates, so 0.999 shows "99%" and only a complete fraction reaches "100%".
    std::snprintf(buf, sizeof buf, "%d%%", static_cast<int>(100.0 * fraction));
    return buf;
}

// The rows are the first N entries of steps(); one more row is shown when the platform includes
// Linux.
int progress_row_count() { return platform_has_linux(program().context.platform) ? 7 : 6; }

float progress_row_pitch(float rows_top, float reserve, int rows) {
    // Example: rows starting at 200 with no reserve and 7 rows give 198 / 7 ≈ 28.3, clamped to 26;
    // starting at 250 with a 22 reserve and 6 rows gives 21.
    const float p = (ROWS_BOTTOM - rows_top - reserve) / static_cast<float>(rows);
    return std::min(ROW_PITCH_MAX, std::max(ROW_PITCH_MIN, p));
}

// The values come from the builder: drawn on one line, so that a line break in one cannot run
// over the next row.
std::string shown_text(const TextRef& text) {
    // An empty reference yields an empty detail, which the row loop skips drawing.
    if (text.empty()) return std::string();
    PlaceholderPairs values = text.args;
    for (auto& v : values) v.second = one_line(v.second);
    return tr_format(text.key, values);
}

std::string step_detail(int row, double expected_secs) {
    // Chooses the row's detail by state: an error shows its message, attention only on the check
    // row, done shows either that it was already done or its time, running shows the remaining
    // estimate, and pending shows an estimate only on the compile and texture rows.
    const StepRecord& st = program().preparation.steps()[row];
    switch (st.state) {
        case StepState::error:
            return shown_text(st.message);
        case StepState::attention:
            return row == STEP_CHECK ? tr("hw_note") : std::string();
        case StepState::done:
            if (st.skip) return tr("was_done");
            // Steps that took under a second get no timing text.
            if (st.secs >= 1) return tr_format("took", {{"t", format_duration(st.secs)}});
            return std::string();
        case StepState::running:
            if (program().preparation.eta_secs() > 0)
                return tr_format("left", {{"t", format_minutes(program().preparation.eta_secs())}});
            return std::string();
        default:
            if (row == STEP_COMPILE || row == STEP_TEXTURES) {
                const int i = progress_index_of(st.id);
                // The weight is a percentage share of the full build: a weight of 40 with 1800
                // expected seconds gives 720 seconds. A step with no progress index gets weight 0.
                const double weight = i >= 0 ? program().preparation.progress_weights()[i] : 0;
                return tr_format("may_take", {{"t", format_minutes(weight * expected_secs / 100)}});
            }
            return std::string();
    }
}

std::string hw_detail_key(const std::string& code, const JsonValue& args) {
    // This one code has a separate detail when its args carry a truthy "layer"; every other code
    // uses its ".d" key.
    if (code == "no_shader_object" && json_truthy(json_get(args, "layer"))) return code + ".layer";
    return code + ".d";
}

void draw_progress_body() {
    ImFont* body = fonts[font_body];
    ImFont* small = fonts[font_small];
    float l;
    // A finished run gets its own title placed lower, with no subtitle; otherwise the section
    // title with its note sets where the status line goes.
    if (program().preparation.run_finished()) {
        const std::string t = tr("done_title");
        draw_text(fonts[font_title], Point{CONTENT_LEFT, DONE_TITLE_TOP + (BODY_TITLE_LINE - BODY_TITLE_GLYPHS) / 2.0f},
                  COL_TEXT, t);
        l = DONE_TITLE_TOP + BODY_TITLE_LINE + DONE_TITLE_BELOW;
    } else {
        const std::string t = tr("prep_title"), note = tr("prep_sub");
        l = draw_section_title(BODY_TITLE_TOP, t.c_str(), note.c_str()) + TITLE_TO_STATUS;
    }
    const double f = program().preparation.overall_fraction();
    // The status text is left out once the run is finished, but the percentage on the right is
    // always drawn.
    if (!program().preparation.run_finished()) {
        std::string status;
        if (program().preparation.run_failed()) {
            status = tr("failed_title");
        } else if (program().preparation.install_copy_run().live()) {
            status = tr("copying");
        } else {
            const char* running = nullptr;
            // The loop has no break, so if more than one step were running the last one's label
            // would win; with none, a generic processing text is shown.
            for (int i = 0; i < STEP_COUNT; ++i)
                if (program().preparation.steps()[i].state == StepState::running)
                    running = program().preparation.steps()[i].label_key;
            status = running ? tr(running) : tr("processing");
        }
        draw_text(body, Point{CONTENT_LEFT, l + STATUS_DROP}, COL_TEXT, status);
    }
    draw_text_right(body, Point{CONTENT_RIGHT, l + STATUS_DROP}, COL_TEXT, percent_text(f).c_str());

    l += STATUS_TO_BAR;
    fill_rect(Rect{CONTENT_LEFT, l, CONTENT_WIDTH, BAR_H}, COL_BAR_TRACK, BAR_H / 2);
    // A zero fraction draws only the track; a failed run keeps its reached length but turns grey.
    if (f > 0)
        fill_rect(Rect{CONTENT_LEFT, l, CONTENT_WIDTH * static_cast<float>(f), BAR_H},
                  program().preparation.run_failed() ? COL_BAR_FAILED : COL_BAR_FILL, BAR_H / 2);

    const int N = progress_row_count();
    // A step's error stands on its row, cut at the column's edge when it is longer; then its
    // whole text goes below the rows, where the run's own failure text goes when there is one.
    std::string error_text = shown_text(program().preparation.run_error_text());
    const double T = expected_full_build_seconds(program().context, program().context.platform);
    // Only the first step error whose detail is wider than the room after its label is taken;
    // shorter ones stay on their row.
    for (int i = 0; i < N && error_text.empty(); ++i) {
        const StepRecord& st = program().preparation.steps()[i];
        if (st.state != StepState::error) continue;
        const std::string detail = step_detail(i, T);
        const float x = STEP_LABEL_LEFT + text_width(body, tr(st.label_key ? st.label_key : "")) + STEP_DETAIL_GAP;
        if (text_width(body, detail) > CONTENT_RIGHT - x) error_text = detail;
    }
    // Room below the rows is reserved only when the run has failed; a too-wide step error in a run
    // still going is only cut at its row's edge.
    const float R = program().preparation.run_failed() && !error_text.empty() ? ERROR_RESERVE : 0;
    const float rows_top = l + BAR_TO_ROWS;
    const float P = progress_row_pitch(rows_top, R, N);
    for (int i = 0; i < N; ++i) {
        const float y = rows_top + i * P;
        const StepRecord& st = program().preparation.steps()[i];
        draw_marker(st.state, y);
        const ImU32 label_col = st.state == StepState::error ? COL_ERROR : st.state == StepState::pending ? COL_DIM : COL_TEXT;
        const std::string label = tr(st.label_key ? st.label_key : "");
        draw_text(body, Point{STEP_LABEL_LEFT, y + STEP_LABEL_DROP}, label_col, label);
        const std::string detail = step_detail(i, T);
        if (!detail.empty()) {
            const float x = STEP_LABEL_LEFT + text_width(body, label) + STEP_DETAIL_GAP;
            if (st.state == StepState::error)
                draw_text_fit_end(body, Point{x, y + STEP_LABEL_DROP}, COL_ERROR, detail, CONTENT_RIGHT - x);
            else
                draw_text(small, Point{x, y + STEP_SMALL_DROP}, COL_DIM, detail);
        }
        // The tooltip is the row's only while the pointer was moved onto it: when the run
        // finishes the rows move up, under a pointer left where a button was clicked.
        if (i == 0 &&
            pointer_moved_onto(Rect{CONTENT_LEFT, y - HW_HOVER_ABOVE, HW_HOVER_RIGHT - CONTENT_LEFT,
                                    HW_HOVER_ABOVE + HW_HOVER_BELOW},
                               hw_row_hover) &&
            !program().preparation.hw_cases().items.empty() && program().preparation.hw_cases().kind == JSON_ARRAY)
            hw_cases_tooltip();
    }
    // The rows end one pitch past the last row's top; the full error text follows after a small
    // gap.
    float end = rows_top + N * P;
    if (R > 0)
        end += ERROR_GAP + draw_text_breaking_long_words(small, Point{CONTENT_LEFT, end + ERROR_GAP}, CONTENT_WIDTH,
                                                         error_text, COL_ERROR, 0);
    // Marks the bottom of the drawn content so the screen knows how tall its body is.
    place_end_marker(Point{0, end});
}

void draw_progress_footer() {
    // Finished is checked before failed, so a run that reports both gets the finished footer.
    if (program().preparation.run_finished())
        footer_finished();
    else if (program().preparation.run_failed())
        footer_failed();
    else
        footer_running();
}

void draw_hw_question_body() {
    ImFont* body = fonts[font_body];
    ImFont* medium = fonts[font_body_medium];
    const std::string title = tr("hw_title");
    draw_text(fonts[font_title], Point{CONTENT_LEFT, BODY_TITLE_TOP + (BODY_TITLE_LINE - BODY_TITLE_GLYPHS) / 2.0f},
              COL_TEXT, title);
    float y = HW_TEXT_TOP;
    const std::string t1 = tr("hw_text1"), link = tr("hw_link"), t2 = tr("hw_text2");
    // Russian readers are sent to the Russian readme; every other language goes to the
    // requirements section of the main page.
    const std::string page =
        update_repo_page() + (ui_lang == Language::russian ? "/blob/HEAD/README.ru.md" : "#requirements-for-either-method");
    const float yb = y + draw_rich_text(body, Point{CONTENT_LEFT, y}, BODY_TEXT_WRAP,
                                        {TextRun{t1.c_str(), COL_MUTED, nullptr}, TextRun{link.c_str(), COL_TEXT, page.c_str()},
                                         TextRun{t2.c_str(), COL_MUTED, nullptr}},
                                        0) +
                     HW_TEXT_TO_BUTTONS;
    const std::string go = tr("hw_go"), cancel = tr("cancel");
    const float A = text_width(medium, go) + HW_BUTTON_PAD;
    // Both buttons answer the same question: true to go on despite the cases, false to cancel.
    if (draw_button("hw_go", go, Rect{CONTENT_LEFT, yb, A, HW_BUTTON_H}, button_green, true))
        program().preparation.answer_hw_question(true);
    if (draw_button("hw_no", cancel,
                    Rect{CONTENT_LEFT + A + HW_BUTTON_GAP, yb, text_width(medium, cancel) + HW_BUTTON_PAD, HW_BUTTON_H},
                    button_dark, true))
        program().preparation.answer_hw_question(false);

    y = yb + HW_BUTTONS_TO_CASES;
    // When hw_cases is not an array no cases are listed, and the end marker sits just below the
    // buttons' gap.
    if (program().preparation.hw_cases().kind == JSON_ARRAY) {
        for (const JsonValue& c : program().preparation.hw_cases().items) {
            const std::string code = json_member_text(c, "code");
            const std::string sev = json_member_text(c, "sev");
            const JsonValue& args = json_get(c, "args");
            // Only severity "stop" gets the error icon; any other severity, including a missing
            // one, gets the warning icon.
            draw_texture(sev == "stop" ? icon_error : icon_warn, Point{CONTENT_LEFT, y + HW_ICON_TOP});
            const std::string case_title = tr_format_json(code, args);
            y += draw_rich_text(medium, Point{BESIDE_ICON, y}, BODY_TEXT_WRAP,
                                {TextRun{case_title.c_str(), COL_TEXT, nullptr}}, 0);
            // The detail line is drawn only when its key exists in the translations; the case
            // title is always drawn.
            const std::string key = hw_detail_key(code, args);
            if (tr_has_key(key)) {
                const std::string detail = tr_format_json(key, args);
                y += draw_rich_text(body, Point{BESIDE_ICON, y}, BODY_TEXT_WRAP, {TextRun{detail.c_str(), COL_MUTED, nullptr}},
                                    0);
            }
            y += HW_CASE_GAP;
        }
    }
    place_end_marker(Point{0, y});
}
