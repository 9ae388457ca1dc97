/*
 * Draws the controls page from top to bottom: the device choice, then for both pad choices a
 * layout card and the button bindings, or for the keyboard the button and movement bindings and a
 * mouse card, and finally a reset-all block. Each card function draws its contents from a top y
 * and returns its bottom, so the next card starts CARD_GAP below it. Clicking a binding box starts
 * a capture in program().binding_capture. The capture ends after eight seconds, on a device change
 * or on reset-all. The layout, sensitivity and invert settings store their default value as an
 * empty string.
 */
#include "app/page_controls.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/assets.h"
#include "app/bindings.h"
#include "app/sdl_compat.h"
#include "app/settings_widgets.h"
#include "app/widgets.h"
#include "foundation/game_settings.h"
#include "foundation/i18n.h"
#include "app/program.h"

// The device picked above the cards. Both the pad and the sticks choices show the gamepad cards;
// only the keyboard choice shows the keyboard ones.
ControlsDevice controls_device = ControlsDevice::buttons;

namespace {

constexpr float RIGHT = ROW_RIGHT;
// A capture still running after this many milliseconds is ended the next time the device choice is
// drawn.
constexpr uint64_t CAPTURE_TIMEOUT_MS = 8000;

// The device choice above the cards, on the content's left.
constexpr float DEVICE_CHOICE_MIDDLE = 98;
// Cards 8 apart from y 124, each a heading, rows 38 apart and a note or the card's end.
constexpr float FIRST_CARD_TOP = 124;
constexpr float CARD_GAP = 8;
constexpr float HEADING_BELOW_TOP = 20;
constexpr float FIRST_ROW_BELOW_TOP = 52;
constexpr float ROW_PITCH = 38;
constexpr float CARD_BELOW_LAST_ROW = 28;
constexpr float NOTE_BELOW_LAST_ROW = 24;
constexpr float NOTE_BOTTOM_PAD = 12;
constexpr float NOTE_WRAP = ROW_RIGHT - ROW_LEFT;
// A binding's box: at least 132 wide, its inputs plus 14 a side; its reset 8 before it.
constexpr float BOX_MIN_W = 132;
constexpr float BOX_PAD = 28;
// Half of a box's height, so boxes are 32 tall and centred on the row's y.
constexpr float BOX_HALF = 16;
constexpr float BOX_ROUNDING = 6;
constexpr float CAPTURE_FRAME = 1.5f;
constexpr float RESET_BEFORE_BOX = 28 + 8;
// The layout card's single row and its note.
constexpr float LAYOUT_HEADING_Y = FIRST_CARD_TOP + HEADING_BELOW_TOP;
// With the card at 124, the layout heading sits at 144, the row at 176 and the note at 200.
constexpr float LAYOUT_ROW_Y = FIRST_CARD_TOP + FIRST_ROW_BELOW_TOP;
constexpr float LAYOUT_NOTE_TOP = LAYOUT_ROW_Y + NOTE_BELOW_LAST_ROW;
// The mouse card: two sensitivity sliders and the invert switch.
constexpr float SLIDER_LEFT = 340;
constexpr float SLIDER_W = 356;
// 52 + 2 × 38 + 24 = 152 below the mouse card's top, under the third row (the invert switch).
constexpr float MOUSE_NOTE_BELOW_TOP = FIRST_ROW_BELOW_TOP + 2 * ROW_PITCH + NOTE_BELOW_LAST_ROW;
// "Reset all" under the cards, with its note on the left.
constexpr float RESET_ALL_TOP = 6;
constexpr float RESET_ALL_H = 38;
constexpr float RESET_ALL_PAD = 34;
constexpr float RESET_NOTE_TOP = 12;
constexpr float RESET_NOTE_GAP = 16;
// reset_all reports the content's end as its y plus this height.
constexpr float RESET_BLOCK_H = 56;

// The picked index is cast straight to ControlsDevice, so this order must follow that enum's
// order.
const OptionItem device_items[3] = {{"pad", "ctl_gamepad"}, {"sticks", "ctl_sticks"}, {"key", "ctl_keyboard"}};

// The top y at which a line of font f is centred on centre_y, using the font's logical size.
float centred_top(ImFont* f, float centre_y) { return centre_y - font_logical_size(f) / 2; }

// Names each input for display and joins them with ", ". Pad names depend on the chosen layout and
// on the Steam Deck environment. An empty list gives an empty string, which the caller replaces
// with the unbound text.
std::string join_display(bool pad, const std::vector<std::string>& inputs) {
    const int layout = get_pad_layout();
    const bool deck = steam_deck_env();
    std::string out;
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (i) out += ", ";
        out += pad ? pad_display_name(inputs[i], layout, deck) : key_display_name(inputs[i]);
    }
    return out;
}

