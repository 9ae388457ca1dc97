// Windows implementation of the platform interface, all but the tool processes
// (platform_win32_process.cpp). Every path and text goes to Windows as UTF-16.
// Built for Windows only; the Linux build compiles it empty.
#ifdef _WIN32
#include "foundation/platform.h"

#include <windows.h>
#include <dwmapi.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <thread>

#include "foundation/log.h"
#include "foundation/platform_win32.h"
#include "foundation/wide_text.h"

const char* const plat_window_title = "Varnhollow";
const wchar_t* const plat_instance_mutex_name = L"Local\\VarnhollowLauncher";
const wchar_t* const plat_main_window_property = L"VarnhollowLauncher.MainWindow";

namespace {

std::string executable_path;
HANDLE instance_mutex = nullptr;

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// A name inside a folder.
std::string join_under(const std::string& dir, const std::string& name) {
    if (dir.empty() || dir.back() == '\\' || dir.back() == '/') return dir + name;
    return dir + "\\" + name;
}

// Closes a handle when the scope ends.
struct HandleGuard {
    HANDLE h;
    explicit HandleGuard(HANDLE handle) : h(handle) {}
    ~HandleGuard() {
        if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    HandleGuard(const HandleGuard&) = delete;
    HandleGuard& operator=(const HandleGuard&) = delete;
};

// COM for the calling thread, as a single-threaded apartment, for as long as the scope lasts.
struct ComScope {
    bool ok;
    ComScope() : ok(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
    ~ComScope() {
        if (ok) CoUninitialize();
    }
};

bool write_all(HANDLE h, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1u << 30));
        DWORD wrote = 0;
        if (!WriteFile(h, data.data() + done, chunk, &wrote, nullptr) || wrote == 0) return false;
        done += wrote;
    }
    return true;
}

// The calling thread's last system error, never 0 after a failure.
DWORD failure_code() {
    DWORD error = GetLastError();
    return error ? error : ERROR_GEN_FAILURE;
}

// Errors of a file that another program holds open; they pass once it lets go.
bool held_open(DWORD error) {
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
           error == ERROR_UNABLE_TO_REMOVE_REPLACED || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT;
}

// Whether another program holds the file open without letting it be renamed or deleted: then
// neither way of replacing it can work (and Wine's ReplaceFileW, failing, leaves a file of its own
// beside it).
bool held_against_replacing(const std::wstring& target) {
    HANDLE h = CreateFileW(target.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
    CloseHandle(h);
    return false;
}

// Puts the written temporary file in the target's place; 0, or the last system error. ReplaceFileW
// keeps what the old file carries besides its bytes (attributes, security); MoveFileExW serves
// where there is no old file, or where ReplaceFileW got as far as removing it. A file held open
// for a moment (a scanner looking at it) is waited for, in all about 0.3 s.
DWORD replace_with(const std::wstring& tmp, const std::wstring& target, bool exists) {
    static const DWORD waits_ms[] = {0, 10, 20, 40, 80, 150};
    DWORD error = 0;
    for (DWORD wait : waits_ms) {
        if (wait) Sleep(wait);
        if (exists && !held_against_replacing(target) &&
            ReplaceFileW(target.c_str(), tmp.c_str(), nullptr,
                         REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr))
            return 0;
        if (MoveFileExW(tmp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
        error = failure_code();
        if (!held_open(error)) break;
    }
    return error;
}

// The way without a temporary file: the old bytes overwritten, then the rest cut off; 0, or the
// system error. Whoever holds the file open may go on reading and writing it meanwhile.
DWORD write_in_place(const std::wstring& path, const std::string& data) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return failure_code();
    DWORD error = write_all(h, data) && SetEndOfFile(h) && FlushFileBuffers(h) ? 0 : failure_code();
    if (!CloseHandle(h) && !error) error = failure_code();
    return error;
}

// The folder part of a path: the text before its last "\" or "/" (the whole path without one).
std::string folder_of(const std::string& path) {
    size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(0, cut);
}

}  // namespace

// ---- process-wide set-up ----

void plat_process_init(const char*) {
    // The tools write UTF-8 without buffering; children inherit the process environment block.
    SetEnvironmentVariableW(L"PYTHONIOENCODING", L"utf-8");
    SetEnvironmentVariableW(L"PYTHONUNBUFFERED", L"1");
    _putenv("PYTHONIOENCODING=utf-8");
    _putenv("PYTHONUNBUFFERED=1");
    std::setlocale(LC_ALL, "C");
    // A path that fills the buffer may be cut: then there is none.
    wchar_t buf[520];
    DWORD n = GetModuleFileNameW(nullptr, buf, 520);
    if (n > 0 && n < 520) executable_path = wide_to_utf8(std::wstring(buf, n));
}

std::string plat_executable_path() { return executable_path; }

std::string plat_write_refusal(const std::string& path) {
    if (path.empty()) return "";
    const DWORD attrs = GetFileAttributesW(utf8_to_wide(path).c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))) return "";
    return (attrs & FILE_ATTRIBUTE_READONLY) ? "is read-only" : "";
}

