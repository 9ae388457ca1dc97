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

namespace {

// The text table has no row for a desktop without a folder chooser; it stands here in both
// languages.
const char* no_chooser_text() {
    return ui_lang == 1 ? "Окно выбора папки (zenity) не установлено: перетащите папку на это окно."
                        : "No folder chooser (zenity) is installed: drop the folder onto this window.";
}

bool platform_has_linux() { return platform == "linux" || platform == "both"; }

std::string whole_gb(double gb) { return std::to_string(static_cast<long long>(gb + 0.5)); }
std::string free_text(double free_gb) { return free_gb < 0 ? std::string("?") : whole_gb(free_gb); }

// Splits a text at its first line break.
void split_lines(const std::string& text, std::string& first, std::string& second) {
    const size_t cut = text.find('\n');
    first = text.substr(0, cut);
    second = cut == std::string::npos ? std::string() : text.substr(cut + 1);
}

float draw_pick_card(float T) {
    bool hovered = false, active = false;
    if (hit_area("pick", Rect{36, T, 728, 88}, &hovered, &active, preparation().dump_state == DumpState::none)) open_folder_dialog(DialogPurpose::game_copy, dump_dir);
    fill_rect(36, T, 764, T + 88, hovered && !active ? COL_CARD_HOVER : COL_CARD, 10);
    ImFont* medium = fonts[font_body_medium];
    if (preparation().dump_state == DumpState::checking) {
        const std::string& t = tr("checking");
        draw_text_centred(medium, 400, T + 35, COL_MUTED, t.c_str());
    } else {
        draw_texture(icon_folder, 388, T + 18);
        const std::string& t = tr("choose_folder");
        draw_text_centred(medium, 400, T + 50, COL_TEXT, t.c_str());
    }
    if (folder_chooser_present()) {
        const std::string& hint = tr("drop_hint");
        draw_text_centred(fonts[font_small], 400, T + 102, COL_DIM, hint.c_str());
    } else {
        draw_text_centred(fonts[font_small], 400, T + 102, COL_ERROR, no_chooser_text());
    }
    return T + 120;
}

void draw_verdict_card(float T) {
    ImFont* body = fonts[font_body];
    const std::string& k = preparation().dump_error_key;
    const std::string title = tr_has_key(k) ? tr(k) : tr("error_generic");
    const std::string other = tr("choose_other");
    const float b = text_width(fonts[font_body_medium], other) + 32;
    float y = T + 18;
    draw_fitted_text(body, y + 10, 680 - b, preparation().dump_check_path, nullptr);
    if (draw_button("other", other, Rect{748 - b, y, b, 40}, button_light, true)) open_folder_dialog(DialogPurpose::game_copy, preparation().dump_check_path);
    y += 56;
    draw_texture(icon_error, 52, y + 2);
    y += draw_rich_text(body, 76, y, 660, {TextRun{title.c_str(), COL_TEXT, nullptr}}, 0) + 2;
    if (tr_has_key(k + ".d")) {
        const std::string detail = tr_format_json(k + ".d", preparation().dump_error_args);
        y += draw_rich_text(body, 76, y, 660, {TextRun{detail.c_str(), COL_MUTED, nullptr}}, 0);
    }
    fill_card(36, T, 764, y + 14, COL_CARD);
}

void draw_install_card(float E, float bx) {
    ImFont* body = fonts[font_body];
    ImFont* small = fonts[font_small];
    const std::string label = tr("install_label");
    draw_text(small, 52, E + 14, COL_TEXT, label);
    draw_fitted_text(body, E + 38, bx - 68, install_dir, nullptr);
    const std::string change = tr("change");
    if (draw_button("inst_change", change, Rect{bx, E + 12, text_width(fonts[font_body_medium], change) + 32, 40},
                    button_dark, true))
        open_folder_dialog(DialogPurpose::install_folder, install_dir);

    const double need = preparation().disk_need_gb();
    const double free_gb = free_space_gb(install_dir);
    int32_t lo = 0, hi = 0;
    estimate_full_build_minutes("", lo, hi);
    const std::string N = tr_format("need_free", {{"need", whole_gb(need)}, {"free", free_text(free_gb)}});
    const std::string W = " " + tr_format("wait_time", {{"lo", std::to_string(lo)}, {"hi", std::to_string(hi)}});
    float F = E + 64;
    if (preparation().dump_state == DumpState::not_needed) {
        const std::string t = tr_format("free_only", {{"free", free_text(free_gb)}});
        F += draw_rich_text(small, 52, F, 700, {TextRun{t.c_str(), COL_MUTED, nullptr}}, 0);
    } else if (space_suffices()) {
        F += draw_rich_text(small, 52, F, 700, {TextRun{N.c_str(), COL_MUTED, nullptr}, TextRun{W.c_str(), COL_TEXT, nullptr}},
                            0);
    } else {
        const std::string no = " " + tr_format("no_space", {{"drive", drive_of(install_dir)}});
        F += draw_rich_text(small, 52, F, 700, {TextRun{N.c_str(), COL_ERROR, nullptr}, TextRun{no.c_str(), COL_ERROR, nullptr}},
                            0);
    }
    if (preparation().dump_state != DumpState::not_needed) {
        const std::string t = tr_format("can_delete", {{"dump", dump_dir}});
        F += draw_rich_text(small, 52, F, 700, {TextRun{t.c_str(), COL_MUTED, nullptr}}, 0);
    }
    fill_card(36, E, 764, F + 14, COL_CARD);
}

void draw_folders_cards(float T) {
    ImFont* body = fonts[font_body];
    ImFont* small = fonts[font_small];
    const std::string change = tr("change");
    const float c = text_width(fonts[font_body_medium], change) + 32;
    const float bx = 748 - c;
    float E;
    if (preparation().dump_state == DumpState::not_needed) {
        const std::string label = tr("data_label");
        draw_text(small, 52, T + 14, COL_MUTED, label);
        float w = 0;
        draw_fitted_text(body, T + 38, 640, join_path(install_dir, "data"), &w);
        draw_texture(icon_check, 52 + w + 8, T + 39);
        const std::string note = tr("data_note");
        const float n = draw_rich_text(small, 52, T + 62, 700, {TextRun{note.c_str(), COL_MUTED, nullptr}}, 0);
        fill_card(36, T, 764, T + 62 + n + 12, COL_CARD);
        E = T + 62 + n + 20;
    } else {
        const std::string label = tr("dump_label");
        draw_text(small, 52, T + 14, COL_MUTED, label);
        float w = 0;
        draw_fitted_text(body, T + 38, bx - 92, dump_dir, &w);
        draw_texture(icon_check, 52 + w + 8, T + 39);
        if (draw_button("dump_change", change, Rect{bx, T + 14, c, 40}, button_dark, true)) open_folder_dialog(DialogPurpose::game_copy, dump_dir);
        fill_card(36, T, 764, T + 68, COL_CARD);
        E = T + 76;
    }
    draw_install_card(E, bx);
}

bool chooser_checked = false;
bool chooser_present = false;

}  // namespace

