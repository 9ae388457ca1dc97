// Screen 3, the ready screen: the tab bar in the header's place and the footer with the Play
// button, the port's version and an available update. The body is the page of the current tab.
#pragma once

void draw_ready_tab_bar();
void draw_ready_body();
void draw_ready_footer();
