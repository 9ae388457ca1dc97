#include "app/settings_widgets.h"

#include <imgui.h>

#include <string>

#include "app/assets.h"
#include "app/widgets.h"
#include "foundation/i18n.h"

bool draw_switch(const char* id, float y, bool on) {
    bool hovered = false;
    const bool clicked = hit_area(id, 710, y - 11, 38, 22, &hovered, nullptr, true);
    ImU32 track;
    if (on)
        track = hovered ? IM_COL32(38, 145, 113, 255) : IM_COL32(32, 122, 96, 255);
    else
        track = hovered ? IM_COL32(54, 54, 54, 255) : IM_COL32(43, 43, 43, 255);
    fill_rect(710, y - 11, 748, y + 11, track, 11);
    panel_draw_list->AddCircleFilled(logical_to_pixel(on ? 737.0f : 721.0f, y), 8 * ui_scale, COL_TEXT, 24);
    return clicked;
}

void draw_card(float y0, float y1) { fill_card(36, y0, 764, y1, COL_CARD); }

float draw_row_label(float y, const char* key) {
    ImFont* f = fonts[font_row];
    const std::string text = tr(key);
    draw_text(f, 52, y - font_logical_size(f) / 2, COL_TEXT, text);
    return text_width(f, text);
}

void draw_page_note(float x, float y, const char* text) {
    ImFont* f = fonts[font_small];
    draw_text(f, x, y - font_logical_size(f) / 2, COL_MUTED, text);
}
