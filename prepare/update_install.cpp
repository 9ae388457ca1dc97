#include "prepare/update_install.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstddef>
#include <thread>
#include <vector>

#include "foundation/log.h"
#include "foundation/paths.h"
#include "foundation/platform.h"
#include "prepare/install_mark.h"

namespace {

// A regular file itself, not one a link leads to.
bool is_regular_file(const std::string& path) { return plat_entry_kind(path) == PathKind::file; }

bool contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

#ifdef _WIN32
// Windows reads "/" as "\", "X:" as a drive, two leading separators as a share or a device, and
// drops trailing dots and spaces of a name; some names open a device wherever they stand. A line
// of the list counts only when every reading of it names the same file under the root.

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool drive_absolute(const std::string& p) {
    return p.size() >= 3 && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':' &&
           is_separator(p[2]);
}

std::string ascii_lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// A name Windows takes as it stands: none of the characters it forbids (a ":" would also name a
// stream of the file), no trailing dot or space, and no device name ("NUL", "com1.txt").
bool plain_name(const std::string& name) {
    for (unsigned char c : name)
        if (c < 32 || std::strchr("<>:\"|?*", c)) return false;
    if (name.back() == '.' || name.back() == ' ') return false;
    std::string stem = ascii_lower(name.substr(0, name.find('.')));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    for (const char* device : {"con", "prn", "aux", "nul", "conin$", "conout$"})
        if (stem == device) return false;
    if (stem.size() >= 4 && (stem.compare(0, 3, "com") == 0 || stem.compare(0, 3, "lpt") == 0)) {
        std::string digit = stem.substr(3);
        if ((digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xC2\xB9" || digit == "\xC2\xB2" ||
            digit == "\xC2\xB3")
            return false;
    }
    return true;
}

// The names of a path between its separators, "." and empty ones left out; false at "..".
bool split_names(const std::string& path, std::vector<std::string>& out) {
    out.clear();
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = i;
        while (j < path.size() && !is_separator(path[j])) ++j;
        std::string part = path.substr(i, j - i);
        if (part == "..") return false;
        if (!part.empty() && part != ".") out.push_back(part);
        i = j + 1;
    }
    return true;
}

// The root as its head ("C:" or "\\server\share") and its folder names; false when it is no
// plain absolute path (a device path, a drive-relative form, a "..").
bool split_root(std::string root, std::string& head, std::vector<std::string>& names) {
    bool unc = root.size() >= 2 && is_separator(root[0]) && is_separator(root[1]);
    if (!unc && !drive_absolute(root)) {
        if (root.empty() || is_separator(root[0]) || (root.size() >= 2 && root[1] == ':')) return false;
        std::string cwd = plat_current_dir();
        if (cwd.empty()) return false;
        return split_root(join_path(cwd, root), head, names);
    }
    if (!unc) {
        head = root.substr(0, 2);
        return split_names(root.substr(3), names);
    }
    std::vector<std::string> parts;
    if (!split_names(root.substr(2), parts) || parts.size() < 2 || parts[0] == "?" || parts[0] == ".") return false;
    head = "\\\\" + parts[0] + "\\" + parts[1];
    names.assign(parts.begin() + 2, parts.end());
    return true;
}

// The file a line of the list names, when it lies inside root; "" otherwise. As on Linux: relative
// lines are taken from root (either separator), absolute ones ("C:\...") only inside it, compared
// as Windows compares names; ".." never, nor a share, a device, a drive-relative or
// current-drive form. No folder between the root and the file may be a link or a junction.
std::string listed_path(const std::string& root, const std::string& line) {
    std::string head;
    std::vector<std::string> root_names, names;
    if (!split_root(root, head, root_names)) return "";
    if (is_separator(line[0])) return "";  // "\x" (the current drive), "\\server\share", "\\?\..."
    std::vector<std::string> rel;
    if (drive_absolute(line)) {
        if (!split_names(line.substr(3), names) || names.size() <= root_names.size() ||
            !plat_same_path(line.substr(0, 2), head))
            return "";
        for (size_t k = 0; k < root_names.size(); ++k)
            if (!plat_same_path(names[k], root_names[k])) return "";
        rel.assign(names.begin() + static_cast<std::ptrdiff_t>(root_names.size()), names.end());
    } else if (!split_names(line, rel) || rel.empty()) {
        return "";
    }
    for (const std::string& name : rel)
        if (!plain_name(name)) return "";
    std::string dir = head;
    for (const std::string& name : root_names) dir += "\\" + name;
    std::string path = dir;
    for (const std::string& name : rel) path += "\\" + name;
    for (size_t k = 0; k + 1 < rel.size(); ++k) {
        dir += "\\" + rel[k];
        PathKind kind = plat_entry_kind(dir);
        if (kind == PathKind::none) break;          // nothing there to remove
        if (kind != PathKind::dir) return "";       // a link, a junction, a file
    }
    return path;
}
#else
// Folds "." and empty components of an absolute path; false when it holds "..".
bool lexical_clean(const std::string& path, std::string& out) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        std::string part = path.substr(i, j - i);
        if (part == "..") return false;
        if (!part.empty() && part != ".") parts.push_back(part);
        i = j + 1;
    }
    out.clear();
    for (const std::string& p : parts) {
        out += '/';
        out += p;
    }
    if (out.empty()) out.push_back('/');
    return true;
}

