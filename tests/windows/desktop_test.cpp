// The Windows parts of the launcher's desktop glue: the restart after an update (the path in
// quotes and nothing else, in the launcher's current folder) beside the detached start of the
// game (the same command line, in its own folder), and the system folder dialog, owned by the
// launcher's window, run on a thread of its own, where a cancel hands back nothing.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "foundation/platform.h"
#include "foundation/wide_text.h"
#include "win_test_util.h"
#include "window_helper.h"

namespace {

// What a started copy of this program reports (main.cpp, VRNHW_WIN_START_REPORT).
struct StartReport {
    std::string command_line, cwd;
};

bool read_report(const std::string& path, StartReport& out) {
    std::string text;
    for (int waited = 0; waited < 120000; waited += 20) {
        if (plat_read_file(path, text) && text.find("end\n") != std::string::npos) break;
        Sleep(20);
    }
    size_t a = text.find('\n'), b = text.find('\n', a + 1);
    if (b == std::string::npos) return false;
    out = {text.substr(0, a), text.substr(a + 1, b - a - 1)};
    return true;
}

TEST(Win32Starts, TheRestartRunsTheProgramAloneInTheCurrentFolderTheGameInItsOwn) {
    wintest::TempFolder dir;
    const std::string exe = wintest::self_path();
    wchar_t before[1024];
    GetCurrentDirectoryW(1024, before);
    ASSERT_TRUE(SetCurrentDirectoryW(utf8_to_wide(dir.path).c_str()));
    struct Case {
        const char* what;
        bool restart;
    };
    const std::string game_dir = dir.path + "\\Игра с пробелом";
    ASSERT_TRUE(plat_create_dirs(game_dir));
    for (const Case& c : {Case{"restart", true}, Case{"detached", false}}) {
        SCOPED_TRACE(c.what);
        const std::string report = dir.path + "\\" + c.what + ".txt";
        SetEnvironmentVariableW(L"VRNHW_WIN_START_REPORT", utf8_to_wide(report).c_str());
        std::string err;
        const bool started = c.restart ? plat_start_self_again(exe, err) : plat_start_detached({exe}, game_dir, err);
        SetEnvironmentVariableW(L"VRNHW_WIN_START_REPORT", nullptr);
        ASSERT_TRUE(started) << err;
        StartReport r;
        ASSERT_TRUE(read_report(report, r));
        EXPECT_TRUE(plat_same_path(r.cwd, c.restart ? dir.path : game_dir)) << r.cwd;
        // The path in double quotes and nothing else, though it holds no space.
        ASSERT_EQ(exe.find(' '), std::string::npos) << exe;
        EXPECT_EQ(r.command_line, "\"" + exe + "\"");
    }
    SetCurrentDirectoryW(before);
    std::string err;
    EXPECT_FALSE(plat_start_self_again("", err));
    EXPECT_FALSE(plat_start_self_again(dir.path + "\\nothing.exe", err));
    EXPECT_NE(err.find("CreateProcess failed"), std::string::npos) << err;
}

TEST(Win32FolderDialog, ACancelledDialogOfTheWindowHandsBackNothing) {
    HWND window = CreateWindowExW(0, L"STATIC", L"Varnhollow test owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 320,
                                  200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    std::mutex m;
    std::atomic<bool> done{false};
    std::string chosen = "not called";
    DWORD callback_thread = 0;
    plat_pick_folder_async("Choose a folder", "", reinterpret_cast<uintptr_t>(window), [&](const std::string& path) {
        std::lock_guard<std::mutex> lock(m);
        chosen = path;
        callback_thread = GetCurrentThreadId();
        done = true;
    });
    HWND dialog = nullptr;
    for (int waited = 0; waited < 120000 && !dialog && !done; waited += 20) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        dialog = shown_window_owned_by(window);
        Sleep(20);
    }
    ASSERT_NE(dialog, nullptr) << "no dialog owned by the window";
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    for (int waited = 0; waited < 120000 && !done; waited += 20) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        Sleep(20);
    }
    ASSERT_TRUE(done);
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(chosen, "");
    EXPECT_NE(callback_thread, GetCurrentThreadId());
    DestroyWindow(window);
}

}  // namespace

namespace {

// Top-level windows of the file manager that a call opened: those that were not there before.
std::vector<HWND> visible_windows() {
    std::vector<HWND> out;
    EnumWindows(
        [](HWND hwnd, LPARAM data) -> BOOL {
            if (IsWindowVisible(hwnd)) reinterpret_cast<std::vector<HWND>*>(data)->push_back(hwnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&out));
    return out;
}

std::string title_of(HWND hwnd) {
    wchar_t buf[512];
    int n = GetWindowTextW(hwnd, buf, 512);
    return wide_to_utf8(std::wstring(buf, n > 0 ? n : 0));
}

// A file in a folder that does not exist can neither be selected nor its folder opened: the log
// says what was tried and why it failed.
TEST(Win32Shell, ShowInFolderOfAMissingFolderSaysWhyInTheLog) {
    wintest::TempFolder dir;
    const std::string file = dir.path + "\\missing\\varnhollow-setup.log";
    static std::vector<std::string> logged;
    logged.clear();
    set_log_sink([](const char* m) { logged.push_back(m); });
    plat_show_in_folder(file);
    set_log_sink(nullptr);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].rfind("show in folder: " + file + " is not shown: ", 0), 0u) << logged[0];
    EXPECT_NE(logged[0].find(", and ShellExecute \"open\" of " + dir.path + "\\missing failed (error "), std::string::npos)
        << logged[0];
}

TEST(Win32Shell, ShowInFolderOpensTheFileManagerOnTheFilesFolder) {
    wintest::TempFolder dir;
    const std::string file = dir.path + "\\varnhollow-setup.log";
    ASSERT_TRUE(plat_write_file_atomic(file, "log\n"));
    const std::vector<HWND> before = visible_windows();
    plat_show_in_folder(file);
    HWND opened = nullptr;
    for (int waited = 0; waited < 120000 && !opened; waited += 50) {
        for (HWND w : visible_windows())
            if (std::find(before.begin(), before.end(), w) == before.end() &&
                title_of(w).find("Варнхолл тест") != std::string::npos)
                opened = w;
        Sleep(50);
    }
    ASSERT_NE(opened, nullptr) << "no file manager window on the folder";
    PostMessageW(opened, WM_CLOSE, 0, 0);
}

}  // namespace
