#include "app/frame.h"

#include <imgui.h>

#include <cmath>
#include <optional>
#include <string>

#include "app/assets.h"
#include "app/imgui_compat.h"
#include "prepare/mods_report.h"
#include "app/page_controls.h"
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
#include "prepare/mods_runs.h"
#include "prepare/game_folder.h"
#include "prepare/play_chain.h"
#include "prepare/update_client.h"
#include "app/screen.h"
#include "app/program.h"

const double stick_repeat_delays[2] = {0.35, 0.12};

namespace {

constexpr ImGuiWindowFlags PANEL_FLAGS = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                         ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                         ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoCollapse |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;

// The body: a band the window's width between the header and the footer; it scrolls by a
// mouse drag that starts off the narrow strip at its right edge, or by the right stick.
constexpr float BODY_TOP = 72;
constexpr float BODY_H = 328;
constexpr float SCROLL_DRAG_MARGIN = 14;
constexpr float SCROLL_DRAG_THRESHOLD = 10;
constexpr float STICK_SCROLL_SPEED = 700;  // units a second at full tilt
constexpr ImU32 COL_BACKDROP = IM_COL32(12, 12, 12, 255);  // under the pattern's tiles drawn one by one
// The header: the emblem and the brand on the left; on the right the language button, its
// label plus room for the globe and the chevron, ending at the content's right edge, and left
// of it the update banner's button and text. Everything in it is centred on one line.
constexpr float EMBLEM_TOP = 20;
constexpr float BRAND_LEFT = 86;
constexpr float HEADER_BUTTON_TOP = 24;
constexpr float HEADER_BUTTON_H = 32;
constexpr float HEADER_MIDDLE = HEADER_BUTTON_TOP + HEADER_BUTTON_H / 2;
constexpr float HEADER_BUTTON_ROUNDING = 6;
constexpr float LANG_BUTTON_ROOM = 64;
constexpr float LANG_GLOBE_X = 20;  // from the button's left edge
constexpr float LANG_LABEL_X = 33;
constexpr float CHEVRON_SIZE = 14;
constexpr float CHEVRON_RIGHT_GAP = 13;
constexpr float GLOBE_RADIUS = 6.2f;
constexpr float GLOBE_LINE = 1.2f;
constexpr int GLOBE_SEGMENTS = 32;
constexpr float GLOBE_MERIDIAN = 0.45f;  // the meridian's width against the radius
constexpr ImU32 COL_LANG_BUTTON = IM_COL32(46, 46, 46, 255);
constexpr ImU32 COL_LANG_HOVER = IM_COL32(60, 60, 60, 255);   // also a hovered row of the pop-up
constexpr ImU32 COL_LANG_CURRENT = COL_PRESSED;               // the current language's row
// The language pop-up: a row per language, inset all round, just under the button.
constexpr int LANG_ROWS = 2;
constexpr float LANG_POPUP_GAP = 4;
constexpr float LANG_POPUP_TOP = HEADER_BUTTON_TOP + HEADER_BUTTON_H + LANG_POPUP_GAP;
constexpr float LANG_ROW_INSET = 4;
constexpr float LANG_ROW_TOP = LANG_POPUP_TOP + LANG_ROW_INSET;
constexpr float LANG_ROW_H = 30;
constexpr float LANG_POPUP_H = LANG_ROWS * LANG_ROW_H + 2 * LANG_ROW_INSET;
constexpr float LANG_ROW_TEXT_LEFT = 13;  // from the button's left edge
constexpr float LANG_ROW_ROUNDING = 4;
// The update banner: its button the label plus 14 a side, this gap left of the language
// button, and its text right-aligned this gap left of that.
constexpr float BANNER_BUTTON_PAD = 28;
constexpr float BANNER_BUTTON_GAP = 12;
constexpr float BANNER_TEXT_GAP = 10;

// Every background run reports through its own state; the frame reads them here, always in
// this order, before anything is drawn.
void poll_background_runs() {
    program().update_client.poll();              // 1-3. the update check, download and installation
    program().preparation.poll_folder_dialog();  // 4. the folder-dialog result
    program().preparation.poll_install_copy();   // 5. the builder copy
    program().preparation.poll_dump_check();     // 6. the dump check
    program().preparation.poll_setup_run();      // 7. the setup run
    program().play_chain.poll_play_chain();     // 8. the mods build, else the graphics preparation
    // The mods listing is polled by the mods page itself, only in frames that draw it.
}

// A stopped preparation or an installed update may want the window closed; the main loop
// closes it when it reads the quit event.
void forward_quit_requests() {
    bool quit = program().preparation.take_preparation_quit_request();
    if (program().update_client.take_update_quit_request()) quit = true;
    if (quit) compat_push_quit();
}

bool live_gamepad_view() { return screen == Screen::ready && current_tab == ReadyTab::controls && controls_device == ControlsDevice::sticks; }

void release_wait() {
    if (!program().binding_capture.capture_release_wait) return;
    const bool held = compat_mouse_or_key_held() || compat_pad_anything_held();
    if (!held) program().binding_capture.capture_release_wait = false;
}

void left_stick_navigation() {
    if (live_gamepad_view()) return;
    FrameState& frame = program().frame_state;
    const float h = compat_pad_stick(pad_lstick_right) - compat_pad_stick(pad_lstick_left);
    const float v = compat_pad_stick(pad_lstick_down) - compat_pad_stick(pad_lstick_up);
    const int32_t dir = stick_direction(h, v);
    const double now = ImGui::GetTime();
    if (dir < 0) {
        frame.nav_stick_dir = -1;
        return;
    }
    if (program().binding_capture.capturing || program().binding_capture.capture_release_wait ||
        !compat_has_nav_window()) {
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
    if (program().binding_capture.capturing || program().binding_capture.capture_release_wait) {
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
    bg->AddRectFilled(ImVec2(0, 0), size, COL_BACKDROP);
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
        case Screen::ready:
            if (draw_ready_body()) program().frame_state.frame_busy = true;
            break;
        case Screen::update: draw_update_body(); break;
        case Screen::missing: draw_missing_body(); break;
        default: break;
    }
}

void draw_footer_of(Screen which) {
    switch (which) {
        case Screen::choice: draw_choice_footer(); break;
        case Screen::progress: draw_progress_footer(); break;
        case Screen::ready:
            if (draw_ready_footer(program().frame_state.ready_screen_entered))
                program().frame_state.ready_screen_entered = false;
            break;
        case Screen::update: draw_update_footer(); break;
        case Screen::missing: draw_version_footer(program().context.version_text); break;
        case Screen::hardware: break;  // the question has no footer
    }
}

void draw_body(float s) {
    ImGui::SetCursorScreenPos(ImVec2(0, BODY_TOP * s));
    compat_begin_flattened_child("body", ImVec2(WINDOW_WIDTH * s, BODY_H * s), ImGuiWindowFlags_NoBackground);
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->ChannelsSplit(2);
    list->ChannelsSetCurrent(1);
    const ImVec2 pos = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    {
        // The body scrolls: its logical rows start at the body's top row less the scroll.
        const ScopedDrawContext in_body(list, ImVec2(pos.x, pos.y - ImGui::GetScrollY() - BODY_TOP * s));
        draw_body_of(screen);
    }

    ImGuiIO& io = ImGui::GetIO();
    const bool popup_open = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
    const ImVec2 m = io.MousePos;
    const bool inside = m.x >= pos.x && m.x < pos.x + size.x - SCROLL_DRAG_MARGIN * s && m.y >= pos.y && m.y < pos.y + size.y;
    if (inside && ImGui::IsMouseDragging(ImGuiMouseButton_Left, SCROLL_DRAG_THRESHOLD * s) && !popup_open) {
        ImGui::SetScrollY(ImGui::GetScrollY() - io.MouseDelta.y);
        program().frame_state.scroll_dragging = true;
        set_clicks_blocked(true);
    }
    const float r = live_gamepad_view() ? 0.0f : compat_pad_stick(pad_rstick_down) - compat_pad_stick(pad_rstick_up);
    program().frame_state.frame_busy =
        program().frame_state.frame_busy || std::fabs(r) > 0.2f || ImGui::IsMouseDragging(ImGuiMouseButton_Left);
    if (std::fabs(r) > 0.2f && !popup_open)
        ImGui::SetScrollY(ImGui::GetScrollY() + r * STICK_SCROLL_SPEED * s * io.DeltaTime);

    list->ChannelsMerge();
    ImGui::EndChild();
}

void draw_globe(float cx, float cy) {
    const float r = GLOBE_RADIUS;
    const float s = ui_scale;
    ImDrawList* dl = draw_list();
    const ImVec2 c = logical_to_pixel(cx, cy);
    dl->AddCircle(c, r * s, COL_TEXT, GLOBE_SEGMENTS, GLOBE_LINE * s);
    dl->AddLine(logical_to_pixel(cx - r, cy), logical_to_pixel(cx + r, cy), COL_TEXT, GLOBE_LINE * s);
    compat_add_ellipse(dl, c, GLOBE_MERIDIAN * r * s, r * s, COL_TEXT, GLOBE_SEGMENTS, GLOBE_LINE * s);
}

// The language button at the header's right and its pop-up; returns the button's left edge.
float draw_language_button() {
    ImFont* medium = fonts[font_body_medium];
    const char* label = language_display_name(ui_lang);
    const float w = text_width(medium, label) + LANG_BUTTON_ROOM;
    const float L = CONTENT_RIGHT - w;
    bool hovered = false, active = false;
    if (hit_area("lang", Rect{L, HEADER_BUTTON_TOP, w, HEADER_BUTTON_H}, &hovered, &active, true)) ImGui::OpenPopup("langs");
    const bool open = ImGui::IsPopupOpen("langs");
    const ImU32 fill = active ? COL_PRESSED : (hovered || open) ? COL_LANG_HOVER : COL_LANG_BUTTON;
    fill_rect(Rect{L, HEADER_BUTTON_TOP, w, HEADER_BUTTON_H}, fill, HEADER_BUTTON_ROUNDING);
    draw_globe(L + LANG_GLOBE_X, HEADER_MIDDLE);
    draw_text(medium, Point{L + LANG_LABEL_X, HEADER_MIDDLE - font_logical_size(medium) / 2}, COL_TEXT, label);
    draw_texture_stretched(icon_chevron, Rect{CONTENT_RIGHT - CHEVRON_RIGHT_GAP - CHEVRON_SIZE, HEADER_MIDDLE - CHEVRON_SIZE / 2,
                                              CHEVRON_SIZE, CHEVRON_SIZE});

    ImGui::SetNextWindowPos(logical_to_pixel(L, LANG_POPUP_TOP));
    ImGui::SetNextWindowSize(ImVec2((CONTENT_RIGHT - L) * ui_scale, LANG_POPUP_H * ui_scale));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    const bool shown = ImGui::BeginPopup("langs", ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoMove);
    ImGui::PopStyleVar();
    if (shown) {
        const ScopedDrawContext in_popup(ImGui::GetWindowDrawList(), draw_origin());
        for (int32_t i = 0; i < LANG_ROWS; ++i) {
            const float y = LANG_ROW_TOP + LANG_ROW_H * i;
            const Rect row{L + LANG_ROW_INSET, y, CONTENT_RIGHT - L - 2 * LANG_ROW_INSET, LANG_ROW_H};
            const Language lang = static_cast<Language>(i);
            bool row_hovered = false;
            if (hit_area(language_code(lang), row, &row_hovered, nullptr, true)) {
                ui_lang = lang;
                // Saved even when the language did not change: the choice is then explicit.
                save_lang_and_dump(program().context.dump_dir);
                ImGui::CloseCurrentPopup();
            }
            if (row_hovered)
                fill_rect(row, COL_LANG_HOVER, LANG_ROW_ROUNDING);
            else if (lang == ui_lang)
                fill_rect(row, COL_LANG_CURRENT, LANG_ROW_ROUNDING);
            draw_text(medium, Point{L + LANG_ROW_TEXT_LEFT, y + LANG_ROW_H / 2 - font_logical_size(medium) / 2}, COL_TEXT,
                      language_display_name(lang));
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
    const float b = text_width(medium, label) + BANNER_BUTTON_PAD;
    const float x = L - BANNER_BUTTON_GAP - b;
    if (draw_button("upd_banner", label, Rect{x, HEADER_BUTTON_TOP, b, HEADER_BUTTON_H}, button_green, true)) screen = Screen::update;
    const std::string text = tr_format("upd_banner", {{"v", program().update_client.cached_update().version}});
    draw_text_right(small, Point{x - BANNER_TEXT_GAP, HEADER_MIDDLE - font_logical_size(small) / 2}, COL_MUTED, text.c_str());
}

void draw_header(Screen body_screen) {
    draw_texture(tex_emblem, Point{CONTENT_LEFT, EMBLEM_TOP});
    ImFont* brand = fonts[font_brand];
    draw_text(brand, Point{BRAND_LEFT, HEADER_MIDDLE - font_logical_size(brand) / 2}, COL_TEXT, "Varnhollow");
    if (body_screen != Screen::choice && body_screen != Screen::missing) return;
    // The banner is placed from the language button's edge, which depends only on its label.
    const float L = CONTENT_RIGHT - (text_width(fonts[font_body_medium], language_display_name(ui_lang)) + LANG_BUTTON_ROOM);
    if (program().update_client.update_available() && screen == Screen::choice) draw_update_banner(L);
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

bool is_frame_busy() { return program().frame_state.frame_busy; }
bool frame_has_waiting_work() { return program().frame_state.work_waiting; }

void draw_launcher_frame(float s) {
    ui_scale = s;
    compat_update_pad_buttons();
    poll_background_runs();
    follow_preparation(program().preparation);
    forward_quit_requests();
    if (screen == Screen::ready && program().frame_state.last_frame_screen != Screen::ready)
        program().frame_state.ready_screen_entered = true;
    const bool screen_changed =
        program().frame_state.last_frame_screen && *program().frame_state.last_frame_screen != screen;
    program().frame_state.last_frame_screen = screen;
    if (!ImGui::IsMouseDown(ImGuiMouseButton_Left) && !ImGui::IsMouseReleased(ImGuiMouseButton_Left))
        program().frame_state.scroll_dragging = false;
    release_wait();
    set_clicks_blocked(program().frame_state.scroll_dragging || program().binding_capture.capture_release_wait);
    // Tool lines left for the next frame: the next pass comes at once, not after a wait.
    // The mods listing is taken only by its page: its lines count while the page shows.
    const bool mods_page_shown = screen == Screen::ready && current_tab == ReadyTab::mods;
    program().frame_state.work_waiting =
        program().preparation.lines_waiting() || program().play_chain.lines_waiting() ||
        program().update_client.lines_waiting() || (mods_page_shown && program().mods_listing.lines_waiting());
    program().frame_state.frame_busy = program().frame_state.work_waiting;
    left_stick_navigation();
    set_navigation_enabled();
    compat_handle_focus_keys();
    draw_background(s);

    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    if (!program().frame_state.first_frame_done) {
        ImGui::SetNextWindowFocus();
        program().frame_state.first_frame_done = true;
    }
    ImGui::Begin("launcher", nullptr, PANEL_FLAGS);
    // A focus left on an item that is gone (the previous screen's, or one its screen no longer
    // draws) would make the next move start from where nothing is, and show no frame: the focus
    // starts over on the screen's first item, hidden, as when the window opened. The ready
    // screen then puts it on Play itself.
    const uint32_t lost = program().frame_state.nav_focus_lost;
    if (screen_changed || (lost != 0 && compat_nav_focus_id() == lost)) compat_restart_navigation();
    const uint32_t focus_at_start = compat_nav_focus_id();
    {
        const ScopedDrawContext on_panel(ImGui::GetWindowDrawList(), ImVec2(0, 0));
        const Screen body_screen = screen;
        draw_body(s);
        follow_preparation(program().preparation);  // a button of the body may have moved the preparation on
        draw_footer_of(screen);
        follow_preparation(program().preparation);
        if (screen == Screen::ready)
            draw_ready_tab_bar();
        else
            draw_header(body_screen);
    }
    // Only a focus that no code moved in this frame counts as lost (closing a pop-up moves it
    // back to the item that opened it after that item was drawn).
    const bool gone = focus_at_start != 0 && compat_nav_focus_id() == focus_at_start && !compat_nav_focus_drawn();
    program().frame_state.nav_focus_lost = gone ? focus_at_start : 0;
    ImGui::End();
    forward_quit_requests();  // the footer's "Stop" may have ended a run that closing asked to stop
}
