/*
 * Draws the widgets that the settings pages share, in logical units, and formats numbers both for
 * display and for the settings file. Each interactive widget first places an invisible hit area
 * through hit_area and then paints over it, so its look follows this frame's hover, hold and focus
 * state. The slider turns a mouse position into a fraction of its track and passes it to
 * slider_value_at, which snaps it to whole steps. While the slider has the focus, the arrow keys
 * move it by single steps.
 */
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

constexpr float SWITCH_KNOB_R = 8;
constexpr float SLIDER_TRACK_HALF = 2;
constexpr float SLIDER_GRIP_OVERHANG = 8;  // the hit area reaches this far past the track's ends
// This is half the height of the slider's hit area, which is 28 units tall while the visible track
// is only 4, so the knob is easy to catch.
constexpr float SLIDER_HIT_HALF = 14;
constexpr float SLIDER_KNOB_R = 8;
constexpr float SLIDER_KNOB_LIT_R = 9;
constexpr float RESET_SIZE = 28;
constexpr float CONTROLS_NOTE_LINE = 17;

// Halves away from zero.
double round_half_away(double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); }

}  // namespace

bool draw_switch(const char* id, float y, bool on) {
    bool hovered = false;
    // The area's right edge is at ROW_RIGHT and it is centred on y. For example, y = 100 gives a
    // 38 × 22 area spanning y 89 to 111.
    const Rect area{ROW_RIGHT - SWITCH_W, y - SWITCH_H / 2, SWITCH_W, SWITCH_H};
    const bool clicked = hit_area(id, area, &hovered, nullptr, true);
    ImU32 track;
    if (on)
        track = hovered ? COL_ACCENT_HOVER : COL_ACCENT;
    else
        track = hovered ? COL_CONTROL_HOVER : COL_CONTROL;
    // A rounding of half the height turns the track into a pill.
    fill_rect(area, track, SWITCH_H / 2);
    // The knob's centre sits half the track's height in from the end it rests on. The 8-unit knob
    // therefore lies inside the 11-unit rounded end.
    const float knob_x = on ? area.right() - SWITCH_H / 2 : area.x + SWITCH_H / 2;
    draw_list()->AddCircleFilled(logical_to_pixel(knob_x, y), SWITCH_KNOB_R * ui_scale, COL_TEXT, 24);
    return clicked;
}

void draw_card(float y0, float y1) { fill_card(content_band(y0, y1), COL_CARD); }

float draw_row_label(float y, const char* key) {
    ImFont* f = fonts[font_row];
    const std::string text = tr(key);
    // Drawing the top at y minus half the font's logical size centres the text on y.
    draw_text(f, Point{ROW_LEFT, y - font_logical_size(f) / 2}, COL_TEXT, text);
    // The width is returned so the caller can place something just after the label.
    return text_width(f, text);
}

void draw_page_note(float x, float y, const char* text) {
    ImFont* f = fonts[font_small];
    draw_text(f, Point{x, y - font_logical_size(f) / 2}, COL_MUTED, text);
}

std::string decimal_text(double value, int decimals) {
    char buf[64];
    // The "%.*f" format takes its precision from decimals. For example, 2.5 with one decimal gives
    // "2.5" in English and "2,5" in Russian.
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    std::string s = buf;
    // Both separators are rewritten because snprintf follows the C locale, which may already have
    // written a comma. "%f" writes no grouping, so only the decimal separator is touched.
    for (char& c : s)
        if (c == '.' || c == ',') c = ui_lang == Language::russian ? ',' : '.';
    return s;
}

std::string setting_decimal(double value) {
    char buf[64];
    // The value is written with exactly one decimal, whatever its own precision.
    std::snprintf(buf, sizeof buf, "%.1f", value);
    std::string s = buf;
    for (char& c : s)
        if (c == ',') c = '.';  // whatever the C locale says, the file keeps a decimal point
    return s;
}

float slider_value_at(float t, float minimum, float maximum, float step) {
    // Clamping t pins a drag beyond either end of the track to the minimum or the maximum.
    t = std::clamp(t, 0.0f, 1.0f);
    // The division is done in double before rounding. For example, minimum 0, maximum 2, step 0.1
    // and t 0.43 give 8.6 steps, which round to 9, so the value is 0.9.
    const double n = round_half_away((static_cast<double>(maximum) - minimum) * t / step);
    return static_cast<float>(n * step + minimum);
}

float draw_controls_note(float x, float y, float wrap_width, const std::string& text) {
    // The note is a single muted run with no link, drawn with the fixed 17-unit line height.
    return draw_rich_text(fonts[font_small], Point{x, y}, wrap_width, {TextRun{text.c_str(), COL_MUTED, nullptr}},
                          CONTROLS_NOTE_LINE);
}

