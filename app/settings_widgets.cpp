#include "app/settings_widgets.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/assets.h"
#include "app/imgui_compat.h"
#include "app/widgets.h"
#include "foundation/i18n.h"

namespace {

// Halves away from zero.
double round_half_away(double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); }

}  // namespace

bool draw_switch(const char* id, float y, bool on) {
    bool hovered = false;
    const bool clicked = hit_area(id, Rect{710, y - 11, 38, 22}, &hovered, nullptr, true);
    ImU32 track;
    if (on)
        track = hovered ? IM_COL32(38, 145, 113, 255) : IM_COL32(32, 122, 96, 255);
    else
        track = hovered ? IM_COL32(54, 54, 54, 255) : IM_COL32(43, 43, 43, 255);
    fill_rect(710, y - 11, 748, y + 11, track, 11);
    draw_list()->AddCircleFilled(logical_to_pixel(on ? 737.0f : 721.0f, y), 8 * ui_scale, COL_TEXT, 24);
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

std::string decimal_text(double value, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    std::string s = buf;
    for (char& c : s)
        if (c == '.' || c == ',') c = ui_lang == 1 ? ',' : '.';
    return s;
}

std::string setting_decimal(double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", value);
    std::string s = buf;
    for (char& c : s)
        if (c == ',') c = '.';  // whatever the C locale says, the file keeps a decimal point
    return s;
}

float slider_value_at(float t, float minimum, float maximum, float step) {
    t = std::clamp(t, 0.0f, 1.0f);
    const double n = round_half_away((static_cast<double>(maximum) - minimum) * t / step);
    return static_cast<float>(n * step + minimum);
}

float draw_controls_note(float x, float y, float wrap_width, const std::string& text) {
    return draw_rich_text(fonts[font_small], x, y, wrap_width, {TextRun{text.c_str(), COL_MUTED, nullptr}}, 17);
}

bool draw_slider(const char* id, float x, float y, float width, float* value, float minimum, float maximum,
                 float step) {
    const float before = *value;
    bool hovered = false, held = false;
    hit_area(id, Rect{x - 8, y - 14, width + 16, 28}, &hovered, &held, true);
    const bool focused = ImGui::IsItemFocused();
    float v = *value;
    if (held && ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        const float mx = (ImGui::GetIO().MousePos.x - draw_origin().x) / ui_scale;
        v = slider_value_at((mx - x) / width, minimum, maximum, step);
    }
    if (focused) {
        const bool left = compat_left_pressed();
        const bool right = compat_right_pressed();
        if (left) v -= step;
        if (right) v += step;
        // These keys belong to the slider: the focus must not move sideways as well.
        if (left || right) compat_cancel_sideways_nav_move();
        v = std::clamp(v, minimum, maximum);
    }
    *value = v;

    const bool lit = hovered || held;
    fill_rect(x, y - 2, x + width, y + 2, COL_BAR_TRACK, 2);
    const float range = maximum - minimum;
    const float kx = x + (range > 0 ? (v - minimum) / range : 0.0f) * width;
    if (kx > x) fill_rect(x, y - 2, kx, y + 2, COL_DIM, 2);
    draw_list()->AddCircleFilled(logical_to_pixel(kx, y), (lit ? 9.0f : 8.0f) * ui_scale,
                                     lit ? COL_WHITE : COL_TEXT, 32);
    return v != before;
}

bool draw_reset_button(const char* id, float x, float y) {
    bool hovered = false, held = false;
    const bool clicked = hit_area(id, Rect{x, y - 14, 28, 28}, &hovered, &held, true);
    if (hovered || held) fill_rect(x, y - 14, x + 28, y + 14, held ? COL_PRESSED : COL_CONTROL_HOVER, 6);
    const ImU32 col = hovered ? COL_TEXT : COL_MUTED;
    const float cx = x + 14, r = 6.5f, a0 = -1.0208f, a1 = 4.0058f;
    ImDrawList* d = draw_list();
    d->PathArcTo(logical_to_pixel(cx, y), r * ui_scale, a0, a1, 24);
    d->PathStroke(col, 0, 1.5f * ui_scale);
    // The arrowhead at the arc's start points back along the arc, into the gap.
    const float px = cx + r * std::cos(a0), py = y + r * std::sin(a0);
    const float dx = std::sin(a0), dy = -std::cos(a0);  // tangent against the drawing direction
    const float nx = std::cos(a0), ny = std::sin(a0);   // outwards
    const float s = 4.2f;
    d->AddTriangleFilled(logical_to_pixel(px + dx * s * 0.6f, py + dy * s * 0.6f),
                         logical_to_pixel(px - dx * s * 0.4f + nx * s * 0.5f, py - dy * s * 0.4f + ny * s * 0.5f),
                         logical_to_pixel(px - dx * s * 0.4f - nx * s * 0.5f, py - dy * s * 0.4f - ny * s * 0.5f), col);
    if (hovered) show_tooltip(tr("ctl_reset"));
    return clicked;
}