std::string plat_current_dir() {
    DWORD n = GetCurrentDirectoryW(0, nullptr);
    if (n == 0) return "";
    std::wstring buf(n, L'\0');
    DWORD got = GetCurrentDirectoryW(n, buf.data());
    if (got == 0 || got >= n) return "";
    buf.resize(got);
    return wide_to_utf8(buf);
}

// ---- files and folders ----

std::string plat_real_path(const std::string& path) {
    // The final path of the opened file or folder: links and junctions resolved, "" when nothing
    // is there. Folders open only with backup semantics.
    HANDLE h = CreateFileW(utf8_to_wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "";
    std::wstring buf(MAX_PATH, L'\0');
    DWORD n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()), FILE_NAME_NORMALIZED);
    if (n >= buf.size()) {
        buf.assign(n + 1, L'\0');
        n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()), FILE_NAME_NORMALIZED);
    }
    CloseHandle(h);
    if (n == 0 || n >= buf.size()) return "";
    buf.resize(n);
    // "\\?\C:\x" is "C:\x"; "\\?\UNC\server\share" is "\\server\share".
    if (buf.rfind(L"\\\\?\\UNC\\", 0) == 0) buf = L"\\\\" + buf.substr(8);
    else if (buf.rfind(L"\\\\?\\", 0) == 0) buf = buf.substr(4);
    return wide_to_utf8(buf);
}

PathKind plat_path_kind(const std::string& path) {
    if (path.empty()) return PathKind::none;
    DWORD attrs = GetFileAttributesW(utf8_to_wide(path).c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) return PathKind::none;
    if (attrs & FILE_ATTRIBUTE_DIRECTORY) return PathKind::dir;
    if (attrs & FILE_ATTRIBUTE_DEVICE) return PathKind::other;
    return PathKind::file;
}

std::FILE* plat_open_for_writing(const std::string& path) {
    if (path.empty()) return nullptr;
    // The C runtime's own open shares no deletion, so the file could not be renamed while it is
    // open; the handle is not inheritable (no security attributes), so no tool holds it.
    HANDLE h = CreateFileW(utf8_to_wide(path).c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY | _O_WRONLY);
    if (fd < 0) {
        CloseHandle(h);
        return nullptr;
    }
    std::FILE* f = _fdopen(fd, "wb");
    if (!f) _close(fd);  // closes the handle too
    return f;
}

PathKind plat_entry_kind(const std::string& path) {
    if (path.empty()) return PathKind::none;
    DWORD attrs = GetFileAttributesW(utf8_to_wide(path).c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) return PathKind::none;
    if (attrs & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) return PathKind::other;
    if (attrs & FILE_ATTRIBUTE_DIRECTORY) return PathKind::dir;
    return PathKind::file;
}

