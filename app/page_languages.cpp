/*
 * Draws two cards of one row each, with equal layouts GAME_SECTION apart. The first card sets the
 * launcher's own language in ui_lang and saves it through save_lang_and_dump. The second card
 * writes the game's text language to the "lang" game setting.
 */
#include "app/page_languages.h"

#include <string>

#include "prepare/settings_options.h"
#include "app/settings_widgets.h"
#include "app/widgets.h"
#include "foundation/game_settings.h"
#include "foundation/i18n.h"
#include "foundation/launcher_settings.h"
#include "app/program.h"

namespace {

// Two cards of one row each, every card under its heading.
constexpr float UI_HEADING_Y = 100;
constexpr float UI_ROW_Y = 132;
constexpr float UI_CARD_TOP = 80;
constexpr float UI_CARD_BOTTOM = 160;
constexpr float GAME_SECTION = 88;  // the second card lies this much lower than the first
constexpr float GAME_HEADING_Y = UI_HEADING_Y + GAME_SECTION;
constexpr float GAME_ROW_Y = UI_ROW_Y + GAME_SECTION;
constexpr float GAME_CARD_TOP = UI_CARD_TOP + GAME_SECTION;
// The second card spans 168 to 248, and the page ends 8 below it at 256.
constexpr float GAME_CARD_BOTTOM = UI_CARD_BOTTOM + GAME_SECTION;
constexpr float PAGE_END = GAME_CARD_BOTTOM + 8;

}  // namespace

void draw_language_page() {
    draw_page_note(ROW_LEFT, UI_HEADING_Y, tr("sec_ui_lang").c_str());
    draw_row_label(UI_ROW_Y, "row_ui_text");
    // The list has two items: Russian is index 0 and any other ui_lang selects index 1.
    const int ui = dropdown("ui_lang", ROW_RIGHT, UI_ROW_Y, 0, ui_lang_options, 2, ui_lang == Language::russian ? 0 : 1, nullptr,
                            ROW_DROPDOWN_H);
    if (ui >= 0) {
        // Only a value that is_russian_code accepts gives Russian, and any other picked value
        // gives English.
        ui_lang = is_russian_code(ui_lang_options[ui].value) ? Language::russian : Language::english;
        save_lang_and_dump(program().context.dump_dir);
    }
    draw_card(UI_CARD_TOP, UI_CARD_BOTTOM);

    draw_page_note(ROW_LEFT, GAME_HEADING_Y, tr("sec_game_lang").c_str());
    draw_row_label(GAME_ROW_Y, "row_text");
    const int game =
        dropdown("lang", ROW_RIGHT, GAME_ROW_Y, 0, game_lang_options, GAME_LANG_COUNT,
                 find_option(game_lang_options, GAME_LANG_COUNT, get_game_setting(program().context, "lang")), nullptr,
                 ROW_DROPDOWN_H);
    if (game >= 0) set_game_setting(program().context, "lang", game_lang_options[game].value);
    draw_card(GAME_CARD_TOP, GAME_CARD_BOTTOM);
    place_end_marker(Point{0, PAGE_END});
}