std::string real_path(const std::string& path) { return plat_real_path(path); }

bool starts_with_dir(const std::string& path, const std::string& dir) {
    if (dir.empty()) return false;
    std::string prefix = dir == "/" ? "/" : dir + "/";
    return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
}

// The file a line of the list names, when it lies inside root; "" otherwise. The list comes from
// the update tool, but nothing outside the tools folder is ever removed on its word: relative
// lines are taken from root, absolute ones only inside it, ".." never, and no folder on the way
// may be a link that leads out of it.
std::string listed_path(const std::string& root, const std::string& line) {
    std::string root_abs = root;
    if (root_abs.empty() || root_abs[0] != '/') {
        std::string cwd = plat_current_dir();
        if (cwd.empty()) return "";
        root_abs = join_path(cwd, root_abs);
    }
    std::string root_clean, path_clean;
    if (!lexical_clean(root_abs, root_clean)) return "";
    std::string joined = line[0] == '/' ? line : join_path(root_clean, line);
    if (!lexical_clean(joined, path_clean)) return "";
    std::string real_root = real_path(root_clean);
    if (!starts_with_dir(path_clean, root_clean) && !starts_with_dir(path_clean, real_root)) return "";
    std::string real_parent = real_path(path_clean.substr(0, path_clean.rfind('/')));
    if (real_parent.empty()) return path_clean;  // nothing there to remove
    if (real_parent != real_root && !starts_with_dir(real_parent, real_root)) return "";
    return path_clean;
}

#endif

// The clean-up works on the update folder held open without following a link: a link there (to
// the user's downloads, say) must not have its archives and logs removed.
struct UpdateFolder {
    PlatHeldDir held;
    std::string path;
    bool is_regular(const std::string& name) const { return plat_held_entry_kind(held, name) == PathKind::file; }
    // The list, when it is a regular file of a sane size (a FIFO there would hang the start).
    std::string read_list() const {
        std::string text;
        plat_held_read_file(held, "cleanup.txt", text, LIST_MAX);
        return text;
    }
    // Only over the list that was read: a link put in its place is never written through.
    void write_list(const std::string& text) const {
        if (is_regular("cleanup.txt")) plat_write_file_atomic(join_path(path, "cleanup.txt"), text);
    }
    // Regular files whose name holds ".zip", ".AppImage" or ".log"; links and folders stay.
    void remove_downloads() const {
        for (const std::string& name : plat_held_list(held)) {
            if (!contains(name, ".zip") && !contains(name, ".AppImage") && !contains(name, ".log")) continue;
            if (is_regular(name)) plat_held_remove_file(held, name);
        }
    }
    static constexpr uint64_t LIST_MAX = 16 << 20;
};

}  // namespace

bool relaunch_launcher() {
    std::string exe = plat_executable_path();
    if (exe.empty()) return false;
    plat_release_single_instance();
    std::string err;
    return plat_start_self_again(exe, err);
}

namespace {

// Removes the listed leftovers, and when none is left, the list, the archives and the logs of the
// update folder; true then. The folder is held open meanwhile.
bool sweep_update_folder(const std::string& root, const std::string& folder) {
    UpdateFolder dir;
    dir.path = folder;
    if (!plat_hold_dir(folder, dir.held)) return false;
    if (plat_held_entry_kind(dir.held, INSTALL_MARK_NAME) != PathKind::none) {
        // An installation began and never ended: its archive may be all that can repair the
        // install, and the files it moved aside may be the only copies of the old ones.
        log_line("update clean-up: %s shows an installation that never ended; nothing is removed",
                 join_path(folder, INSTALL_MARK_NAME).c_str());
        return false;
    }
    const std::string text = dir.read_list();

    std::vector<std::string> kept;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || !contains(line, ".old-update")) continue;
        // The system cuts a path at a NUL byte: "x\0.old-update" would remove "x".
        if (line.find('\0') != std::string::npos) {
            log_line("update clean-up: a line with a NUL byte, refused");
            continue;
        }
        std::string path = listed_path(root, line);
        if (path.empty()) {
            log_line("update clean-up: %s is outside the tools folder, left alone", line.c_str());
            continue;
        }
        for (int attempt = 0; attempt < 20 && is_regular_file(path); ++attempt) {
            if (plat_remove_file(path)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (is_regular_file(path)) kept.push_back(line);
    }
    if (!kept.empty()) {
        std::string out;
        for (const std::string& l : kept) out += l + "\n";
        dir.write_list(out);
        return false;
    }
    plat_held_remove_file(dir.held, "cleanup.txt");
    dir.remove_downloads();
    return true;
}

}  // namespace

void cleanup_old_update(const std::string& root) {
    const std::string folder = join_path(root, "update");
    if (plat_entry_kind(folder) == PathKind::none) return;  // no folder: nothing left behind
    if (plat_is_link(folder)) {
        log_line("update clean-up: %s is a link, left alone", folder.c_str());
        return;
    }
    // Let go of the folder first: Windows holds it without delete sharing.
    if (sweep_update_folder(root, folder))
        plat_remove_empty_dir(folder);  // only when it is empty now (and never through a link: it refuses one)
}