bool plat_is_link(const std::string& path) {
    if (path.empty()) return false;
    DWORD attrs = GetFileAttributesW(utf8_to_wide(path).c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT);
}

PlatHeldDir::~PlatHeldDir() {
    if (handle) CloseHandle(static_cast<HANDLE>(handle));
}

bool plat_hold_dir(const std::string& path, PlatHeldDir& out) {
    if (out.handle) CloseHandle(static_cast<HANDLE>(out.handle));
    out.handle = nullptr;
    out.path.clear();
    if (path.empty()) return false;
    // Without delete sharing, nobody can move or replace the folder while it is held; the
    // reparse point itself is opened, never what it leads to.
    HANDLE h = CreateFileW(utf8_to_wide(path).c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        CloseHandle(h);
        return false;
    }
    out.handle = h;
    out.path = path;
    return true;
}

PathKind plat_held_entry_kind(const PlatHeldDir& dir, const std::string& name) {
    if (!dir.handle) return PathKind::none;
    return plat_entry_kind(join_under(dir.path, name));
}

bool plat_held_read_file(const PlatHeldDir& dir, const std::string& name, std::string& out, uint64_t max_bytes) {
    out.clear();
    if (plat_held_entry_kind(dir, name) != PathKind::file) return false;
    return plat_read_file(join_under(dir.path, name), out, max_bytes);
}

bool plat_held_remove_file(const PlatHeldDir& dir, const std::string& name) {
    if (plat_held_entry_kind(dir, name) == PathKind::none) return false;
    return plat_remove_file(join_under(dir.path, name));
}

std::vector<std::string> plat_held_list(const PlatHeldDir& dir) {
    if (!dir.handle) return {};
    return plat_list_dir(dir.path);
}

int64_t plat_file_size(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (path.empty() || !GetFileAttributesExW(utf8_to_wide(path).c_str(), GetFileExInfoStandard, &data))
        return -1;
    if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return -1;
    return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool plat_read_file_range(const std::string& path, uint64_t offset, size_t count, std::string& out) {
    out.clear();
    if (path.empty() || offset > uint64_t(INT64_MAX)) return false;
    HANDLE h = CreateFileW(utf8_to_wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    bool ok = GetFileType(h) == FILE_TYPE_DISK && SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
    if (ok) out.resize(count);
    size_t got = 0;
    while (ok && got < count) {
        DWORD want = static_cast<DWORD>(std::min<size_t>(count - got, 1u << 20)), n = 0;
        if (!ReadFile(h, &out[got], want, &n, nullptr) || n == 0) ok = false;
        else got += n;
    }
    CloseHandle(h);
    if (!ok) out.clear();
    return ok;
}

bool plat_file_stamp(const std::string& path, FileStamp& out) {
    out = FileStamp{};
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (path.empty() || !GetFileAttributesExW(utf8_to_wide(path).c_str(), GetFileExInfoStandard, &data))
        return false;
    if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return false;
    out.size = (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    // 100 ns steps since 1601.
    const int64_t ticks = (static_cast<int64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                          data.ftLastWriteTime.dwLowDateTime;
    out.modified_ns = ticks * 100;
    return true;
}

bool plat_read_file(const std::string& path, std::string& out, uint64_t max_bytes, ReadFailure* why) {
    out.clear();
    auto fail = [why](ReadFailure f) {
        if (why) *why = f;
        return false;
    };
    if (why) *why = ReadFailure::none;
    if (path.empty()) return fail(ReadFailure::missing);
    HANDLE h = CreateFileW(utf8_to_wide(path).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD err = GetLastError();
        return fail(err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? ReadFailure::missing
                                                                                : ReadFailure::error);
    }
    HandleGuard guard(h);
    // Only a regular file on disk: a folder, a pipe or a device would fail or never end.
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)))
        return fail(ReadFailure::not_file);
    uint64_t size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (size > max_bytes) return fail(ReadFailure::too_large);
    char buf[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(h, buf, sizeof buf, &got, nullptr)) {
            out.clear();
            return fail(ReadFailure::error);
        }
        if (got == 0) return true;
        if (out.size() + got > max_bytes) {  // it grew while being read
            out.clear();
            return fail(ReadFailure::too_large);
        }
        out.append(buf, got);
    }
}

