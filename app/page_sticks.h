// The sticks and gyro sub-page of the controls tab: the first gamepad shown live, the dead
// zones of both sticks (percent) and of the gyro (degrees per second), and an automatic set-up
// that measures the drift of a gamepad lying still and stores dead zones just above it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the page reads from the gamepad in one frame.
struct PadReadings {
    bool present = false;
    float left[2] = {0, 0};
    float right[2] = {0, 0};
    bool has_gyro = false;  // a gyro reading this frame
    float gyro[3] = {0, 0, 0};  // degrees per second
};

// The automatic set-up's measurement, the live view's gyro bias and what may stand in for the
// live view (interface thread only).
struct StickCalibration {
    bool calibrating = false;
    uint64_t calibration_started = 0;             // tick count (ms) at the start
    float calibration_peak[2] = {0, 0};           // largest deflection of the left and right stick
    std::vector<std::array<float, 3>> calibration_samples;  // gyro readings, degrees per second
    std::string calibration_text;                 // outcome of the last set-up; "" none
    float gyro_bias[3] = {0, 0, 0};               // slowly adapting resting rate, for the live view
    bool gyro_bias_set = false;
    // A picture that does not move instead of the first pad's live view (the demonstration's):
    // these readings in every frame, and this rate shown as the gyro's.
    std::optional<PadReadings> fixed_readings;
    double fixed_gyro_rate = 0;
};
// The page's one calibration; renew_stick_calibration() gives a fresh one (tests start from it).
StickCalibration& stick_calibration();
StickCalibration& renew_stick_calibration();

// The fixed readings when set, else the first open gamepad's.
PadReadings read_pad_readings();
// One step of the automatic set-up with this frame's readings at that tick count.
void calibration_step(const PadReadings& r, uint64_t now_ms);
// Stick dead zone in percent as stored: empty 10, else the number clamped to 0..50.
float stick_deadzone_value(const std::string& stored);

// Returns true while a pad shows: its live view is to be drawn again at once.
bool draw_sticks_page();
