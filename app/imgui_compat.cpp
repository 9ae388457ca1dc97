#include "app/imgui_compat.h"

#include <imgui_internal.h>

#include <cmath>

#include "app/gamepads.h"
#include "app/sdl_compat.h"
#include "foundation/platform.h"

namespace {
constexpr int STICK_DEAD_ZONE = 8000;
constexpr int TRIGGER_HELD = 8000;
bool held_before[COMPAT_PAD_BUTTON_COUNT] = {};
bool held_now[COMPAT_PAD_BUTTON_COUNT] = {};
}  // namespace

void compat_set_nav_cursor_visible(bool visible) {
    ImGuiContext* g = ImGui::GetCurrentContext();
    if (!g) return;
    g->NavDisableHighlight = !visible;
    if (visible) g->NavDisableMouseHover = true;
}

bool compat_nav_cursor_visible() {
    ImGuiContext* g = ImGui::GetCurrentContext();
    return g && !g->NavDisableHighlight;
}

void compat_add_ellipse(ImDrawList* dl, ImVec2 centre, float rx, float ry, ImU32 col, int segments, float thickness) {
    if (!dl || segments < 3) return;
    for (int i = 0; i < segments; ++i) {
        const float a = 2.0f * IM_PI * static_cast<float>(i) / static_cast<float>(segments);
        dl->PathLineTo(ImVec2(centre.x + std::cos(a) * rx, centre.y + std::sin(a) * ry));
    }
    dl->PathStroke(col, ImDrawFlags_Closed, thickness);
}

float compat_axis_to_analog(int value) {
    if (value <= STICK_DEAD_ZONE) return 0.0f;
    const float v = static_cast<float>(value - STICK_DEAD_ZONE) / static_cast<float>(32767 - STICK_DEAD_ZONE);
    return v > 1.0f ? 1.0f : v;
}

float compat_pad_stick(PadStick dir) {
    int axis = COMPAT_PAD_AXIS_LEFTX;
    int sign = 1;
    switch (dir) {
        case pad_lstick_left: axis = COMPAT_PAD_AXIS_LEFTX; sign = -1; break;
        case pad_lstick_right: axis = COMPAT_PAD_AXIS_LEFTX; break;
        case pad_lstick_up: axis = COMPAT_PAD_AXIS_LEFTY; sign = -1; break;
        case pad_lstick_down: axis = COMPAT_PAD_AXIS_LEFTY; break;
        case pad_rstick_up: axis = COMPAT_PAD_AXIS_RIGHTY; sign = -1; break;
        case pad_rstick_down: axis = COMPAT_PAD_AXIS_RIGHTY; break;
    }
    float best = 0.0f;
    for (CompatGamepad* pad : open_gamepads) {
        // -32768 turned positive stays inside int.
        const int raw = sign * compat_pad_axis_value(pad, axis);
        const float v = compat_axis_to_analog(raw);
        if (v > best) best = v;
    }
    return best;
}

void compat_update_pad_buttons() {
    for (int b = 0; b < COMPAT_PAD_BUTTON_COUNT; ++b) {
        held_before[b] = held_now[b];
        held_now[b] = false;
        for (CompatGamepad* pad : open_gamepads)
            if (compat_pad_button_held(pad, b)) held_now[b] = true;
    }
}

bool compat_pad_pressed(PadButton button) {
    const int b = button == PadButton::left_shoulder ? COMPAT_PAD_BUTTON_LEFT_SHOULDER : COMPAT_PAD_BUTTON_RIGHT_SHOULDER;
    return held_now[b] && !held_before[b];
}

bool compat_pad_anything_held() {
    for (CompatGamepad* pad : open_gamepads) {
        for (int b = 0; b < COMPAT_PAD_BUTTON_COUNT; ++b)
            if (compat_pad_button_held(pad, b)) return true;
        if (compat_pad_axis_value(pad, COMPAT_PAD_AXIS_TRIGGER_LEFT) > TRIGGER_HELD) return true;
        if (compat_pad_axis_value(pad, COMPAT_PAD_AXIS_TRIGGER_RIGHT) > TRIGGER_HELD) return true;
    }
    return false;
}

bool compat_has_gamepad() { return !open_gamepads.empty(); }

PadFamily compat_first_pad_family() {
    if (open_gamepads.empty()) return PadFamily::other;
    switch (compat_pad_maker(open_gamepads.front())) {
        case CompatPadMaker::xbox: return PadFamily::xbox;
        case CompatPadMaker::nintendo: return PadFamily::nintendo;
        case CompatPadMaker::other: break;
    }
    return PadFamily::other;
}

void compat_focus_last_item() {
    ImGuiContext* g = ImGui::GetCurrentContext();
    if (!g || !g->CurrentWindow || g->LastItemData.ID == 0) return;
    ImGui::SetFocusID(g->LastItemData.ID, g->CurrentWindow);
    // A window focused in this frame (the very first one) has asked for its first item as the
    // default focus; that pick would land next frame and take the focus away again.
    g->NavInitRequest = false;
    g->NavInitResultId = 0;
}