bool plat_write_file_atomic(const std::string& path, const std::string& data, std::string* refusal) {
    if (refusal) refusal->clear();
    if (path.empty()) return false;
    std::wstring target = utf8_to_wide(path);
    DWORD attrs = GetFileAttributesW(target.c_str());
    const bool exists = attrs != INVALID_FILE_ATTRIBUTES;
    // An existing path that is no regular file is never written.
    if (exists && (attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))) return false;
    // The user made it read-only: that choice stands.
    if (exists && (attrs & FILE_ATTRIBUTE_READONLY)) {
        if (refusal)
            *refusal = "is read-only";
        else
            log_line("save: %s is read-only, not replaced", path.c_str());
        return false;
    }
    // Held open by a program that lets nobody write it (nor rename it, which the check of
    // replace_with shows): that passes once the program lets go; the caller keeps the change.
    auto failed = [&](DWORD error) {
        if (refusal && (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION))
            *refusal = "is held open by another program (error " + std::to_string(error) + ")";
        else
            log_line("save: %s not saved (error %lu)", path.c_str(), static_cast<unsigned long>(error));
        return false;
    };
    std::wstring tmp = target + L".tmp-" + std::to_wstring(GetCurrentProcessId());
    HANDLE h = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD error = failure_code();
        // A folder the user may not write, with a file the user may: written in place.
        if (error == ERROR_ACCESS_DENIED && exists) error = write_in_place(target, data);
        return error ? failed(error) : true;
    }
    bool ok = write_all(h, data) && FlushFileBuffers(h);
    DWORD error = ok ? 0 : failure_code();
    if (!CloseHandle(h) && ok) {
        ok = false;
        error = failure_code();
    }
    if (ok) error = replace_with(tmp, target, exists);
    if (error) DeleteFileW(tmp.c_str());
    if (ok && error && exists) {
        // Another program keeps the file open past the retries (the game, a sync client, a virus
        // scanner): writing into it keeps the change, though not in one step.
        const DWORD rename_error = error;
        error = write_in_place(target, data);
        if (!error)
            log_line("save: %s is held by another program (error %lu), written in place", path.c_str(),
                     static_cast<unsigned long>(rename_error));
    }
    return error ? failed(error) : true;
}

bool plat_remove_file(const std::string& path) {
    return !path.empty() && DeleteFileW(utf8_to_wide(path).c_str());
}

bool plat_remove_empty_dir(const std::string& path) {
    return !path.empty() && RemoveDirectoryW(utf8_to_wide(path).c_str());
}

bool plat_rename(const std::string& from, const std::string& to) {
    if (from.empty() || to.empty()) return false;
    // Replaces an existing file of the new name, as the callers expect of a rename.
    return MoveFileExW(utf8_to_wide(from).c_str(), utf8_to_wide(to).c_str(), MOVEFILE_REPLACE_EXISTING);
}

bool plat_rename_waiting(const std::string& from, const std::string& to, int wait_ms, int* retries) {
    if (retries) *retries = 0;
    const uint64_t start = plat_ticks_ms();
    const std::wstring held = utf8_to_wide(from);
    for (DWORD pause = 10;; pause = std::min<DWORD>(pause * 2, 200)) {
        if (plat_rename(from, to)) return true;
        // Only a holder of the file itself is waited for: one that keeps the new name from being
        // replaced (a viewer of the previous log) will not let go because a launcher closes. A
        // holder that let go since the failed rename gets the rename tried once more.
        if (!held_against_replacing(held)) return plat_rename(from, to);
        if (plat_ticks_ms() - start >= static_cast<uint64_t>(wait_ms)) return false;
        Sleep(pause);
        if (retries) ++*retries;
    }
}

