#include "app/interface_input.h"

#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include "app/bindings.h"
#include "app/imgui_compat.h"
#include "app/sdl_compat.h"

InterfaceInput interface_input;

namespace {

// SDL button number to the interface library's index (left 0, right 1, middle 2), else -1.
int mouse_index(int sdl_button) {
    switch (sdl_button) {
        case SDL_BUTTON_LEFT: return 0;
        case SDL_BUTTON_RIGHT: return 1;
        case SDL_BUTTON_MIDDLE: return 2;
        default: return -1;
    }
}

// A capture that starts or ends takes the releases of the keys held at that moment (it swallows
// every key release while it runs), so the interface is told they are all up. Otherwise a key
// that started a capture would stay down for the interface, and its next press would be no press.
void release_keys_on_capture_change() {
    if (interface_input.capture_seen == capturing) return;
    interface_input.capture_seen = capturing;
    ImGuiIO& io = ImGui::GetIO();
    for (bool& k : io.KeysDown) k = false;
    interface_input.return_held = interface_input.kp_enter_held = false;
}

void note_passed_event(const SDL_Event& e) {
    InterfaceInput& in = interface_input;
    if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) {
        const int i = mouse_index(e.button.button);
        if (i < 0) return;
        const bool down = e.type == SDL_MOUSEBUTTONDOWN;
        in.mouse_held[i] = down;
        if (down) in.mouse_pressed[i] = true;
        return;
    }
    if (!compat_is_key(e)) return;
    const bool down = e.type == SDL_KEYDOWN;
    if (e.key.keysym.sym == SDLK_RETURN) in.return_held = down;
    if (e.key.keysym.sym == SDLK_KP_ENTER) in.kp_enter_held = down;
}

}  // namespace

bool pass_event_to_interface(const SDL_Event& e) {
    release_keys_on_capture_change();
    if (capture_binding_input(e)) return false;
    ImGui_ImplSDL2_ProcessEvent(&e);
    note_passed_event(e);
    return true;
}

void start_interface_frame() {
    release_keys_on_capture_change();
    ImGui_ImplSDLRenderer_NewFrame();
    compat_platform_new_frame();
    ImGuiIO& io = ImGui::GetIO();
    InterfaceInput& in = interface_input;
    // SDL's state still guards a release the window never saw (for instance outside it).
    const Uint32 sdl_buttons = SDL_GetMouseState(nullptr, nullptr);
    const int sdl_of[3] = {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE};
    for (int i = 0; i < 3; ++i) {
        if (!(sdl_buttons & SDL_BUTTON(sdl_of[i]))) in.mouse_held[i] = false;
        io.MouseDown[i] = in.mouse_pressed[i] || in.mouse_held[i];
        in.mouse_pressed[i] = false;
    }
    // Return does not activate a widget in this interface library version; Space does.
    if (in.return_held || in.kp_enter_held) io.NavInputs[ImGuiNavInput_Activate] = 1.0f;
}
