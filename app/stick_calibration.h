// What the sticks page reads from a gamepad, and what it keeps across frames: the automatic
// set-up's measurement and the live view's gyro bias.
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