bool plat_create_dirs(const std::string& path) {
    std::wstring w = utf8_to_wide(path);
    if (w.empty()) return false;
    // Every leading part in turn; the drive ("C:"), a share's server and the folders that exist
    // already simply fail.
    for (size_t i = 1; i <= w.size(); ++i) {
        if (i == w.size() || is_separator(w[i])) {
            if (is_separator(w[i - 1])) continue;
            CreateDirectoryW(w.substr(0, i).c_str(), nullptr);
        }
    }
    return plat_path_kind(path) == PathKind::dir;
}

std::vector<std::string> plat_list_dir(const std::string& path) {
    std::vector<std::string> names;
    if (path.empty()) return names;
    std::wstring pattern = utf8_to_wide(path);
    if (!is_separator(pattern.back())) pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(pattern.c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        names.push_back(wide_to_utf8(name));
    } while (FindNextFileW(h, &data));
    FindClose(h);
    return names;
}

double plat_free_bytes(const std::string& existing_dir) {
    ULARGE_INTEGER available;
    if (existing_dir.empty() ||
        !GetDiskFreeSpaceExW(utf8_to_wide(existing_dir).c_str(), &available, nullptr, nullptr))
        return -1.0;
    return static_cast<double>(available.QuadPart);
}

// ---- single instance ----

