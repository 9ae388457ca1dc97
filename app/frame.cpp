#include "app/frame.h"

#include <imgui.h>

namespace {
bool frame_busy = false;
}

bool is_frame_busy() { return frame_busy; }

void draw_launcher_frame(float) {
    ImDrawList* bg = ImGui::GetBackgroundDrawList();
    bg->AddRectFilled(ImVec2(0, 0), ImGui::GetIO().DisplaySize, IM_COL32(12, 12, 12, 255));
}
