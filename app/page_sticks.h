// The sticks and gyro sub-page of the controls tab: the first gamepad shown live, the dead
// zones of both sticks (percent) and of the gyro (degrees per second), and an automatic set-up
// that measures the drift of a gamepad lying still and stores dead zones just above it.
#pragma once

#include <cstdint>
#include <string>

#include "app/stick_calibration.h"

// The fixed readings when set, else the first open gamepad's.
PadReadings read_pad_readings();
// One step of the automatic set-up with this frame's readings at that tick count.
void calibration_step(const PadReadings& r, uint64_t now_ms);
// Stick dead zone in percent as stored: empty 10, else the number clamped to 0..50.
float stick_deadzone_value(const std::string& stored);

// Returns true while a pad shows: its live view is to be drawn again at once.
bool draw_sticks_page();
