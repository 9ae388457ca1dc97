#include "app/frame.h"

#include <imgui.h>

#include <cmath>
#include <optional>
#include <string>

#include "app/assets.h"
#include "app/demo.h"
#include "app/imgui_compat.h"
#include "app/mods_report.h"
#include "app/screen_choice.h"
#include "app/screen_missing.h"
#include "app/screen_progress.h"
#include "app/screen_ready.h"
#include "app/screen_update.h"
#include "app/sdl_compat.h"
#include "app/widgets.h"
#include "foundation/i18n.h"
#include "foundation/launcher_settings.h"
#include "prepare/builder_runs.h"
#include "prepare/play_chain.h"
#include "prepare/update_check.h"
#include "prepare/update_download.h"
#include "prepare/update_install.h"
#include "app/screen.h"

FrameState& frame_state() {
    static FrameState state;
    return state;
}

FrameState& renew_frame_state() { return frame_state() = FrameState(); }
ReadyTab current_tab = ReadyTab::display;
ControlsDevice controls_device = ControlsDevice::buttons;

const double stick_repeat_delays[2] = {0.35, 0.12};

namespace {

constexpr ImGuiWindowFlags PANEL_FLAGS = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                         ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                         ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoCollapse |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;

// Every background run reports through its own state; the frame reads them here, always in
// this order, before anything is drawn.
void poll_background_runs() {
    if (update_client().poll_update_check_step()) on_new_update_offer();  // 1. the update check
    if (update_client().update_state == UpdateState::downloading) update_client().poll_update_download_step();  // 2. the download
    update_client().poll_update_install_step();                        // 3. the update installation
    preparation().poll_folder_dialog();  // 4. the folder-dialog result
    preparation().poll_install_copy();   // 5. the builder copy
    preparation().poll_dump_check();     // 6. the dump check
    preparation().poll_setup_run();      // 7. the setup run
    play_chain().poll_play_chain();     // 8. the mods build, else the graphics preparation
    poll_mods_list(screen == Screen::ready && current_tab == ReadyTab::mods);  // 9. the mods listing
}

// A stopped preparation or an installed update may want the window closed; the main loop
// closes it when it reads the quit event.
void forward_quit_requests() {
    bool quit = preparation().take_preparation_quit_request();
    if (update_client().take_update_quit_request()) quit = true;
    if (quit) compat_push_quit();
}

bool live_gamepad_view() { return screen == Screen::ready && current_tab == ReadyTab::controls && controls_device == ControlsDevice::sticks; }

void release_wait() {
    if (!binding_capture().capture_release_wait) return;
    const bool held = compat_mouse_or_key_held() || compat_pad_anything_held();
    if (!held) binding_capture().capture_release_wait = false;
}

void left_stick_navigation() {
    if (live_gamepad_view()) return;
    FrameState& frame = frame_state();
    const float h = compat_pad_stick(pad_lstick_right) - compat_pad_stick(pad_lstick_left);
    const float v = compat_pad_stick(pad_lstick_down) - compat_pad_stick(pad_lstick_up);
    const int32_t dir = stick_direction(h, v);
    const double now = ImGui::GetTime();
    if (dir < 0) {
        frame.nav_stick_dir = -1;
        return;
    }
    if (binding_capture().capturing || binding_capture().capture_release_wait || !compat_has_nav_window()) {
        frame.nav_stick_dir = dir;
        frame.frame_busy = true;
        return;
    }
    if (dir == frame.nav_stick_dir && now < frame.nav_repeat_at) {
        frame.frame_busy = true;
        return;
    }
    compat_submit_nav_move(dir);
    compat_set_nav_cursor_visible(true);
    frame.nav_repeat_at = now + (dir == frame.nav_stick_dir ? stick_repeat_delays[1] : stick_repeat_delays[0]);
    frame.nav_stick_dir = dir;
    frame.frame_busy = true;
}

// The focus frame shown when navigation was switched off for a capture. The interface library
// hides it while navigation is off; it comes back on the same row when navigation does.
bool nav_cursor_before_capture = false;

void set_navigation_enabled() {
    ImGuiIO& io = ImGui::GetIO();
    const ImGuiConfigFlags nav = ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
    const bool was_on = (io.ConfigFlags & nav) == nav;
    if (binding_capture().capturing || binding_capture().capture_release_wait) {
        if (was_on) nav_cursor_before_capture = compat_nav_cursor_visible();
        io.ConfigFlags &= ~nav;
        return;
    }
    io.ConfigFlags |= nav;
    if (!was_on && nav_cursor_before_capture) compat_set_nav_cursor_visible(true);
    nav_cursor_before_capture = false;
}

void draw_background(float s) {
    ImDrawList* bg = ImGui::GetBackgroundDrawList();
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    // One texture made once per size and scale; the tiles one by one only where the renderer
    // cannot draw into a texture.
    const int w = static_cast<int>(size.x), h = static_cast<int>(size.y);
    if (static_cast<float>(w) == size.x && static_cast<float>(h) == size.y) {
        if (CompatTexture* t = background_texture(w, h, s)) {
            bg->AddImage(reinterpret_cast<ImTextureID>(t), ImVec2(0, 0), size);
            return;
        }
    }
    bg->AddRectFilled(ImVec2(0, 0), size, IM_COL32(12, 12, 12, 255));
    const TextureAsset& p = textures[tex_pattern];
    const float tile = p.width * s;
    if (!p.texture || size.y <= 0 || tile < 1.0f) return;
    for (float y = 0; y < size.y; y += tile)
        for (float x = 0; x < size.x; x += tile)
            bg->AddImage(reinterpret_cast<ImTextureID>(p.texture), ImVec2(x, y), ImVec2(x + tile, y + tile));
}

void draw_body_of(Screen which) {
    switch (which) {
        case Screen::choice: draw_choice_body(); break;
        case Screen::progress: draw_progress_body(); break;
        case Screen::hardware: draw_hw_question_body(); break;
        case Screen::ready: draw_ready_body(); break;
        case Screen::update: draw_update_body(); break;
        case Screen::missing: draw_missing_body(); break;
        default: break;
    }
}

void draw_footer_of(Screen which) {
    switch (which) {
        case Screen::choice: draw_choice_footer(); break;
        case Screen::progress: draw_progress_footer(); break;
        case Screen::ready: draw_ready_footer(); break;
        case Screen::update: draw_update_footer(); break;
        case Screen::missing: draw_version_footer(); break;
        case Screen::hardware: break;  // the question has no footer
    }
}

void draw_body(float s) {
    ImGui::SetCursorScreenPos(ImVec2(0, 72 * s));
    compat_begin_flattened_child("body", ImVec2(800 * s, 328 * s), ImGuiWindowFlags_NoBackground);
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->ChannelsSplit(2);
    list->ChannelsSetCurrent(1);
    const ImVec2 pos = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    {
        // The body scrolls: its logical rows start at the screen's row 72 less the scroll.
        const ScopedDrawContext in_body(list, ImVec2(pos.x, pos.y - ImGui::GetScrollY() - 72 * s));
        draw_body_of(screen);
    }

    ImGuiIO& io = ImGui::GetIO();
    const bool popup_open = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
    const ImVec2 m = io.MousePos;
    const bool inside = m.x >= pos.x && m.x < pos.x + size.x - 14 * s && m.y >= pos.y && m.y < pos.y + size.y;
    if (inside && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 10 * s) && !popup_open) {
        ImGui::SetScrollY(ImGui::GetScrollY() - io.MouseDelta.y);
        frame_state().scroll_dragging = true;
    }
    const float r = live_gamepad_view() ? 0.0f : compat_pad_stick(pad_rstick_down) - compat_pad_stick(pad_rstick_up);
    frame_state().frame_busy = frame_state().frame_busy || std::fabs(r) > 0.2f || ImGui::IsMouseDragging(ImGuiMouseButton_Left);
    if (std::fabs(r) > 0.2f && !popup_open) ImGui::SetScrollY(ImGui::GetScrollY() + r * 700 * s * io.DeltaTime);

