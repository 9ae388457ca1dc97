/*
 * Puts the launcher into one fixed scenario named at start-up. It sets the screen, tab, capture
 * and offer state directly, and it feeds stored builder event lines through the real builder event
 * handler. The progress scenarios reset the preparation before any lines are fed. Environment
 * variables can add a platform, an item to open and an action awaiting capture. Only the scenario
 * "update" keeps acting after start-up, through demo_before_frame, which reads the flag that
 * apply_demo_scenario sets.
 */
#include "app/demo.h"

#include <optional>

#include "app/bindings.h"
#include "prepare/mods_report.h"
#include "app/page_controls.h"
#include "app/page_debug.h"
#include "app/page_sticks.h"
#include "app/screen_ready.h"
#include "app/sdl_compat.h"
#include "app/widgets.h"
#include "foundation/json.h"
#include "foundation/paths.h"
#include "foundation/platform.h"
#include "prepare/builder_runs.h"
#include "prepare/game_folder.h"
#include "prepare/progress.h"
#include "app/screen.h"
#include "prepare/update_check.h"
#include "prepare/update_client.h"
#include "app/program.h"

// Leaves the step "lift" running at 40 of 100, after three finished steps and a hardware report
// with one stopping case and one warning case.
const std::vector<std::string> demo_progress_lines = {
    R"({"ev":"step","id":"tools","state":"done","secs":3})",
    R"({"ev":"hw","cases":[{"code":"no_shader_object","sev":"stop","args":{"gpu":"AMD Radeon RX 570","layer":false}},{"code":"ram_low","sev":"warn","args":{"gb":8}}]})",
    R"({"ev":"step","id":"check","state":"done","secs":2})",
    R"({"ev":"step","id":"romfs","state":"done","secs":220})",
    R"({"ev":"step","id":"lift","state":"run"})",
    R"({"ev":"progress","label":"lifting","done":40,"total":100,"eta":250})",
};

// Fed after the progress lines, so the running step ends in an error.
const std::vector<std::string> demo_failed_lines = {
    R"({"ev":"error","id":"lift","code":"failed","args":{},"message":"x"})",
};

// Fed after the progress lines: the remaining steps finish or are skipped, then the whole run
// ends.
const std::vector<std::string> demo_done_lines = {
    R"({"ev":"step","id":"lift","state":"done","secs":80})",
    R"({"ev":"step","id":"compile","state":"done","secs":940})",
    R"({"ev":"step","id":"shaders","state":"skip","secs":1})",
    R"({"ev":"step","id":"graphics","state":"skip","secs":1})",
    R"({"ev":"step","id":"textures","state":"done","secs":600})",
    R"({"ev":"done","secs":1900})",
};

namespace {

// Set as the dump folder when none is known, except in "run" and "update".
const char* const EXAMPLE_DUMP = "D:\\Games\\Original";

// The value when the variable is set (even to nothing), else none.
std::optional<std::string> env_value(const char* name) {
    std::string v;
    // The result of plat_get_env, not the text, tells unset from empty, so a variable set to
    // nothing still yields a value.
    if (!plat_get_env(name, v)) return std::nullopt;
    return v;
}

// Set by apply_demo_scenario and read by demo_before_frame on every frame.
bool download_offer_at_once = false;  // the scenario "update"

void progress_start() {
    if (auto p = env_value("VRNHW_LAUNCHER_DEMO_PLATFORM")) parse_platform(*p, program().context.platform);
    // The reset comes before the lines are fed, so they are handled against the reset state and
    // not an earlier run.
    program().preparation.reset_prepare_state();
    screen = Screen::progress;
    feed_builder_lines(demo_progress_lines);
}

// The remembered offer, if any, stays behind the version and page the pictures show.
void show_offer() {
    // A copy of the cached offer: only the version and the page are replaced, and the rest stays
    // as cached.
    UpdateInfo offer = program().update_client.cached_update();
    offer.version = "0.3.0";
    offer.page = demo_releases_page();
    program().update_client.show_offer_for_demo(offer);
}

// The nine names that open the ready screen; ready_screen picks the tab and the device from the
// same names.
bool is_ready_scenario(const std::string& name) {
    for (const char* n : {"play", "play_upd", "play_lang", "play_debug", "play_full", "play_pad",
                          "play_keys", "play_sticks", "play_mods"}) {
        if (name == n) return true;
    }
    return false;
}

void ready_screen(const std::string& name) {
    screen = Screen::ready;
    if (name == "play_lang") current_tab = ReadyTab::languages;
    else if (name == "play_pad" || name == "play_keys" || name == "play_sticks") current_tab = ReadyTab::controls;
    else if (name == "play_debug" || name == "play_full") current_tab = ReadyTab::debug;
    else if (name == "play_mods") current_tab = ReadyTab::mods;
    else current_tab = ReadyTab::display;
    if (name == "play_mods") {
        // VRNHW_LAUNCHER_DEMO_OPEN names the entry shown expanded.
        if (auto open = env_value("VRNHW_LAUNCHER_DEMO_OPEN")) program().mods_view.mods_expanded.push_back(*open);
    }
    // play_keys shows the keyboard list, play_sticks the sticks page, and every other name the pad
    // buttons.
    controls_device = name == "play_keys"     ? ControlsDevice::keyboard
                      : name == "play_sticks" ? ControlsDevice::sticks
                                              : ControlsDevice::buttons;
    if (name == "play_sticks") show_demo_sticks();
    if (auto wait = env_value("VRNHW_LAUNCHER_DEMO_WAIT")) {
        BindingCapture& capture = program().binding_capture;
        // Starts a capture directly rather than through start_capture. It waits for a pad input
        // only on the buttons device, so under play_keys it waits for a key or a mouse button.
        capture.capturing = true;
        capture.capture_pad = controls_device == ControlsDevice::buttons;
        capture.capture_action = *wait;
        capture.capture_started = compat_ticks_ms();
    }
    // Assigned in every ready scenario, so only play_full shows the full rebuild question.
    program().full_rebuild_request.full_rebuild_confirm = name == "play_full";
    if (name == "play_lang") {
        open_dropdown_when_drawn(plat_env("VRNHW_LAUNCHER_DEMO_OPEN"));
    }
    if (name == "play_upd" || name == "play_lang") show_offer();
}

}  // namespace

