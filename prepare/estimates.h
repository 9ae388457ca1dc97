// Disk space a preparation needs and the expected duration of a full build.
#pragma once

#include <cstdint>
#include <string>

// Read once from root_dir/tools/disk_space.json; disk_build_gb < 0 means not read yet.
extern double disk_build_gb;
extern double disk_copy_gb;
extern double disk_deck_gb;

// Relative duration of a full build: windows 1.0, linux 1.06, both 1.62, anything else 1.0.
double platform_factor(const std::string& platform_text);
// GB that a preparation of the current platform into the current install folder needs.
double disk_need_gb();
// Expected seconds of a full build for p (empty: the current platform); 0 with no record.
double estimate_full_build_seconds(const std::string& p);
// The range of minutes shown to the user: lo at least 5, both multiples of 5, hi > lo + 5 - 1.
void estimate_full_build_minutes(const std::string& p, int32_t& lo, int32_t& hi);