bool draw_slider(const char* id, float x, float y, float width, float* value, float minimum, float maximum,
                 float step) {
    // The incoming value is kept so the return can report whether this frame changed it.
    const float before = *value;
    bool hovered = false, held = false;
    // The hit area reaches 8 units past both ends of the track, which matches the knob's radius,
    // so a knob resting at either end can still be grabbed whole.
    hit_area(id, Rect{x - SLIDER_GRIP_OVERHANG, y - SLIDER_HIT_HALF, width + 2 * SLIDER_GRIP_OVERHANG, 2 * SLIDER_HIT_HALF},
             &hovered, &held, true);
    const bool focused = ImGui::IsItemFocused();
    float v = *value;
    // The mouse position sets the value only while the item is held and the left button is down.
    if (held && ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        // The mouse's pixel x is turned into logical units from the draw origin, and then into a
        // fraction of the track. For example, x = 100, width 200 and the mouse at logical 150 give
        // t = 0.25.
        const float mx = (ImGui::GetIO().MousePos.x - draw_origin().x) / ui_scale;
        v = slider_value_at((mx - x) / width, minimum, maximum, step);
    }
    if (focused) {
        const bool left = compat_left_pressed();
        const bool right = compat_right_pressed();
        // Keys step from the current value without snapping to the step grid. Pressing both keys
        // in the same frame cancels out.
        if (left) v -= step;
        if (right) v += step;
        // These keys belong to the slider: the focus must not move sideways as well.
        if (left || right) compat_cancel_sideways_nav_move();
        // The clamp is needed here because a step from the value near an end can pass the minimum
        // or the maximum.
        v = std::clamp(v, minimum, maximum);
    }
    *value = v;

    const bool lit = hovered || held;
    const Rect track{x, y - SLIDER_TRACK_HALF, width, 2 * SLIDER_TRACK_HALF};
    fill_rect(track, COL_BAR_TRACK, SLIDER_TRACK_HALF);
    const float range = maximum - minimum;
    // The knob's position is proportional to the value. For example, 0.5 in the range 0..2 puts it
    // a quarter of the way along. An empty range leaves it at the left end, which avoids a
    // division by zero.
    const float kx = x + (range > 0 ? (v - minimum) / range : 0.0f) * width;
    // The filled part left of the knob is drawn only when the knob is past the track's start.
    if (kx > x) fill_rect(Rect{x, track.y, kx - x, track.h}, COL_DIM, SLIDER_TRACK_HALF);
    draw_list()->AddCircleFilled(logical_to_pixel(kx, y), (lit ? SLIDER_KNOB_LIT_R : SLIDER_KNOB_R) * ui_scale,
                                 lit ? COL_WHITE : COL_TEXT, 32);
    // The comparison is exact. With no input, v is still the incoming value, so the function
    // returns false.
    return v != before;
}

bool draw_reset_button(const char* id, float x, float y) {
    bool hovered = false, held = false;
    // The button is a 28-unit square with its left edge at x, centred on y.
    const Rect area{x, y - RESET_SIZE / 2, RESET_SIZE, RESET_SIZE};
    const bool clicked = hit_area(id, area, &hovered, &held, true);
    // A background is drawn only while the button is hovered or held, in the pressed colour while
    // held.
    if (hovered || held) fill_rect(area, held ? COL_PRESSED : COL_CONTROL_HOVER, 6);
    const ImU32 col = hovered ? COL_TEXT : COL_MUTED;
    const float cx = x + RESET_SIZE / 2, r = 6.5f, a0 = -1.0208f, a1 = 4.0058f;
    ImDrawList* d = draw_list();
    // PathArcTo works in pixels, so the radius and the stroke width are multiplied by ui_scale.
    // The arc is centred in the button.
    d->PathArcTo(logical_to_pixel(cx, y), r * ui_scale, a0, a1, 24);
    d->PathStroke(col, 0, 1.5f * ui_scale);
    // The arrowhead at the arc's start points back along the arc, into the gap.
    const float px = cx + r * std::cos(a0), py = y + r * std::sin(a0);
    const float dx = std::sin(a0), dy = -std::cos(a0);  // tangent against the drawing direction
    const float nx = std::cos(a0), ny = std::sin(a0);   // outwards
    // The arrowhead has its tip 0.6·s ahead along the tangent and its base 0.4·s behind, 0.5·s to
    // either side of the arc. With s = 4.2 these are 2.52, 1.68 and 2.1 units.
    const float s = 4.2f;
    d->AddTriangleFilled(logical_to_pixel(px + dx * s * 0.6f, py + dy * s * 0.6f),
                         logical_to_pixel(px - dx * s * 0.4f + nx * s * 0.5f, py - dy * s * 0.4f + ny * s * 0.5f),
                         logical_to_pixel(px - dx * s * 0.4f - nx * s * 0.5f, py - dy * s * 0.4f - ny * s * 0.5f), col);
    // The translated tooltip appears only while the button is hovered.
    if (hovered) show_tooltip(tr("ctl_reset"));
    return clicked;
}
