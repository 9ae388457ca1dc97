#include "app/page_controls.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/assets.h"
#include "app/bindings.h"
#include "app/frame.h"
#include "app/sdl_compat.h"
#include "app/settings_widgets.h"
#include "app/widgets.h"
#include "foundation/game_settings.h"
#include "foundation/i18n.h"

namespace {

constexpr float RIGHT = 748;
constexpr uint64_t CAPTURE_TIMEOUT_MS = 8000;

const OptionItem device_items[3] = {{"pad", "ctl_gamepad"}, {"sticks", "ctl_sticks"}, {"key", "ctl_keyboard"}};

float centred_top(ImFont* f, float centre_y) { return centre_y - font_logical_size(f) / 2; }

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
    const BindingCapture& capture = binding_capture();
    const bool this_capture = capture.capturing && capture.capture_pad == pad && capture.capture_action == a.id;
    std::string shown = join_display(pad, inputs);
    if (this_capture)
        shown = tr(pad ? "press_button" : "press_key");
    else if (shown.empty())
        shown = tr("ctl_unbound");

    const float bw = std::max(132.0f, text_width(control, shown) + 28);
    const float x0 = RIGHT - bw;
    const std::string box_id = std::string(pad ? "bp_" : "bk_") + a.id;
    bool hovered = false;
    const bool clicked = hit_area(box_id.c_str(), Rect{x0, cy - 16, bw, 32}, &hovered, nullptr, true);
    if (this_capture) {
        fill_rect(x0, cy - 16, RIGHT, cy + 16, COL_CAPTURE_BOX, 6);
        draw_list()->AddRect(logical_to_pixel(x0, cy - 16), logical_to_pixel(RIGHT, cy + 16), COL_CAPTURE,
                                 6 * ui_scale, 0, 1.5f * ui_scale);
    } else {
        fill_rect(x0, cy - 16, RIGHT, cy + 16, hovered ? COL_CONTROL_HOVER : COL_CONTROL, 6);
    }
    const ImU32 tc = this_capture ? COL_CAPTURE : inputs.empty() ? COL_DIM : COL_TEXT;
    draw_text_centred(control, x0 + bw / 2, centred_top(control, cy), tc, shown.c_str());
    // A capture running on another row moves here.
    if (clicked && !this_capture) start_capture(pad, a.id);

    if (!get_game_setting(action_setting_key(pad, row)).empty()) {
        const std::string reset_id = "rs_" + box_id;
        if (draw_reset_button(reset_id.c_str(), x0 - 36, cy))
            set_action_inputs(pad, row, split_comma_list(action_default_text(pad, row)));
    }
}

// A heading and the rows [first, last) on one card starting at y; returns the card's bottom.
float binding_section(const char* heading, bool pad, int first, int last, float y) {
    draw_page_note(52, y + 20, tr(heading).c_str());
    float cy = y + 52;
    for (int row = first; row < last; ++row) {
        cy = y + 52 + 38 * static_cast<float>(row - first);
        binding_row(pad, row, cy);
    }
    const float bottom = cy + 28;
    draw_card(y, bottom);
    return bottom;
}

float layout_card() {
    draw_page_note(52, 144, tr("sec_layout").c_str());
    draw_row_label(176, "row_layout");
    ImFont* control = fonts[font_control];
    const std::string labels[2] = {tr("layout_nintendo"), tr("layout_xbox")};
    const char* const values[2] = {"nintendo", "xbox"};
    const float w[2] = {text_width(control, labels[0]) + 24, text_width(control, labels[1]) + 24};
    const float left = RIGHT - (w[0] + 4 + w[1]);
    fill_rect(left, 160, RIGHT, 192, COL_SEGMENT_TRACK, 8);
    const int current = get_pad_layout();
    float x = left + 2;
    for (int i = 0; i < 2; ++i) {
        const std::string id = "pad_layout" + std::to_string(i);
        bool hovered = false;
        const bool clicked = hit_area(id.c_str(), Rect{x, 162, w[i], 28}, &hovered, nullptr, true);
        if (i == current)
            fill_rect(x, 162, x + w[i], 190, COL_CHOSEN, 6);
        else if (hovered)
            fill_rect(x, 162, x + w[i], 190, COL_CONTROL, 6);
        draw_text(control, x + 12, centred_top(control, 176), COL_TEXT, labels[i]);
        if (clicked && i != current) {
            const char* deflt = steam_deck_env() ? "xbox" : "nintendo";
            set_game_setting("pad_layout", std::string(values[i]) == deflt ? "" : values[i]);
        }
        x += w[i];
    }
    const float h = draw_controls_note(52, 200, 696, tr("layout_note"));
    const float bottom = 200 + h + 12;
    draw_card(124, bottom);
    return bottom;
}

