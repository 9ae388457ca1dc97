#include "app/page_languages.h"

#include <string>

#include "app/settings_options.h"
#include "app/settings_widgets.h"
#include "app/widgets.h"
#include "foundation/game_settings.h"
#include "foundation/i18n.h"
#include "foundation/launcher_settings.h"

void draw_language_page() {
    draw_page_note(52, 100, tr("sec_ui_lang").c_str());
    draw_row_label(132, "row_ui_text");
    const int ui = dropdown("ui_lang", 748, 132, 0, ui_lang_options, 2, ui_lang == 1 ? 0 : 1, nullptr, 32);
    if (ui >= 0) {
        ui_lang = is_russian_code(ui_lang_options[ui].value) ? 1 : 0;
        save_lang_and_dump();
    }
    draw_card(80, 160);

    draw_page_note(52, 188, tr("sec_game_lang").c_str());
    draw_row_label(220, "row_text");
    const int game = dropdown("lang", 748, 220, 0, game_lang_options, GAME_LANG_COUNT,
                              find_option(game_lang_options, GAME_LANG_COUNT, get_game_setting("lang")), nullptr, 32);
    if (game >= 0) set_game_setting("lang", game_lang_options[game].value);
    draw_card(168, 248);
    place_end_marker(0, 256);
}
