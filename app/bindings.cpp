/*
 * Keeps each action's keyboard-and-mouse and gamepad inputs as game settings, where an empty
 * setting means the row's default and "none" means no input. Rebinding goes through
 * set_action_inputs, which takes the new inputs away from other rows and hands them the inputs the
 * rebound action gave up. While a capture is on, capture_binding_input consumes events until one
 * names an input, assigns it, then holds clicks back until everything is released. The display
 * helpers turn stored gamepad and mouse names into labels for the chosen pad layout.
 */
#include "app/bindings.h"

#include "app/sdl_compat.h"
#include "foundation/game_settings.h"
#include "foundation/i18n.h"
#include "foundation/platform.h"
#include "app/program.h"

// Rows whose gamepad columns are null take no gamepad input: set_action_inputs skips them and
// assign_captured_input refuses pad inputs from row BUTTON_ACTION_COUNT onward.
const ActionRow action_rows[ACTION_COUNT] = {
    {"a", "act_a", "b", "a", "E"},
    {"b", "act_b", "a", "b", "Left Shift"},
    {"x", "act_x", "y", "x", "Space"},
    {"y", "act_y", "x", "y", "Mouse Left,T"},
    {"l", "act_l", "leftshoulder", "leftshoulder", "Q"},
    {"r", "act_r", "rightshoulder", "rightshoulder", "R"},
    {"zl", "act_zl", "lefttrigger", "lefttrigger", "Mouse Right,Z"},
    {"zr", "act_zr", "righttrigger", "righttrigger", "F,X"},
    {"plus", "act_plus", "start", "start", "Escape"},
    {"minus", "act_minus", "back", "back", "Tab,M"},
    {"lstick", "act_lstick", "leftstick", "leftstick", "Left Ctrl"},
    {"rstick", "act_rstick", "rightstick", "rightstick", "C"},
    {"up", "act_up", "dpup", "dpup", "2"},
    {"down", "act_down", "dpdown", "dpdown", "4"},
    {"left", "act_left", "dpleft", "dpleft", "1,Mouse 4"},
    {"right", "act_right", "dpright", "dpright", "3,Mouse 5"},
    {"move_up", "act_move_up", nullptr, nullptr, "W"},
    {"move_down", "act_move_down", nullptr, nullptr, "S"},
    {"move_left", "act_move_left", nullptr, nullptr, "A"},
    {"move_right", "act_move_right", nullptr, nullptr, "D"},
    {"cam_up", "act_cam_up", nullptr, nullptr, "Up"},
    {"cam_down", "act_cam_down", nullptr, nullptr, "Down"},
    {"cam_left", "act_cam_left", nullptr, nullptr, "Left"},
    {"cam_right", "act_cam_right", nullptr, nullptr, "Right"},
};

namespace {

using InputList = std::vector<std::string>;

// A trigger counts as pressed for a capture only past this (of 32767).
constexpr int TRIGGER_CAPTURE_THRESHOLD = 20000;

// Compares without regard to case, so "e" and "E" count as one input in every list check below.
bool same_input(const std::string& a, const std::string& b) { return compat_equal_ignoring_case(a.c_str(), b.c_str()); }

bool contains(const InputList& list, const std::string& item) {
    for (const std::string& s : list)
        if (same_input(s, item)) return true;
    return false;
}

std::string join_inputs(const InputList& list) {
    std::string out;
    for (size_t i = 0; i < list.size(); ++i) {
        if (i) out += ",";
        out += list[i];
    }
    return out;
}

bool valid_row(int row) { return row >= 0 && row < ACTION_COUNT; }

// Unlike a cancelled mouse-down, this also raises capture_release_wait, so the key or button that
// ended the capture does not act on the interface.
void end_capture_with_release_wait() {
    BindingCapture& capture = program().binding_capture;
    capture.capturing = false;
    capture.capture_release_wait = true;
}

}  // namespace

bool steam_deck_env() {
    return plat_env("SteamDeck") == "1";
}

// 1 is the Xbox layout and 0 the Nintendo one; any stored value other than "xbox" gives 0, and an
// unset one follows the SteamDeck variable.
int get_pad_layout() {
    std::string v = get_game_setting(program().context, "pad_layout");
    if (!v.empty()) return v == "xbox" ? 1 : 0;
    return steam_deck_env() ? 1 : 0;
}

// Trims spaces around each item and drops empty items, so " E, ,T" gives ["E", "T"] and an empty
// text gives an empty list.
std::vector<std::string> split_comma_list(const std::string& text) {
    InputList out;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t comma = text.find(',', pos);
        size_t end = comma == std::string::npos ? text.size() : comma;
        size_t b = pos, e = end;
        while (b < e && text[b] == ' ') ++b;
        while (e > b && text[e - 1] == ' ') --e;
        if (e > b) out.push_back(text.substr(b, e - b));
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    return out;
}

