/*
 * Finds what an archive unpacks to by reading only its tail and its central directory. The end
 * record, found in the last 65535 + 22 bytes, gives the directory's place, size and entry count,
 * taken from the zip64 records when a field is at its maximum. Each entry's uncompressed size is
 * then summed, with every offset and length checked before use.
 */
#include "prepare/zip_directory.h"

#include <cstring>

#include "foundation/platform.h"

namespace {

// The end of the directory: 22 bytes and a comment of at most 65535.
constexpr size_t EOCD_SIZE = 22;
constexpr size_t EOCD_SEARCH = EOCD_SIZE + 65535;
constexpr size_t ZIP64_LOCATOR_SIZE = 20;
constexpr size_t ZIP64_EOCD_SIZE = 56;
constexpr size_t ENTRY_SIZE = 46;
// A directory larger than this is no release archive's (a million files take about 100 MB).
constexpr uint64_t MAX_DIRECTORY = 256ull << 20;

// Little-endian: the highest byte is shifted in first, so the bytes 50 4B 05 06 read as
// 0x06054b50; the caller keeps at + bytes inside b.
uint64_t le(const std::string& b, size_t at, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + size_t(i)]);
    return v;
}

bool has_signature(const std::string& b, size_t at, uint32_t sig) { return b.size() >= at + 4 && le(b, at, 4) == sig; }

}  // namespace

bool zip_unpacked_size(const std::string& path, uint64_t& out) {
    out = 0;
    const int64_t file_size = plat_file_size(path);
    if (file_size < int64_t(EOCD_SIZE)) return false;
    const uint64_t size = uint64_t(file_size);
    // A file of 70000 bytes is read from 4443 on, the furthest back an end record with the longest
    // comment can start.
    const uint64_t tail_at = size > EOCD_SEARCH ? size - EOCD_SEARCH : 0;
    std::string tail;
    if (!plat_read_file_range(path, tail_at, size_t(size - tail_at), tail)) return false;

    // The last end record whose comment reaches the end of the file.
    size_t eocd = std::string::npos;
    // Starts where a 22-byte record last fits (78 in a 100-byte tail) and walks back, so the match
    // nearest the end wins.
    for (size_t i = tail.size() - EOCD_SIZE + 1; i-- > 0;) {
        if (has_signature(tail, i, 0x06054b50) && i + EOCD_SIZE + le(tail, i + 20, 2) == tail.size()) {
            eocd = i;
            break;
        }
    }
    if (eocd == std::string::npos) return false;
    uint64_t entries = le(tail, eocd + 10, 2);
    uint64_t dir_size = le(tail, eocd + 12, 4);
    uint64_t dir_at = le(tail, eocd + 16, 4);
    // A field at its 16- or 32-bit maximum means the real values are in the zip64 end record, at
    // its offsets 32, 40 and 48.
    if (entries == 0xFFFF || dir_size == 0xFFFFFFFF || dir_at == 0xFFFFFFFF) {
        // zip64: the locator just before the end record names the zip64 end record.
        if (eocd < ZIP64_LOCATOR_SIZE || !has_signature(tail, eocd - ZIP64_LOCATOR_SIZE, 0x07064b50)) return false;
        const uint64_t record_at = le(tail, eocd - ZIP64_LOCATOR_SIZE + 8, 8);
        std::string record;
        if (record_at > size || !plat_read_file_range(path, record_at, ZIP64_EOCD_SIZE, record) ||
            !has_signature(record, 0, 0x06064b50))
            return false;
        entries = le(record, 32, 8);
        dir_size = le(record, 40, 8);
        dir_at = le(record, 48, 8);
    }
    // dir_at is checked before size - dir_at is taken, so the subtraction cannot wrap; each entry
    // takes at least 46 bytes, so more than dir_size / 46 entries cannot fit.
    if (dir_size > MAX_DIRECTORY || dir_at > size || dir_size > size - dir_at || entries > dir_size / ENTRY_SIZE)
        return false;
    std::string dir;
    if (!plat_read_file_range(path, dir_at, size_t(dir_size), dir)) return false;

    uint64_t total = 0;
    size_t at = 0;
    for (uint64_t n = 0; n < entries; ++n) {
        if (at + ENTRY_SIZE > dir.size() || !has_signature(dir, at, 0x02014b50)) return false;
        uint64_t unpacked = le(dir, at + 24, 4);
        const size_t name_len = size_t(le(dir, at + 28, 2)), extra_len = size_t(le(dir, at + 30, 2)),
                     comment_len = size_t(le(dir, at + 32, 2));
        const size_t extra_at = at + ENTRY_SIZE + name_len;
        const size_t next = extra_at + extra_len + comment_len;
        // The name, extra field and comment must end inside the directory before the extra field
        // is read.
        if (next > dir.size()) return false;
        if (unpacked == 0xFFFFFFFF) {
            // The zip64 extra field holds the real size first.
            bool found = false;
            for (size_t e = extra_at; e + 4 <= extra_at + extra_len;) {
                const size_t id = size_t(le(dir, e, 2)), len = size_t(le(dir, e + 2, 2));
                if (e + 4 + len > extra_at + extra_len) break;
                if (id == 0x0001 && len >= 8) {
                    unpacked = le(dir, e + 4, 8);
                    found = true;
                    break;
                }
                e += 4 + len;
            }
            if (!found) return false;
        }
        // Saturates at UINT64_MAX instead of wrapping, so an overflowing sum still reads as too
        // large.
        total = unpacked > UINT64_MAX - total ? UINT64_MAX : total + unpacked;
        at = next;
    }
    out = total;
    return true;
}
