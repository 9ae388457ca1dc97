#include "foundation/paths.h"

#include "foundation/platform.h"

#include <cstring>

namespace {
// Windows reads "/" as a separator too, so the relative parts written into the program keep
// theirs; what the launcher joins gets the system's own.
#ifdef _WIN32
const char* const separators = "\\/";
const char joint = '\\';
#else
const char* const separators = "/";
const char joint = '/';
#endif

bool is_separator(char c) { return std::strchr(separators, c) != nullptr && c != '\0'; }

// "C:\Launcher\" gives "C:\Launcher", "./" a single dot, "C:\" gives "C:".
std::string trim_trailing_separators(std::string dir) {
    while (dir.size() > 1 && is_separator(dir.back())) dir.pop_back();
    return dir;
}
}  // namespace

std::string base_dir() {
    // The path read at start-up survives an update that replaces the executable file.
    std::string exe = plat_executable_path();
    std::string dir;
    if (!exe.empty()) {
        size_t cut = exe.find_last_of(separators);
        dir = cut == std::string::npos ? "." : exe.substr(0, cut + 1);
    }
    if (dir.empty()) dir = "./";
    return trim_trailing_separators(dir);
}

std::string settings_dir() { return base_dir(); }

std::string default_install_dir() { return base_dir(); }

std::string join_path(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (is_separator(a.back())) return a + b;
    return a + joint + b;
}

namespace {
bool is_absolute(const std::string& path) {
#ifdef _WIN32
    // "D:\x", "\\server\share" and "\x" are left as they are; so is "D:x", which is read
    // against drive D's own working folder.
    return (!path.empty() && is_separator(path[0])) || (path.size() >= 2 && path[1] == ':');
#else
    return !path.empty() && path[0] == '/';
#endif
}
}  // namespace

std::string absolute_folder(const std::string& path) {
    if (path.empty() || is_absolute(path)) return path;
    const std::string cwd = plat_current_dir();
    if (cwd.empty()) return path;
    // "." and a leading "./" name the working folder itself.
    std::string rest = path;
    while (rest.size() >= 2 && rest[0] == '.' && is_separator(rest[1])) {
        rest.erase(0, 2);
        while (!rest.empty() && is_separator(rest[0])) rest.erase(0, 1);
    }
    if (rest.empty() || rest == ".") return cwd;
    return join_path(cwd, rest);
}

std::string launcher_root_dir(const std::string& root_env) {
    std::string root = root_env.empty() ? base_dir() : root_env;
#ifdef _WIN32
    for (char& c : root)
        if (c == '/') c = '\\';
#endif
    return absolute_folder(root);
}

bool is_path_text(const std::string& text) {
    if (text.find('\0') != std::string::npos) return false;
#ifdef _WIN32
    const size_t prefix = text.rfind("\\\\?\\", 0) == 0 ? 4 : 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || std::strchr("<>\"|*", c) || (c == '?' && i >= prefix)) return false;
    }
#endif
    return true;
}

bool is_file(const std::string& path) { return plat_path_kind(path) == PathKind::file; }

bool is_dir(const std::string& path) { return plat_path_kind(path) == PathKind::dir; }

std::string nearest_existing_dir(const std::string& path) {
    std::string p = path;
    if (p.empty()) return p;
    while (!is_dir(p)) {
        size_t sep = p.find_last_of(separators);
        if (sep == std::string::npos) return p;
#ifdef _WIN32
        if (sep == 0) return p;
        std::string cut = p.substr(0, sep);
        // A drive's own folder is its root, "D:\\".
        if (cut.size() == 2 && cut[1] == ':') cut += '\\';
#else
        // A cut at the leading "/" leaves the file-system root.
        std::string cut = sep == 0 ? std::string("/") : p.substr(0, sep);
#endif
        // A root that does not exist cuts to itself: the walk ends there.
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
