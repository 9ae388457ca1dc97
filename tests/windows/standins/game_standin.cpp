// Stand-in of the game executable, "Varnhollow.exe", as a Windows program: the Windows tests
// install it in place of the Linux one (tests/standins/Varnhollow.exe) and it answers as that one
// does, so that the launcher's graphics preparation and its game start can be watched under Wine.
//
//   Varnhollow.exe --prepare-shaders   "prepare-shaders: N of M" progress lines, a plain
//                                      "prepare-shaders: ..." note, exit code 0
//   Varnhollow.exe                     the game: appends one JSON line to the mark file
//                                      "varnhollow-started.json" in its working folder (or
//                                      VRNHW_STANDIN_GAME_MARK) and exits
//
// The mark line holds what a started program can see of how it was started: "argv" (as the C
// runtime splits the command line), "cwd", "command_line" (as it came), "console" (whether it has
// a console: a console program started detached has none) and "job" (whether it runs in a job).
//
//   VRNHW_STANDIN_SHADERS_MODE: fail (exit 1) | silent (no progress line) | crash (ends itself
//                               with an access violation's code)
//   VRNHW_STANDIN_SHADERS_FAILS=K: the first K preparations in this folder fail with exit 1
//                                  (counted in .standin-shader-runs in the working folder)
//   VRNHW_STANDIN_SHADERS_TOTAL: number of pipelines to "prepare" (default 3)
//   VRNHW_STANDIN_SHADERS_HOLD=K: after the line "K of M" the preparation waits (two minutes at
//                                 most), so that a picture can catch the progress it shows
//   VRNHW_STANDIN_DELAY: seconds after each progress line
//   VRNHW_STANDIN_RECORD: file to which one JSON line {tool, argv, cwd} is appended
//   VRNHW_STANDIN_RECORD_ENV: when set, that line also holds the environment ("env")
// File names in these variables may be Linux paths (the tests set them for the Linux stand-ins
// too); Wine names them for Windows.

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "foundation/wide_text.h"

namespace {

std::wstring env(const wchar_t* name) {
    wchar_t buf[2048];
    DWORD n = GetEnvironmentVariableW(name, buf, 2048);
    return n > 0 && n < 2048 ? std::wstring(buf, n) : std::wstring();
}

// A file name from a variable: a Linux path as Wine names it, a Windows path as it stands.
std::wstring file_name(const std::wstring& value) {
    if (value.empty() || value[0] != L'/') return value;
    using DosNameFn = WCHAR*(CDECL*)(LPCSTR);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    auto dos_name = reinterpret_cast<DosNameFn>(
        reinterpret_cast<void*>(kernel ? GetProcAddress(kernel, "wine_get_dos_file_name") : nullptr));
    if (!dos_name) return value;
    WCHAR* w = dos_name(wide_to_utf8(value).c_str());
    if (!w) return value;
    std::wstring out = w;
    HeapFree(GetProcessHeap(), 0, w);
    return out;
}

std::string json_text(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::vector<std::string> args() {
    std::vector<std::string> out;
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    for (int i = 0; argv && i < argc; ++i) out.push_back(wide_to_utf8(argv[i]));
    if (argv) LocalFree(argv);
    return out;
}

std::string cwd() {
    wchar_t buf[2048];
    DWORD n = GetCurrentDirectoryW(2048, buf);
    return n > 0 && n < 2048 ? wide_to_utf8(std::wstring(buf, n)) : std::string();
}

std::string json_list(const std::vector<std::string>& items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + json_text(items[i]);
    return out + "]";
}

bool append_line(const std::wstring& path, const std::string& line) {
    HANDLE h = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const std::string data = line + "\n";
    DWORD wrote = 0;
    const bool ok = WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &wrote, nullptr) && wrote == data.size();
    CloseHandle(h);
    return ok;
}

// The environment as one JSON object, its names in order.
std::string json_environment() {
    std::map<std::string, std::string> vars;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
            const std::string var = wide_to_utf8(p);
            const size_t eq = var.find('=', 1);  // a name may begin with "=" (a drive's folder)
            if (eq != std::string::npos) vars[var.substr(0, eq)] = var.substr(eq + 1);
        }
        FreeEnvironmentStringsW(block);
    }
    std::string out = "{";
    for (const auto& [name, value] : vars) out += (out.size() > 1 ? ", " : "") + json_text(name) + ": " + json_text(value);
    return out + "}";
}

void record(const std::vector<std::string>& argv) {
    const std::wstring path = file_name(env(L"VRNHW_STANDIN_RECORD"));
    if (path.empty()) return;
    std::string line = "{\"tool\": \"game\", \"argv\": " + json_list(argv) + ", \"cwd\": " + json_text(cwd());
    if (!env(L"VRNHW_STANDIN_RECORD_ENV").empty()) line += ", \"env\": " + json_environment();
    append_line(path, line + "}");
}

void say(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int number(const wchar_t* name, int fallback) {
    const std::wstring v = env(name);
    return v.empty() ? fallback : _wtoi(v.c_str());
}

int prepare_shaders() {
    const std::string mode = wide_to_utf8(env(L"VRNHW_STANDIN_SHADERS_MODE"));
    const std::wstring counter = L".standin-shader-runs";
    int runs = 0;
    if (FILE* f = _wfopen(counter.c_str(), L"rb")) {
        if (std::fscanf(f, "%d", &runs) != 1) runs = 0;
        std::fclose(f);
    }
    if (FILE* f = _wfopen(counter.c_str(), L"wb")) {
        std::fprintf(f, "%d", runs + 1);
        std::fclose(f);
    }
    const int fails = number(L"VRNHW_STANDIN_SHADERS_FAILS", 0);
    const int total = number(L"VRNHW_STANDIN_SHADERS_TOTAL", 3);
    const std::wstring hold = env(L"VRNHW_STANDIN_SHADERS_HOLD");
    const double delay = std::wcstod(env(L"VRNHW_STANDIN_DELAY").c_str(), nullptr);
    say("prepare-shaders: driver stand-in 1.0");
    if (mode != "silent") {
        for (int done = 0; done <= total; ++done) {
            say("prepare-shaders: " + std::to_string(done) + " of " + std::to_string(total));
            if (!hold.empty() && _wtoi(hold.c_str()) == done) Sleep(120000);
            if (delay > 0) Sleep(static_cast<DWORD>(delay * 1000));
        }
    }
    if (mode == "crash") TerminateProcess(GetCurrentProcess(), 0xC0000005);
    if (mode == "fail" || runs < fails) {
        say("prepare-shaders: failed on pipeline " + std::to_string(runs));
        return 1;
    }
    return 0;
}

}  // namespace

int main() {
    const std::vector<std::string> argv = args();
    record(argv);
    if (argv.size() == 2 && argv[1] == "--prepare-shaders") return prepare_shaders();
    std::wstring mark = file_name(env(L"VRNHW_STANDIN_GAME_MARK"));
    if (mark.empty()) mark = L"varnhollow-started.json";
    DWORD consoles[1];
    BOOL in_job = FALSE;
    IsProcessInJob(GetCurrentProcess(), nullptr, &in_job);
    const bool console = GetConsoleProcessList(consoles, 1) > 0;
    const std::string line = "{\"argv\": " + json_list(argv) + ", \"cwd\": " + json_text(cwd()) +
                             ", \"command_line\": " + json_text(wide_to_utf8(GetCommandLineW())) +
                             ", \"console\": " + (console ? "true" : "false") + ", \"job\": " + (in_job ? "true" : "false") +
                             "}";
    return append_line(mark, line) ? 0 : 1;
}