    list->ChannelsMerge();
    ImGui::EndChild();
}

void draw_globe(float cx, float cy) {
    const float r = 6.2f;
    const float s = ui_scale;
    ImDrawList* dl = draw_list();
    const ImVec2 c = logical_to_pixel(cx, cy);
    dl->AddCircle(c, r * s, COL_TEXT, 32, 1.2f * s);
    dl->AddLine(logical_to_pixel(cx - r, cy), logical_to_pixel(cx + r, cy), COL_TEXT, 1.2f * s);
    compat_add_ellipse(dl, c, 0.45f * r * s, r * s, COL_TEXT, 32, 1.2f * s);
}

// The language button at the header's right and its pop-up; returns the button's left edge.
float draw_language_button() {
    ImFont* medium = fonts[font_body_medium];
    const char* label = language_display_name(ui_lang);
    const float w = text_width(medium, label) + 64;
    const float L = 764 - w;
    bool hovered = false, active = false;
    if (hit_area("lang", Rect{L, 24, w, 32}, &hovered, &active, true)) ImGui::OpenPopup("langs");
    const bool open = ImGui::IsPopupOpen("langs");
    const ImU32 fill = active ? IM_COL32(38, 38, 38, 255)
                              : (hovered || open) ? IM_COL32(60, 60, 60, 255) : IM_COL32(46, 46, 46, 255);
    fill_rect(Rect{L, 24, w, 32}, fill, 6);
    draw_globe(L + 20, 40);
    draw_text(medium, Point{L + 33, 40 - font_logical_size(medium) / 2}, COL_TEXT, label);
    draw_texture_stretched(icon_chevron, Rect{737, 33, 14, 14});

    ImGui::SetNextWindowPos(logical_to_pixel(L, 60));
    ImGui::SetNextWindowSize(ImVec2((764 - L) * ui_scale, 68 * ui_scale));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    const bool shown = ImGui::BeginPopup("langs", ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoMove);
    ImGui::PopStyleVar();
    if (shown) {
        const ScopedDrawContext in_popup(ImGui::GetWindowDrawList(), draw_origin());
        for (int32_t i = 0; i < 2; ++i) {
            const float y = 64 + 30.0f * i;
            const Rect row{L + 4, y, 764 - L - 8, 30};
            bool row_hovered = false;
            if (hit_area(language_code(i), row, &row_hovered, nullptr, true)) {
                ui_lang = i;
                // Saved even when the language did not change: the choice is then explicit.
                save_lang_and_dump();
                ImGui::CloseCurrentPopup();
            }
            if (row_hovered)
                fill_rect(row, IM_COL32(60, 60, 60, 255), 4);
            else if (i == ui_lang)
                fill_rect(row, IM_COL32(38, 38, 38, 255), 4);
            draw_text(medium, Point{L + 13, 79 + 30.0f * i - font_logical_size(medium) / 2}, COL_TEXT,
                      language_display_name(i));
        }
        ImGui::EndPopup();
    }
    return L;
}

