/*
 * Draws the choice screen and answers folder picks and drops. The body follows the preparation's
 * dump_state: a pick card when none or checking, a verdict card when failed, otherwise the folder
 * card and the install card. The footer shows only the version until the state is good or
 * not_needed, then the platform drop-down, a hint or the Linux kit's note, and the prepare button.
 * Clicks and drops both hand the chosen path to the preparation, clicks through an asynchronous
 * platform folder chooser. Each card draws its contents first and fills its band afterwards, once
 * the text's height is known.
 */
#include "app/screen_choice.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/assets.h"
#include "app/screen.h"
#include "app/sdl_compat.h"
#include "app/startup.h"
#include "app/widgets.h"
#include "foundation/i18n.h"
#include "foundation/json.h"
#include "foundation/launcher_settings.h"
#include "foundation/paths.h"
#include "foundation/platform.h"
#include "prepare/builder_runs.h"
#include "prepare/estimates.h"
#include "prepare/game_folder.h"
#include "app/program.h"

namespace {

constexpr float TITLE_TO_CARDS = 24;
constexpr float CARD_BOTTOM_PAD = 14;  // below a card's last text
constexpr float CARD_BUTTON_H = 40;
constexpr float CARD_BUTTON_PAD = 32;  // a card button's width beyond its label
constexpr float TEXT_BESIDE_BUTTON = CARD_INSET + 52;  // between a path and the button after it
// The pick card: a 24-unit folder icon over its text, centred, and the hint under the card.
constexpr float PICK_H = 88;
constexpr float PICK_CHECKING_TOP = 35;
constexpr float PICK_ICON_TOP = 18;
constexpr float PICK_ICON_HALF = 12;
constexpr float PICK_TEXT_TOP = 50;
constexpr float PICK_HINT_TOP = 102;
// The card's 88 units plus the hint line under it.
constexpr float PICK_BLOCK_H = 120;
// The verdict card: the path with the other-folder button, then the icon with the verdict.
constexpr float VERDICT_ROW_TOP = 18;
constexpr float VERDICT_PATH_DROP = 10;
constexpr float VERDICT_PATH_ROOM = 680;  // less the button
constexpr float VERDICT_TEXT_TOP = 56;    // below the path's row
constexpr float VERDICT_ICON_TOP = 2;
constexpr float VERDICT_TEXT_LEFT = CARD_INNER_LEFT + 24;
constexpr float VERDICT_TEXT_WRAP = 660;
constexpr float VERDICT_LINE_GAP = 2;
// The folder cards: a small label, the path under it (with a tick after it) and a note.
constexpr float LABEL_TOP = 14;
constexpr float PATH_TOP = 38;
constexpr float TICK_GAP = 8;
constexpr float TICK_DROP = 1;            // the tick against the path's top
constexpr float NOTE_TOP = 62;
constexpr float NOTE_BOTTOM_PAD = 12;
constexpr float CARD_GAP = 8;
constexpr float DATA_PATH_W = 640;
constexpr float DUMP_BUTTON_TOP = 14;
constexpr float DUMP_CARD_H = 68;
constexpr float INSTALL_BUTTON_TOP = 12;
constexpr float INSTALL_TEXT_TOP = 64;
constexpr float DUMP_PATH_ROOM = TICK_GAP + 16 + TEXT_BESIDE_BUTTON;  // the tick and the gap to the button
// The footer: the platform drop-down left of the prepare button, the hint or the Linux kit's
// note left of the drop-down.
constexpr float PREPARE_MIN_W = 196;
constexpr float PREPARE_PAD = 48;
constexpr float PLATFORM_PAD = 56;
constexpr float PLATFORM_GAP = 8;
// Vertical centre of the footer button, where the drop-down is centred.
constexpr float FOOTER_MIDDLE = FOOTER_TOP + FOOTER_BUTTON_H / 2;
constexpr float HINT_TOP = 418;
constexpr float HINT_ROOM = 60;           // kept free between the hint and the drop-down
constexpr float HINT_LINE = 17;
constexpr float KIT_NOTE_GAP = 16;
constexpr float KIT_NOTE_TOP = 413;
constexpr float KIT_NOTE_SECOND_TOP = 431;

// The text table has no row for a desktop without a folder chooser; it stands here in both
// languages.
const char* no_chooser_text() {
    return ui_lang == Language::russian ? "Окно выбора папки (zenity) не установлено: перетащите папку на это окно."
                        : "No folder chooser (zenity) is installed: drop the folder onto this window.";
}


// Rounds half up for non-negative sizes: 12.5 gives 13.
std::string whole_gb(double gb) { return std::to_string(static_cast<long long>(gb + 0.5)); }
// A negative free size stands for unknown here and shows as "?".
std::string free_text(double free_gb) { return free_gb < 0 ? std::string("?") : whole_gb(free_gb); }

// Splits a text at its first line break.
void split_lines(const std::string& text, std::string& first, std::string& second) {
    // Without a break the whole text is the first line and the second is empty; "a\nb\nc" gives
    // "a" and "b\nc".
    const size_t cut = text.find('\n');
    first = text.substr(0, cut);
    second = cut == std::string::npos ? std::string() : text.substr(cut + 1);
}

// The whole card is the hit area, clickable only in state none, not while checking; hover colour
// shows only while not pressed. Returns the bottom of the card and its hint.
float draw_pick_card(float T) {
    bool hovered = false, active = false;
    const Rect card{CONTENT_LEFT, T, CONTENT_WIDTH, PICK_H};
    if (hit_area("pick", card, &hovered, &active, program().preparation.dump_state() == DumpState::none))
        open_folder_dialog(DialogPurpose::game_copy, program().context.dump_dir);
    fill_rect(card, hovered && !active ? COL_CARD_HOVER : COL_CARD, 10);
    ImFont* medium = fonts[font_body_medium];
    if (program().preparation.dump_state() == DumpState::checking) {
        const std::string& t = tr("checking");
        draw_text_centred(medium, Point{WINDOW_CENTRE_X, T + PICK_CHECKING_TOP}, COL_MUTED, t.c_str());
    } else {
        draw_texture(icon_folder, Point{WINDOW_CENTRE_X - PICK_ICON_HALF, T + PICK_ICON_TOP});
        const std::string& t = tr("choose_folder");
        draw_text_centred(medium, Point{WINDOW_CENTRE_X, T + PICK_TEXT_TOP}, COL_TEXT, t.c_str());
    }
    const Point hint_at{WINDOW_CENTRE_X, T + PICK_HINT_TOP};
    // Without a chooser a click opens nothing, so the hint turns to the error text telling to drop
    // the folder instead.
    if (folder_chooser_present()) {
        const std::string& hint = tr("drop_hint");
        draw_text_centred(fonts[font_small], hint_at, COL_DIM, hint.c_str());
    } else {
        draw_text_centred(fonts[font_small], hint_at, COL_ERROR, no_chooser_text());
    }
    return T + PICK_BLOCK_H;
}

void draw_verdict_card(float T) {
    ImFont* body = fonts[font_body];
    const std::string& k = program().preparation.dump_error_key();
    // An error key with no text falls back to the generic one.
    const std::string title = tr_has_key(k) ? tr(k) : tr("error_generic");
    const std::string other = tr("choose_other");
    const float b = text_width(fonts[font_body_medium], other) + CARD_BUTTON_PAD;
    float y = T + VERDICT_ROW_TOP;
    // The path gets the row's room less the button's width.
    draw_fitted_text(body, y + VERDICT_PATH_DROP, VERDICT_PATH_ROOM - b, program().preparation.dump_check_path(),
                     nullptr);
    if (draw_button("other", other, Rect{CARD_INNER_RIGHT - b, y, b, CARD_BUTTON_H}, button_light, true))
        open_folder_dialog(DialogPurpose::game_copy, program().preparation.dump_check_path());
    y += VERDICT_TEXT_TOP;
    draw_texture(icon_error, Point{CARD_INNER_LEFT, y + VERDICT_ICON_TOP});
    y += draw_rich_text(body, Point{VERDICT_TEXT_LEFT, y}, VERDICT_TEXT_WRAP, {TextRun{title.c_str(), COL_TEXT, nullptr}},
                        0) +
         VERDICT_LINE_GAP;
    // A detail line shows only when the key with ".d" has a text, filled from the error's JSON
    // arguments.
    if (tr_has_key(k + ".d")) {
        const std::string detail = tr_format_json(k + ".d", program().preparation.dump_error_args());
        // The detail may name a file of the copy: a long path breaks inside the card.
        y += draw_text_breaking_long_words(body, Point{VERDICT_TEXT_LEFT, y}, VERDICT_TEXT_WRAP, detail, COL_MUTED, 0);
    }
    // The card spans from T to 14 units below the last text drawn.
    fill_card(content_band(T, y + CARD_BOTTOM_PAD), COL_CARD);
}

// E is the card's top; bx is the change button's x, shared with the card above so both buttons
// line up.
void draw_install_card(float E, float bx) {
    ImFont* body = fonts[font_body];
    ImFont* small = fonts[font_small];
    const std::string label = tr("install_label");
    draw_text(small, Point{CARD_INNER_LEFT, E + LABEL_TOP}, COL_TEXT, label);
    draw_fitted_text(body, E + PATH_TOP, bx - TEXT_BESIDE_BUTTON, program().context.install_dir, nullptr);
    const std::string change = tr("change");
    if (draw_button("inst_change", change,
                    Rect{bx, E + INSTALL_BUTTON_TOP, text_width(fonts[font_body_medium], change) + CARD_BUTTON_PAD,
                         CARD_BUTTON_H},
                    button_dark, true))
        open_folder_dialog(DialogPurpose::install_folder, program().context.install_dir);

    const double need = program().preparation.disk_need_gb();
    const double free_gb = free_space_gb(program().context.install_dir);
    int32_t lo = 0, hi = 0;
    estimate_full_build_minutes(program().context, program().context.platform, lo, hi);
    const std::string N = tr_format("need_free", {{"need", whole_gb(need)}, {"free", free_text(free_gb)}});
    // Appended, not " " + text: GCC 12 warns falsely (-Wrestrict) about that form when optimising.
    std::string W = " ";
    W += tr_format("wait_time", {{"lo", std::to_string(lo)}, {"hi", std::to_string(hi)}});
    float F = E + INSTALL_TEXT_TOP;
    // Not needed shows only the free space; enough space shows need and free muted with the wait
    // estimate; too little shows both in the error colour with the drive named.
    if (program().preparation.dump_state() == DumpState::not_needed) {
        const std::string t = tr_format("free_only", {{"free", free_text(free_gb)}});
        F += draw_rich_text(small, Point{CARD_INNER_LEFT, F}, BODY_TEXT_WRAP, {TextRun{t.c_str(), COL_MUTED, nullptr}}, 0);
    } else if (space_suffices()) {
        F += draw_rich_text(small, Point{CARD_INNER_LEFT, F}, BODY_TEXT_WRAP,
                            {TextRun{N.c_str(), COL_MUTED, nullptr}, TextRun{W.c_str(), COL_TEXT, nullptr}}, 0);
    } else {
        std::string no = " ";
        no += tr_format("no_space", {{"drive", drive_of(program().context.install_dir)}});
        F += draw_rich_text(small, Point{CARD_INNER_LEFT, F}, BODY_TEXT_WRAP,
                            {TextRun{N.c_str(), COL_ERROR, nullptr}, TextRun{no.c_str(), COL_ERROR, nullptr}}, 0);
    }
    if (program().preparation.dump_state() != DumpState::not_needed) {
        // The game copy's path may be one long word: it breaks at any character, so that it
        // stays inside its card.
        const std::string t = tr("can_delete");
        const size_t at = t.find("{dump}");
        // Without a {dump} placeholder the text shows as it is; with one, the dump folder's path
        // goes in its place, 6 being the placeholder's length.
        if (at == std::string::npos)
            F += draw_rich_text(small, Point{CARD_INNER_LEFT, F}, BODY_TEXT_WRAP, {TextRun{t.c_str(), COL_MUTED, nullptr}}, 0);
        else
            F += draw_text_with_path(small, Point{CARD_INNER_LEFT, F}, BODY_TEXT_WRAP, t.substr(0, at),
                                     program().context.dump_dir, t.substr(at + 6), COL_MUTED, 0, 0);
    }
    fill_card(content_band(E, F + CARD_BOTTOM_PAD), COL_CARD);
}

// With no game copy needed, the first card shows the install folder's data folder with a tick and
// a note and has no change button; otherwise it shows the game copy's folder, a tick and a change
// button. Either way the install card follows 8 units below.
void draw_folders_cards(float T) {
    ImFont* body = fonts[font_body];
    ImFont* small = fonts[font_small];
    const std::string change = tr("change");
    const float c = text_width(fonts[font_body_medium], change) + CARD_BUTTON_PAD;
    const float bx = CARD_INNER_RIGHT - c;
    float E;
    if (program().preparation.dump_state() == DumpState::not_needed) {
        const std::string label = tr("data_label");
        draw_text(small, Point{CARD_INNER_LEFT, T + LABEL_TOP}, COL_MUTED, label);
        float w = 0;
        draw_fitted_text(body, T + PATH_TOP, DATA_PATH_W, join_path(program().context.install_dir, "data"), &w);
        // The tick follows the path at its drawn width w.
        draw_texture(icon_check, Point{CARD_INNER_LEFT + w + TICK_GAP, T + PATH_TOP + TICK_DROP});
        const std::string note = tr("data_note");
        const float n = draw_rich_text(small, Point{CARD_INNER_LEFT, T + NOTE_TOP}, BODY_TEXT_WRAP,
                                       {TextRun{note.c_str(), COL_MUTED, nullptr}}, 0);
        fill_card(content_band(T, T + NOTE_TOP + n + NOTE_BOTTOM_PAD), COL_CARD);
        E = T + NOTE_TOP + n + (NOTE_BOTTOM_PAD + CARD_GAP);
    } else {
        const std::string label = tr("dump_label");
        draw_text(small, Point{CARD_INNER_LEFT, T + LABEL_TOP}, COL_MUTED, label);
        float w = 0;
        draw_fitted_text(body, T + PATH_TOP, bx - DUMP_PATH_ROOM, program().context.dump_dir, &w);
        draw_texture(icon_check, Point{CARD_INNER_LEFT + w + TICK_GAP, T + PATH_TOP + TICK_DROP});
        if (draw_button("dump_change", change, Rect{bx, T + DUMP_BUTTON_TOP, c, CARD_BUTTON_H}, button_dark, true))
            open_folder_dialog(DialogPurpose::game_copy, program().context.dump_dir);
        fill_card(content_band(T, T + DUMP_CARD_H), COL_CARD);
        E = T + (DUMP_CARD_H + CARD_GAP);
    }
    draw_install_card(E, bx);
}

bool chooser_checked = false;
bool chooser_present = false;

}  // namespace