void compat_restart_navigation() {
    ImGuiContext* g = ImGui::GetCurrentContext();
    if (!g || !g->CurrentWindow) return;
    ImGuiWindow* root = g->CurrentWindow->RootWindow;
    ImGui::FocusWindow(root);
    ImGui::NavInitWindow(root, true);
    g->NavDisableHighlight = true;
}

uint32_t compat_nav_focus_id() {
    ImGuiContext* g = ImGui::GetCurrentContext();
    return g ? g->NavId : 0;
}

bool compat_nav_focus_drawn() {
    ImGuiContext* g = ImGui::GetCurrentContext();
    return g && g->NavIdIsAlive;
}

void compat_handle_focus_keys() {
    ImGuiContext* g = ImGui::GetCurrentContext();
    if (!g) return;
    const ImGuiIO& io = g->IO;
    const bool keys = (io.ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard) != 0;
    const bool pad = (io.ConfigFlags & ImGuiConfigFlags_NavEnableGamepad) != 0;
    // The library asks for a Tab move in its NewFrame whether keyboard navigation is on or not.
    const bool tab = g->NavMoveSubmitted && (g->NavMoveFlags & ImGuiNavMoveFlags_Tabbing) &&
                     !(g->NavMoveFlags & ImGuiNavMoveFlags_FocusApi);
    if (tab && (!keys || !g->NavWindow)) {
        ImGui::NavMoveRequestCancel();
        return;
    }
    const bool hidden = g->NavId != 0 && g->NavDisableHighlight && g->NavWindow;
    if (hidden && (keys || pad)) {
        const bool pressed = ImGui::IsNavInputTest(ImGuiNavInput_Activate, ImGuiInputReadMode_Pressed) ||
                             ImGui::IsNavInputTest(ImGuiNavInput_Input, ImGuiInputReadMode_Pressed) || tab;
        if (pressed) compat_set_nav_cursor_visible(true);
        // The first Tab only shows where the focus is.
        if (tab) ImGui::NavMoveRequestCancel();
        return;
    }
    // 1.86 starts a forward Tab over from the window's first item unless an item is held, and
    // walks only text fields; every item of the launcher takes part (compat_nav_invisible_button).
    if (tab && g->NavTabbingDir == 0 && g->NavId != 0) g->NavTabbingDir = +1;
}

void compat_platform_new_frame() {
    ImGuiIO& io = ImGui::GetIO();
    const ImGuiConfigFlags flags = io.ConfigFlags;
    io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
    // The back-end sets the system cursor on every frame, and each time that is a request to the
    // display server; it is only asked to when the cursor differs from the one it last set.
    static ImGuiMouseCursor cursor_set = ImGuiMouseCursor_COUNT;
    static bool drawn_cursor = false;
    const ImGuiMouseCursor cursor = ImGui::GetMouseCursor();
    if (cursor == cursor_set && io.MouseDrawCursor == drawn_cursor) {
        io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
    } else if (!(flags & ImGuiConfigFlags_NoMouseCursorChange)) {
        cursor_set = cursor;
        drawn_cursor = io.MouseDrawCursor;
    }
    compat_backend_platform_new_frame();  // clears the navigation inputs and leaves the pads alone
    io.ConfigFlags = flags;
    if (!(flags & ImGuiConfigFlags_NavEnableGamepad)) return;
    if (open_gamepads.empty()) {
        io.BackendFlags &= ~ImGuiBackendFlags_HasGamepad;
        return;
    }
    CompatGamepad* pad = open_gamepads.front();
    const auto button = [&](ImGuiNavInput_ nav, int b) {
        if (compat_pad_button_held(pad, b)) io.NavInputs[nav] = 1.0f;
    };
    button(ImGuiNavInput_Activate, COMPAT_PAD_BUTTON_A);
    button(ImGuiNavInput_Cancel, COMPAT_PAD_BUTTON_B);
    button(ImGuiNavInput_Menu, COMPAT_PAD_BUTTON_X);
    button(ImGuiNavInput_Input, COMPAT_PAD_BUTTON_Y);
    button(ImGuiNavInput_DpadLeft, COMPAT_PAD_BUTTON_DPAD_LEFT);
    button(ImGuiNavInput_DpadRight, COMPAT_PAD_BUTTON_DPAD_RIGHT);
    button(ImGuiNavInput_DpadUp, COMPAT_PAD_BUTTON_DPAD_UP);
    button(ImGuiNavInput_DpadDown, COMPAT_PAD_BUTTON_DPAD_DOWN);
    button(ImGuiNavInput_FocusPrev, COMPAT_PAD_BUTTON_LEFT_SHOULDER);
    button(ImGuiNavInput_FocusNext, COMPAT_PAD_BUTTON_RIGHT_SHOULDER);
    button(ImGuiNavInput_TweakSlow, COMPAT_PAD_BUTTON_LEFT_SHOULDER);
    button(ImGuiNavInput_TweakFast, COMPAT_PAD_BUTTON_RIGHT_SHOULDER);
    const auto stick = [&](ImGuiNavInput_ nav, int axis, int sign) {
        const float v = compat_axis_to_analog(sign * compat_pad_axis_value(pad, axis));
        if (v > io.NavInputs[nav]) io.NavInputs[nav] = v;
    };
    stick(ImGuiNavInput_LStickLeft, COMPAT_PAD_AXIS_LEFTX, -1);
    stick(ImGuiNavInput_LStickRight, COMPAT_PAD_AXIS_LEFTX, 1);
    stick(ImGuiNavInput_LStickUp, COMPAT_PAD_AXIS_LEFTY, -1);
    stick(ImGuiNavInput_LStickDown, COMPAT_PAD_AXIS_LEFTY, 1);
    io.BackendFlags |= ImGuiBackendFlags_HasGamepad;
}

