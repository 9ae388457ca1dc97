/*
 * Draws the sticks and gyro sub-page each frame and runs its automatic set-up. draw_sticks_page
 * reads the pad once, steps the set-up with those readings, then draws the set-up button, both
 * stick cards and the gyro card from the same readings. All shared state is
 * program().stick_calibration: setup_button clears it and starts the timer, calibration_step
 * gathers stick peaks and gyro samples until a move stops it or the time is up, then stores the
 * dead zones as game settings. The cards read those settings back each frame, so a value stored by
 * this frame's step already shows in this frame's cards.
 */
#include "app/page_sticks.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/assets.h"
#include "app/gamepads.h"
#include "app/sdl_compat.h"
#include "app/settings_widgets.h"
#include "app/widgets.h"
#include "foundation/game_settings.h"
#include "foundation/i18n.h"
#include "app/program.h"

namespace {

// Length of the set-up; the button's countdown from 3 shows the same span in seconds.
constexpr uint64_t CALIBRATION_MS = 3000;
constexpr float MOVED_STICK = 0.5f;    // a stick past half way was touched
constexpr double MOVED_GYRO = 20.0;    // degrees per second away from the mean: the pad was moved
constexpr float GYRO_AUTO = 1.2f;      // what the game uses when the gyro setting is empty
// Stick dead zone in percent that an empty setting means; the slider also stores empty when it
// lands on this value.
constexpr float STICK_DEFAULT = 10.0f;

// The set-up button at the top right, over the cards.
constexpr float SETUP_TOP = 82;
constexpr float SETUP_H = 32;
constexpr float SETUP_PAD = 34;
// Two stick cards side by side, 8 apart; in each a heading with its reset, the stick's disc
// with its dead zone, and the dead zone's row.
constexpr float STICK_CARD_TOP = 124;
constexpr float STICK_CARD_BOTTOM = 276;
constexpr float STICK_CARD_W = 360;
constexpr float STICK_CARD_GAP = 8;
constexpr float LEFT_CARD_X = CONTENT_LEFT;
// The right card starts after the left card and the 8-unit gap: CONTENT_LEFT + 368.
constexpr float RIGHT_CARD_X = LEFT_CARD_X + STICK_CARD_W + STICK_CARD_GAP;
constexpr float STICK_HEADING_Y = 144;
constexpr float STICK_RESET_X = 316;  // from the card's left
constexpr float DISC_CENTRE_Y = 202;
constexpr float DISC_R = 38;
constexpr float DISC_RING = 1.6f;
constexpr float DOT_R = 5;
constexpr float STICK_ROW_Y = 256;
constexpr float STICK_SLIDER_GAP = CARD_INSET;          // after the row's label
constexpr float STICK_VALUE_RIGHT = STICK_CARD_W - CARD_INSET;
// The slider stops 52 units short of the value's right edge so the percentage text fits after it.
constexpr float STICK_SLIDER_END = STICK_VALUE_RIGHT - 52;  // room for the value
// The gyro card: heading and reset, the live bar (60 units per degree per second) with the
// dead zone on it, the reading, and the dead zone's row on the right half.
constexpr float GYRO_CARD_TOP = 284;
constexpr float GYRO_CARD_BOTTOM = 356;
constexpr float GYRO_HEADING_Y = 304;
constexpr float GYRO_RESET_X = 720;
constexpr float GYRO_ROW_Y = 332;
constexpr float GYRO_BAR_TOP = 328;
constexpr float GYRO_BAR_H = 8;
constexpr float GYRO_UNIT = 60;
// 300 units for 0 to 5 degrees per second, the same range as the gyro slider and the clamp of the
// stored value.
constexpr float GYRO_BAR_W = 5 * GYRO_UNIT;
constexpr float GYRO_MARK_HALF_W = 1.5f;
constexpr float GYRO_MARK_TOP = 323;
constexpr float GYRO_MARK_BOTTOM = 341;
constexpr float GYRO_READING_X = 364;
constexpr float GYRO_LABEL_X = 440;
constexpr float GYRO_SLIDER_GAP = CARD_INSET;
constexpr float GYRO_SLIDER_END = 672;
// The note under the cards and the content's end.
constexpr float NOTE_TOP = 361;
constexpr float NOTE_WRAP = 712;
constexpr float CONTENT_END = 380;

// Rounds halves away from zero: 2.5 gives 3, -2.5 gives -3.
double round_half_away(double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); }