// The platform is asked once; later calls reuse that answer for the rest of the run.
bool folder_chooser_present() {
    if (!chooser_checked) {
        chooser_present = plat_folder_chooser_available();
        chooser_checked = true;
    }
    return chooser_present;
}

void handle_dropped_folder(const std::string& path) {
    // Drops count only on the choice and ready screens; from ready the screen goes back to the
    // choice while the dropped folder is checked.
    if (screen != Screen::choice && screen != Screen::ready) return;
    screen = Screen::choice;
    program().preparation.start_dump_check(path);
}

// Nothing happens without a chooser. The callback keeps only the purpose and reaches the
// preparation through program() when it runs.
void open_folder_dialog(DialogPurpose purpose, const std::string& default_dir) {
    if (!folder_chooser_present()) return;
    const std::string title = tr(purpose == DialogPurpose::install_folder ? "install_label" : "dump_title");
    plat_pick_folder_async(title, default_dir, compat_native_window(main_window), [purpose](const std::string& path) {
        program().preparation.on_folder_picked(path, purpose);
    });
}

// Gone means Linux is among the platforms and package-files.txt is there, but the Linux sysroot is
// missing.
bool is_linux_kit_gone() {
    return platform_has_linux(program().context.platform) &&
           is_file(join_path(program().context.tools_dir, "package-files.txt")) &&
           !is_dir(join_path(program().context.tools_dir, "deps/linux/sysroot"));
}