bool compat_left_pressed() {
    return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_LeftArrow), true) ||
           ImGui::IsNavInputTest(ImGuiNavInput_DpadLeft, ImGuiInputReadMode_Repeat);
}

bool compat_right_pressed() {
    return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_RightArrow), true) ||
           ImGui::IsNavInputTest(ImGuiNavInput_DpadRight, ImGuiInputReadMode_Repeat);
}

void compat_cancel_sideways_nav_move() {
    ImGuiContext& g = *GImGui;
    if (g.NavMoveSubmitted && (g.NavMoveDir == ImGuiDir_Left || g.NavMoveDir == ImGuiDir_Right))
        ImGui::NavMoveRequestCancel();
}

// ---------------------------------------------------------------------------------------------
// The frame's, the main loop's and the input hand-over's calls (see the header).

void compat_free_uploaded_font_pixels() {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    if (!atlas->TexID) return;
    bool freed = false;
    if (atlas->TexPixelsRGBA32 || atlas->TexPixelsAlpha8) {
        atlas->ClearTexData();
        freed = true;
    }
    // The atlas keeps a copy of every face's file (the library copies bytes it does not own),
    // nearly 2 MB that only a new build of this atlas would read; a new scale builds a new atlas.
    for (ImFontConfig& cfg : atlas->ConfigData) {
        if (cfg.FontData && cfg.FontDataOwnedByAtlas) {
            IM_FREE(cfg.FontData);
            cfg.FontData = nullptr;
            cfg.FontDataSize = 0;
            freed = true;
        }
    }
    // They were allocated on the font worker, whose heap keeps freed pages otherwise.
    if (freed) plat_trim_heap();
}

bool compat_begin_flattened_child(const char* id, ImVec2 size, ImGuiWindowFlags flags) {
    return ImGui::BeginChild(id, size, false, flags | ImGuiWindowFlags_NavFlattened);
}

bool compat_has_nav_window() {
    ImGuiContext* g = ImGui::GetCurrentContext();
    return g && g->NavWindow;
}

void compat_submit_nav_move(int dir) {
    ImGui::NavMoveRequestSubmit(static_cast<ImGuiDir>(dir), static_cast<ImGuiDir>(dir), ImGuiNavMoveFlags_None,
                                ImGuiScrollFlags_KeepVisibleEdgeX | ImGuiScrollFlags_KeepVisibleEdgeY);
}

void compat_release_all_keys() {
    for (bool& k : ImGui::GetIO().KeysDown) k = false;
}

void compat_set_mouse_down(int button, bool down) { ImGui::GetIO().MouseDown[button] = down; }

void compat_hold_nav_activate() { ImGui::GetIO().NavInputs[ImGuiNavInput_Activate] = 1.0f; }

// ---- the launcher's widgets ----

bool compat_nav_invisible_button(const char* id, ImVec2 size) {
    // A Tab move in 1.86 stops only at text fields, or at every item when it comes from the focus
    // call: an enabled button is offered to it as the focus call's items are. A disabled one is
    // not, as in newer releases, where Tab walks every enabled item.
    ImGuiContext& g = *GImGui;
    const bool offer = g.NavMoveScoringItems && (g.NavMoveFlags & ImGuiNavMoveFlags_Tabbing) &&
                       !(g.NavMoveFlags & ImGuiNavMoveFlags_FocusApi) && !(g.CurrentItemFlags & ImGuiItemFlags_Disabled);
    if (offer) g.NavMoveFlags |= ImGuiNavMoveFlags_FocusApi;
    const bool pressed = ImGui::InvisibleButton(id, size);
    if (offer) g.NavMoveFlags &= ~ImGuiNavMoveFlags_FocusApi;
    return pressed;
}

bool compat_draw_list_is_split(const ImDrawList* list) { return list && list->_Splitter._Count > 1; }
