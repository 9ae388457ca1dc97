// Disk space a preparation needs and the expected duration of a full build.
#pragma once

#include <cstdint>
#include <string>

// Relative duration of a full build: windows 1.0, linux 1.06, both 1.62, anything else 1.0.
double platform_factor(const std::string& platform_text);
// (The disk space a preparation needs is the preparation's own: Preparation::disk_need_gb.)
// Expected seconds of a full build for p (empty: the current platform); 0 with no record.
double estimate_full_build_seconds(const std::string& p);
// The range of minutes shown to the user: lo at least 5, both multiples of 5, hi > lo + 5 - 1.
void estimate_full_build_minutes(const std::string& p, int32_t& lo, int32_t& hi);
