// What Explorer, Task Manager and the title bar show of the built program "Varnhollow Launcher.exe"
// (beside this test program in the build folder): its version resource and manifest, read back
// from the file, and its window's small and big icons at the sizes the system draws them.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <thread>

#include "foundation/paths.h"
#include "window_helper.h"
#include "win_test_util.h"

namespace {

std::string built_program() { return join_path(base_dir(), "Varnhollow Launcher.exe"); }

HICON window_icon(HWND hwnd, WPARAM which) {
    return reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, which, 0));
}

// The launcher's marked window (the one a second start raises) of the given process.
HWND marked_window_of(DWORD pid) {
    struct Find {
        DWORD pid;
        HWND found = nullptr;
    } f{pid};
    EnumWindows(
        [](HWND hwnd, LPARAM data) -> BOOL {
            Find& f = *reinterpret_cast<Find*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(hwnd, &owner);
            if (owner != f.pid || !GetPropW(hwnd, plat_main_window_property)) return TRUE;
            f.found = hwnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&f));
    return f.found;
}

// The launcher started in a folder of its own, its output read away (so that it never waits for
// a full pipe), and ended with its job when the test ends, however it ends.
struct LauncherRun {
    PlatChild child;
    std::thread drain;
    bool start(const std::string& exe, const std::string& folder) {
        if (!plat_spawn_child({exe}, folder, child)) return false;
        drain = std::thread([this] { wintest::read_all(child); });
        return true;
    }
    ~LauncherRun() {
        plat_end_child_job(child);
        if (drain.joinable()) drain.join();
        plat_close_child(child);
    }
};

}  // namespace

TEST(Win32ProgramFile, TheVersionResourceAndTheManifestCarryTheProjectsVersion) {
    const std::string exe = built_program();
    ASSERT_EQ(plat_path_kind(exe), PathKind::file) << exe << " is not built";
    const std::string version = VRNHW_PROJECT_VERSION;
    std::map<std::string, std::string> fields;
    for (const auto& [name, value] : program_version_fields(exe)) {
        std::printf("    %s: %s\n", name.c_str(), value.c_str());
        fields[name] = value;
    }
    const std::map<std::string, std::string> expected = {
        {"fixed", version + ".0"},
        {"fixed product", version + ".0"},
        {"FileVersion", version},
        {"ProductVersion", version},
        {"FileDescription", "Varnhollow Launcher"},
        {"ProductName", "Varnhollow Launcher"},
        {"InternalName", "Varnhollow Launcher"},
        {"OriginalFilename", "Varnhollow Launcher.exe"},
        {"LegalCopyright", "Copyright © The Varnhollow Launcher authors"},
    };
    EXPECT_EQ(fields, expected);

    // The manifest's identity names the same version.
    HMODULE module = LoadLibraryExW(utf8_to_wide(exe).c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr);
    HRSRC manifest = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(manifest, nullptr);
    const std::string text(static_cast<const char*>(LockResource(LoadResource(module, manifest))),
                           SizeofResource(module, manifest));
    FreeLibrary(module);
    EXPECT_NE(text.find("<assemblyIdentity type=\"win32\" name=\"Varnhollow.Launcher\" version=\"" + version +
                        ".0\""),
              std::string::npos)
        << text;
}

TEST(Win32ProgramFile, TheWindowIconsComeFromTheIconResourceAtTheSystemsSizes) {
    const int small_side = GetSystemMetrics(SM_CXSMICON), big_side = GetSystemMetrics(SM_CXICON);
    ASSERT_LT(small_side, big_side);

    // The platform call on a window of its own, with the built program's icon resource.
    {
        HMODULE module = LoadLibraryExW(utf8_to_wide(built_program()).c_str(), nullptr,
                                        LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(module, nullptr);
        HWND hwnd = CreateWindowExW(0, L"STATIC", L"icons", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                    GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(hwnd, nullptr);
        EXPECT_TRUE(set_window_icons_from_module(hwnd, module));
        EXPECT_EQ(icon_side(window_icon(hwnd, ICON_SMALL)), small_side);
        EXPECT_EQ(icon_side(window_icon(hwnd, ICON_BIG)), big_side);
        DestroyWindow(hwnd);
        // This test program has no icon resource: nothing is set, and the caller falls back.
        HWND other = CreateWindowExW(0, L"STATIC", L"no icons", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                     GetModuleHandleW(nullptr), nullptr);
        EXPECT_FALSE(set_window_icons_from_module(other, GetModuleHandleW(nullptr)));
        EXPECT_EQ(window_icon(other, ICON_SMALL), nullptr);
        DestroyWindow(other);
        FreeLibrary(module);
    }

    // The launcher itself, started from a root of its own, once its first frame is on screen.
    wintest::TempFolder root;
    const std::string exe = root.path + "\\Varnhollow Launcher.exe";
    ASSERT_TRUE(CopyFileW(utf8_to_wide(built_program()).c_str(), utf8_to_wide(exe).c_str(), FALSE));
    // In screenshot mode, whose picture is an hour away, so that copies of this test side by side
    // in one Wine session do not meet at the single instance; the close request ends it.
    const std::vector<std::pair<const wchar_t*, std::wstring>> env = {
        {L"VRNHW_UPDATE_API", L"http://127.0.0.1:9"},
        {L"VRNHW_LAUNCHER_SHOT", utf8_to_wide(root.path + "\\shot.bmp")},
        {L"VRNHW_LAUNCHER_SHOT_SECS", L"3600"},
    };
    for (const auto& [name, value] : env) SetEnvironmentVariableW(name, value.c_str());
    LauncherRun launcher;
    const bool started = launcher.start(exe, root.path);
    for (const auto& [name, value] : env) SetEnvironmentVariableW(name, nullptr);
    ASSERT_TRUE(started);
    const std::string log_path = root.path + "\\varnhollow-launcher.log";
    std::string log;
    for (int waited = 0; waited < 180000; waited += 50) {
        if (plat_read_file(log_path, log) && log.find("first frame presented") != std::string::npos) break;
        Sleep(50);
    }
    ASSERT_NE(log.find("first frame presented"), std::string::npos) << log;
    // Wine answers WM_GETICON from another process with nothing, so the launcher's own reading of
    // the icons it set is taken from its log.
    const std::string set_line = "window icons " + std::to_string(small_side) + " and " + std::to_string(big_side) +
                                 " px from the program's icon resource";
    EXPECT_NE(log.find(set_line), std::string::npos) << log;
    HWND window = marked_window_of(GetProcessId(static_cast<HANDLE>(launcher.child.process)));
    ASSERT_NE(window, nullptr);
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(wintest::wait_exit(launcher.child, 180000), 0);
}
