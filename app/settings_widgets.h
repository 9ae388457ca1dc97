// The pieces every settings page is made of: the on/off switch, the card behind a group of
// rows, and the row label, heading and note texts.
#pragma once

// The switch of a row centred on y: a 38 × 22 hit area at (710, y - 11). Returns whether it was
// clicked this frame; the caller writes the opposite value at once.
bool draw_switch(const char* id, float y, bool on);
// A card behind rows already drawn, from x 36 to 764.
void draw_card(float y0, float y1);
// Row label (row font, text colour) at x 52, centred on y; returns its logical width.
float draw_row_label(float y, const char* key);
// Section heading or note (small font, muted text) at x, centred on y.
void draw_page_note(float x, float y, const char* text);
