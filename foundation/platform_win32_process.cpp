// Child processes of the tool runs on Windows: a suspended start, placed in a job object that
// kills the child and everything it starts when the job is terminated or its last handle closes
// (at the latest when the launcher ends), then resumed. Standard output and error share one pipe.
// Built for Windows only; the Linux build compiles it empty.
#ifdef _WIN32
#include "foundation/platform.h"

#include <windows.h>

#include <atomic>
#include <cwchar>

#include "foundation/platform_win32.h"
#include "foundation/wide_text.h"

namespace {

void close_handle(void*& h) {
    if (h) CloseHandle(static_cast<HANDLE>(h));
    h = nullptr;
}

// An anonymous pipe whose two ends are inheritable at first (the child's end stays so).
bool make_pipe(HANDLE& read_end, HANDLE& write_end) {
    SECURITY_ATTRIBUTES sa;
    ZeroMemory(&sa, sizeof sa);
    sa.nLength = sizeof sa;
    sa.bInheritHandle = TRUE;
    read_end = write_end = nullptr;
    // Room for many answers: a child that does not read them yet never blocks the launcher.
    return CreatePipe(&read_end, &write_end, &sa, 65536);
}

// The output pipe: a named pipe of our own, so that our end can be read overlapped and a blocked
// read can be woken (an anonymous pipe cannot); the child's end is inheritable, ours is not.
bool make_output_pipe(HANDLE& read_end, HANDLE& write_end) {
    static std::atomic<unsigned> serial{0};
    wchar_t name[96];
    swprintf(name, sizeof name / sizeof name[0], L"\\\\.\\pipe\\varnhollow-output-%lu-%u",
             static_cast<unsigned long>(GetCurrentProcessId()), ++serial);
    read_end = CreateNamedPipeW(name, PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0,
                                65536, 0, nullptr);
    if (read_end == INVALID_HANDLE_VALUE) {
        read_end = write_end = nullptr;
        return false;
    }
    SECURITY_ATTRIBUTES sa;
    ZeroMemory(&sa, sizeof sa);
    sa.nLength = sizeof sa;
    sa.bInheritHandle = TRUE;
    write_end = CreateFileW(name, GENERIC_WRITE, 0, &sa, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (write_end == INVALID_HANDLE_VALUE) {
        CloseHandle(read_end);
        read_end = write_end = nullptr;
        return false;
    }
    return true;
}

}  // namespace

std::wstring quote_argument(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            out.append(backslashes * 2 + 1, L'\\');
        } else {
            out.append(backslashes, L'\\');
        }
        backslashes = 0;
        out += c;
    }
    // Doubled, so that the closing quote stays a quote.
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

std::wstring build_command_line(const std::vector<std::string>& args) {
    std::wstring line;
    for (size_t i = 0; i < args.size(); ++i) {
        if (i > 0) line += L' ';
        line += quote_argument(utf8_to_wide(args[i]));
    }
    return line;
}

std::wstring program_command_line(const std::vector<std::string>& args) {
    if (args.empty()) return L"";
    // A Windows path holds no double quote, so the quotes need no escape (the system takes the
    // program's name up to the closing quote, backslashes and all).
    std::wstring line = L"\"" + utf8_to_wide(args[0]) + L"\"";
    for (size_t i = 1; i < args.size(); ++i) line += L" " + quote_argument(utf8_to_wide(args[i]));
    return line;
}

const int plat_killed_exit_code = 1;

