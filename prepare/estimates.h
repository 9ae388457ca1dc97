// Disk space a preparation needs and the expected duration of a full build.
#pragma once

#include <cstdint>

#include "prepare/build_platform.h"

// (The disk space a preparation needs is the preparation's own: Preparation::disk_need_gb.)
// Expected seconds of a full build for p; 0 with no record.
double estimate_full_build_seconds(const InstallContext& ctx, Platform p);
// What the progress screen expects a full build of p to take: the record's estimate, else 2100 s
// scaled by the platform's factor.
double expected_full_build_seconds(const InstallContext& ctx, Platform p);
// The range of minutes shown to the user: lo at least 5, both multiples of 5, hi > lo + 5 - 1.
void estimate_full_build_minutes(const InstallContext& ctx, Platform p, int32_t& lo, int32_t& hi);
