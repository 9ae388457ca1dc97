#include "app/screen_update.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "app/assets.h"
#include "app/build_version.h"
#include "app/widgets.h"
#include "foundation/i18n.h"
#include "foundation/json.h"
#include "foundation/paths.h"
#include "prepare/game_folder.h"
#include "app/screen.h"
#include "prepare/update_check.h"
#include "prepare/update_client.h"
#include "app/program.h"

namespace {

// The body: title, the versions with the notes' link, then what the state has to say.
constexpr float TITLE_TEXT_GAP = 6;
constexpr float TEXT_STATE_GAP = 22;
constexpr float ICON_TOP = 2;        // the error icon, below the state's text top
constexpr float ERROR_LINE = 24;     // from the failure's title to its reason
constexpr float LABEL_TO_BAR = 26;
constexpr float BAR_H = 8;
constexpr float BAR_TO_NOTE = 30;
constexpr float QUIT_NOTE_GAP = 14;  // from the note on the restart to the one on closing
// The footer: a cancel button while downloading, else the go and later buttons on the right.
constexpr float BUTTON_PAD = 40;     // a button's width beyond its label
constexpr float GO_MIN_W = 160;
constexpr float GO_PAD = 48;

// "Cancel" and "Not now" have put the client back at the offer.
void leave_update_screen() {
    screen = is_game_installed(program().context) && !is_package_outdated(program().context) ? Screen::ready
                                                                                             : Screen::choice;
}

}  // namespace

void draw_update_body() {
    ImFont* title_font = fonts[font_title];
    ImFont* body = fonts[font_body];
    const std::string& v = program().update_client.cached_update().version;

    const float B = font_base_size(title_font);
    draw_text(title_font, Point{CONTENT_LEFT, BODY_TITLE_TOP + (B - font_logical_size(title_font)) / 2}, COL_TEXT,
              tr_format("upd_title", {{"v", v}}));

    float y = BODY_TITLE_TOP + B + TITLE_TEXT_GAP;
    // After an installation that never ended, the version file may already be the new one while
    // this program is still the old: the version named is the one that runs.
    const std::string installed =
        program().update_client.unfinished_install() ? launcher_build_version() : program().context.port_version;
    const std::string from = tr_format("upd_from", {{"old", installed}, {"v", v}});
    const std::string notes = tr("upd_notes");
    const char* link = release_notes_link(program().update_client.cached_update());
    float h = draw_rich_text(body, Point{CONTENT_LEFT, y}, BODY_TEXT_WRAP,
                             {TextRun{from.c_str(), COL_MUTED, nullptr}, TextRun{" ", COL_MUTED, nullptr},
                              TextRun{notes.c_str(), COL_TEXT, link}},
                             0);
    float t = y + h + TEXT_STATE_GAP;

    if (program().update_client.update_state() == UpdateState::offer) {
        const std::string what = tr("upd_what");
        draw_rich_text(body, Point{CONTENT_LEFT, t}, BODY_TEXT_WRAP, {TextRun{what.c_str(), COL_MUTED, nullptr}}, 0);
    } else if (program().update_client.update_state() == UpdateState::failed) {
        draw_texture(icon_error, Point{CONTENT_LEFT, t + ICON_TOP});
        draw_text(body, Point{BESIDE_ICON, t}, COL_TEXT, tr("upd_failed"));
        // The reason may hold a path or a digest: a word too long for the line breaks inside it.
        draw_text_breaking_long_words(body, Point{BESIDE_ICON, t + ERROR_LINE}, BODY_TEXT_WRAP,
                                      program().update_client.update_error(), COL_MUTED, 0);
    } else {
        uint64_t done = 0, total = 0;
        program().update_client.poll_update_download(&done, &total, nullptr);
        char numbers[64];
        double fraction = 0;
        if (program().update_client.update_state() == UpdateState::downloading) {
            std::snprintf(numbers, sizeof numbers, "%.0f / %.0f MB", double(done) / 1048576.0, double(total) / 1048576.0);
            fraction = total > 0 ? double(done) / double(total) : 0;
        } else {
            fraction = program().update_client.apply_progress();
            // The tool's count may pass its total, and a scene set for a picture may hold any
            // number: 1e300 or NaN must not reach a plain cast to int, and a share past the whole,
            // or below zero, is still shown as one of the whole.
            const int32_t percent = std::clamp<int32_t>(clamp_to_i32(100 * fraction), 0, 100);
            std::snprintf(numbers, sizeof numbers, "%d%%", static_cast<int>(percent));
        }
        draw_text(
            body, Point{CONTENT_LEFT, t}, COL_TEXT,
            tr(program().update_client.update_state() == UpdateState::downloading ? "upd_download" : "upd_apply"));
        draw_text_right(body, Point{CONTENT_RIGHT, t}, COL_TEXT, numbers);
        t += LABEL_TO_BAR;
        fill_rect(Rect{CONTENT_LEFT, t, CONTENT_WIDTH, BAR_H}, COL_BAR_TRACK, BAR_H / 2);
        // Whatever the fraction, the bar stays within its track.
        if (fraction > 0)
            fill_rect(Rect{CONTENT_LEFT, t, float(std::min(fraction, 1.0)) * CONTENT_WIDTH, BAR_H}, COL_BAR_FILL, BAR_H / 2);
        t += BAR_TO_NOTE;
        const std::string keep = tr("upd_keep");
        t += draw_rich_text(fonts[font_small], Point{CONTENT_LEFT, t}, CONTENT_WIDTH,
                            {TextRun{keep.c_str(), COL_MUTED, nullptr}}, 0);
        // A request to close was refused: the next one stops the installation.
        if (program().update_client.update_state() == UpdateState::installing && program().update_client.quit_refused()) {
            const std::string again = tr("upd_quit_again");
            draw_rich_text(body, Point{CONTENT_LEFT, t + QUIT_NOTE_GAP}, CONTENT_WIDTH,
                           {TextRun{again.c_str(), COL_TEXT, nullptr}}, 0);
        }
    }
}

void draw_update_footer() {
    ImFont* medium = fonts[font_body_medium];
    if (program().update_client.update_state() == UpdateState::installing) return;  // the installation cannot be left
    if (program().update_client.update_state() == UpdateState::downloading) {
        const std::string label = tr("cancel");
        if (draw_button("upd_cancel", label,
                        Rect{CONTENT_LEFT, FOOTER_SMALL_BUTTON_TOP, text_width(medium, label) + BUTTON_PAD,
                             FOOTER_SMALL_BUTTON_H},
                        button_dark, true)) {
            program().update_client.cancel();
            leave_update_screen();
        }
        return;
    }
    const float g = std::max(GO_MIN_W, text_width(medium, tr("upd_go")) + GO_PAD);
    const std::string go = tr(program().update_client.update_state() == UpdateState::failed ? "upd_retry" : "upd_go");
    if (draw_button("upd_go", go, Rect{CONTENT_RIGHT - g, FOOTER_TOP, g, FOOTER_BUTTON_H}, button_green, true))
        program().update_client.start_download();
    const std::string later = tr("upd_later");
    const float l = text_width(medium, later) + BUTTON_PAD;
    if (draw_button("upd_later", later, Rect{CONTENT_RIGHT - g - FOOTER_BUTTON_GAP - l, FOOTER_TOP, l, FOOTER_BUTTON_H},
                    button_dark, true)) {
        program().update_client.later();
        leave_update_screen();
    }
}