namespace {

// The launcher's own top-level window: the one that carries the mark. The title alone would also
// find a game window of the same name.
HWND find_marked_window() {
    HWND found = nullptr;
    EnumWindows(
        [](HWND hwnd, LPARAM param) -> BOOL {
            if (!GetPropW(hwnd, plat_main_window_property)) return TRUE;
            *reinterpret_cast<HWND*>(param) = hwnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Shown, restored when minimised (a maximised window stays maximised), and brought to the front.
void raise_window(HWND hwnd) {
    if (IsIconic(hwnd))
        ShowWindow(hwnd, SW_RESTORE);
    else if (!IsWindowVisible(hwnd))
        ShowWindow(hwnd, SW_SHOW);
    SetForegroundWindow(hwnd);
}

}  // namespace

bool plat_claim_single_instance() {
    if (instance_mutex) return true;
    HANDLE m = CreateMutexW(nullptr, TRUE, plat_instance_mutex_name);
    DWORD err = GetLastError();
    if (m && err == ERROR_ALREADY_EXISTS) {
        CloseHandle(m);
        // The first instance marks its window once it has one; while it is still starting there
        // is nothing to raise and this start simply ends.
        if (HWND other = find_marked_window()) raise_window(other);
        return false;
    }
    // A mutex that cannot be made at all must not keep the launcher from starting.
    instance_mutex = m;
    return true;
}

// The named mutex needs no lock file or socket, so there is nothing to report.
std::string plat_single_instance_problem() { return ""; }

// The second start raises the first window itself; no request travels between them.
bool plat_take_raise_request() { return false; }

void plat_release_single_instance() {
    if (instance_mutex) CloseHandle(instance_mutex);
    instance_mutex = nullptr;
}

void plat_mark_main_window(void* native_window) {
    // Any value but null marks it. The window lasts as long as the process, so the mark is never
    // taken off.
    if (native_window)
        SetPropW(static_cast<HWND>(native_window), plat_main_window_property, static_cast<HANDLE>(native_window));
}

// ---- detached starts ----

bool plat_start_detached(const std::vector<std::string>& argv, const std::string& cwd, std::string& err) {
    err.clear();
    if (argv.empty() || argv[0].empty()) {
        err = "no program";
        return false;
    }
    std::wstring line = program_command_line(argv);
    std::wstring dir = utf8_to_wide(cwd);
    STARTUPINFOW si;
    ZeroMemory(&si, sizeof si);
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    ZeroMemory(&pi, sizeof pi);
    // No console and no inherited handles: the started program lives on its own; we never wait.
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                        dir.empty() ? nullptr : dir.c_str(), &si, &pi)) {
        DWORD code = GetLastError();
        err = "CreateProcess failed (" + std::to_string(code) + ")";
        // The callers report errno: it carries the system's error code here.
        errno = static_cast<int>(code);
        return false;
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

bool plat_start_self_again(const std::string& exe, std::string& err) {
    err.clear();
    if (exe.empty()) {
        err = "no program";
        return false;
    }
    // The path in quotes and nothing else; no creation flags (the new launcher is a program like
    // the one the user started), no inherited handles, our environment and current folder.
    std::wstring line = program_command_line({exe});
    STARTUPINFOW si;
    ZeroMemory(&si, sizeof si);
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    ZeroMemory(&pi, sizeof pi);
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        err = "CreateProcess failed (" + std::to_string(GetLastError()) + ")";
        return false;
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

// ---- desktop ----

bool plat_display_available() { return true; }

namespace {
long dwm_set_attribute(void* window, unsigned long attribute, const void* value, unsigned long size) {
    return DwmSetWindowAttribute(static_cast<HWND>(window), attribute, value, size);
}
}  // namespace

DwmAttributeCall plat_dwm_set_attribute = dwm_set_attribute;

void plat_set_dark_title_bar(uint64_t native_window) {
    void* hwnd = reinterpret_cast<void*>(static_cast<uintptr_t>(native_window));
    if (!hwnd) return;
    // Attributes 20 (immersive dark mode) and 35 (caption colour), 4 bytes each; systems before
    // Windows 10 20H1 and 11 refuse them, which leaves the usual title bar.
    const BOOL dark = TRUE;
    const COLORREF caption = RGB(15, 15, 15);
    plat_dwm_set_attribute(hwnd, 20, &dark, sizeof dark);
    plat_dwm_set_attribute(hwnd, 35, &caption, sizeof caption);
}

namespace {

// The procedure the window had before the DPI watch wrapped it, and whom to tell.
WNDPROC unwatched_window_proc = nullptr;
void (*dpi_listener)(int) = nullptr;

LRESULT CALLBACK dpi_watching_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    // Both halves of wparam hold the new DPI (x and y are always the same). The suggested window
    // rectangle in lparam is left to the window's own procedure.
    if (message == WM_DPICHANGED && dpi_listener) dpi_listener(LOWORD(wparam));
    if (!unwatched_window_proc) return DefWindowProcW(hwnd, message, wparam, lparam);
    return CallWindowProcW(unwatched_window_proc, hwnd, message, wparam, lparam);
}

}  // namespace

bool plat_watch_window_dpi(uint64_t native_window, void (*on_change)(int dpi)) {
    HWND hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(native_window));
    if (!hwnd || !on_change || unwatched_window_proc) return false;
    dpi_listener = on_change;
    SetLastError(0);
    LONG_PTR before = SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(dpi_watching_proc));
    if (!before) {
        dpi_listener = nullptr;
        return false;
    }
    unwatched_window_proc = reinterpret_cast<WNDPROC>(before);
    return true;
}

int icon_side(void* icon) {
    ICONINFO info;
    if (!icon || !GetIconInfo(static_cast<HICON>(icon), &info)) return 0;
    BITMAP picture{};
    GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof picture, &picture);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    return picture.bmWidth;
}

