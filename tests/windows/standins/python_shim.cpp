// The interpreter the Windows tests put where the launcher looks for its own
// (deps\python\python.exe): under Wine it runs the stand-in tools, which are Python scripts,
// with the Linux interpreter, as if it were the interpreter itself.
//
// Wine can start a Linux program from a Windows one (CreateProcess of its path on drive Z:), but
// it starts it detached, twice forked: there is no process handle, so neither its exit code nor
// its end can be had, and a Windows pipe does not become its standard input or output (Wine's
// pipes have no Unix descriptor to hand over). So this program, which is itself a Linux process
// under Wine, starts the interpreter with the Linux system calls directly: its own Unix pipes for
// the child's input and output, fork and execve, and wait4 for the exit code, which becomes this
// program's. It relays between the two sides: its own standard input (the launcher's pipe) to the
// child, the child's output and errors, in one stream as the launcher reads them, to its own
// standard output.
//
// Windows paths among the arguments and the working folder become Linux paths (Wine's own
// conversion; Z:\x\y is /x/y). The environment is the launcher's, as Wine would hand it to a Linux
// program (child_environment), and VRNHW_STANDIN_PATHS=windows, so that the stand-ins report the
// paths they name (the game copy's folder, the update's clean-up list) in the Windows spelling.
//
// When this program is ended from outside (the launcher's job is terminated), the child must end
// too, or the tool would outlive the job's kill: the child asks the kernel for SIGKILL when the
// thread that started it ends (PR_SET_PDEATHSIG); that thread is this program's main thread,
// which lives until the program ends. A tool's own children are not reached that way; the
// stand-in tools start none.
//
//   VRNHW_STANDIN_LINUX_PYTHON  the Linux interpreter (default /usr/bin/python3)

#include <windows.h>
#include <shellapi.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/wide_text.h"