std::string demo_releases_page() { return update_releases_page(); }

void feed_builder_lines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        JsonValue ev;
        if (parse_json(line, ev)) program().preparation.handle_builder_event(ev);
    }
}

void show_demo_sticks() {
    PadReadings r;
    r.present = true;
    r.left[0] = 0.13f;
    r.left[1] = -0.07f;
    r.right[0] = 0.55f;
    r.right[1] = 0.32f;
    r.has_gyro = true;
    r.gyro[0] = 0.5f;
    r.gyro[1] = -0.6f;
    r.gyro[2] = 0.2f;
    program().stick_calibration.fixed_readings = r;
    program().stick_calibration.fixed_gyro_rate = 0.8;
}

void demo_before_frame() {
    // Nothing happens until the download of a new offer actually starts; only then does the screen
    // switch.
    if (!download_offer_at_once || !program().update_client.download_new_offer_for_demo()) return;
    screen = Screen::update;
}

void apply_demo_scenario(const std::string& name) {
    download_offer_at_once = name == "update";
    // Every scenario starts from no dump scene and the choice screen; the branches below override
    // both.
    program().preparation.show_dump_scene_for_demo(DumpState::none);
    screen = Screen::choice;
    if (program().context.dump_dir.empty() && name != "run" && name != "update")
        program().context.dump_dir = EXAMPLE_DUMP;

    if (name == "hw") {
        progress_start();
        // Set after progress_start, which puts the progress screen in place.
        screen = Screen::hardware;
    } else if (name == "build") {
        progress_start();
    } else if (name == "failed") {
        progress_start();
        feed_builder_lines(demo_failed_lines);
    } else if (name == "done") {
        progress_start();
        feed_builder_lines(demo_done_lines);
    } else if (name == "update" && program().update_client.unfinished_install()) {
        // The road runs by itself here too: an installation that never ended is taken up again.
        screen = Screen::update;
        // Resumes the unfinished installation at once. Without one, "update" keeps the choice
        // screen and leaves the rest to demo_before_frame.
        program().update_client.start_download();
    } else if (name == "update_ask") {
        show_offer();
        if (program().context.port_version.empty()) program().context.port_version = "0.2.0";
        program().update_client.show_scene_for_demo(UpdateState::offer);
        screen = Screen::update;
    } else if (name == "dump_ok") {
        program().preparation.show_dump_scene_for_demo(DumpState::good);
    } else if (name == "dump_bad") {
        program().preparation.show_dump_scene_for_demo(DumpState::failed, "dump_version", JsonValue(), EXAMPLE_DUMP);
    } else if (name == "run") {
        program().preparation.show_dump_scene_for_demo(DumpState::good);
        // The only scenario with a real preparation: the end of apply_demo_scenario follows it,
        // while every other scenario's outcome change is taken and dropped.
        program().preparation.start_prepare();
    } else if (is_ready_scenario(name)) {
        ready_screen(name);
    }
    // The scenario has placed the screen itself; only a real preparation moves it on.
    if (name == "run")
        follow_preparation(program().preparation);
    else
        program().preparation.take_prepare_outcome_change();
}