bool set_window_icons_from_module(void* window, void* module, int* small_px, int* big_px) {
    HWND hwnd = static_cast<HWND>(window);
    if (!hwnd) return false;
    // Picked from the resource's sizes for the system's own; shared icons stay with the module.
    auto load = [module](int cx, int cy) {
        return static_cast<HICON>(LoadImageW(static_cast<HINSTANCE>(module), MAKEINTRESOURCEW(1), IMAGE_ICON,
                                             GetSystemMetrics(cx), GetSystemMetrics(cy), LR_DEFAULTCOLOR | LR_SHARED));
    };
    HICON small_icon = load(SM_CXSMICON, SM_CYSMICON);
    HICON big_icon = load(SM_CXICON, SM_CYICON);
    if (!small_icon || !big_icon) return false;
    SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small_icon));
    SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big_icon));
    if (small_px) *small_px = icon_side(small_icon);
    if (big_px) *big_px = icon_side(big_icon);
    return true;
}

bool plat_set_window_icons(uint64_t native_window, int* small_px, int* big_px) {
    return set_window_icons_from_module(reinterpret_cast<void*>(static_cast<uintptr_t>(native_window)),
                                        GetModuleHandleW(nullptr), small_px, big_px);
}

namespace {

// The outcome of a ShellExecute call for the log: its code (32 or less is a failure) and what it
// means where it is one of the usual ones.
std::string shell_error(INT_PTR code) {
    std::string text = "error " + std::to_string(static_cast<long long>(code));
    if (code == SE_ERR_NOASSOC) text += ": no program is associated with it";
    else if (code == SE_ERR_FNF || code == SE_ERR_PNF) text += ": not found";
    else if (code == SE_ERR_ACCESSDENIED) text += ": access denied";
    return text;
}

}  // namespace

// Shows the file selected in the file manager, else opens its folder; when neither works, the
// log says what was tried and why it failed.
void plat_show_in_folder(const std::string& path) {
    std::wstring wide = utf8_to_wide(path);
    HRESULT selected = E_FAIL;
    bool listed = false;
    {
        ComScope com;
        if (PIDLIST_ABSOLUTE item = ILCreateFromPathW(wide.c_str())) {
            listed = true;
            selected = SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
            ILFree(item);
        }
    }
    if (SUCCEEDED(selected)) return;
    const std::string folder = folder_of(path);
    const INT_PTR code = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", utf8_to_wide(folder).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (code > 32) return;
    char hr[16];
    std::snprintf(hr, sizeof hr, "0x%08lx", static_cast<unsigned long>(selected));
    log_line("show in folder: %s is not shown: %s, and ShellExecute \"open\" of %s failed (%s)", path.c_str(),
             listed ? (std::string("SHOpenFolderAndSelectItems failed (") + hr + ")").c_str()
                    : "it cannot be found (ILCreateFromPath failed)",
             folder.c_str(), shell_error(code).c_str());
}

bool plat_open_url(const std::string& url) {
    if (url.rfind("https://", 0) != 0) return false;
    for (unsigned char c : url) {
        if (c <= ' ' || c == 0x7f) return false;
    }
    const INT_PTR code = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", utf8_to_wide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (code > 32) return true;
    log_line("open url: ShellExecute \"open\" of %s failed (%s)", url.c_str(), shell_error(code).c_str());
    return false;
}

bool plat_folder_chooser_available() { return true; }

void plat_pick_folder_async(const std::string& title, const std::string& default_dir, uint64_t parent_window,
                            std::function<void(const std::string&)> done) {
    std::thread([title, default_dir, parent_window, done]() {
        std::string chosen;
        ComScope com;
        IFileOpenDialog* dialog = nullptr;
        if (com.ok && SUCCEEDED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                                 IID_IFileOpenDialog, reinterpret_cast<void**>(&dialog)))) {
            FILEOPENDIALOGOPTIONS options = 0;
            dialog->GetOptions(&options);
            dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
            dialog->SetTitle(utf8_to_wide(title).c_str());
            IShellItem* start = nullptr;
            if (!default_dir.empty() &&
                SUCCEEDED(SHCreateItemFromParsingName(utf8_to_wide(default_dir).c_str(), nullptr, IID_IShellItem,
                                                      reinterpret_cast<void**>(&start)))) {
                dialog->SetFolder(start);
                start->Release();
            }
            IShellItem* result = nullptr;
            if (SUCCEEDED(dialog->Show(reinterpret_cast<HWND>(static_cast<uintptr_t>(parent_window)))) && SUCCEEDED(dialog->GetResult(&result))) {
                PWSTR name = nullptr;
                if (SUCCEEDED(result->GetDisplayName(SIGDN_FILESYSPATH, &name)) && name) {
                    chosen = wide_to_utf8(name);
                    CoTaskMemFree(name);
                }
                result->Release();
            }
            dialog->Release();
        }
        done(chosen);
    }).detach();
}

