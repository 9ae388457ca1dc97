/*
 * Draws the body of the ready screen by handing the current tab to that tab's page. The controls
 * tab first draws the device choice, then shows the sticks page or the controls page according to
 * controls_device.
 */
#include "app/settings_page.h"

#include "app/frame.h"
#include "app/page_controls.h"
#include "app/page_debug.h"
#include "app/page_display.h"
#include "app/page_languages.h"
#include "app/page_mods.h"
#include "app/page_sticks.h"

void draw_settings_page() {
    switch (current_tab) {
        case ReadyTab::display: draw_display_page(); break;
        case ReadyTab::controls:
            draw_controls_device_choice();
            if (controls_device == ControlsDevice::sticks)
                draw_sticks_page();
            else
                draw_controls_page();
            break;
        case ReadyTab::mods: draw_mods_page(); break;
        case ReadyTab::debug: draw_debug_page(); break;
        // The default branch draws the language page for every tab not named above.
        default: draw_language_page(); break;
    }
}
