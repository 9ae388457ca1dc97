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

}  // namespace

HWND shown_window_owned_by(HWND owner) {
    struct Search {
        HWND owner, found = nullptr;
    } search{owner};
    EnumWindows(
        [](HWND hwnd, LPARAM data) -> BOOL {
            Search& s = *reinterpret_cast<Search*>(data);
            if (GetWindow(hwnd, GW_OWNER) != s.owner || !IsWindowVisible(hwnd)) return TRUE;
            s.found = hwnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

namespace {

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
    // "choose-folder PATH": the window's folder dialog gets the path typed into its name box and
    // its first button pressed, as a user choosing that folder; 1 while no dialog is shown.
    const std::string choose = "choose-folder ";
    if (op.rfind(choose, 0) == 0) {
        HWND dialog = shown_window_owned_by(hwnd);
        HWND name = dialog ? GetDlgItem(dialog, 0x480) : nullptr;  // edt1, the common dialogs' name box
        if (!name) return 1;
        put(window_text(dialog) + "\n");
        SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(utf8_to_wide(op.substr(choose.size())).c_str()));
        SendMessageW(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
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

std::vector<std::pair<std::string, std::string>> program_version_fields(const std::string& exe) {
    std::vector<std::pair<std::string, std::string>> out;
    const std::wstring path = utf8_to_wide(exe);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) return out;
    std::vector<BYTE> data(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data())) return out;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixed_size = 0;
    if (VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixed_size) && fixed) {
        auto quad = [](DWORD ms, DWORD ls) {
            return std::to_string(HIWORD(ms)) + "." + std::to_string(LOWORD(ms)) + "." + std::to_string(HIWORD(ls)) +
                   "." + std::to_string(LOWORD(ls));
        };
        out.emplace_back("fixed", quad(fixed->dwFileVersionMS, fixed->dwFileVersionLS));
        out.emplace_back("fixed product", quad(fixed->dwProductVersionMS, fixed->dwProductVersionLS));
    }
    for (const wchar_t* name : {L"FileDescription", L"FileVersion", L"InternalName", L"LegalCopyright",
                                L"OriginalFilename", L"ProductName", L"ProductVersion"}) {
        const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
        wchar_t* text = nullptr;
        UINT length = 0;
        if (VerQueryValueW(data.data(), query.c_str(), reinterpret_cast<void**>(&text), &length) && text)
            out.emplace_back(wide_to_utf8(name), wide_to_utf8(std::wstring(text, length && !text[length - 1] ? length - 1 : length)));
    }
    return out;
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
    const auto fields = program_version_fields(exe);
    if (fields.empty()) ++missing;
    else put("version\n");
    for (const auto& [name, value] : fields) put(name + " " + value + "\n");
    return missing ? 1 : 0;
}
