// Entry point of the launcher: log, single instance, window, interface library, the main loop
// and the shutdown.
#include <imgui.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "app/assets.h"
#include "app/bindings.h"
#include "app/demo.h"
#include "app/display_scale.h"
#include "app/frame.h"
#include "app/font_prebuild.h"
#include "app/frame_digest.h"
#include "app/gamepads.h"
#include "app/imgui_compat.h"
#include "app/interface_input.h"
#include "app/loop_wake.h"
#include "app/screen_choice.h"
#include "app/screenshot.h"
#include "app/sdl_compat.h"
#include "app/startup.h"
#include "foundation/i18n.h"
#include "foundation/log.h"
#include "foundation/paths.h"
#include "foundation/platform.h"
#include "prepare/builder_runs.h"
#include "prepare/game_folder.h"
#include "prepare/play_chain.h"
#include "prepare/update_client.h"
#include "app/program.h"

namespace {

constexpr const char* WINDOW_TITLE = "Varnhollow";

void show_start_failure(const std::string& log_path, const char* step, bool allow_box) {
    std::string err = std::string(step) + ": " + compat_error_text();
    log_line("cannot start: %s", err.c_str());
    // A message box nobody can see or close would hold a headless run for ever.
    if (!allow_box || !plat_display_available()) return;
    std::string text = tr_format("start_failed", {{"err", err}, {"log", log_path}});
    compat_show_error_box(WINDOW_TITLE, text.c_str());
}

}  // namespace

// Logs why the single-instance claim found no safe lock, when it did not (the log opens after the claim).
void log_single_instance_problem() {
    std::string problem = plat_single_instance_problem();
    if (!problem.empty()) log_line("single instance: no safe lock (%s); running without one", problem.c_str());
}

