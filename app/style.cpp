/*
 * Sets the interface library's look for the launcher. It starts from ImGui's dark preset, then
 * removes window padding and borders and makes the window, child and scrollbar backgrounds
 * transparent. It also gives pop-ups an opaque dark fill and scrollbars a thin translucent white
 * grab.
 */
#include "app/style.h"

#include <imgui.h>

void apply_launcher_style() {
    // The dark preset rewrites every colour, so it must come before the overrides below.
    ImGui::StyleColorsDark();
    ImGuiStyle& s = ImGui::GetStyle();
    s.WindowPadding = ImVec2(0, 0);
    s.WindowRounding = 6;
    s.WindowBorderSize = 0;
    s.PopupRounding = 6;
    s.ScrollbarSize = 6;
    s.ScrollbarRounding = 3;
    s.Colors[ImGuiCol_WindowBg] = ImVec4(0, 0, 0, 0);
    s.Colors[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
    s.Colors[ImGuiCol_PopupBg] = ImVec4(0.14f, 0.14f, 0.14f, 1.0f);
    s.Colors[ImGuiCol_ScrollbarBg] = ImVec4(0, 0, 0, 0);
    s.Colors[ImGuiCol_ScrollbarGrab] = ImVec4(1, 1, 1, 0.18f);
    s.Colors[ImGuiCol_ScrollbarGrabHovered] = ImVec4(1, 1, 1, 0.30f);
    s.Colors[ImGuiCol_ScrollbarGrabActive] = ImVec4(1, 1, 1, 0.40f);
    // A fully transparent navigation highlight hides the library's own focus rectangle.
    s.Colors[ImGuiCol_NavHighlight] = ImVec4(0, 0, 0, 0);
}
