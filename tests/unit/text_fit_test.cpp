// Our own texts that sit in a fixed space beside other controls, measured in both languages at
// both scales: a label that runs under its slider or a note that runs past its card is a fault
// of the text table, found here before anyone sees it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/assets.h"
#include "app/style.h"
#include "app/widgets.h"
#include "foundation/i18n.h"
#include "ui_harness.h"

namespace {

struct Fit {
    const char* key;
    FontRole font;
    float width;  // logical room
    int lines;    // lines the text may take when wrapped at that width (1: a single line)
};

// The header note of the mods page wraps in the room its two buttons leave.
float mods_note_room() {
    const float d = text_width(fonts[font_body_medium], tr("mods_folder")) + 34;
    const float e = text_width(fonts[font_body_medium], tr("mods_refresh")) + 34;
    return 748 - d - e - 76;
}

}  // namespace

TEST(TextFit, OwnTextsFitTheirPlaces) {
    for (float scale : {1.0f, 1.6f}) {
        UiHarness h;
        ASSERT_TRUE(h.open(scale));
        apply_launcher_style();
        ui_scale = scale;
        h.frame([] {});
        for (int lang : {0, 1}) {
            ui_lang = static_cast<Language>(lang);
            const Fit fits[] = {
                {"row_mouse_sens", font_row, 340 - 52 - 12, 1},  // sensitivity labels end before the slider
                {"row_mouse_aim", font_row, 340 - 52 - 12, 1},
                {"gpu_marks_note", font_small, 748 - 52, 1},     // one line inside the debug card
                {"snapshots_note", font_small, 748 - 52, 1},
                {"mods_note", font_small, mods_note_room(), 2},  // clear of the stale-listing note below
            };
            for (const Fit& f : fits) {
                const std::string text = tr(f.key);
                std::vector<RichWord> words;
                const float height = f.lines == 1 ? 17.0f
                                                  : layout_rich_text(fonts[f.font], f.width,
                                                                     {TextRun{text.c_str(), COL_TEXT, nullptr}}, 17, words);
                if (f.lines == 1) {
                    EXPECT_LE(text_width(fonts[f.font], text), f.width) << f.key << " lang " << lang << " scale " << scale;
                } else {
                    EXPECT_LE(height, 17.0f * f.lines) << f.key << " lang " << lang << " scale " << scale;
                }
            }
        }
        ui_lang = Language::english;
    }
}