// "Version {v} is out" with its button, left of the language button (which starts at L).
void draw_update_banner(float L) {
    ImFont* medium = fonts[font_body_medium];
    ImFont* small = fonts[font_small];
    const std::string label = tr("upd_open");
    const float b = text_width(medium, label) + 28;
    const float x = L - 12 - b;
    if (draw_button("upd_banner", label, Rect{x, 24, b, 32}, button_green, true)) screen = Screen::update;
    const std::string text = tr_format("upd_banner", {{"v", update_client().cached_update.version}});
    draw_text_right(small, Point{x - 10, 40 - font_logical_size(small) / 2}, COL_MUTED, text.c_str());
}

void draw_header(Screen body_screen) {
    draw_texture(tex_emblem, Point{36, 20});
    ImFont* brand = fonts[font_brand];
    draw_text(brand, Point{86, 40 - font_logical_size(brand) / 2}, COL_TEXT, "Varnhollow");
    if (body_screen != Screen::choice && body_screen != Screen::missing) return;
    // The banner is placed from the language button's edge, which depends only on its label.
    const float L = 764 - (text_width(fonts[font_body_medium], language_display_name(ui_lang)) + 64);
    if (update_client().update_available && screen == Screen::choice) draw_update_banner(L);
    draw_language_button();
}

}  // namespace

int32_t stick_direction(float h, float v) {
    if (std::fabs(h) > std::fabs(v)) {
        if (h > 0.5f) return ImGuiDir_Right;
        if (h < -0.5f) return ImGuiDir_Left;
        return -1;
    }
    if (v > 0.5f) return ImGuiDir_Down;
    if (v < -0.5f) return ImGuiDir_Up;
    return -1;
}

bool is_frame_busy() { return frame_state().frame_busy; }

void draw_launcher_frame(float s) {
    ui_scale = s;
    compat_update_pad_buttons();
    poll_background_runs();
    follow_preparation();
    forward_quit_requests();
    if (screen == Screen::ready && frame_state().last_frame_screen != Screen::ready) frame_state().ready_screen_entered = true;
    frame_state().last_frame_screen = screen;
    if (!ImGui::IsMouseDown(ImGuiMouseButton_Left) && !ImGui::IsMouseReleased(ImGuiMouseButton_Left))
        frame_state().scroll_dragging = false;
    release_wait();
    // Builder lines left for the next frame: the next pass comes at once, not after a wait.
    frame_state().frame_busy = preparation().setup_lines_waiting();
    left_stick_navigation();
    set_navigation_enabled();
    draw_background(s);

    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    if (!frame_state().first_frame_done) {
        ImGui::SetNextWindowFocus();
        frame_state().first_frame_done = true;
    }
    ImGui::Begin("launcher", nullptr, PANEL_FLAGS);
    {
        const ScopedDrawContext on_panel(ImGui::GetWindowDrawList(), ImVec2(0, 0));
        const Screen body_screen = screen;
        draw_body(s);
        follow_preparation();  // a button of the body may have moved the preparation on
        draw_footer_of(screen);
        follow_preparation();
        if (screen == Screen::ready)
            draw_ready_tab_bar();
        else
            draw_header(body_screen);
    }
    ImGui::End();
    forward_quit_requests();  // the footer's "Stop" may have ended a run that closing asked to stop
}
