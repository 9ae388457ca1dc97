// The folders and path helpers on Windows: joined with "\", while the relative parts written into
// the program keep their "/" (Windows reads both), and a drive ("D:") counts as a folder's root.
// Built for Windows only, in place of paths.cpp; the Linux build compiles it empty.
#ifdef _WIN32
#include "foundation/paths.h"

#include "foundation/platform.h"

std::string root_dir;
std::string install_dir;
std::string tools_dir;
std::string dump_dir;

namespace {
bool is_separator(char c) { return c == '\\' || c == '/'; }
}  // namespace

std::string base_dir() {
    std::string exe = plat_executable_path();
    std::string dir = "./";
    if (!exe.empty()) {
        size_t cut = exe.find_last_of("\\/");
        if (cut != std::string::npos) dir = exe.substr(0, cut + 1);
    }
    // C:\Launcher\ gives C:\Launcher, "./" a single dot, C:\ gives C:.
    while (dir.size() > 1 && is_separator(dir.back())) dir.pop_back();
    return dir;
}

std::string settings_dir() { return base_dir(); }

std::string default_install_dir() { return base_dir(); }

std::string join_path(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (is_separator(a.back())) return a + b;
    return a + "\\" + b;
}

bool is_file(const std::string& path) { return plat_path_kind(path) == PathKind::file; }

bool is_dir(const std::string& path) { return plat_path_kind(path) == PathKind::dir; }

std::string nearest_existing_dir(const std::string& path) {
    std::string p = path;
    if (p.empty()) return p;
    while (!is_dir(p)) {
        size_t sep = p.find_last_of("\\/");
        if (sep == std::string::npos || sep == 0) return p;
        std::string cut = p.substr(0, sep);
        if (cut.size() == 2 && cut[1] == ':') cut += '\\';
        // A drive root that does not exist (a removed drive) cuts to itself: the walk ends there.
        if (cut == p) return p;
        p = cut;
    }
    return p;
}

double free_space_gb(const std::string& path) {
    double bytes = plat_free_bytes(nearest_existing_dir(path));
    if (bytes < 0) return -1.0;
    return bytes / 1073741824.0;
}

std::string drive_of(const std::string& path) {
    if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
    return nearest_existing_dir(path);
}
#endif