double length3(double x, double y, double z) { return std::sqrt(x * x + y * y + z * z); }

// Largest distance, in degrees per second, of any collected gyro sample from the samples' mean; 0
// with no samples, as with a pad without gyro. Samples (0,0,0) and (2,0,0) have mean (1,0,0) and
// spread 1.
double gyro_spread() {
    const StickCalibration& calibration = program().stick_calibration;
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
    // v is the peak in percent plus a fifth and 3 points, rounded up. Peak 0.05 gives 9, at or
    // under 10, so the setting is emptied and the default 10 is in force; 0.2 gives 27, stored as
    // "27"; 0.45 gives 57, capped at "50".
    double in_force;
    if (v > 50) {
        set_game_setting(program().context, key, "50");
        in_force = 50;
    } else if (v <= 10) {
        set_game_setting(program().context, key, "");
        in_force = 10;
    } else {
        set_game_setting(program().context, key, std::to_string(static_cast<int>(v)));
        in_force = v;
    }
    return decimal_text(in_force, 0) + "%";
}

// Top y at which a line of this font sits centred on centre_y.
float centred_top(ImFont* f, float centre_y) { return centre_y - font_logical_size(f) / 2; }

// Logical layout units to pixels for the draw-list calls below, which work in pixels.
ImVec2 px(float x, float y) { return logical_to_pixel(x, y); }

// Fills one stick card at x0: heading and reset, a disc showing the dead zone and the live stick,
// and the dead zone's label, value and slider; stick holds this stick's x and y.
void deadzone_row(float x0, const char* heading, const char* key, const PadReadings& r, const float stick[2]) {
    draw_page_note(x0 + CARD_INSET, STICK_HEADING_Y, tr(heading).c_str());
    const std::string stored = get_game_setting(program().context, key);
    float v = stick_deadzone_value(stored);
    // The reset shows only while a value is stored; pressing it empties the setting and shows the
    // default in this same frame.
    if (!stored.empty()) {
        // The key goes into the id so the two cards' buttons, and below their sliders, stay apart.
        const std::string id = std::string("rs_") + key;
        if (draw_reset_button(id.c_str(), x0 + STICK_RESET_X, STICK_HEADING_Y)) {
            set_game_setting(program().context, key, "");
            v = STICK_DEFAULT;
        }
    }

    ImDrawList* d = draw_list();
    // Positions go through px, but radii and line widths are logical too and are multiplied by
    // ui_scale here.
    const float cx = x0 + STICK_CARD_W / 2, cy = DISC_CENTRE_Y, R = DISC_R, s = ui_scale;
    d->AddCircleFilled(px(cx, cy), R * s, COL_CONTROL, 48);
    d->AddLine(px(cx - R, cy), px(cx + R, cy), COL_CHOSEN, 1.0f * s);
    d->AddLine(px(cx, cy - R), px(cx, cy + R), COL_CHOSEN, 1.0f * s);
    // The dead zone's radius is v percent of the disc: 10 gives 3.8 of 38.
    if (v > 0) d->AddCircleFilled(px(cx, cy), v * R / 100 * s, COL_DEAD_ZONE, 48);
    d->AddCircle(px(cx, cy), R * s, COL_DIM, 32, DISC_RING * s);
    if (r.present) {
        const float m = std::sqrt(stick[0] * stick[0] + stick[1] * stick[1]);
        // A deflection past 1 is scaled back to the ring: (0.9, 0.9) has m about 1.27 and k about
        // 0.79.
        const float k = m > 1 ? 1 / m : 1;  // beyond the ring the dot stays on it
        // The dot takes the fill colour once the deflection in percent passes the dead zone: m
        // 0.12 is 12, past 10.
        d->AddCircleFilled(px(cx + stick[0] * k * R, cy + stick[1] * k * R), DOT_R * s,
                           m * 100 > v ? COL_BAR_FILL : COL_TEXT, 32);
    }

    ImFont* row = fonts[font_row];
    ImFont* control = fonts[font_control];
    const std::string label = tr("row_deadzone");
    draw_text(row, Point{x0 + CARD_INSET, centred_top(row, STICK_ROW_Y)}, COL_TEXT, label);
    draw_text_right(control, Point{x0 + STICK_VALUE_RIGHT, centred_top(control, STICK_ROW_Y)}, COL_TEXT,
                    (decimal_text(v, 0) + "%").c_str());
    // The slider starts after the label's measured width, so a longer translation pushes it right.
    const float sx = x0 + (CARD_INSET + STICK_SLIDER_GAP) + text_width(row, label);
    const std::string id = std::string("sl_") + key;
    // Range 0 to 50 in steps of 1; a value of 10 is stored as empty, any other as its whole
    // number.
    if (draw_slider(id.c_str(), sx, STICK_ROW_Y, x0 + STICK_SLIDER_END - sx, &v, 0, 50, 1))
        set_game_setting(program().context, key,
                         v == STICK_DEFAULT ? std::string() : std::to_string(static_cast<int>(v)));
}

