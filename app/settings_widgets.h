// The pieces every settings page is made of: the on/off switch, the card behind a group of
// rows, and the row label, heading and note texts.
#pragma once

#include <string>

#include "app/widgets.h"

// The settings pages' shared layout: the rows' labels start and their controls end inside the card.
constexpr float ROW_LEFT = CARD_INNER_LEFT;
constexpr float ROW_RIGHT = CARD_INNER_RIGHT;
constexpr float ROW_DROPDOWN_H = 32;  // a drop-down in a row
constexpr float SWITCH_W = 38;
constexpr float SWITCH_H = 22;

// The switch of a row centred on y, its right edge at the rows' right. Returns whether it was
// clicked this frame; the caller writes the opposite value at once.
bool draw_switch(const char* id, float y, bool on);
// A card behind rows already drawn, over the content's width from y0 to y1.
void draw_card(float y0, float y1);
// Row label (row font, text colour) at the rows' left, centred on y; returns its logical width.
float draw_row_label(float y, const char* key);
// Section heading or note (small font, muted text) at x, centred on y.
void draw_page_note(float x, float y, const char* text);

// A horizontal slider centred on y from x over width; value is changed in place (mouse drag,
// or Left/Right and D-pad left/right while it has the focus). Returns whether it changed.
bool draw_slider(const char* id, float x, float y, float width, float* value, float minimum, float maximum,
                 float step);
// The round-arrow "back to default" button, 28 × 28 from (x, y - 14).
bool draw_reset_button(const char* id, float x, float y);
// A number with that many decimals; a decimal comma when the interface is Russian.
std::string decimal_text(double value, int decimals);
// A number as the settings file keeps it: "%.1f" with a decimal point in any language.
std::string setting_decimal(double value);
// The slider's value for a fraction t (0..1) of its track: whole steps from the minimum.
float slider_value_at(float t, float minimum, float maximum, float step);
// A note of one muted run, line height 17; returns its height.
float draw_controls_note(float x, float y, float wrap_width, const std::string& text);