// ---- system facts ----

const char* const plat_python_relative_path = "deps\\python\\python.exe";

bool plat_same_path(std::string a, std::string b) {
    // Windows folders ignore ASCII letter case and read "/" as "\".
    for (std::string* s : {&a, &b}) {
        for (char& c : *s) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c == '/') c = '\\';
        }
        while (s->size() > 3 && s->back() == '\\') s->pop_back();
    }
    return a == b;
}

void* plat_load_library(const char* name, std::string& error) {
    HMODULE library = LoadLibraryW(utf8_to_wide(name).c_str());
    if (!library) error = "error " + std::to_string(GetLastError());
    return reinterpret_cast<void*>(library);
}

void* plat_library_symbol(void* library, const char* name) {
    return library ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name)) : nullptr;
}

std::string first_preferred_language(const std::wstring& names) {
    // "ru-RU" is read as "ru".
    std::string first = wide_to_utf8(names.substr(0, names.find(L'\0')));
    first = first.substr(0, first.find('-'));
    for (char& c : first)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return first;
}

std::string plat_preferred_language() {
    // The first of the user's interface languages.
    ULONG count = 0, size = 0;
    if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) || size == 0) return "";
    std::wstring names(size, L'\0');
    if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, names.data(), &size) || count == 0) return "";
    return first_preferred_language(names);
}

bool plat_get_env(const char* name, std::string& out) {
    out.clear();
    const std::wstring wide_name = utf8_to_wide(name ? name : "");
    if (wide_name.empty()) return false;
    std::wstring value(64, L'\0');
    for (;;) {
        // An empty value also answers 0, but without an error.
        SetLastError(ERROR_SUCCESS);
        DWORD n = GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) return GetLastError() != ERROR_ENVVAR_NOT_FOUND;
        if (n < value.size()) {
            value.resize(n);
            out = wide_to_utf8(value);
            return true;
        }
        value.assign(n, L'\0');  // n counts the terminator when the buffer was too small
    }
}

std::string plat_env(const char* name) {
    std::string v;
    plat_get_env(name, v);
    return v;
}

void plat_name_this_thread(const char* name) {
    // SetThreadDescription exists from Windows 10 1607 on; older systems simply show no name.
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static SetDescription set = reinterpret_cast<SetDescription>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (set) set(GetCurrentThread(), utf8_to_wide(std::string(name).substr(0, 15)).c_str());
}

uint64_t plat_ticks_ms() {
    static const auto start = std::chrono::steady_clock::now();
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

int processor_count(unsigned long active, unsigned long listed) {
    const unsigned long n = active ? active : listed;
    return n < 1 ? 1 : n > 0x7fffffff ? 0x7fffffff : static_cast<int>(n);
}

int plat_cpu_count() {
    // Every processor group: GetSystemInfo alone counts those of the program's own group (64 at most).
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return processor_count(GetActiveProcessorCount(ALL_PROCESSOR_GROUPS), info.dwNumberOfProcessors);
}

// The program's image pages are shared and trimmed by the system's working-set manager.
void plat_release_readonly_pages(const void*, size_t) {}

// The C runtime's heap returns what it can on its own.
void plat_trim_heap() {}
#endif
