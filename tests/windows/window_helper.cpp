#include "window_helper.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include <string>

#include "foundation/platform_win32.h"
#include "foundation/wide_text.h"

namespace {

struct Found {
    HWND window = nullptr;
};

// The launcher's own window: the one it marked as its main window.
HWND launcher_window() {
    Found found;
    EnumWindows(
        [](HWND hwnd, LPARAM data) -> BOOL {
            if (!GetPropW(hwnd, plat_main_window_property)) return TRUE;
            reinterpret_cast<Found*>(data)->window = hwnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found.window;
}

std::string window_text(HWND hwnd) {
    wchar_t buf[2048];
    int n = GetWindowTextW(hwnd, buf, 2048);
    return wide_to_utf8(std::wstring(buf, n > 0 ? n : 0));
}

// A dialog titled "Varnhollow" (the error box has no owner window).
HWND message_box() {
    Found found;
    EnumWindows(
        [](HWND hwnd, LPARAM data) -> BOOL {
            wchar_t cls[64];
            GetClassNameW(hwnd, cls, 64);
            if (std::wstring(cls) != L"#32770" || window_text(hwnd) != "Varnhollow" || !IsWindowVisible(hwnd))
                return TRUE;
            reinterpret_cast<Found*>(data)->window = hwnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found.window;
}

// What the system sends a per-monitor aware window whose DPI changes: the new DPI in both halves of
// wparam, and in lparam a pointer to the window rectangle it suggests. The system copies no
// pointer of this message into another process, so the rectangle (the window's present one) is
// written into the launcher's own memory first. 0 once the window has handled it.
int send_dpi_change(HWND hwnd, int dpi) {
    if (dpi <= 0 || dpi > 0xffff) return 1;
    RECT rect{};
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (!GetWindowRect(hwnd, &rect) || !pid) return 1;
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, pid);
    if (!process) return 1;
    void* there = VirtualAllocEx(process, nullptr, sizeof rect, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    int code = 1;
    if (there && WriteProcessMemory(process, there, &rect, sizeof rect, nullptr)) {
        // Returns once the window has handled it (the test's own bound covers a hung window).
        SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(there));
        code = 0;
    }
    if (there) VirtualFreeEx(process, there, 0, MEM_RELEASE);
    CloseHandle(process);
    return code;
}

// The window's inner area as the screen shows it, into a 24-bit BMP file (rows bottom to top,
// as the screenshot mode writes them). 0 when written.
int save_window_picture(HWND hwnd, const std::string& path) {
    RECT client{};
    if (!GetClientRect(hwnd, &client) || client.right <= 0 || client.bottom <= 0) return 1;
    const int w = client.right, h = client.bottom;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC window_dc = GetDC(hwnd);
    HDC memory_dc = CreateCompatibleDC(window_dc);
    HBITMAP bitmap = CreateDIBSection(window_dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    int code = 1;
    if (bitmap && bits) {
        HGDIOBJ before = SelectObject(memory_dc, bitmap);
        if (BitBlt(memory_dc, 0, 0, w, h, window_dc, 0, 0, SRCCOPY)) {
            GdiFlush();
            const DWORD stride = (static_cast<DWORD>(w) * 3 + 3) & ~3u;
            BITMAPFILEHEADER file{};
            file.bfType = 0x4d42;
            file.bfOffBits = sizeof file + sizeof info.bmiHeader;
            file.bfSize = file.bfOffBits + stride * h;
            info.bmiHeader.biSizeImage = stride * h;
            if (FILE* f = _wfopen(utf8_to_wide(path).c_str(), L"wb")) {
                const bool ok = std::fwrite(&file, sizeof file, 1, f) == 1 &&
                                std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, f) == 1 &&
                                std::fwrite(bits, stride * h, 1, f) == 1;
                code = std::fclose(f) == 0 && ok ? 0 : 1;
            }
        }
        SelectObject(memory_dc, before);
        DeleteObject(bitmap);
    }
    DeleteDC(memory_dc);
    ReleaseDC(hwnd, window_dc);
    return code;
}

void put(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

int window_helper(const std::string& op) {
    if (op == "message-box") {
        HWND box = message_box();
        if (!box) return 1;
        // Every text of the box and its parts, then its first button pressed.
        struct Texts {
            std::string all;
            HWND button = nullptr;
        } texts;
        EnumChildWindows(
            box,
            [](HWND child, LPARAM data) -> BOOL {
                Texts& t = *reinterpret_cast<Texts*>(data);
                t.all += window_text(child) + "\n";
                wchar_t cls[64];
                GetClassNameW(child, cls, 64);
                if (!t.button && std::wstring(cls) == L"Button") t.button = child;
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&texts));
        put(texts.all);
        if (texts.button) SendMessageW(texts.button, BM_CLICK, 0, 0);
        else PostMessageW(box, WM_CLOSE, 0, 0);
        return 0;
    }
    HWND hwnd = launcher_window();
    if (op == "state") {
        put(!hwnd ? "none\n" : IsIconic(hwnd) ? "minimised\n" : "normal\n");
        return 0;
    }
    if (!hwnd) return 1;
    if (op == "minimise") {
        ShowWindow(hwnd, SW_MINIMIZE);
        return 0;
    }
    if (op == "close") {
        PostMessageW(hwnd, WM_CLOSE, 0, 0);
        return 0;
    }
    if (op == "size") {
        RECT client{};
        if (!GetClientRect(hwnd, &client)) return 1;
        put(std::to_string(client.right - client.left) + "x" + std::to_string(client.bottom - client.top) + "\n");
        return 0;
    }
    if (op.rfind("dpi ", 0) == 0) return send_dpi_change(hwnd, std::atoi(op.c_str() + 4));
    if (op.rfind("picture ", 0) == 0) return save_window_picture(hwnd, op.substr(8));
    return 1;
}

int print_program_resources(const std::string& exe) {
    HMODULE module = LoadLibraryExW(utf8_to_wide(exe).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module) return 2;
    int missing = 0;
    // The icon group (GRPICONDIR): a 6-byte head with the count, then 14-byte entries whose
    // first two bytes are the width and height (0 for 256).
    HRSRC group = FindResourceW(module, MAKEINTRESOURCEW(1), RT_GROUP_ICON);
    const BYTE* dir = group ? static_cast<const BYTE*>(LockResource(LoadResource(module, group))) : nullptr;
    if (dir) {
        const int count = dir[4] | (dir[5] << 8);
        std::vector<int> sizes;
        for (int i = 0; i < count; ++i) sizes.push_back(dir[6 + 14 * i] ? dir[6 + 14 * i] : 256);
        std::sort(sizes.begin(), sizes.end());
        std::string line = "icon";
        for (int n : sizes) {
            line += ' ';
            line += std::to_string(n);
        }
        put(line + "\n");
    } else {
        ++missing;
    }
    HRSRC manifest = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    if (manifest) {
        const char* text = static_cast<const char*>(LockResource(LoadResource(module, manifest)));
        put("manifest\n" + std::string(text, SizeofResource(module, manifest)) + "\n");
    } else {
        ++missing;
    }
    FreeLibrary(module);
    return missing ? 1 : 0;
}