// One action's row: label, the box with its inputs that starts a capture, and the reset.
void binding_row(bool pad, int row, float cy) {
    const ActionRow& a = action_rows[row];
    draw_row_label(cy, a.label_key);
    ImFont* control = fonts[font_control];
    const std::vector<std::string> inputs = get_action_inputs(pad, row);
    const BindingCapture& capture = program().binding_capture;
    // This row is the one being captured only when both the device and the action match, since the
    // same action appears on both devices.
    const bool this_capture = capture.capturing && capture.capture_pad == pad && capture.capture_action == a.id;
    std::string shown = join_display(pad, inputs);
    // While this row captures, a prompt replaces its inputs.
    if (this_capture)
        shown = tr(pad ? "press_button" : "press_key");
    else if (shown.empty())
        shown = tr("ctl_unbound");

    // The box grows with its text but never below the minimum: a text 80 wide gives 132, one 150
    // wide gives 178. Its right edge stays at RIGHT.
    const float bw = std::max(BOX_MIN_W, text_width(control, shown) + BOX_PAD);
    const float x0 = RIGHT - bw;
    // The bp_/bk_ prefix keeps the pad and keyboard boxes of the same action apart as interface
    // items.
    const std::string box_id = std::string(pad ? "bp_" : "bk_") + a.id;
    bool hovered = false;
    const Rect box{x0, cy - BOX_HALF, bw, 2 * BOX_HALF};
    // The hit test runs before the fill, so the hover colour applies in the same frame.
    const bool clicked = hit_area(box_id.c_str(), box, &hovered, nullptr, true);
    if (this_capture) {
        fill_rect(box, COL_CAPTURE_BOX, BOX_ROUNDING);
        draw_list()->AddRect(logical_to_pixel(box.top_left()), logical_to_pixel(box.right(), box.bottom()), COL_CAPTURE,
                             BOX_ROUNDING * ui_scale, 0, CAPTURE_FRAME * ui_scale);
    } else {
        fill_rect(box, hovered ? COL_CONTROL_HOVER : COL_CONTROL, BOX_ROUNDING);
    }
    const ImU32 tc = this_capture ? COL_CAPTURE : inputs.empty() ? COL_DIM : COL_TEXT;
    draw_text_centred(control, Point{x0 + bw / 2, centred_top(control, cy)}, tc, shown.c_str());
    // A capture running on another row moves here.
    if (clicked && !this_capture) start_capture(pad, a.id);

    // The reset shows only while the stored setting is non-empty. Pressing it writes the action's
    // default input list.
    if (!get_game_setting(program().context, action_setting_key(pad, row)).empty()) {
        const std::string reset_id = "rs_" + box_id;
        if (draw_reset_button(reset_id.c_str(), x0 - RESET_BEFORE_BOX, cy))
            set_action_inputs(pad, row, split_comma_list(action_default_text(pad, row)));
    }
}

// A heading and the rows [first, last) on one card starting at y; returns the card's bottom.
float binding_section(const char* heading, bool pad, int first, int last, float y) {
    draw_page_note(ROW_LEFT, y + HEADING_BELOW_TOP, tr(heading).c_str());
    // Initialised so that an empty row range still yields a bottom of y + 80.
    float cy = y + FIRST_ROW_BELOW_TOP;
    for (int row = first; row < last; ++row) {
        // Each row's y comes from its index: at y 124, three rows sit at 176, 214 and 252, and the
        // card ends at 280.
        cy = y + FIRST_ROW_BELOW_TOP + ROW_PITCH * static_cast<float>(row - first);
        binding_row(pad, row, cy);
    }
    const float bottom = cy + CARD_BELOW_LAST_ROW;
    draw_card(y, bottom);
    return bottom;
}