// Returns -1 for an unknown id; callers check for it before indexing action_rows.
int action_row_index(const std::string& id) {
    for (int i = 0; i < ACTION_COUNT; ++i)
        if (id == action_rows[i].id) return i;
    return -1;
}

std::string action_default_text(bool pad, int row) {
    if (!valid_row(row)) return "";
    const ActionRow& r = action_rows[row];
    // The pad default depends on the layout read now, which is why store_action_inputs keeps a
    // default as an empty setting rather than writing it out.
    const char* v = pad ? (get_pad_layout() == 1 ? r.pad_xbox : r.pad_nintendo) : r.keys;
    return v ? v : "";
}

std::string action_setting_key(bool pad, int row) {
    if (!valid_row(row)) return "";
    return std::string(pad ? "pad_" : "key_") + action_rows[row].id;
}

std::vector<std::string> get_action_inputs(bool pad, int row) {
    if (!valid_row(row)) return {};
    std::string value = get_game_setting(program().context, action_setting_key(pad, row));
    // An unset setting falls back to the default; "none" then marks a row deliberately left
    // without inputs.
    if (value.empty()) value = action_default_text(pad, row);
    if (value == "none") return {};
    return split_comma_list(value);
}

void store_action_inputs(bool pad, int row, const std::vector<std::string>& inputs) {
    if (!valid_row(row)) return;
    InputList defaults = split_comma_list(action_default_text(pad, row));
    // Counts as default only when it matches the defaults in the same order, case aside: keys
    // {"e"} for row "a" (default "E") store "" and so follow the default again.
    bool is_default = defaults.size() == inputs.size();
    for (size_t i = 0; is_default && i < inputs.size(); ++i) is_default = same_input(inputs[i], defaults[i]);
    // An empty list must become "none": storing "" would bring the defaults back on the next read.
    std::string value = is_default ? std::string() : inputs.empty() ? std::string("none") : join_inputs(inputs);
    set_game_setting(program().context, action_setting_key(pad, row), value);
}

void set_action_inputs(bool pad, int action, const std::vector<std::string>& inputs) {
    if (!valid_row(action)) return;
    InputList freed;
    // freed holds the inputs this action gives up, e.g. keys E when action "a" is rebound to Q.
    for (const std::string& s : get_action_inputs(pad, action))
        if (!contains(inputs, s)) freed.push_back(s);
    size_t cursor = 0;  // shared by every row: each freed input goes to one row at most

    // On the pad only the button rows can hold an input, so the loop stops at BUTTON_ACTION_COUNT.
    const int last = pad ? BUTTON_ACTION_COUNT : ACTION_COUNT;
    for (int row = 0; row < last; ++row) {
        if (row == action) continue;
        if (pad && !action_rows[row].pad_nintendo) continue;
        InputList cur = get_action_inputs(pad, row);
        InputList result;
        bool changed = false;
        // A row that held one of the new inputs loses it and takes the next usable freed one: with
        // "a" moving from E to Q, row "l" (Q) becomes [E]. Once freed runs out, rows just lose the
        // input.
        for (const std::string& item : cur) {
            if (!contains(inputs, item)) {
                result.push_back(item);
                continue;
            }
            changed = true;
            // An input the row already holds is no exchange: pass it over for good.
            while (cursor < freed.size() && (contains(result, freed[cursor]) || contains(cur, freed[cursor])))
                ++cursor;
            if (cursor < freed.size()) result.push_back(freed[cursor++]);
        }
        // Rows are written before the rebound action; a row left untouched keeps its setting as
        // is, including a default kept as "".
        if (changed) store_action_inputs(pad, row, result);
    }
    store_action_inputs(pad, action, inputs);
}

void assign_captured_input(bool pad, const std::string& name) {
    int row = action_row_index(program().binding_capture.capture_action);
    if (row < 0) return;
    // Gamepad inputs belong to the button actions only.
    if (pad && row >= BUTTON_ACTION_COUNT) return;
    set_action_inputs(pad, row, {name});
}

void start_capture(bool pad, const std::string& action_id) {
    BindingCapture& capture = program().binding_capture;
    capture.capturing = true;
    capture.capture_pad = pad;
    capture.capture_action = action_id;
    capture.capture_started = compat_ticks_ms();
}

const char* mouse_button_name(int button) {
    // Indices 1 to 5 follow the mouse button numbering the events carry; any other button gives
    // null.
    static const char* const names[5] = {"Mouse Left", "Mouse Middle", "Mouse Right", "Mouse 4", "Mouse 5"};
    return button >= 1 && button <= 5 ? names[button - 1] : nullptr;
}

