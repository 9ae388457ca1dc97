// The controls tab of the ready screen: a switch between the gamepad buttons, the sticks and
// gyro, and the keyboard sub-pages, and the button and keyboard sub-pages themselves. Every
// change is written to the game settings file at once.
#pragma once

#include <cstdint>

// Which device the controls page shows; the sticks page has the live gamepad view that turns
// stick navigation off.
enum class ControlsDevice : int32_t { buttons = 0, sticks = 1, keyboard = 2 };
extern ControlsDevice controls_device;

// The switch between the three sub-pages; a pick also ends a running capture.
void draw_controls_device_choice();
// One call per frame while the controls tab shows the gamepad buttons or the keyboard.
void draw_controls_page();
