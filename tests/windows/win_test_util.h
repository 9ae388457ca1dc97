// Helpers of the Windows test program: a temporary folder whose name holds Cyrillic letters and
// spaces, this program started again in one of its helper modes (main.cpp), and the addresses of
// the stand-in releases service that scripts/test-windows.sh starts on the Linux side.
#pragma once

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/platform.h"
#include "foundation/platform_win32.h"
#include "foundation/wide_text.h"

namespace wintest {

// This program's own path, for the helper modes.
inline std::string self_path() {
    wchar_t buf[1024];
    DWORD n = GetModuleFileNameW(nullptr, buf, 1024);
    return wide_to_utf8(std::wstring(buf, n));
}

inline void remove_tree(const std::string& path) {
    if (plat_path_kind(path) == PathKind::dir) {
        for (const std::string& name : plat_list_dir(path)) remove_tree(path + "\\" + name);
        plat_remove_empty_dir(path);
    } else {
        plat_remove_file(path);
    }
}

// A fresh folder "Варнхолл тест N" under the system's temporary folder, removed at the end.
struct TempFolder {
    std::string path;
    TempFolder() {
        static int count = 0;
        wchar_t buf[MAX_PATH + 1];
        DWORD n = GetTempPathW(MAX_PATH + 1, buf);
        std::string base = wide_to_utf8(std::wstring(buf, n));
        path = base + "Варнхолл тест " + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++count);
        remove_tree(path);
        plat_create_dirs(path);
    }
    ~TempFolder() { remove_tree(path); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
};

// Everything the child writes until its output ends.
inline std::string read_all(PlatChild& child) {
    std::string out;
    char buf[4096];
    while (size_t n = plat_child_read(child, buf, sizeof buf)) out.append(buf, n);
    return out;
}

// Polls for the end for up to timeout_ms; -1000 when it did not come.
inline int wait_exit(PlatChild& child, int timeout_ms = 20000) {
    int code = 0;
    for (int waited = 0; waited < timeout_ms; waited += 10) {
        if (plat_child_exited(child, code)) return code;
        Sleep(10);
    }
    return -1000;
}

// Runs this program in a helper mode to its end: its output and exit code.
struct HelperRun {
    bool started = false;
    std::string output;
    int exit_code = -1000;
};
inline HelperRun run_helper(const std::vector<std::string>& args, const std::string& cwd = ".") {
    std::vector<std::string> argv = {self_path()};
    argv.insert(argv.end(), args.begin(), args.end());
    HelperRun r;
    PlatChild child;
    r.started = plat_spawn_child(argv, cwd, child);
    if (!r.started) return r;
    r.output = read_all(child);
    r.exit_code = wait_exit(child);
    plat_close_child(child);
    return r;
}

// An environment variable that the test script sets; "" when missing.
inline std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

}  // namespace wintest
