#include "app/screen_missing.h"

#include <string>

#include "app/assets.h"
#include "app/widgets.h"
#include "foundation/i18n.h"

void draw_missing_body() {
    const std::string title = tr("broken_title");
    draw_text(fonts[font_title], 36, 82 + (32 - 25) / 2.0f, COL_TEXT, title);
    const std::string text = tr("broken_text");
    const float h = draw_rich_text(fonts[font_body], 36, 118, 700, {TextRun{text.c_str(), COL_MUTED, nullptr}}, 0);
    place_end_marker(0, 118 + h);
}
