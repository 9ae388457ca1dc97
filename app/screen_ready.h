// Screen 3, the ready screen: the tab bar in the header's place and the footer with the Play
// button, the port's version and an available update. The body is the page of the current tab.
#pragma once

#include <cstdint>

// Which tab of the ready screen shows, in the tab bar's order.
enum class ReadyTab : int32_t { display = 0, languages = 1, controls = 2, mods = 3, debug = 4 };
constexpr int32_t READY_TAB_COUNT = 5;
extern ReadyTab current_tab;

void draw_ready_tab_bar();
// The page of the current tab. Returns true when the page shows something live (a connected
// pad on the sticks page) and the frame is to come again at once.
bool draw_ready_body();
// just_entered: the screen has just been entered, and the focus is to start on Play. Returns
// true once the footer has put it there.
bool draw_ready_footer(bool just_entered);
