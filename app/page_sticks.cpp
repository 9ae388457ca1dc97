#include "app/page_sticks.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/assets.h"
#include "app/demo.h"
#include "app/frame.h"
#include "app/gamepads.h"
#include "app/sdl_compat.h"
#include "app/settings_widgets.h"
#include "app/widgets.h"
#include "foundation/game_settings.h"
#include "foundation/i18n.h"

StickCalibration& stick_calibration() {
    static StickCalibration calibration;
    return calibration;
}

StickCalibration& renew_stick_calibration() { return stick_calibration() = StickCalibration(); }

namespace {

constexpr uint64_t CALIBRATION_MS = 3000;
constexpr float MOVED_STICK = 0.5f;    // a stick past half way was touched
constexpr double MOVED_GYRO = 20.0;    // degrees per second away from the mean: the pad was moved
constexpr float GYRO_AUTO = 1.2f;      // what the game uses when the gyro setting is empty
constexpr float STICK_DEFAULT = 10.0f;

double round_half_away(double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); }

double length3(double x, double y, double z) { return std::sqrt(x * x + y * y + z * z); }

double gyro_spread() {
    const StickCalibration& calibration = stick_calibration();
    if (calibration.calibration_samples.empty()) return 0.0;
    double mean[3] = {0, 0, 0};
    for (const auto& s : calibration.calibration_samples)
        for (int i = 0; i < 3; ++i) mean[i] += s[i];
    for (double& m : mean) m /= static_cast<double>(calibration.calibration_samples.size());
    double spread = 0;
    for (const auto& s : calibration.calibration_samples)
        spread = std::max(spread, length3(s[0] - mean[0], s[1] - mean[1], s[2] - mean[2]));
    return spread;
}

// Stores a stick's measured dead zone; returns the percentage now in force as text.
std::string store_stick(const char* key, float peak) {
    // The tiny allowance keeps float noise (0.2 read as 0.20000000298) from adding a whole percent.
    const double v = std::ceil(static_cast<double>(peak) * 100.0 * 1.2 + 3.0 - 1e-4);
    double in_force;
    if (v > 50) {
        set_game_setting(key, "50");
        in_force = 50;
    } else if (v <= 10) {
        set_game_setting(key, "");
        in_force = 10;
    } else {
        set_game_setting(key, std::to_string(static_cast<int>(v)));
        in_force = v;
    }
    return decimal_text(in_force, 0) + "%";
}

float centred_top(ImFont* f, float centre_y) { return centre_y - font_logical_size(f) / 2; }

ImVec2 px(float x, float y) { return logical_to_pixel(x, y); }

void draw_card_at(float x0, float y0, float x1, float y1) { fill_card(x0, y0, x1, y1, COL_CARD); }

void deadzone_row(float x0, const char* heading, const char* key, const PadReadings& r, const float stick[2]) {
    draw_page_note(x0 + 16, 144, tr(heading).c_str());
    const std::string stored = get_game_setting(key);
    float v = stick_deadzone_value(stored);
    if (!stored.empty()) {
        const std::string id = std::string("rs_") + key;
        if (draw_reset_button(id.c_str(), x0 + 316, 144)) {
            set_game_setting(key, "");
            v = STICK_DEFAULT;
        }
    }

    ImDrawList* d = draw_list();
    const float cx = x0 + 180, cy = 202, R = 38, s = ui_scale;
    d->AddCircleFilled(px(cx, cy), R * s, COL_CONTROL, 48);
    d->AddLine(px(cx - R, cy), px(cx + R, cy), COL_CHOSEN, 1.0f * s);
    d->AddLine(px(cx, cy - R), px(cx, cy + R), COL_CHOSEN, 1.0f * s);
    if (v > 0) d->AddCircleFilled(px(cx, cy), v * R / 100 * s, COL_DEAD_ZONE, 48);
    d->AddCircle(px(cx, cy), R * s, COL_DIM, 32, 1.6f * s);
    if (r.present) {
        const float m = std::sqrt(stick[0] * stick[0] + stick[1] * stick[1]);
        const float k = m > 1 ? 1 / m : 1;  // beyond the ring the dot stays on it
        d->AddCircleFilled(px(cx + stick[0] * k * R, cy + stick[1] * k * R), 5 * s,
                           m * 100 > v ? COL_BAR_FILL : COL_TEXT, 32);
    }

    ImFont* row = fonts[font_row];
    ImFont* control = fonts[font_control];
    const std::string label = tr("row_deadzone");
    draw_text(row, x0 + 16, centred_top(row, 256), COL_TEXT, label);
    draw_text_right(control, x0 + 344, centred_top(control, 256), COL_TEXT, (decimal_text(v, 0) + "%").c_str());
    const float sx = x0 + 32 + text_width(row, label);
    const std::string id = std::string("sl_") + key;
    if (draw_slider(id.c_str(), sx, 256, x0 + 292 - sx, &v, 0, 50, 1))
        set_game_setting(key, v == STICK_DEFAULT ? std::string() : std::to_string(static_cast<int>(v)));
}