// Gyro card: an empty setting means automatic, drawn as 1.2 and shown as the auto text; a stored
// one is clamped to 0..5. With gyro readings it draws the rate bar against a slowly tracked bias.
void gyro_card(const PadReadings& r) {
    StickCalibration& calibration = program().stick_calibration;
    draw_page_note(ROW_LEFT, GYRO_HEADING_Y, tr("sec_gyro").c_str());
    const std::string stored = get_game_setting(program().context, "gyro_deadzone");
    bool automatic = stored.empty();
    float value = automatic ? GYRO_AUTO : std::clamp(static_cast<float>(compat_atof(stored.c_str())), 0.0f, 5.0f);
    // The reset shows only for a stored value.
    if (!automatic && draw_reset_button("rs_gyro", GYRO_RESET_X, GYRO_HEADING_Y)) {
        set_game_setting(program().context, "gyro_deadzone", "");
        automatic = true;
        value = GYRO_AUTO;
    }

    ImFont* small = fonts[font_small];
    ImFont* row = fonts[font_row];
    ImFont* control = fonts[font_control];
    if (r.has_gyro) {
        // On the first frame with gyro readings the bias is the reading itself, so the rate starts
        // at 0.
        if (!calibration.gyro_bias_set) {
            for (int i = 0; i < 3; ++i) calibration.gyro_bias[i] = r.gyro[i];
            calibration.gyro_bias_set = true;
        }
        // Rate in degrees per second after the bias is taken off.
        double d = length3(r.gyro[0] - calibration.gyro_bias[0], r.gyro[1] - calibration.gyro_bias[1], r.gyro[2] - calibration.gyro_bias[2]);
        // With fixed readings the shown rate is the fixed one and the bias stays where it is.
        if (calibration.fixed_readings) {
            d = calibration.fixed_gyro_rate;
        } else if (d < 10) {
            // A resting pad drifts slowly; a turned one must not drag the bias along.
            const float k = std::min(ImGui::GetIO().DeltaTime, 0.1f) * 0.5f;
            // The bias moves half the frame time's share of the gap, the frame time capped at 0.1
            // s: at 60 frames a second k is about 0.008, at most 0.05.
            for (int i = 0; i < 3; ++i) calibration.gyro_bias[i] += (r.gyro[i] - calibration.gyro_bias[i]) * k;
        }
        fill_rect(Rect{ROW_LEFT, GYRO_BAR_TOP, GYRO_BAR_W, GYRO_BAR_H}, COL_BAR_TRACK, GYRO_BAR_H / 2);
        // The dead zone's part of the bar: 1.2 gives 72 of 300 units.
        fill_rect(Rect{ROW_LEFT, GYRO_BAR_TOP, value * GYRO_UNIT, GYRO_BAR_H}, COL_DEAD_ZONE, GYRO_BAR_H / 2);
        // The mark sits at the rate, capped at the bar's end of 5.
        const float mx = ROW_LEFT + static_cast<float>(std::min(d, 5.0)) * GYRO_UNIT;
        fill_rect(Rect{mx - GYRO_MARK_HALF_W, GYRO_MARK_TOP, 2 * GYRO_MARK_HALF_W, GYRO_MARK_BOTTOM - GYRO_MARK_TOP},
                  d > value ? COL_BAR_FILL : COL_TEXT, GYRO_MARK_HALF_W);
        draw_text(control, Point{GYRO_READING_X, centred_top(control, GYRO_ROW_Y)}, COL_MUTED,
                  decimal_text(d, 1) + tr("deg_s"));
    } else {
        // Without gyro the bias is forgotten, so the next gyro pad starts from its own first
        // reading.
        calibration.gyro_bias_set = false;
        draw_text(small, Point{ROW_LEFT, centred_top(small, GYRO_ROW_Y)}, COL_DIM, tr(r.present ? "no_gyro" : "no_pad"));
    }

    const std::string label = tr("row_deadzone");
    draw_text(row, Point{GYRO_LABEL_X, centred_top(row, GYRO_ROW_Y)}, COL_TEXT, label);
    const std::string shown = automatic ? tr("dz_auto") : decimal_text(value, 1) + tr("deg_s");
    draw_text_right(control, Point{ROW_RIGHT, centred_top(control, GYRO_ROW_Y)}, COL_TEXT, shown.c_str());
    const float sx = (GYRO_LABEL_X + GYRO_SLIDER_GAP) + text_width(row, label);
    // Range 0 to 5 in steps of 0.1; any change stores a number, 1.2 included, so the setting
    // leaves automatic.
    if (draw_slider("sl_gyro", sx, GYRO_ROW_Y, GYRO_SLIDER_END - sx, &value, 0, 5, 0.1f))
        set_game_setting(program().context, "gyro_deadzone", setting_decimal(value));
}

