#include "prepare/install_mark.h"

#include "foundation/paths.h"
#include "foundation/platform.h"

namespace {

// A few hundred bytes of text; anything far larger is no mark of ours.
constexpr uint64_t MARK_MAX = 64 << 10;

std::string mark_path(const std::string& update_dir) { return join_path(update_dir, INSTALL_MARK_NAME); }

bool read_size(const std::string& text, uint64_t& out) {
    if (text.empty() || text.size() > 20) return false;
    uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9' || n > (UINT64_MAX - uint64_t(c - '0')) / 10) return false;
        n = n * 10 + uint64_t(c - '0');
    }
    out = n;
    return true;
}

}  // namespace

bool write_install_mark(const std::string& update_dir, const UpdateInfo& offer) {
    // One "key=value" line a field; offer_is_sane has made sure that no field holds a line end.
    if (!offer_is_sane(offer)) return false;
    const std::string text = "version=" + offer.version + "\nname=" + offer.name + "\nurl=" + offer.url +
                             "\nsha256=" + offer.sha256 + "\npage=" + offer.page +
                             "\nsize=" + std::to_string(offer.size) + "\n";
    return plat_write_file_atomic(mark_path(update_dir), text);
}

InstallMark read_install_mark(const std::string& update_dir, UpdateInfo& offer) {
    offer = UpdateInfo();
    const std::string path = mark_path(update_dir);
    if (plat_entry_kind(path) == PathKind::none) return InstallMark::none;
    std::string text;
    if (plat_entry_kind(path) != PathKind::file || !plat_read_file(path, text, MARK_MAX)) return InstallMark::unreadable;
    UpdateInfo got;
    bool size_read = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "version") got.version = value;
        else if (key == "name") got.name = value;
        else if (key == "url") got.url = value;
        else if (key == "sha256") got.sha256 = value;
        else if (key == "page") got.page = value;
        else if (key == "size") size_read = read_size(value, got.size);
    }
    // The archive's name becomes a path in the update folder again: the mark is checked as an
    // offer from outside would be.
    if (!size_read || !offer_is_sane(got)) return InstallMark::unreadable;
    offer = got;
    return InstallMark::offer;
}

bool remove_install_mark(const std::string& update_dir) {
    const std::string path = mark_path(update_dir);
    if (plat_entry_kind(path) == PathKind::none) return true;
    return plat_remove_file(path) || plat_entry_kind(path) == PathKind::none;
}