// Incomplete when the sysroot is missing, the package file can't be read, or the builder or
// AppImage it names is absent from the downloads folder or unnamed.
bool is_linux_kit_incomplete() {
    if (!is_dir(join_path(program().context.tools_dir, "deps/linux/sysroot"))) return true;
    std::string text;
    if (!plat_read_file(join_path(program().context.tools_dir, "deps/linux-package.json"), text)) return true;
    JsonValue doc;
    parse_json(text, doc);  // what was read up to a fault still names what it names
    const std::string downloads = join_path(program().context.tools_dir, "deps/downloads");
    const std::string builder = json_member_text(json_get(doc, "builder"), "name");
    const std::string appimage = json_member_text(json_get(doc, "appimage"), "name");
    if (builder.empty() || !is_file(join_path(downloads, builder))) return true;
    return appimage.empty() || !is_file(join_path(downloads, appimage));
}

// True when free space is unknown or enough, when the game is installed, or when the deck package
// is missing.
bool space_suffices() {
    const double free_gb = free_space_gb(program().context.install_dir);
    return free_gb < 0 || free_gb >= program().preparation.disk_need_gb() || is_game_installed(program().context) ||
           is_deck_package_missing(program().context);
}

void draw_choice_body() {
    float T;
    if (program().preparation.dump_state() == DumpState::not_needed) {
        const std::string &title = tr("prep_title"), &note = tr("data_sub");
        T = draw_section_title(BODY_TITLE_TOP, title.c_str(), note.c_str()) + TITLE_TO_CARDS;
    } else {
        const std::string &title = tr("dump_title"), &note = tr("dump_sub");
        T = draw_section_title(BODY_TITLE_TOP, title.c_str(), note.c_str()) + TITLE_TO_CARDS;
    }
    if (program().preparation.dump_state() == DumpState::none ||
        program().preparation.dump_state() == DumpState::checking) {
        // Only the pick card sets the content's end marker here, at its block's bottom.
        place_end_marker(Point{0, draw_pick_card(T)});
    } else if (program().preparation.dump_state() == DumpState::failed) {
        draw_verdict_card(T);
    } else {
        draw_folders_cards(T);
    }
}

