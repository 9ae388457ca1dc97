// The body of the ready screen: the page of the current tab.
#pragma once

void draw_settings_page();