// The button is as wide as the longer of its idle and countdown texts, so its width stays put
// while counting. It counts 3, 2, 1 by whole seconds since the start and stays on 1 until the step
// ends; it is enabled only with a pad and while no set-up runs.
void setup_button(const PadReadings& r, uint64_t now) {
    StickCalibration& calibration = program().stick_calibration;
    ImFont* medium = fonts[font_body_medium];
    const std::string idle = tr("calib");
    const long secs = calibration.calibrating ? static_cast<long>((now - calibration.calibration_started) / 1000) : 0;
    const std::string waiting = tr_format("calib_wait", {{"n", std::to_string(std::max(1L, 3 - secs))}});
    const float w = std::max(text_width(medium, idle), text_width(medium, waiting)) + SETUP_PAD;
    if (draw_button("calib", calibration.calibrating ? waiting : idle, Rect{CONTENT_RIGHT - w, SETUP_TOP, w, SETUP_H}, button_dark,
                    r.present && !calibration.calibrating)) {
        // A new set-up drops the last run's samples, peaks and result text.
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

// Fixed readings are returned before any pad is looked at; otherwise only the first open gamepad
// is read.
PadReadings read_pad_readings() {
    PadReadings r;
    if (program().stick_calibration.fixed_readings) return *program().stick_calibration.fixed_readings;
    // No pad, or an empty first entry, gives the default readings with present unset.
    if (open_gamepads.empty() || !open_gamepads.front()) return r;
    CompatGamepad* pad = open_gamepads.front();
    r.present = true;
    r.left[0] = compat_pad_axis_unit(pad, COMPAT_PAD_AXIS_LEFTX);
    // The axes after LEFTX are taken in the order left y, right x, right y.
    r.left[1] = compat_pad_axis_unit(pad, COMPAT_PAD_AXIS_LEFTX + 1);
    r.right[0] = compat_pad_axis_unit(pad, COMPAT_PAD_AXIS_LEFTX + 2);
    r.right[1] = compat_pad_axis_unit(pad, COMPAT_PAD_AXIS_LEFTX + 3);
    float rad[3] = {0, 0, 0};
    if (compat_read_pad_gyro(pad, rad)) {
        r.has_gyro = true;
        // Radians to degrees: 1 becomes about 57.3.
        for (int i = 0; i < 3; ++i) r.gyro[i] = static_cast<float>(rad[i] * 180.0 / std::numbers::pi);
    }
    return r;
}

// Runs every frame before drawing and does nothing unless a set-up runs.
void calibration_step(const PadReadings& r, uint64_t now_ms) {
    StickCalibration& calibration = program().stick_calibration;
    if (!calibration.calibrating) return;
    // A pad that goes away ends the set-up with no result text and nothing stored.
    if (!r.present) {
        calibration.calibrating = false;
        return;
    }
    calibration.calibration_peak[0] = std::max(calibration.calibration_peak[0], std::sqrt(r.left[0] * r.left[0] + r.left[1] * r.left[1]));
    calibration.calibration_peak[1] = std::max(calibration.calibration_peak[1], std::sqrt(r.right[0] * r.right[0] + r.right[1] * r.right[1]));
    // Gyro samples only come from pads with gyro; without them the spread stays 0.
    if (r.has_gyro) calibration.calibration_samples.push_back({r.gyro[0], r.gyro[1], r.gyro[2]});
    const double spread = gyro_spread();
    // Any stick past half way or a gyro spread over 20 degrees per second ends the set-up as
    // moved, storing nothing.
    if (calibration.calibration_peak[0] > MOVED_STICK || calibration.calibration_peak[1] > MOVED_STICK || spread > MOVED_GYRO) {
        calibration.calibrating = false;
        calibration.calibration_text = tr("calib_moved");
        return;
    }
    // Waits until 3000 ms since the start; a tick count below the start also keeps waiting.
    if (now_ms < calibration.calibration_started || now_ms - calibration.calibration_started < CALIBRATION_MS) return;
    calibration.calibrating = false;
    const std::string l = store_stick("stick_deadzone_left", calibration.calibration_peak[0]);
    const std::string rt = store_stick("stick_deadzone_right", calibration.calibration_peak[1]);
    // Without gyro the gyro setting is left untouched and the result names the automatic value.
    std::string g = tr("dz_auto");
    if (r.has_gyro) {
        // One and a half times the spread plus 0.2, to one decimal, at most 5. Spread 0.8 gives
        // 1.4, above 1.2, stored; spread 0.5 gives 0.95, rounded to 1.0, so the setting is
        // emptied.
        const double gv = std::min(5.0, round_half_away((spread * 1.5 + 0.2) * 10) / 10);
        if (gv > GYRO_AUTO) {
            set_game_setting(program().context, "gyro_deadzone", setting_decimal(gv));
            g = decimal_text(gv, 1) + tr("deg_s");
        } else {
            set_game_setting(program().context, "gyro_deadzone", "");
        }
    }
    // The result replaces the page's note until the next set-up clears it.
    calibration.calibration_text = tr_format("calib_done", {{"l", l}, {"r", rt}, {"g", g}});
}

bool draw_sticks_page() {
    const PadReadings r = read_pad_readings();
    const uint64_t now = compat_ticks_ms();
    // Stepping before drawing lets this frame's cards show what the step stored.
    calibration_step(r, now);

    setup_button(r, now);
    const float stick_card_h = STICK_CARD_BOTTOM - STICK_CARD_TOP;
    deadzone_row(LEFT_CARD_X, "sec_lstick", "stick_deadzone_left", r, r.left);
    fill_card(Rect{LEFT_CARD_X, STICK_CARD_TOP, STICK_CARD_W, stick_card_h}, COL_CARD);
    deadzone_row(RIGHT_CARD_X, "sec_rstick", "stick_deadzone_right", r, r.right);
    fill_card(Rect{RIGHT_CARD_X, STICK_CARD_TOP, STICK_CARD_W, stick_card_h}, COL_CARD);
    gyro_card(r);
    // The gyro card fills the band from 284 to 356.
    draw_card(GYRO_CARD_TOP, GYRO_CARD_BOTTOM);
    draw_controls_note(ROW_LEFT, NOTE_TOP, NOTE_WRAP,
                       program().stick_calibration.calibration_text.empty()
                           ? tr("sticks_note")
                           : program().stick_calibration.calibration_text);
    // A one-unit item at the content's end makes the window's content reach 380 units.
    ImGui::SetCursorScreenPos(logical_to_pixel(0, CONTENT_END));
    ImGui::Dummy(ImVec2(0, 1));
    // A connected pad's live view redraws at the display's rate; without one nothing on the
    // page moves, and it idles like any other page.
    return r.present;
}
