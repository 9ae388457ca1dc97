// The game's actions and the inputs bound to them, as the game reads them from its settings
// file: for every action one list of gamepad inputs ("pad_" + id) and one list of keyboard and
// mouse inputs ("key_" + id). An input belongs to one action at a time. Also the capture that
// turns the next key, mouse button, pad button or trigger into an input while an action is
// being rebound. No drawing here: everything can be driven without a window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/binding_capture.h"
#include "app/sdl_compat.h"

// One game action and its defaults. pad_nintendo/pad_xbox are null for the movement rows,
// which exist on the keyboard side only; keys is a comma list.
struct ActionRow {
    const char* id;
    const char* label_key;
    const char* pad_nintendo;  // button layout 0
    const char* pad_xbox;      // button layout 1
    const char* keys;
};

constexpr int ACTION_COUNT = 24;
constexpr int BUTTON_ACTION_COUNT = 16;  // rows 0-15; rows 16-23 are movement and camera
extern const ActionRow action_rows[ACTION_COUNT];

// 0 Nintendo, 1 Xbox: "pad_layout" when set (1 only for exactly "xbox"), else 1 on a Steam Deck.
int get_pad_layout();
bool steam_deck_env();  // the environment variable "SteamDeck" is exactly "1"

// Pieces between commas, spaces around each removed, empty pieces dropped.
std::vector<std::string> split_comma_list(const std::string& text);
// The row of an action id (exact), or -1.
int action_row_index(const std::string& id);
// The default inputs of a row as stored text: for the gamepad in the current layout's column
// ("" for a movement row), for the keyboard the keys column.
std::string action_default_text(bool pad, int row);
std::string action_setting_key(bool pad, int row);  // "pad_" or "key_" + id

// device: the gamepad (true) or keyboard and mouse (false).
std::vector<std::string> get_action_inputs(bool pad, int row);
// Writes one action's list; a list equal to the default (case ignored) is written empty, so the
// action follows its default again, also after a later layout change.
void store_action_inputs(bool pad, int row, const std::vector<std::string>& inputs);
// Gives the action a new list and takes those inputs away from every other action of the same
// device; those actions get the reassigned action's freed inputs in exchange.
void set_action_inputs(bool pad, int row, const std::vector<std::string>& inputs);
// A captured input replaces the whole list of the action being captured.
void assign_captured_input(bool pad, const std::string& name);

// Starts a capture for an action (the binding rows and the demo do this).
void start_capture(bool pad, const std::string& action_id);
// Sees every event of the main loop before anything else; true: the event is consumed.
bool capture_binding_input(const CompatEvent& e);

// Names the inputs are written by.
const char* mouse_button_name(int button);  // 1-5, else null
std::string pad_button_name(int button);    // "" when the platform has no name for it
std::string pad_axis_name(int axis);

// How a stored gamepad input is shown, for a layout and whether this is a Steam Deck.
std::string pad_display_name(const std::string& stored, int layout, bool steam_deck);
// How a stored keyboard or mouse input is shown (the three main mouse buttons are translated).
std::string key_display_name(const std::string& stored);
