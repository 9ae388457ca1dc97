#include "app/screen_missing.h"

#include <string>

#include "app/assets.h"
#include "app/startup.h"
#include "app/widgets.h"
#include "foundation/i18n.h"

namespace {

constexpr float TEXT_TOP = 118;      // below the title's line
constexpr float MISSING_GAP = 12;    // from the text to the first file not found

}  // namespace

void draw_missing_body() {
    const std::string title = tr("broken_title");
    draw_text(fonts[font_title], Point{CONTENT_LEFT, BODY_TITLE_TOP + (BODY_TITLE_LINE - BODY_TITLE_GLYPHS) / 2.0f}, COL_TEXT, title);
    const std::string text = tr("broken_text");
    float y = TEXT_TOP + draw_rich_text(fonts[font_body], Point{CONTENT_LEFT, TEXT_TOP}, BODY_TEXT_WRAP,
                                        {TextRun{text.c_str(), COL_MUTED, nullptr}}, 0);
    // What the start looked for and did not find, each path on lines of its own.
    const std::string line = tr("broken_missing");
    const size_t at = line.find("{path}");
    y += MISSING_GAP;
    for (const std::string& path : launcher_files_missing) {
        if (at == std::string::npos) break;
        y += draw_text_with_path(fonts[font_small], Point{CONTENT_LEFT, y}, BODY_TEXT_WRAP, line.substr(0, at), path,
                                 line.substr(at + 6), COL_DIM, 0, 0);
    }
    place_end_marker(Point{0, y});
}