namespace {

// ---- Linux system calls (x86-64), made directly: Wine passes them through ----

enum : long long {
    sys_read = 0,
    sys_write = 1,
    sys_open = 2,
    sys_close = 3,
    sys_rt_sigaction = 13,
    sys_rt_sigprocmask = 14,
    sys_dup2 = 33,
    sys_getpid = 39,
    sys_fork = 57,
    sys_execve = 59,
    sys_wait4 = 61,
    sys_chdir = 80,
    sys_getppid = 110,
    sys_prctl = 157,
    sys_exit_group = 231,
    sys_pipe2 = 293,
    sys_close_range = 436,
};
constexpr long long linux_eintr = 4;
constexpr long long linux_o_cloexec = 02000000;
constexpr long long linux_pr_set_pdeathsig = 1;
constexpr long long linux_sigkill = 9;
constexpr long long linux_sig_setmask = 2;

long long linux_call(long long n, long long a = 0, long long b = 0, long long c = 0, long long d = 0) {
    long long ret;
    register long long r10 asm("r10") = d;
    asm volatile("syscall" : "=a"(ret) : "a"(n), "D"(a), "S"(b), "d"(c), "r"(r10) : "rcx", "r11", "memory");
    return ret;
}

long long addr(const void* p) { return static_cast<long long>(reinterpret_cast<intptr_t>(p)); }

// The kernel's own sigaction layout; handler 0 is SIG_DFL.
struct KernelSigaction {
    unsigned long long handler = 0, flags = 0, restorer = 0, mask = 0;
};

// Everything the child needs, made before the fork: after it only system calls may run.
struct ChildPlan {
    std::string program;
    std::vector<std::string> args;  // args[0] is the program
    std::string cwd;
    std::vector<std::string> environment;
    std::vector<char*> argv, envp;
};

[[noreturn]] void child_after_fork(ChildPlan& plan, int in_read, int out_write, long long parent) {
    // Wine's signal handlers mean nothing to the new program; every signal back to its default,
    // then none blocked (the mask survives execve).
    KernelSigaction dfl;
    for (int sig = 1; sig <= 64; ++sig) linux_call(sys_rt_sigaction, sig, addr(&dfl), 0, 8);
    const unsigned long long none = 0;
    linux_call(sys_rt_sigprocmask, linux_sig_setmask, addr(&none), 0, 8);
    linux_call(sys_prctl, linux_pr_set_pdeathsig, linux_sigkill);
    // Started after this program had already ended: nobody would wait for it.
    if (linux_call(sys_getppid) != parent) linux_call(sys_exit_group, 1);
    linux_call(sys_dup2, in_read, 0);
    linux_call(sys_dup2, out_write, 1);
    linux_call(sys_dup2, out_write, 2);
    // Wine's own descriptors (its server connection among them) stay with Wine.
    if (linux_call(sys_close_range, 3, ~0u, 0) < 0)
        for (int fd = 3; fd < 1024; ++fd) linux_call(sys_close, fd);
    if (!plan.cwd.empty() && linux_call(sys_chdir, addr(plan.cwd.c_str())) < 0) {
        static const char msg[] = "python shim: cannot enter the working folder\n";
        linux_call(sys_write, 2, addr(msg), sizeof msg - 1);
        linux_call(sys_exit_group, 127);
    }
    linux_call(sys_execve, addr(plan.program.c_str()), addr(plan.argv.data()), addr(plan.envp.data()));
    static const char msg[] = "python shim: cannot start the Linux interpreter ";
    linux_call(sys_write, 2, addr(msg), sizeof msg - 1);
    linux_call(sys_write, 2, addr(plan.program.c_str()), static_cast<long long>(plan.program.size()));
    linux_call(sys_write, 2, addr("\n"), 1);
    linux_call(sys_exit_group, 127);
    for (;;) {
    }
}

// ---- the Windows side ----

using UnixNameFn = char*(CDECL*)(LPCWSTR);

bool is_windows_absolute(const std::wstring& a) {
    return a.size() >= 3 && ((a[0] >= L'A' && a[0] <= L'Z') || (a[0] >= L'a' && a[0] <= L'z')) && a[1] == L':' &&
           (a[2] == L'\\' || a[2] == L'/');
}

// A Windows path as Wine maps it to the Linux file system; anything else unchanged.
std::string linux_form(const std::wstring& a, UnixNameFn unix_name) {
    if (!is_windows_absolute(a)) return wide_to_utf8(a);
    if (char* u = unix_name(a.c_str())) {
        std::string out = u;
        HeapFree(GetProcessHeap(), 0, u);
        return out;
    }
    // Wine names only paths whose folders exist; drive Z: is the Linux root in every prefix.
    if (a[0] == L'Z' || a[0] == L'z') {
        std::string out = wide_to_utf8(a.substr(2));
        for (char& c : out)
            if (c == '\\') c = '/';
        return out;
    }
    return wide_to_utf8(a);
}

// This process's Linux environment, as the kernel keeps it.
std::vector<std::string> own_linux_environment() {
    std::vector<std::string> vars;
    long long fd = linux_call(sys_open, addr("/proc/self/environ"), linux_o_cloexec);
    if (fd < 0) return vars;
    std::string block;
    char buf[4096];
    for (;;) {
        long long n = linux_call(sys_read, fd, addr(buf), sizeof buf);
        if (n == -linux_eintr) continue;
        if (n <= 0) break;
        block.append(buf, static_cast<size_t>(n));
    }
    linux_call(sys_close, fd);
    for (size_t i = 0; i < block.size(); i += std::strlen(&block[i]) + 1) vars.emplace_back(&block[i]);
    return vars;
}

bool named(const std::string& var, const char* name) {
    const size_t n = std::strlen(name);
    if (var.size() <= n || var[n] != '=') return false;
    for (size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(var[i])) != name[i]) return false;
    return true;
}

// The child's environment, by the rule Wine follows for the Linux programs it starts itself: the
// Windows environment (what the launcher set for its tools is only there), except the variables
// whose Windows values are Windows paths and Wine's own loader settings; those few come from
// this process's Linux environment, where Wine left them as they were.
std::vector<std::string> child_environment() {
    static const char* const from_linux[] = {"PATH", "HOME", "TEMP", "TMP"};
    static const char* const not_from_windows[] = {"PATH", "HOME", "TEMP", "TMP", "PWD", "VRNHW_STANDIN_PATHS", "WINEPRELOADRESERVE",
                                                   "WINELOADERNOEXEC", "WINESERVERSOCKET"};
    std::vector<std::string> out;
    for (const std::string& var : own_linux_environment())
        for (const char* name : from_linux)
            if (named(var, name)) out.push_back(var);
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
            if (*p == L'=') continue;  // the drives' current folders
            const std::string var = wide_to_utf8(p);
            bool skip = false;
            for (const char* name : not_from_windows) skip = skip || named(var, name);
            if (!skip) out.push_back(var);
        }
        FreeEnvironmentStringsW(block);
    }
    // The stand-ins then name the paths they report as the launcher that reads them spells them.
    out.push_back("VRNHW_STANDIN_PATHS=windows");
    return out;
}

void say(const std::string& text) {
    DWORD wrote = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr);
}