void draw_choice_footer() {
    // Prepare controls need a good copy or none needed.
    if (program().preparation.dump_state() != DumpState::good &&
        program().preparation.dump_state() != DumpState::not_needed) {
        draw_version_footer(program().context.version_text);
        return;
    }
    ImFont* medium = fonts[font_body_medium];
    ImFont* small = fonts[font_small];
    const bool d = is_deck_package_missing(program().context);
    const bool o = is_package_outdated(program().context);
    // An outdated package asks for a rebuild before a missing deck package asks to resume.
    const std::string& label = tr(o ? "rebuild" : d ? "resume" : "prepare");
    // At least 196 units, else the label plus 48.
    const float b = std::max(PREPARE_MIN_W, text_width(medium, label) + PREPARE_PAD);
    const bool space_ok = space_suffices();

    float U = 0;
    // The drop-down is as wide as its longest option plus 56 and ends 8 units left of the prepare
    // button.
    for (const OptionItem& row : platform_options) U = std::max(U, text_width(medium, option_label(row)) + PLATFORM_PAD);
    const float R = CONTENT_RIGHT - b - PLATFORM_GAP;
    const int picked = dropdown("platform", R, FOOTER_MIDDLE, U, platform_options, PLATFORM_COUNT,
                                static_cast<int32_t>(program().context.platform), nullptr, FOOTER_BUTTON_H);
    // A non-negative result is a new pick, saved to the launcher's settings at once.
    if (picked >= 0) {
        program().context.platform = static_cast<Platform>(picked);
        set_launcher_setting("platform", platform_name(program().context.platform));
        save_launcher_settings();
    }

    // The rebuild or resume hint takes the place of the kit's note; the note shows only without
    // either.
    if (o || d) {
        const std::string hint = tr(o ? "rebuild_hint" : "resume_hint");
        draw_rich_text(small, Point{CONTENT_LEFT, HINT_TOP}, R - U - HINT_ROOM, {TextRun{hint.c_str(), COL_MUTED, nullptr}},
                       HINT_LINE);
    } else if (platform_has_linux(program().context.platform) && is_linux_kit_incomplete()) {
        const bool gone = is_linux_kit_gone();
        std::string first, second;
        // The note's two lines are right-aligned 16 units left of the drop-down, the gone text in
        // the error colour.
        split_lines(tr(gone ? "linux_kit_gone" : "linux_kit_note"), first, second);
        const ImU32 col = gone ? COL_ERROR : COL_MUTED;
        draw_text_right(small, Point{R - U - KIT_NOTE_GAP, KIT_NOTE_TOP}, col, first.c_str());
        if (!second.empty()) draw_text_right(small, Point{R - U - KIT_NOTE_GAP, KIT_NOTE_SECOND_TOP}, col, second.c_str());
    }

    // Enabled when space suffices and the kit isn't gone; an incomplete kit alone doesn't block
    // it.
    if (draw_button("prepare", label, Rect{CONTENT_RIGHT - b, FOOTER_TOP, b, FOOTER_BUTTON_H}, button_green, space_ok && !is_linux_kit_gone()))
        program().preparation.start_prepare();
}