void gyro_card(const PadReadings& r) {
    StickCalibration& calibration = stick_calibration();
    draw_page_note(52, 304, tr("sec_gyro").c_str());
    const std::string stored = get_game_setting("gyro_deadzone");
    bool automatic = stored.empty();
    float value = automatic ? GYRO_AUTO : std::clamp(static_cast<float>(compat_atof(stored.c_str())), 0.0f, 5.0f);
    if (!automatic && draw_reset_button("rs_gyro", 720, 304)) {
        set_game_setting("gyro_deadzone", "");
        automatic = true;
        value = GYRO_AUTO;
    }

    ImFont* small = fonts[font_small];
    ImFont* row = fonts[font_row];
    ImFont* control = fonts[font_control];
    if (r.has_gyro) {
        if (!calibration.gyro_bias_set) {
            for (int i = 0; i < 3; ++i) calibration.gyro_bias[i] = r.gyro[i];
            calibration.gyro_bias_set = true;
        }
        double d = length3(r.gyro[0] - calibration.gyro_bias[0], r.gyro[1] - calibration.gyro_bias[1], r.gyro[2] - calibration.gyro_bias[2]);
        if (demo_sticks) {
            d = 0.8;
        } else if (d < 10) {
            // A resting pad drifts slowly; a turned one must not drag the bias along.
            const float k = std::min(ImGui::GetIO().DeltaTime, 0.1f) * 0.5f;
            for (int i = 0; i < 3; ++i) calibration.gyro_bias[i] += (r.gyro[i] - calibration.gyro_bias[i]) * k;
        }
        fill_rect(52, 328, 352, 336, COL_BAR_TRACK, 4);
        fill_rect(52, 328, 52 + value * 60, 336, COL_DEAD_ZONE, 4);
        const float mx = 52 + static_cast<float>(std::min(d, 5.0)) * 60;
        fill_rect(mx - 1.5f, 323, mx + 1.5f, 341, d > value ? COL_BAR_FILL : COL_TEXT, 1.5f);
        draw_text(control, 364, centred_top(control, 332), COL_MUTED, decimal_text(d, 1) + tr("deg_s"));
    } else {
        calibration.gyro_bias_set = false;
        draw_text(small, 52, centred_top(small, 332), COL_DIM, tr(r.present ? "no_gyro" : "no_pad"));
    }

    const std::string label = tr("row_deadzone");
    draw_text(row, 440, centred_top(row, 332), COL_TEXT, label);
    const std::string shown = automatic ? tr("dz_auto") : decimal_text(value, 1) + tr("deg_s");
    draw_text_right(control, 748, centred_top(control, 332), COL_TEXT, shown.c_str());
    const float sx = 456 + text_width(row, label);
    if (draw_slider("sl_gyro", sx, 332, 672 - sx, &value, 0, 5, 0.1f))
        set_game_setting("gyro_deadzone", setting_decimal(value));
}

void setup_button(const PadReadings& r, uint64_t now) {
    StickCalibration& calibration = stick_calibration();
    ImFont* medium = fonts[font_body_medium];
    const std::string idle = tr("calib");
    const long secs = calibration.calibrating ? static_cast<long>((now - calibration.calibration_started) / 1000) : 0;
    const std::string waiting = tr_format("calib_wait", {{"n", std::to_string(std::max(1L, 3 - secs))}});
    const float w = std::max(text_width(medium, idle), text_width(medium, waiting)) + 34;
    if (draw_button("calib", calibration.calibrating ? waiting : idle, Rect{764 - w, 82, w, 32}, button_dark, r.present && !calibration.calibrating)) {
        calibration.calibration_samples.clear();
        calibration.calibration_peak[0] = calibration.calibration_peak[1] = 0;
        calibration.calibration_text.clear();
        calibration.calibrating = true;
        calibration.calibration_started = now;
    }
}

}  // namespace

