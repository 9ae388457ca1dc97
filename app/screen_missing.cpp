#include "app/screen_missing.h"

#include <string>

#include "app/assets.h"
#include "app/widgets.h"
#include "foundation/i18n.h"

namespace {

constexpr float TEXT_TOP = 118;  // below the title's line

}  // namespace

void draw_missing_body() {
    const std::string title = tr("broken_title");
    draw_text(fonts[font_title], Point{CONTENT_LEFT, BODY_TITLE_TOP + (BODY_TITLE_LINE - BODY_TITLE_GLYPHS) / 2.0f}, COL_TEXT, title);
    const std::string text = tr("broken_text");
    const float h = draw_rich_text(fonts[font_body], Point{CONTENT_LEFT, TEXT_TOP}, BODY_TEXT_WRAP,
                                   {TextRun{text.c_str(), COL_MUTED, nullptr}}, 0);
    place_end_marker(Point{0, TEXT_TOP + h});
}
