// Helpers shared by the tests: temporary folders, launcher roots made of the stand-in tools,
// the stand-ins' record file, driving a run to its end and running the launcher program.
#pragma once

#include "foundation/child_process.h"
#include "patience.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" char** environ;

namespace test_util {

namespace fs = std::filesystem;

inline std::string env_or(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : fallback;
}

inline std::string source_dir() { return env_or("VRNHW_SOURCE_DIR", "."); }
inline std::string standins_dir() { return env_or("VRNHW_STANDINS", source_dir() + "/tests/standins"); }

// A fresh empty folder under the system's temporary folder; removed by remove_tree.
inline std::string make_temp_dir(const std::string& tag = "vrnhw") {
    std::string tmpl = (fs::temp_directory_path() / (tag + "-XXXXXX")).string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) return "";
    return std::string(buf.data());
}

inline void remove_tree(const std::string& path) {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
}

inline void write_text(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline std::vector<std::string> read_lines(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

// Everything a shell command prints on its standard output ("" when it cannot be run).
inline std::string command_output(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// The Python 3 the stand-ins run with: VRNHW_PYTHON, else the interpreter behind python3 on
// PATH (asked for its real path: a version manager's shim costs a second a start).
inline std::string python3() {
    static std::string found;
    if (!found.empty()) return found;
    found = env_or("VRNHW_PYTHON", "");
    if (!found.empty()) return found;
    if (FILE* p = popen("python3 -c 'import sys; print(sys.executable)' 2>/dev/null", "r")) {
        char buf[4096];
        if (fgets(buf, sizeof buf, p)) found = buf;
        pclose(p);
    }
    while (!found.empty() && (found.back() == '\n' || found.back() == '\r')) found.pop_back();
    if (found.empty()) found = "python3";
    return found;
}

// What main does before any thread starts: tools write unbuffered UTF-8, and answering a child
// that has gone must not end the test program.
inline void process_setup() {
    static bool done = false;
    if (done) return;
    done = true;
    std::signal(SIGPIPE, SIG_IGN);
    setenv("PYTHONIOENCODING", "utf-8", 1);
    setenv("PYTHONUNBUFFERED", "1", 1);
    // Scripts started through "#!/usr/bin/env python3" (the game stand-in) find the real
    // interpreter first.
    std::string py = python3();
    size_t slash = py.rfind('/');
    if (slash != std::string::npos)
        setenv("PATH", (py.substr(0, slash) + ":" + env_or("PATH", "/usr/bin:/bin")).c_str(), 1);
}

// A launcher root: tools/ with the stand-in tools (and the game stand-in the builder installs),
// VERSION.txt with "Varnhollow " + version. Returns the root.
inline std::string make_launcher_root(const std::string& root, const std::string& version = "1.4.0") {
    fs::create_directories(root + "/tools");
    for (const auto& e : fs::directory_iterator(standins_dir() + "/tools"))
        if (e.is_regular_file() && e.path().extension() == ".py")
            fs::copy_file(e.path(), root + "/tools/" + e.path().filename().string(),
                          fs::copy_options::overwrite_existing);
    fs::copy_file(standins_dir() + "/Varnhollow.exe", root + "/tools/Varnhollow.exe",
                  fs::copy_options::overwrite_existing);
    if (!version.empty()) write_text(root + "/VERSION.txt", "Varnhollow " + version + "\n");
    // The stand-in builder needs little room: the choice screen must not turn on the free space
    // of the machine the test runs on.
    write_text(root + "/tools/disk_space.json", "{\"build_gb\": 1, \"copy_gb\": 0.1, \"deck_gb\": 1}\n");
    return root;
}

// An installed game in folder: the game stand-in, an empty varnhollow.cfg, the tools and a
// build record for the given version text.
inline void make_installed_game(const std::string& folder, const std::string& version = "1.4.0") {
    make_launcher_root(folder, version);
    fs::copy_file(standins_dir() + "/Varnhollow.exe", folder + "/Varnhollow.exe",
                  fs::copy_options::overwrite_existing);
    write_text(folder + "/varnhollow.cfg", "");
    write_text(folder + "/data/setup.json",
               "{\"package\": \"Varnhollow " + version + "\", \"platforms\": [\"windows\"], "
               "\"romfs\": \"data/romfs/romfs.bin\", \"full_secs\": 60}\n");
    write_text(folder + "/data/romfs/romfs.bin", "ROMFS\n");
    write_text(folder + "/data/romfs/runtime-index.bin", "INDEX\n");
    write_text(folder + "/data/exefs/main", "WOTM\n");
}

// A good extracted game copy (exefs/main, romfs/version.txt) in folder.
inline void make_game_copy(const std::string& folder, const std::string& game_version = "1.4.3") {
    write_text(folder + "/exefs/main", "WOTM stand-in code\n");
    write_text(folder + "/romfs/version.txt", game_version + "\n");
}

// A text as Python's json.dumps writes it (ASCII input), and a list of them, to compare with
// the lines of the record file.
inline std::string json_quote(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}
inline std::string json_list(const std::vector<std::string>& items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + json_quote(items[i]);
    return out + "]";
}
// The record line a stand-in writes: {"tool": ..., "argv": [...], "cwd": ...}.
inline std::string record_line(const std::string& tool, const std::vector<std::string>& argv,
                               const std::string& cwd) {
    return "{\"tool\": " + json_quote(tool) + ", \"argv\": " + json_list(argv) +
           ", \"cwd\": " + json_quote(cwd) + "}";
}

// Drains a run until its end (or the limit); the lines go to lines. Returns the exit code,
// or -999 when the run did not end in time.
inline int drain_run(ChildProcess* run, std::vector<std::string>* lines = nullptr,
                     double limit_secs = patience::SECS) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit_secs);
    std::string line;
    int32_t code = 0;
    while (std::chrono::steady_clock::now() < until) {
        while (child_pop_line(run, line))
            if (lines) lines->push_back(line);
        if (child_poll_exit(run, &code)) return code;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -999;
}

// Waits until cond() holds (the patience bounds only a program that never gets there);
// returns cond().
template <class F>
inline bool wait_for(F cond, double limit_secs = patience::SECS) {
    return patience::until(cond, limit_secs, std::chrono::milliseconds(10));
}

}  // namespace test_util
