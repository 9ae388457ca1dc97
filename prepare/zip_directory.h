// What a release archive unpacks to, read from its zip central directory alone (the archive is
// never read whole): the room an installation of it needs.
#pragma once

#include <cstdint>
#include <string>

// The sum of the uncompressed sizes of the archive's entries (zip and zip64 directories). False
// when the file is no readable zip archive.
bool zip_unpacked_size(const std::string& path, uint64_t& out);