bool plat_spawn_child(const std::vector<std::string>& argv, const std::string& cwd, PlatChild& out) {
    out = PlatChild{};
    if (argv.empty() || argv[0].empty()) return false;

    HANDLE out_read, out_write, in_read, in_write;
    if (!make_output_pipe(out_read, out_write)) return false;
    if (!make_pipe(in_read, in_write)) {
        CloseHandle(out_read);
        CloseHandle(out_write);
        return false;
    }
    // Our ends stay with us: a child holding them would keep its own output from ending.
    SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
    HANDLE read_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE cancel = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    auto close_ours = [&]() {
        for (HANDLE h : {out_read, in_write, read_done, cancel})
            if (h) CloseHandle(h);
    };
    if (!read_done || !cancel) {
        CloseHandle(out_write);
        CloseHandle(in_read);
        close_ours();
        return false;
    }

    std::wstring line = build_command_line(argv);
    std::wstring dir = utf8_to_wide(cwd);
    STARTUPINFOW si;
    ZeroMemory(&si, sizeof si);
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in_read;
    si.hStdOutput = out_write;
    si.hStdError = out_write;
    PROCESS_INFORMATION pi;
    ZeroMemory(&pi, sizeof pi);
    BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW | CREATE_SUSPENDED,
                                  nullptr, dir.empty() ? nullptr : dir.c_str(), &si, &pi);
    // The child has its own copies of these now (or never will).
    CloseHandle(out_write);
    CloseHandle(in_read);
    if (!started) {
        close_ours();
        return false;
    }

    // Placed in the job before its first instruction runs, so nothing it starts escapes.
    // A job that cannot be made or assigned leaves the child running without one.
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits;
        ZeroMemory(&limits, sizeof limits);
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        AssignProcessToJobObject(job, pi.hProcess);
    }
    ResumeThread(pi.hThread);
    CloseHandle(pi.hThread);
    out.process = pi.hProcess;
    out.job = job;
    out.out_read = out_read;
    out.in_write = in_write;
    out.read_done = read_done;
    out.cancel = cancel;
    return true;
}

size_t plat_child_read(PlatChild& child, char* buf, size_t size) {
    if (!child.out_read || !child.read_done || !child.cancel || size == 0) return 0;
    HANDLE pipe = static_cast<HANDLE>(child.out_read);
    HANDLE cancel = static_cast<HANDLE>(child.cancel);
    DWORD want = size > 0x7fffffff ? 0x7fffffff : static_cast<DWORD>(size);
    for (;;) {
        if (WaitForSingleObject(cancel, 0) == WAIT_OBJECT_0) return 0;
        OVERLAPPED ov;
        ZeroMemory(&ov, sizeof ov);
        ov.hEvent = static_cast<HANDLE>(child.read_done);
        ResetEvent(ov.hEvent);
        DWORD got = 0;
        if (!ReadFile(pipe, buf, want, &got, &ov)) {
            // A broken pipe (every writer gone) is the normal end of the output.
            if (GetLastError() != ERROR_IO_PENDING) return 0;
            HANDLE both[2] = {ov.hEvent, cancel};
            if (WaitForMultipleObjects(2, both, FALSE, INFINITE) != WAIT_OBJECT_0) {
                CancelIoEx(pipe, &ov);
                GetOverlappedResult(pipe, &ov, &got, TRUE);
                return 0;
            }
            if (!GetOverlappedResult(pipe, &ov, &got, FALSE)) return 0;
        }
        if (got > 0) return got;  // a writer's empty write is no end
    }
}

void plat_child_cancel_read(PlatChild& child) {
    if (child.cancel) SetEvent(static_cast<HANDLE>(child.cancel));
}

void plat_child_wait_end(PlatChild& child) {
    if (!child.process || !child.cancel) return;
    // The interface thread closes the process handle only after this wait has returned.
    HANDLE both[2] = {static_cast<HANDLE>(child.process), static_cast<HANDLE>(child.cancel)};
    WaitForMultipleObjects(2, both, FALSE, INFINITE);
}

void plat_child_write(PlatChild& child, const std::string& data) {
    if (!child.in_write || data.empty()) return;
    DWORD wrote = 0;
    WriteFile(static_cast<HANDLE>(child.in_write), data.data(), static_cast<DWORD>(data.size()), &wrote, nullptr);
}

bool plat_child_running(const PlatChild& child) { return child.process != nullptr; }

bool plat_child_exited(PlatChild& child, int& exit_code) {
    if (!child.process) return false;
    if (WaitForSingleObject(static_cast<HANDLE>(child.process), 0) != WAIT_OBJECT_0) return false;
    DWORD code = 0;
    exit_code = GetExitCodeProcess(static_cast<HANDLE>(child.process), &code) ? static_cast<int>(code) : 1;
    close_handle(child.process);
    // What the tool left running ends with it, as on every platform.
    if (child.job) TerminateJobObject(static_cast<HANDLE>(child.job), 1);
    return true;
}

void plat_end_child_job(PlatChild& child) {
    if (child.job)
        TerminateJobObject(static_cast<HANDLE>(child.job), 1);
    else if (child.process)
        TerminateProcess(static_cast<HANDLE>(child.process), 1);
}

void plat_close_child(PlatChild& child) {
    close_handle(child.process);
    close_handle(child.job);
    close_handle(child.out_read);
    close_handle(child.in_write);
    close_handle(child.read_done);
    close_handle(child.cancel);
}
#endif