bool folder_chooser_present() {
    if (!chooser_checked) {
        chooser_present = plat_folder_chooser_available();
        chooser_checked = true;
    }
    return chooser_present;
}

void handle_dropped_folder(const std::string& path) {
    if (screen != Screen::choice && screen != Screen::ready) return;
    screen = Screen::choice;
    preparation().start_dump_check(path);
}

void open_folder_dialog(DialogPurpose purpose, const std::string& default_dir) {
    if (!folder_chooser_present()) return;
    const std::string title = tr(purpose == DialogPurpose::install_folder ? "install_label" : "dump_title");
    plat_pick_folder_async(title, default_dir, compat_x11_window_id(main_window),
                           [purpose](const std::string& path) { preparation().on_folder_picked(path, purpose); });
}

bool is_linux_kit_gone() {
    return platform_has_linux() && is_file(join_path(tools_dir, "package-files.txt")) &&
           !is_dir(join_path(tools_dir, "deps/linux/sysroot"));
}

bool is_linux_kit_incomplete() {
    if (!is_dir(join_path(tools_dir, "deps/linux/sysroot"))) return true;
    std::string text;
    if (!plat_read_file(join_path(tools_dir, "deps/linux-package.json"), text)) return true;
    JsonValue doc;
    parse_json(text, doc);  // what was read up to a fault still names what it names
    const std::string downloads = join_path(tools_dir, "deps/downloads");
    const std::string builder = json_member_text(json_get(doc, "builder"), "name");
    const std::string appimage = json_member_text(json_get(doc, "appimage"), "name");
    if (builder.empty() || !is_file(join_path(downloads, builder))) return true;
    return appimage.empty() || !is_file(join_path(downloads, appimage));
}

