// The controls tab of the ready screen: a switch between the gamepad buttons, the sticks and
// gyro, and the keyboard sub-pages, with the small widgets those pages share. Every change is
// written to the game settings file at once.
#pragma once

#include <string>

// controls_device (gamepad buttons, sticks and gyro, keyboard) lives with the frame's
// state, which needs it too (the live pad view turns stick navigation off).

// One call per frame while the controls tab is shown.
void draw_controls_page();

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