float stick_deadzone_value(const std::string& stored) {
    if (stored.empty()) return STICK_DEFAULT;
    return std::clamp(static_cast<float>(compat_atof(stored.c_str())), 0.0f, 50.0f);
}

PadReadings read_pad_readings() {
    PadReadings r;
    if (demo_sticks) {
        r.present = true;
        r.left[0] = 0.13f;
        r.left[1] = -0.07f;
        r.right[0] = 0.55f;
        r.right[1] = 0.32f;
        r.has_gyro = true;
        r.gyro[0] = 0.5f;
        r.gyro[1] = -0.6f;
        r.gyro[2] = 0.2f;
        return r;
    }
    if (open_gamepads.empty() || !open_gamepads.front()) return r;
    CompatGamepad* pad = open_gamepads.front();
    r.present = true;
    r.left[0] = compat_pad_axis_unit(pad, COMPAT_PAD_AXIS_LEFTX);
    r.left[1] = compat_pad_axis_unit(pad, COMPAT_PAD_AXIS_LEFTX + 1);
    r.right[0] = compat_pad_axis_unit(pad, COMPAT_PAD_AXIS_LEFTX + 2);
    r.right[1] = compat_pad_axis_unit(pad, COMPAT_PAD_AXIS_LEFTX + 3);
    float rad[3] = {0, 0, 0};
    if (compat_read_pad_gyro(pad, rad)) {
        r.has_gyro = true;
        for (int i = 0; i < 3; ++i) r.gyro[i] = static_cast<float>(rad[i] * 180.0 / M_PI);
    }
    return r;
}

void calibration_step(const PadReadings& r, uint64_t now_ms) {
    StickCalibration& calibration = stick_calibration();
    if (!calibration.calibrating) return;
    if (!r.present) {
        calibration.calibrating = false;
        return;
    }
    calibration.calibration_peak[0] = std::max(calibration.calibration_peak[0], std::sqrt(r.left[0] * r.left[0] + r.left[1] * r.left[1]));
    calibration.calibration_peak[1] = std::max(calibration.calibration_peak[1], std::sqrt(r.right[0] * r.right[0] + r.right[1] * r.right[1]));
    if (r.has_gyro) calibration.calibration_samples.push_back({r.gyro[0], r.gyro[1], r.gyro[2]});
    const double spread = gyro_spread();
    if (calibration.calibration_peak[0] > MOVED_STICK || calibration.calibration_peak[1] > MOVED_STICK || spread > MOVED_GYRO) {
        calibration.calibrating = false;
        calibration.calibration_text = tr("calib_moved");
        return;
    }
    if (now_ms < calibration.calibration_started || now_ms - calibration.calibration_started < CALIBRATION_MS) return;
    calibration.calibrating = false;
    const std::string l = store_stick("stick_deadzone_left", calibration.calibration_peak[0]);
    const std::string rt = store_stick("stick_deadzone_right", calibration.calibration_peak[1]);
    std::string g = tr("dz_auto");
    if (r.has_gyro) {
        const double gv = std::min(5.0, round_half_away((spread * 1.5 + 0.2) * 10) / 10);
        if (gv > GYRO_AUTO) {
            set_game_setting("gyro_deadzone", setting_decimal(gv));
            g = decimal_text(gv, 1) + tr("deg_s");
        } else {
            set_game_setting("gyro_deadzone", "");
        }
    }
    calibration.calibration_text = tr_format("calib_done", {{"l", l}, {"r", rt}, {"g", g}});
}

void draw_sticks_page() {
    // The live view redraws at the display's rate.
    frame_state().frame_busy = true;
    const PadReadings r = read_pad_readings();
    const uint64_t now = compat_ticks_ms();
    calibration_step(r, now);

    setup_button(r, now);
    deadzone_row(36, "sec_lstick", "stick_deadzone_left", r, r.left);
    draw_card_at(36, 124, 396, 276);
    deadzone_row(404, "sec_rstick", "stick_deadzone_right", r, r.right);
    draw_card_at(404, 124, 764, 276);
    gyro_card(r);
    draw_card(284, 356);
    draw_controls_note(52, 361, 712, stick_calibration().calibration_text.empty() ? tr("sticks_note") : stick_calibration().calibration_text);
    ImGui::SetCursorScreenPos(logical_to_pixel(0, 380));
    ImGui::Dummy(ImVec2(0, 1));
}