bool space_suffices() {
    const double free_gb = free_space_gb(install_dir);
    return free_gb < 0 || free_gb >= preparation().disk_need_gb() || is_game_installed() || is_deck_package_missing();
}

void draw_choice_body() {
    float T;
    if (preparation().dump_state == DumpState::not_needed) {
        const std::string &title = tr("prep_title"), &note = tr("data_sub");
        T = draw_section_title(82, title.c_str(), note.c_str()) + 24;
    } else {
        const std::string &title = tr("dump_title"), &note = tr("dump_sub");
        T = draw_section_title(82, title.c_str(), note.c_str()) + 24;
    }
    if (preparation().dump_state == DumpState::none || preparation().dump_state == DumpState::checking) {
        place_end_marker(0, draw_pick_card(T));
    } else if (preparation().dump_state == DumpState::failed) {
        draw_verdict_card(T);
    } else {
        draw_folders_cards(T);
    }
}

void draw_choice_footer() {
    if (preparation().dump_state != DumpState::good && preparation().dump_state != DumpState::not_needed) {
        draw_version_footer();
        return;
    }
    ImFont* medium = fonts[font_body_medium];
    ImFont* small = fonts[font_small];
    const bool d = is_deck_package_missing();
    const bool o = is_package_outdated();
    const std::string& label = tr(o ? "rebuild" : d ? "resume" : "prepare");
    const float b = std::max(196.0f, text_width(medium, label) + 48);
    const bool space_ok = space_suffices();

    float U = 0;
    for (const OptionItem& row : platform_options) U = std::max(U, text_width(medium, option_label(row)) + 56);
    const float R = 764 - b - 8;
    const int picked = dropdown("platform", R, 432, U, platform_options, PLATFORM_COUNT,
                                platform_index(platform_options, platform), nullptr, 48);
    if (picked >= 0) {
        platform = platform_options[picked].value;
        set_launcher_setting("platform", platform);
        save_launcher_settings();
    }

    if (o || d) {
        const std::string hint = tr(o ? "rebuild_hint" : "resume_hint");
        draw_rich_text(small, 36, 418, R - U - 60, {TextRun{hint.c_str(), COL_MUTED, nullptr}}, 17);
    } else if (platform_has_linux() && is_linux_kit_incomplete()) {
        const bool gone = is_linux_kit_gone();
        std::string first, second;
        split_lines(tr(gone ? "linux_kit_gone" : "linux_kit_note"), first, second);
        const ImU32 col = gone ? COL_ERROR : COL_MUTED;
        draw_text_right(small, R - U - 16, 413, col, first.c_str());
        if (!second.empty()) draw_text_right(small, R - U - 16, 431, col, second.c_str());
    }

    if (draw_button("prepare", label, Rect{CONTENT_RIGHT - b, FOOTER_TOP, b, FOOTER_BUTTON_H}, button_green, space_ok && !is_linux_kit_gone()))
        preparation().start_prepare();
}
