#include "prepare/update_install.h"

#include <chrono>
#include <thread>
#include <vector>

#include "foundation/child_process.h"
#include "foundation/tool_run.h"
#include "foundation/i18n.h"
#include "foundation/json.h"
#include "foundation/log.h"
#include "foundation/paths.h"
#include "foundation/platform.h"

UpdateState update_state = UpdateState::offer;
std::string update_error;
ToolRun apply_update_run;
double apply_progress = 0;
bool restart_after_update = false;
bool (*relaunch_for_update)() = relaunch_launcher;

namespace {

// The update is in place and the new launcher started: this one is to close.
bool quit_wanted = false;

bool contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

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
    for (const std::string& p : parts) out += "/" + p;
    if (out.empty()) out = "/";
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

void clear_update_folder(const std::string& folder) {
    std::vector<std::string> doomed;
    for (const std::string& name : plat_list_dir(folder)) {
        if (!contains(name, ".zip") && !contains(name, ".AppImage") && !contains(name, ".log")) continue;
        std::string path = join_path(folder, name);
        if (is_file(path)) doomed.push_back(path);
    }
    for (const std::string& p : doomed) plat_remove_file(p);
    plat_remove_empty_dir(folder);  // only when it is empty now
}

}  // namespace

bool relaunch_launcher() {
    std::string exe = plat_executable_path();
    if (exe.empty()) return false;
    plat_release_single_instance();
    std::string err;
    return plat_start_detached({exe}, "", err);
}

bool take_update_quit_request() {
    bool wanted = quit_wanted;
    quit_wanted = false;
    return wanted;
}

void start_update_install(const std::string& archive) {
    std::string python = find_python(tools_dir);
    std::vector<std::string> args = {python, join_path(tools_dir, "tools/apply_update.py"), archive, "--root", tools_dir};
    apply_update_run.start(args, tools_dir, join_path(tools_dir, "update/update.log"));
}

bool is_update_install_running() { return apply_update_run.live(); }

void poll_update_install_step() {
    if (!apply_update_run.live()) return;
    bool done_seen = false;
    JsonValue ev;
    while (apply_update_run.next_event(ev)) {
        std::string kind = json_member_text(ev, "ev");
        if (kind == "progress") {
            double total = json_member_number(ev, "total", 0);
            if (total > 0) apply_progress = json_member_number(ev, "done", 0) / total;
        } else if (kind == "done") {
            done_seen = true;
        } else if (kind == "error") {
            update_error = json_member_text(ev, "message");
        }
    }
    if (done_seen) restart_after_update = true;
    int32_t code = -1;
    if (!apply_update_run.take_end(code)) return;
    if (restart_after_update && code == 0 && relaunch_for_update && relaunch_for_update()) {
        log_line("update installed: restarting");
        quit_wanted = true;
    } else {
        update_state = UpdateState::failed;
        if (update_error.empty())
            update_error = restart_after_update ? tr("upd_restart") : "apply_update.py: exit code " + std::to_string(code);
        log_line("update failed: %s", update_error.c_str());
    }
    restart_after_update = false;
}

void cleanup_old_update(const std::string& root) {
    const std::string folder = join_path(root, "update");
    const std::string list_path = join_path(folder, "cleanup.txt");
    std::string text;
    if (!plat_read_file(list_path, text)) text.clear();

    std::vector<std::string> kept;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || !contains(line, ".old-update")) continue;
        std::string path = listed_path(root, line);
        if (path.empty()) {
            log_line("update clean-up: %s is outside the tools folder, left alone", line.c_str());
            continue;
        }
        for (int attempt = 0; attempt < 20 && is_file(path); ++attempt) {
            if (plat_remove_file(path)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (is_file(path)) kept.push_back(line);
    }
    if (!kept.empty()) {
        std::string out;
        for (const std::string& l : kept) out += l + "\n";
        plat_write_file_atomic(list_path, out);
        return;
    }
    plat_remove_file(list_path);
    clear_update_folder(folder);
}