int main(int argc, char** argv) {
    plat_process_init(argc > 0 ? argv[0] : nullptr);
    const char* exe_name = argc > 0 && argv[0] ? argv[0] : "?";
    bool shot_mode = screenshot_mode_on();

    // The single-instance decision comes before the log rotation, so that a refused second
    // start leaves the running instance's log files alone.
    if (!shot_mode && !plat_claim_single_instance()) return 0;

    std::string log_path = join_path(settings_dir(), "varnhollow-launcher.log");
    open_launcher_log(log_path, join_path(settings_dir(), "varnhollow-launcher-previous.log"));
    compat_route_library_log();
    ui_lang = system_language();
    log_line("Varnhollow Launcher, %s", read_version_text(base_dir()).c_str());
    log_line("launcher %s, settings in %s", exe_name, settings_dir().c_str());
    if (!shot_mode) log_single_instance_problem();
    for (const char* name : {"APPIMAGE", "SteamDeck", "SteamGameId", "XDG_CURRENT_DESKTOP", "WAYLAND_DISPLAY", "DISPLAY"}) {
        const std::string value = plat_env(name);
        if (!value.empty()) log_line("  %s=%s", name, value.c_str());
    }
    bool play_flag = argc > 1 && argv[1] && std::strcmp(argv[1], "--play") == 0;
    // The fonts are built while the platform layer, the window and the renderer come up. An
    // ignored scale is logged later, after the platform layer's start, where the log has it.
    FontPrebuild font_prebuild;
    font_prebuild.start(compute_ui_scale(nullptr, false));

    compat_set_app_name("Varnhollow Launcher");
    compat_set_start_hints();
    if (!compat_init()) {
        show_start_failure(log_path, COMPAT_INIT_STEP, !shot_mode);
        return 1;
    }
    compat_watch_display_loss();
    install_loop_wake();
    const char* driver = compat_video_driver();
    log_line("video driver %s", driver ? driver : "?");

    float scale = compute_ui_scale(nullptr);
    CompatWindow* window = compat_create_hidden_window(WINDOW_TITLE, window_width(scale), window_height(scale));
    if (!window) {
        show_start_failure(log_path, COMPAT_WINDOW_STEP, !shot_mode);
        return 1;
    }
    CompatRenderer* renderer = compat_create_renderer(window);
    if (!renderer) {
        show_start_failure(log_path, COMPAT_RENDERER_STEP, !shot_mode);
        return 1;
    }
    log_line("window %dx%d at scale %.2f, renderer %s", window_width(scale), window_height(scale), scale,
             compat_renderer_name(renderer).c_str());
    compat_set_vsync(renderer, 1);
    set_window_icon(window);
    set_dark_title_bar(window);
    mark_main_window(window);
    watch_display_scale(window);
    compat_attach_event_wait(window);

    float window_scale = compute_ui_scale(window);
    if (window_scale != scale) {
        compat_set_window_size(window, window_width(window_scale), window_height(window_scale));
        scale = window_scale;
    }
    compat_center_window(window);

    font_prebuild.wait();
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
    compat_backends_init(window, renderer);
    // Its pixels are made while the assets load and the start-up runs; the first frame takes them.
    prepare_background(renderer, window_width(scale), window_height(scale), scale);
    font_prebuild.load_assets_into(renderer, scale);
    // The update check that the start-up asks for loads its libraries after the first frame.
    program().update_client.hold_network_until_first_frame();
    init_launcher(window);

    if (shot_mode) screenshot_start();
    const std::string demo = plat_env("VRNHW_LAUNCHER_DEMO");
    if (!demo.empty()) apply_demo_scenario(demo);
    if (play_flag) start_play_mode();

    bool shown = false;
    bool first_pass = true;
    bool first_presented = false;
    PresentGate present_gate;
    bool repaint = true;  // the window's contents must be drawn again whatever the frame holds
    LoopPass last_pass;
    int rested_passes = 0;  // passes in a row that built no frame
    for (;;) {
        bool keep_running = true;
        CompatEvent event;
        // Nothing is worth waiting for before the first frame. The display's refresh is looked
        // up only for a busy pass that presented nothing, the one wait that uses it.
        const int refresh_ms = last_pass.busy && !last_pass.presented ? compat_refresh_interval_ms(window) : 0;
        bool have = first_pass ? compat_poll_event(event) : compat_wait_event(event, loop_wait_ms(last_pass, refresh_ms));
        first_pass = false;
        bool woken = have;
        rearm_loop_wake();
        while (have) {
            if (compat_is_repaint_event(event)) repaint = true;
            // A binding capture takes its events before anything else sees them.
            if (!pass_event_to_interface(event)) {
                have = compat_poll_event(event);
                continue;
            }
            handle_gamepad_event(event);
            if ((compat_is_quit(event) || compat_is_close_request(event, window)) &&
                program().preparation.request_quit(program().update_client))
                keep_running = false;
            if (compat_is_drop(event)) {
                std::string dropped = compat_take_dropped_path(event);
                if (!dropped.empty()) {
                    handle_dropped_folder(dropped);
                    compat_raise_window(window);
                }
            }
            if (follow_display_scale(event, window, renderer, scale)) repaint = true;
            // The interface library keeps only whether a key is held: a press and release in
            // one pass would never reach it. A key change ends the pass; the rest waits.
            if (compat_key_changes_state(event)) break;
            have = compat_poll_event(event);
        }
        if (plat_take_raise_request()) {
            compat_restore_window(window);
            compat_raise_window(window);
            woken = true;
        }
        PassStart pass_start;
        pass_start.woken = woken;
        pass_start.forced = repaint || shot_mode;
        pass_start.held = compat_mouse_or_key_held() || compat_pad_anything_held() ||
                          program().binding_capture.capturing || program().binding_capture.capture_release_wait;
        pass_start.watching = program().update_client.update_state() == UpdateState::downloading;
        pass_start.rested = rested_passes;
        if (pass_may_rest(last_pass, pass_start)) {
            ++rested_passes;
            continue;
        }
        rested_passes = 0;

        start_interface_frame();
        // Once the renderer holds the font texture, the atlas's own copy of its pixels (4 MiB
        // and more) is of no further use; a new scale builds them again.
        compat_free_uploaded_font_pixels();
        ImGui::NewFrame();
        demo_before_frame();
        draw_launcher_frame(scale);

        bool play_after_exit_now = program().play_chain.wants_play_after_exit();
        // A "--play" start stays hidden until the graphics preparation shows progress.
        if (!shown && program().play_chain.should_show_window()) {
            compat_show_window(window);
            shown = true;
            repaint = true;
        }
        last_pass = LoopPass{is_frame_busy(), frame_has_waiting_work(), false, true};
        if (compat_window_minimized(window)) {
            ImGui::EndFrame();
        } else {
            ImGui::Render();
            // An unchanged frame is not rendered again, busy or not: what moves changes the
            // draw data. The screenshot mode, which counts rendered frames, gets every frame.
            uint64_t digest = frame_digest(ImGui::GetDrawData());
            if (present_gate.should_present(digest, repaint || shot_mode)) {
                compat_clear(renderer, 12);
                compat_backend_render(ImGui::GetDrawData());
                if (shot_mode && screenshot_frame(window, renderer)) break;
                compat_present(renderer);
                if (!first_presented) {
                    log_line("first frame presented");
                    first_presented = true;
                    program().update_client.first_frame_presented();
                }
                present_gate.presented(digest);
                last_pass.presented = true;
                repaint = false;
            }
        }
        if (!keep_running || play_after_exit_now) break;
    }
    bool start_game_now = play_flag && program().play_chain.wants_play_after_exit();

    // Nothing waits for events any more: the readers of the runs ended below must not reach the
    // display while they are waited for.
    remove_loop_wake();
    program().preparation.stop_prepare_jobs();
    close_all_gamepads();
    compat_backends_shutdown();
    ImGui::DestroyContext();
    compat_destroy_renderer(renderer);
    compat_destroy_window(window);
    compat_quit();
    log_line("closed");
    int code = 0;
    if (start_game_now) code = program().play_chain.start_game_after_exit() ? 0 : 1;
    close_launcher_log();
    return code;
}