// A sensitivity row: the value read, clamped, shown and changed by its slider.
void sensitivity_row(const char* label_key, const char* key, float maximum, float cy) {
    draw_row_label(cy, label_key);
    const std::string stored = get_game_setting(key);
    float v = stored.empty() ? 1.0f : static_cast<float>(compat_atof(stored.c_str()));
    v = std::clamp(v, 0.1f, maximum);
    ImFont* control = fonts[font_control];
    draw_text_right(control, RIGHT, centred_top(control, cy), COL_TEXT, decimal_text(v, 1).c_str());
    const std::string id = std::string("sl_") + key;
    if (draw_slider(id.c_str(), 340, cy, 356, &v, 0.1f, maximum, 0.1f))
        set_game_setting(key, std::fabs(v - 1.0f) < 0.01f ? std::string() : setting_decimal(v));
}

float mouse_card(float y) {
    draw_page_note(52, y + 20, tr("sec_mouse").c_str());
    sensitivity_row("row_mouse_sens", "mouse_sens", 5.0f, y + 52);
    sensitivity_row("row_mouse_aim", "mouse_aim", 3.0f, y + 90);
    draw_row_label(y + 128, "row_mouse_invert");
    const bool on = get_game_setting("mouse_invert") == "1";
    if (draw_switch("mouse_invert", y + 128, on)) set_game_setting("mouse_invert", on ? "" : "1");
    const float h = draw_controls_note(52, y + 152, 696, tr("mouse_note"));
    const float bottom = y + 152 + h + 12;
    draw_card(y, bottom);
    return bottom;
}

// "Reset all" of one device's bindings, with the note beside it; returns where the content ends.
float reset_all(bool pad, float y) {
    const std::string label = tr("ctl_reset_all");
    const float bw = text_width(fonts[font_body_medium], label) + 34;
    if (draw_button("ctl_reset_all", label, Rect{RIGHT - bw, y + 6, bw, 38}, button_dark, true)) {
        const int last = pad ? BUTTON_ACTION_COUNT : ACTION_COUNT;
        for (int row = 0; row < last; ++row) set_game_setting(action_setting_key(pad, row), "");
        binding_capture().capturing = false;
    }
    draw_controls_note(52, y + 12, RIGHT - bw - 16 - 52, tr("ctl_applies"));
    return y + 56;
}

void end_of_content(float y) {
    ImGui::SetCursorScreenPos(logical_to_pixel(0, y));
    ImGui::Dummy(ImVec2(0, 1));
}

}  // namespace

void draw_controls_device_choice() {
    BindingCapture& capture = binding_capture();
    if (capture.capturing && compat_ticks_ms() - capture.capture_started > CAPTURE_TIMEOUT_MS) capture.capturing = false;

    ImFont* control = fonts[font_control];
    float total = 4;
    for (const OptionItem& it : device_items) total += text_width(control, option_label(it)) + 24;
    const int picked = segmented_choice("ctl_dev", 36 + total, 98, device_items, static_cast<int>(controls_device));
    if (picked >= 0) {
        controls_device = static_cast<ControlsDevice>(picked);
        binding_capture().capturing = false;
    }
}

void draw_controls_page() {
    const bool pad = controls_device != ControlsDevice::keyboard;
    float y;
    if (pad) {
        y = layout_card() + 8;
        y = binding_section("sec_buttons", true, 0, BUTTON_ACTION_COUNT, y) + 8;
    } else {
        y = binding_section("sec_buttons", false, 0, BUTTON_ACTION_COUNT, 124) + 8;
        y = binding_section("sec_move", false, BUTTON_ACTION_COUNT, ACTION_COUNT, y) + 8;
        y = mouse_card(y) + 8;
    }
    end_of_content(reset_all(pad, y));
}