std::string pad_button_name(int button) {
    const char* n = compat_pad_button_name(button);
    return n ? n : "";
}

std::string pad_axis_name(int axis) {
    const char* n = compat_pad_axis_name(axis);
    return n ? n : "";
}

// Returns true when the event is consumed by the capture and must not reach the interface; false
// lets it through.
bool capture_binding_input(const CompatEvent& e) {
    BindingCapture& capture = program().binding_capture;
    if (!capture.capturing) return false;
    CaptureEvent ev = compat_capture_event(e);
    switch (ev.kind) {
        case CaptureEvent::key_down: {
            if (ev.code == COMPAT_KEY_ESCAPE) {
                end_capture_with_release_wait();
                return true;
            }
            // The function keys are swallowed without ending the capture, so they can never be
            // bound.
            if (ev.code == COMPAT_KEY_F9 || ev.code == COMPAT_KEY_F10 || ev.code == COMPAT_KEY_F11) return true;
            // Repeats are skipped so a held key is assigned only once, and keys are ignored while
            // waiting for a gamepad input.
            if (capture.capture_pad || ev.repeat) return true;
            const char* name = compat_key_name(ev.code);
            if (!name || !*name) return true;
            assign_captured_input(false, name);
            end_capture_with_release_wait();
            return true;
        }
        case CaptureEvent::key_up:
        case CaptureEvent::text:
            return true;
        case CaptureEvent::mouse_down: {
            const char* name = mouse_button_name(ev.code);
            if (capture.capture_pad || !name) {
                // The click ends the capture and still acts on the interface.
                capture.capturing = false;
                return false;
            }
            assign_captured_input(false, name);
            end_capture_with_release_wait();
            return true;
        }
        case CaptureEvent::pad_axis: {
            // Only the two triggers pushed past the threshold count, so a resting or drifting
            // stick or trigger cannot be captured.
            if (!capture.capture_pad || ev.value <= TRIGGER_CAPTURE_THRESHOLD) return true;
            if (ev.code != COMPAT_PAD_AXIS_TRIGGER_LEFT && ev.code != COMPAT_PAD_AXIS_TRIGGER_RIGHT) return true;
            std::string name = pad_axis_name(ev.code);
            if (name.empty()) return true;
            assign_captured_input(true, name);
            end_capture_with_release_wait();
            return true;
        }
        case CaptureEvent::pad_button: {
            if (!capture.capture_pad) return true;
            std::string name = pad_button_name(ev.code);
            if (name.empty()) return true;
            assign_captured_input(true, name);
            end_capture_with_release_wait();
            return true;
        }
        // Other events keep the capture running and pass on to the interface.
        case CaptureEvent::other:
            break;
    }
    return false;
}

std::string pad_display_name(const std::string& s, int layout, bool deck) {
    const bool xbox = layout == 1;
    // The Nintendo layout shows a and b, and x and y, the other way round: "a" reads "B" there and
    // "A" on Xbox.
    if (s == "a") return xbox ? "A" : "B";
    if (s == "b") return xbox ? "B" : "A";
    if (s == "x") return xbox ? "X" : "Y";
    if (s == "y") return xbox ? "Y" : "X";
    if (s == "back") return deck || xbox ? "View" : "\u2212";
    if (s == "start") return deck || xbox ? "Menu" : "+";
    if (s == "dpup") return "\u2191";
    if (s == "dpdown") return "\u2193";
    if (s == "dpleft") return "\u2190";
    if (s == "dpright") return "\u2192";
    if (s == "leftstick") return "LS";
    if (s == "rightstick") return "RS";
    if (s == "leftshoulder") return deck ? "L1" : xbox ? "LB" : "L";
    if (s == "rightshoulder") return deck ? "R1" : xbox ? "RB" : "R";
    if (s == "lefttrigger") return deck ? "L2" : xbox ? "LT" : "ZL";
    if (s == "righttrigger") return deck ? "R2" : xbox ? "RT" : "ZR";
    // Paddles keep their number: "paddle1" shows "P1".
    if (s.size() >= 6 && s.compare(0, 6, "paddle") == 0) return "P" + s.substr(6);
    if (s == "misc1") return "Share";
    return s;
}

// Only the three named mouse buttons are translated; keys and "Mouse 4"/"Mouse 5" show as stored.
std::string key_display_name(const std::string& s) {
    if (s == "Mouse Left") return tr("mouse_left");
    if (s == "Mouse Right") return tr("mouse_right");
    if (s == "Mouse Middle") return tr("mouse_middle");
    return s;
}
