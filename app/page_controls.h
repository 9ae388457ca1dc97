// The controls tab of the ready screen: a switch between the gamepad buttons, the sticks and
// gyro, and the keyboard sub-pages, and the button and keyboard sub-pages themselves. Every
// change is written to the game settings file at once.
#pragma once

// controls_device (gamepad buttons, sticks and gyro, keyboard) lives with the frame's
// state, which needs it too (the live pad view turns stick navigation off).

// The switch between the three sub-pages; a pick also ends a running capture.
void draw_controls_device_choice();
// One call per frame while the controls tab shows the gamepad buttons or the keyboard.
void draw_controls_page();