bool write_all_linux(int fd, const char* data, size_t size) {
    while (size > 0) {
        long long n = linux_call(sys_write, fd, addr(data), static_cast<long long>(size));
        if (n == -linux_eintr) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Our standard input to the child's, until either side closes.
DWORD WINAPI relay_input(void* param) {
    const int fd = static_cast<int>(reinterpret_cast<intptr_t>(param));
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    char buf[4096];
    DWORD got = 0;
    while (in && in != INVALID_HANDLE_VALUE && ReadFile(in, buf, sizeof buf, &got, nullptr) && got > 0)
        if (!write_all_linux(fd, buf, got)) break;
    // The launcher's end closed: the child sees the end of its input.
    linux_call(sys_close, fd);
    return 0;
}

}  // namespace

int main() {
    // Only Wine runs Linux system calls; on Windows itself this program means nothing.
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    auto unix_name = reinterpret_cast<UnixNameFn>(
        reinterpret_cast<void*>(kernel ? GetProcAddress(kernel, "wine_get_unix_file_name") : nullptr));
    if (!unix_name) {
        say("python shim: runs only under Wine\n");
        return 9009;
    }

    ChildPlan plan;
    wchar_t program_env[1024];
    DWORD n = GetEnvironmentVariableW(L"VRNHW_STANDIN_LINUX_PYTHON", program_env, 1024);
    plan.program = n > 0 && n < 1024 ? wide_to_utf8(std::wstring(program_env, n)) : "/usr/bin/python3";
    plan.args.push_back(plan.program);
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    for (int i = 1; argv && i < argc; ++i) plan.args.push_back(linux_form(argv[i], unix_name));
    if (argv) LocalFree(argv);
    wchar_t cwd[2048];
    n = GetCurrentDirectoryW(2048, cwd);
    if (n > 0 && n < 2048) plan.cwd = linux_form(std::wstring(cwd, n), unix_name);
    plan.environment = child_environment();
    for (std::string& a : plan.args) plan.argv.push_back(a.data());
    plan.argv.push_back(nullptr);
    for (std::string& v : plan.environment) plan.envp.push_back(v.data());
    plan.envp.push_back(nullptr);

    int in_pipe[2], out_pipe[2];
    if (linux_call(sys_pipe2, addr(in_pipe), linux_o_cloexec) < 0 ||
        linux_call(sys_pipe2, addr(out_pipe), linux_o_cloexec) < 0) {
        say("python shim: no pipe\n");
        return 1;
    }
    const long long self = linux_call(sys_getpid);
    // No Wine signal handler may run in the child before its own program replaces this one.
    const unsigned long long all = ~0ull;
    unsigned long long old_mask = 0;
    linux_call(sys_rt_sigprocmask, linux_sig_setmask, addr(&all), addr(&old_mask), 8);
    const long long pid = linux_call(sys_fork);
    if (pid == 0) child_after_fork(plan, in_pipe[0], out_pipe[1], self);
    linux_call(sys_rt_sigprocmask, linux_sig_setmask, addr(&old_mask), 0, 8);
    linux_call(sys_close, in_pipe[0]);
    linux_call(sys_close, out_pipe[1]);
    if (pid < 0) {
        say("python shim: fork failed\n");
        return 1;
    }

    HANDLE input = CreateThread(nullptr, 0, relay_input, reinterpret_cast<void*>(static_cast<intptr_t>(in_pipe[1])), 0,
                                nullptr);
    if (input) CloseHandle(input);
    else linux_call(sys_close, in_pipe[1]);

    // The child's output until every writer has closed it (the child and whatever it left behind).
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    bool out_open = out && out != INVALID_HANDLE_VALUE;
    char buf[4096];
    for (;;) {
        long long got = linux_call(sys_read, out_pipe[0], addr(buf), sizeof buf);
        if (got == -linux_eintr) continue;
        if (got <= 0) break;
        DWORD wrote = 0;
        // Nobody reads any more: keep draining, so that the child is never held up by a full pipe.
        if (out_open && !WriteFile(out, buf, static_cast<DWORD>(got), &wrote, nullptr)) out_open = false;
    }
    linux_call(sys_close, out_pipe[0]);

    int status = 0;
    long long r;
    do r = linux_call(sys_wait4, pid, addr(&status), 0, 0);
    while (r == -linux_eintr);
    if (r != pid) return 1;
    const int signal = status & 0x7f;
    // A child ended by a signal: 128 and its number, as a shell reports it.
    return signal == 0 ? (status >> 8) & 0xff : 128 + signal;
}