float layout_card() {
    draw_page_note(ROW_LEFT, LAYOUT_HEADING_Y, tr("sec_layout").c_str());
    draw_row_label(LAYOUT_ROW_Y, "row_layout");
    ImFont* control = fonts[font_control];
    const std::string labels[2] = {tr("layout_nintendo"), tr("layout_xbox")};
    const char* const values[2] = {"nintendo", "xbox"};
    const float w[2] = {text_width(control, labels[0]) + 2 * SEGMENT_LABEL_PAD,
                        text_width(control, labels[1]) + 2 * SEGMENT_LABEL_PAD};
    // Two labels and the track's inset on both sides, placed so that the track ends at RIGHT.
    const float left = RIGHT - (w[0] + 2 * SEGMENT_TRACK_INSET + w[1]);
    fill_rect(Rect{left, LAYOUT_ROW_Y - SEGMENT_TRACK_HALF, RIGHT - left, 2 * SEGMENT_TRACK_HALF}, COL_SEGMENT_TRACK, 8);
    const int current = get_pad_layout();
    float x = left + SEGMENT_TRACK_INSET;
    for (int i = 0; i < 2; ++i) {
        const std::string id = "pad_layout" + std::to_string(i);
        bool hovered = false;
        const Rect item{x, LAYOUT_ROW_Y - SEGMENT_ITEM_HALF, w[i], 2 * SEGMENT_ITEM_HALF};
        const bool clicked = hit_area(id.c_str(), item, &hovered, nullptr, true);
        if (i == current)
            fill_rect(item, COL_CHOSEN, 6);
        else if (hovered)
            fill_rect(item, COL_CONTROL, 6);
        draw_text(control, Point{x + SEGMENT_LABEL_PAD, centred_top(control, LAYOUT_ROW_Y)}, COL_TEXT, labels[i]);
        if (clicked && i != current) {
            // The default layout is xbox on a Steam Deck and nintendo elsewhere. Picking the
            // default stores an empty value.
            const char* deflt = steam_deck_env() ? "xbox" : "nintendo";
            set_game_setting(program().context, "pad_layout", std::string(values[i]) == deflt ? "" : values[i]);
        }
        x += w[i];
    }
    // The note's wrapped height sets where the card ends.
    const float h = draw_controls_note(ROW_LEFT, LAYOUT_NOTE_TOP, NOTE_WRAP, tr("layout_note"));
    const float bottom = LAYOUT_NOTE_TOP + h + NOTE_BOTTOM_PAD;
    draw_card(FIRST_CARD_TOP, bottom);
    return bottom;
}

// A sensitivity row: the value read, clamped, shown and changed by its slider.
void sensitivity_row(const char* label_key, const char* key, float maximum, float cy) {
    draw_row_label(cy, label_key);
    const std::string stored = get_game_setting(program().context, key);
    // No stored value means 1.0. Stored text is clamped to 0.1 up to the row's maximum (5 or 3)
    // before it is shown or slid.
    float v = stored.empty() ? 1.0f : static_cast<float>(compat_atof(stored.c_str()));
    v = std::clamp(v, 0.1f, maximum);
    ImFont* control = fonts[font_control];
    draw_text_right(control, Point{RIGHT, centred_top(control, cy)}, COL_TEXT, decimal_text(v, 1).c_str());
    const std::string id = std::string("sl_") + key;
    if (draw_slider(id.c_str(), SLIDER_LEFT, cy, SLIDER_W, &v, 0.1f, maximum, 0.1f))
        set_game_setting(program().context, key, std::fabs(v - 1.0f) < 0.01f ? std::string() : setting_decimal(v));
}

