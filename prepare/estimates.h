// Disk space a preparation needs and the expected duration of a full build.
#pragma once

#include <cstdint>

#include "prepare/build_platform.h"

// (The disk space a preparation needs is the preparation's own: Preparation::disk_need_gb.)
// Expected seconds of a full build for p; 0 with no record.
double estimate_full_build_seconds(Platform p);
// The range of minutes shown to the user: lo at least 5, both multiples of 5, hi > lo + 5 - 1.
void estimate_full_build_minutes(Platform p, int32_t& lo, int32_t& hi);
