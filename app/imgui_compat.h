// What this launcher needs from Dear ImGui that version 1.86 does not offer directly: the
// navigation cursor switch, ellipses, the gamepads' analog sticks and shoulder buttons (read
// straight from every open pad, since 1.86 has no gamepad keys and no right stick),
// and what is held on any pad. Everything version-specific stays in this one file.
#pragma once

#include <imgui.h>

#include <cstdint>

// The keyboard/gamepad focus frame: shown, and mouse hover held back, while navigation is in use.
void compat_set_nav_cursor_visible(bool visible);
bool compat_nav_cursor_visible();

// An unrotated ellipse outline of radii (rx, ry).
void compat_add_ellipse(ImDrawList* dl, ImVec2 centre, float rx, float ry, ImU32 col, int segments, float thickness);

// Stick directions, each read as 0..1 past the dead zone.
enum PadStick : int {
    pad_lstick_left = 0,
    pad_lstick_right,
    pad_lstick_up,
    pad_lstick_down,
    pad_rstick_up,
    pad_rstick_down,
};
// The strongest deflection in that direction over all open pads: 0 inside the dead zone of
// 8000, then (axis − 8000) ÷ (32767 − 8000), at most 1.
float compat_pad_stick(PadStick dir);
// The same mapping for one raw axis value (positive direction).
float compat_axis_to_analog(int value);

// Call once per frame before reading presses: remembers which pad buttons were held.
void compat_update_pad_buttons();
// The pad buttons the launcher reads itself.
enum class PadButton { left_shoulder, right_shoulder };
// The button went down on any pad since the previous frame (no key repeat).
bool compat_pad_pressed(PadButton button);
// Any button of any open pad held, or a trigger above 8000 (sticks are not looked at).
bool compat_pad_anything_held();

bool compat_has_gamepad();
// The maker's family of the first connected pad, as far as its button names go.
enum class PadFamily { other, xbox, nintendo };
PadFamily compat_first_pad_family();

// The platform back-end's new frame. Its own gamepad reading is left out: 1.86 opens pad 0
// again in every frame and never closes it, so an unplugged pad would never be freed. The
// navigation inputs come from the first of the launcher's open pads instead, with the
// back-end's own mapping (south button activates, east cancels, the D-pad and the left stick move).
void compat_platform_new_frame();

// Left or Right pressed this frame (arrow key or D-pad, with key repeat), for a focused widget
// that takes them itself.
bool compat_left_pressed();
bool compat_right_pressed();
// Drops this frame's sideways focus move, when one was asked for.
void compat_cancel_sideways_nav_move();

// Gives the keyboard/gamepad focus to the item just submitted (1.86's SetKeyboardFocusHere
// reaches only text fields, not the launcher's invisible buttons).
void compat_focus_last_item();

// Puts the keyboard/gamepad focus back on the first item of the window being drawn, with its
// frame hidden, as when that window first opened; open pop-ups close. Call right after Begin,
// before any item.
void compat_restart_navigation();
// The item that has the keyboard/gamepad focus (0: none), and whether it has been drawn so far
// in this frame.
uint32_t compat_nav_focus_id();
bool compat_nav_focus_drawn();
// The keys that move or show the keyboard/gamepad focus, once per frame after the library's new
// frame and before any item. Space, Return, Enter, the south button or Tab while the focus frame
// is hidden: the frame shows on the focused item, and nothing is pressed or moved (activation
// waits for a shown frame). Tab and Shift+Tab with the frame shown: the focus moves to the next
// or the previous enabled item in the order the items are drawn, round at the ends, within the
// window or pop-up that has the focus (1.86's own Tab reaches only text fields). Tab does nothing
// while keyboard navigation is off.
void compat_handle_focus_keys();

// ---------------------------------------------------------------------------------------------
// The frame's, the main loop's and the input hand-over's calls whose form differs between 1.86
// and newer versions of the library.

// Frees the font atlas's own copy of its pixels once the renderer holds the font texture; does
// nothing before the upload or when they are already freed.
void compat_free_uploaded_font_pixels();
// Begins a child window without a border whose items navigation treats as the parent's own
// (keyboard and gamepad moves pass between the child and its parent as if they were one window).
bool compat_begin_flattened_child(const char* id, ImVec2 size, ImGuiWindowFlags flags);
// The library has a window that keyboard and gamepad navigation act in.
bool compat_has_nav_window();
// Asks for a navigation move in that direction (ImGuiDir_Left, _Right, _Up or _Down) as the
// arrow keys would, keeping the edges of the item moved to visible.
void compat_submit_nav_move(int dir);
// Tells the library that no key is held.
void compat_release_all_keys();
// Mouse button 0 left, 1 right, 2 middle held or not, as of this frame.
void compat_set_mouse_down(int button, bool down);
// Holds the activation input (Space, the south button) for this frame.
void compat_hold_nav_activate();

// ---- the launcher's widgets ----
// An invisible button that keyboard and gamepad navigation reach. In 1.86 every invisible button
// is reachable as it stands; newer releases skip them unless asked to with a flag.
bool compat_nav_invisible_button(const char* id, ImVec2 size);
// The draw list is split into channels at present (the scrolled body draws its cards' fills on
// a channel under their content). The splitter is an internal member whose form is the
// library's own business.
bool compat_draw_list_is_split(const ImDrawList* list);