float mouse_card(float y) {
    draw_page_note(ROW_LEFT, y + HEADING_BELOW_TOP, tr("sec_mouse").c_str());
    sensitivity_row("row_mouse_sens", "mouse_sens", 5.0f, y + FIRST_ROW_BELOW_TOP);
    sensitivity_row("row_mouse_aim", "mouse_aim", 3.0f, y + (FIRST_ROW_BELOW_TOP + ROW_PITCH));
    const float invert_y = y + (FIRST_ROW_BELOW_TOP + 2 * ROW_PITCH);
    draw_row_label(invert_y, "row_mouse_invert");
    // The switch is on only for exactly "1"; turning it off stores an empty value.
    const bool on = get_game_setting(program().context, "mouse_invert") == "1";
    if (draw_switch("mouse_invert", invert_y, on)) set_game_setting(program().context, "mouse_invert", on ? "" : "1");
    const float h = draw_controls_note(ROW_LEFT, y + MOUSE_NOTE_BELOW_TOP, NOTE_WRAP, tr("mouse_note"));
    const float bottom = y + MOUSE_NOTE_BELOW_TOP + h + NOTE_BOTTOM_PAD;
    draw_card(y, bottom);
    return bottom;
}

// "Reset all" of one device's bindings, with the note beside it; returns where the content ends.
float reset_all(bool pad, float y) {
    const std::string label = tr("ctl_reset_all");
    const float bw = text_width(fonts[font_body_medium], label) + RESET_ALL_PAD;
    if (draw_button("ctl_reset_all", label, Rect{RIGHT - bw, y + RESET_ALL_TOP, bw, RESET_ALL_H}, button_dark, true)) {
        // The pad resets only the button actions; the keyboard resets the movement actions as
        // well. A running capture ends, so it does not write over the cleared bindings.
        const int last = pad ? BUTTON_ACTION_COUNT : ACTION_COUNT;
        for (int row = 0; row < last; ++row) set_game_setting(program().context, action_setting_key(pad, row), "");
        program().binding_capture.capturing = false;
    }
    // The note wraps from ROW_LEFT up to 16 before the button's left edge.
    draw_controls_note(ROW_LEFT, y + RESET_NOTE_TOP, RIGHT - bw - RESET_NOTE_GAP - ROW_LEFT, tr("ctl_applies"));
    return y + RESET_BLOCK_H;
}

// A 1-high dummy at y stretches the window's content down to y, so the scrolled body reaches the
// last block.
void end_of_content(float y) {
    ImGui::SetCursorScreenPos(logical_to_pixel(0, y));
    ImGui::Dummy(ImVec2(0, 1));
}

}  // namespace

void draw_controls_device_choice() {
    BindingCapture& capture = program().binding_capture;
    // Checked on every draw of the choice, which is how the capture timeout is applied.
    if (capture.capturing && compat_ticks_ms() - capture.capture_started > CAPTURE_TIMEOUT_MS) capture.capturing = false;

    ImFont* control = fonts[font_control];
    // The choice's width is the track's insets plus each padded label. Passing CONTENT_LEFT +
    // total puts the choice flush with the content's left.
    float total = 2 * SEGMENT_TRACK_INSET;
    for (const OptionItem& it : device_items) total += text_width(control, option_label(it)) + 2 * SEGMENT_LABEL_PAD;
    const int picked = segmented_choice("ctl_dev", CONTENT_LEFT + total, DEVICE_CHOICE_MIDDLE, device_items,
                                        static_cast<int>(controls_device));
    // A negative value means no new pick. A device change drops any capture, since its row is no
    // longer shown.
    if (picked >= 0) {
        controls_device = static_cast<ControlsDevice>(picked);
        program().binding_capture.capturing = false;
    }
}

void draw_controls_page() {
    // Both the pad and the sticks choices show the gamepad bindings.
    const bool pad = controls_device != ControlsDevice::keyboard;
    float y;
    if (pad) {
        y = layout_card() + CARD_GAP;
        y = binding_section("sec_buttons", true, 0, BUTTON_ACTION_COUNT, y) + CARD_GAP;
    } else {
        y = binding_section("sec_buttons", false, 0, BUTTON_ACTION_COUNT, FIRST_CARD_TOP) + CARD_GAP;
        y = binding_section("sec_move", false, BUTTON_ACTION_COUNT, ACTION_COUNT, y) + CARD_GAP;
        y = mouse_card(y) + CARD_GAP;
    }
    // The reset-all block follows the last card for either device and marks where the page's
    // content ends.
    end_of_content(reset_all(pad, y));
}
