#include "app/interface_input.h"

#include "app/bindings.h"
#include "app/imgui_compat.h"
#include "app/sdl_compat.h"
#include "app/program.h"

InterfaceInput interface_input;

namespace {

// A capture that starts or ends takes the releases of the keys held at that moment (it swallows
// every key release while it runs), so the interface is told they are all up. Otherwise a key
// that started a capture would stay down for the interface, and its next press would be no press.
void release_keys_on_capture_change() {
    if (interface_input.capture_seen == program().binding_capture.capturing) return;
    interface_input.capture_seen = program().binding_capture.capturing;
    compat_release_all_keys();
    interface_input.return_held = interface_input.kp_enter_held = false;
}

void note_passed_event(const CompatEvent& e) {
    InterfaceInput& in = interface_input;
    int i = -1;
    bool down = false;
    if (compat_mouse_button_change(e, i, down)) {
        if (i < 0) return;
        in.mouse_held[i] = down;
        if (down) in.mouse_pressed[i] = true;
        return;
    }
    if (!compat_is_key(e)) return;
    down = compat_is_key_down(e);
    if (compat_is_return_key(e)) in.return_held = down;
    if (compat_is_keypad_enter_key(e)) in.kp_enter_held = down;
}

}  // namespace

bool pass_event_to_interface(const CompatEvent& e) {
    release_keys_on_capture_change();
    if (capture_binding_input(e)) return false;
    compat_backend_process_event(e);
    note_passed_event(e);
    return true;
}

void start_interface_frame() {
    release_keys_on_capture_change();
    compat_backend_renderer_new_frame();
    compat_platform_new_frame();
    InterfaceInput& in = interface_input;
    // The window library's state still guards a release the window never saw (for instance
    // outside it).
    const uint32_t held = compat_mouse_held_bits();
    for (int i = 0; i < 3; ++i) {
        if (!(held & (1u << i))) in.mouse_held[i] = false;
        compat_set_mouse_down(i, in.mouse_pressed[i] || in.mouse_held[i]);
        in.mouse_pressed[i] = false;
    }
    // Return does not activate a widget in this interface library version; Space does.
    if (in.return_held || in.kp_enter_held) compat_hold_nav_activate();
}
