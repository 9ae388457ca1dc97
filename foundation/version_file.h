// The version file "VERSION.txt" of a folder: "Varnhollow " and the version text, whose first
// three numbers are the port version; and the comparison of such versions.
#pragma once

#include <cstdint>
#include <string>

// What the version file begins with: the product word and one space.
inline constexpr char VERSION_PREFIX[] = "Varnhollow ";

// Reads three numbers "%d.%d.%d" from the first digit of text on (scanf rules); false when
// fewer than three are there.
bool scan_version(const std::string& text, int32_t& major, int32_t& minor, int32_t& patch);
bool is_version_newer(const std::string& a, const std::string& b);
std::string read_version_text(const std::string& folder);
std::string read_version(const std::string& folder);
