// Child processes on Linux: every tool run, and the folder chooser, runs inside a job of its own.
//
// A job is a small supervisor process forked for the run. It is a child subreaper, so whatever
// the tool starts and leaves behind (double forks, setsid(), daemons that ignore SIGTERM) is
// adopted by it rather than by init, and it holds one end of a socket pair whose other end only
// the launcher holds. When that socket closes, because the run was killed or destroyed or because
// the launcher ended in any way (SIGKILL included: the kernel closes the launcher's descriptors),
// the supervisor kills every process it holds and leaves with the tool's exit code. That is what a
// kill-on-close job object gives, without needing a cgroup.
//
// The supervisor is forked from a process that has other threads and never execs, so it calls
// only async-signal-safe functions (plain system calls): no allocation, no stdio, no locks.
// Every descriptor made here is close-on-exec from birth, so one run's pipe end never leaks into
// the next run (it would keep the first run from seeing its end).
#include "foundation/platform.h"
#include "foundation/platform_linux.h"
#include "foundation/wake.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

void close_fd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

void close_both(int fds[2]) {
    close_fd(fds[0]);
    close_fd(fds[1]);
}

// ---- the supervisor (runs in the forked process: system calls only) ----

// What the supervisor needs, all prepared before the fork.
struct JobStart {
    const char* program = nullptr;
    char* const* argv = nullptr;
    const char* cwd = nullptr;
    int std_fds[3] = {-1, -1, -1};  // the tool's standard input, output and error
    int job_end = -1;               // the supervisor's end of the socket pair
    pid_t launcher = 0;
};

// Closes every descriptor but the kept ones (a handful, any order).
void close_all_but(const int* keep, int count) {
    int sorted[8];
    int n = 0;
    for (int i = 0; i < count && n < 8; ++i)
        if (keep[i] >= 0) sorted[n++] = keep[i];
    for (int i = 1; i < n; ++i)
        for (int j = i; j > 0 && sorted[j - 1] > sorted[j]; --j) {
            int t = sorted[j];
            sorted[j] = sorted[j - 1];
            sorted[j - 1] = t;
        }
    unsigned from = 0;
    for (int i = 0; i < n; ++i) {
        unsigned fd = static_cast<unsigned>(sorted[i]);
        if (fd > from) syscall(SYS_close_range, from, fd - 1, 0u);
        from = fd + 1;
    }
    syscall(SYS_close_range, from, ~0u, 0u);
}

int code_of_status(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

// Parent process id from /proc/<pid>/stat ("pid (name) state ppid ..."; the name may hold
// spaces and brackets, so the fields are read after the last ")"); -1 when it cannot be read.
int parent_of(const char* pid_text) {
    char path[64] = "/proc/";
    size_t at = 6;
    for (const char* p = pid_text; *p && at < sizeof path - 6; ++p) path[at++] = *p;
    std::memcpy(path + at, "/stat", 6);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char buf[512];
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0) return -1;
    buf[n] = '\0';
    char* close_paren = nullptr;
    for (char* p = buf; *p; ++p)
        if (*p == ')') close_paren = p;
    if (!close_paren || close_paren[1] != ' ' || !close_paren[2] || close_paren[3] != ' ') return -1;
    int ppid = 0;
    for (char* p = close_paren + 4; *p >= '0' && *p <= '9'; ++p) ppid = ppid * 10 + (*p - '0');
    return ppid;
}

// Sends SIGKILL to every process whose parent is this supervisor: the tool, and whatever the
// subreaper adopted. Their own children are adopted in turn once they die.
void kill_own_children() {
    int dir = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    pid_t self = getpid();
    alignas(8) char buf[8192];
    for (;;) {
        long n = syscall(SYS_getdents64, dir, buf, sizeof buf);
        if (n <= 0) break;
        for (long at = 0; at < n;) {
            // struct linux_dirent64: ino (8), off (8), reclen (2), type (1), name.
            unsigned short reclen;
            std::memcpy(&reclen, buf + at + 16, sizeof reclen);
            const char* name = buf + at + 19;
            at += reclen;
            if (name[0] < '1' || name[0] > '9') continue;
            if (parent_of(name) != self) continue;
            int pid = 0;
            for (const char* p = name; *p >= '0' && *p <= '9'; ++p) pid = pid * 10 + (*p - '0');
            kill(pid, SIGKILL);
        }
    }
    close(dir);
}

// Ends the job: kills and reaps until no process is left below the supervisor.
void end_job(pid_t tool, bool& tool_done, int& tool_code) {
    for (;;) {
        kill_own_children();
        int status = 0;
        pid_t p = waitpid(-1, &status, 0);
        if (p < 0) {
            if (errno == EINTR) continue;
            break;  // ECHILD: nothing is left
        }
        if (p == tool && !tool_done) {
            tool_done = true;
            tool_code = code_of_status(status);
        }
    }
}

[[noreturn]] void run_tool(const JobStart& s, int exec_report, pid_t supervisor) {
    ExecStart e;
    e.program = s.program;
    e.argv = s.argv;
    e.cwd = s.cwd;
    for (int i = 0; i < 3; ++i) e.std_fds[i] = s.std_fds[i];
    e.report_fd = exec_report;
    e.die_with = supervisor;
    exec_after_fork(e);
}

[[noreturn]] void supervise(const JobStart& s) {
    // A group of its own: a terminal's Ctrl+C for the launcher reaches neither it nor the tool.
    setpgid(0, 0);
    int keep[4] = {s.std_fds[0], s.std_fds[1], s.std_fds[2], s.job_end};
    close_all_but(keep, 4);
    sigset_t watched;
    sigemptyset(&watched);
    sigaddset(&watched, SIGCHLD);
    sigaddset(&watched, SIGTERM);
    sigaddset(&watched, SIGINT);
    sigaddset(&watched, SIGHUP);
    sigprocmask(SIG_SETMASK, &watched, nullptr);
    auto report = [&s](int value) {
        ssize_t ignored = send(s.job_end, &value, sizeof value, MSG_NOSIGNAL);
        (void)ignored;
    };
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0 || getppid() != s.launcher) {
        // Without the subreaper the job could not hold the tool's children; a launcher that
        // is already gone needs no tool.
        report(errno ? errno : ESRCH);
        _exit(127);
    }
    int signals = signalfd(-1, &watched, SFD_CLOEXEC | SFD_NONBLOCK);
    int exec_pipe[2] = {-1, -1};
    if (signals < 0 || pipe2(exec_pipe, O_CLOEXEC) != 0) {
        report(errno);
        _exit(127);
    }
    pid_t self = getpid();
    pid_t tool = fork();
    if (tool == 0) {
        close(exec_pipe[0]);
        run_tool(s, exec_pipe[1], self);
    }
    close(exec_pipe[1]);
    for (int fd : s.std_fds)
        if (fd >= 0) close(fd);
    if (tool < 0) {
        report(errno);
        _exit(127);
    }
    // The exec pipe closes on a successful exec; an errno arrives when exec or chdir failed.
    int child_errno = 0;
    ssize_t got;
    do {
        got = read(exec_pipe[0], &child_errno, sizeof child_errno);
    } while (got < 0 && errno == EINTR);
    close(exec_pipe[0]);
    if (got > 0) {
        int status;
        while (waitpid(tool, &status, 0) < 0 && errno == EINTR) {
        }
        report(child_errno ? child_errno : ENOEXEC);
        _exit(127);
    }
    report(0);

    bool tool_done = false;
    int tool_code = 1;
    for (;;) {
        // Reap what ended: the tool's end is told to the launcher, which then closes the job
        // (what the tool left running lives until then, as in a job that is still open).
        int status = 0;
        pid_t p;
        while ((p = waitpid(-1, &status, WNOHANG)) > 0) {
            if (p == tool && !tool_done) {
                tool_done = true;
                tool_code = code_of_status(status);
                char ended = 'e';
                ssize_t ignored = send(s.job_end, &ended, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                (void)ignored;
            }
        }
        pollfd fds[2] = {{s.job_end, POLLIN, 0}, {signals, POLLIN, 0}};
        int r = poll(fds, 2, -1);
        if (r < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents) {
            char b;
            ssize_t n = recv(s.job_end, &b, 1, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) break;
        }
        if (fds[1].revents) {
            signalfd_siginfo info;
            bool end = false;
            while (read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
                if (info.ssi_signo != SIGCHLD) end = true;
            if (end) break;  // someone asked the job itself to end
        }
    }
    end_job(tool, tool_done, tool_code);
    _exit(tool_code);
}

// Starts program in a job. std_fds are what the tool gets as its standard input, output and
// error (-1: /dev/null); they stay open in the launcher. False when the job or the program
// cannot be started (nothing is left running then).
bool spawn_in_job(const std::string& program, const std::vector<std::string>& argv, const std::string& cwd,
                  const int std_fds[3], PlatChild& out) {
    out = PlatChild{};
    // Everything the supervisor needs is built before the fork: after it, no allocation.
    std::vector<char*> cargv;
    cargv.reserve(argv.size() + 1);
    for (const std::string& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    int sv[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return false;
    JobStart s;
    s.program = program.c_str();
    s.argv = cargv.data();
    s.cwd = cwd.c_str();
    for (int i = 0; i < 3; ++i) s.std_fds[i] = std_fds[i];
    s.job_end = sv[1];
    s.launcher = getpid();

    pid_t pid = fork();
    if (pid == 0) supervise(s);
    close_fd(sv[1]);
    if (pid < 0) {
        close_fd(sv[0]);
        return false;
    }
    // The supervisor reports 0 once the tool runs, or the errno of what failed.
    int started = -1;
    ssize_t got;
    do {
        got = recv(sv[0], &started, sizeof started, MSG_WAITALL);
    } while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(sizeof started) || started != 0) {
        close_fd(sv[0]);
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (got == static_cast<ssize_t>(sizeof started)) errno = started;
        return false;
    }
    out.pid = pid;
    out.job = sv[0];
    return true;
}

}  // namespace

const int plat_killed_exit_code = 128 + SIGKILL;

bool plat_spawn_child(const std::vector<std::string>& argv, const std::string& cwd, PlatChild& out) {
    out = PlatChild{};
    if (argv.empty()) return false;
    std::string program = find_program(argv[0]);
    if (program.empty()) return false;

    int out_pipe[2] = {-1, -1}, in_pipe[2] = {-1, -1};
    int cancel = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (cancel < 0 || pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(in_pipe, O_CLOEXEC) != 0) {
        close_fd(cancel);
        close_both(out_pipe);
        close_both(in_pipe);
        return false;
    }
    int std_fds[3] = {in_pipe[0], out_pipe[1], out_pipe[1]};
    bool ok = spawn_in_job(program, argv, cwd, std_fds, out);
    close_fd(out_pipe[1]);
    close_fd(in_pipe[0]);
    if (!ok) {
        close_fd(out_pipe[0]);
        close_fd(in_pipe[1]);
        close_fd(cancel);
        return false;
    }
    // Answers are a few bytes; a child that stopped reading must never block the interface.
    fcntl(in_pipe[1], F_SETFL, fcntl(in_pipe[1], F_GETFL) | O_NONBLOCK);
    out.out_read = out_pipe[0];
    out.in_write = in_pipe[1];
    out.cancel = cancel;
    return true;
}

size_t plat_child_read(PlatChild& child, char* buf, size_t size) {
    if (child.out_read < 0 || child.cancel < 0 || size == 0) return 0;
    pollfd fds[2] = {{child.out_read, POLLIN, 0}, {child.cancel, POLLIN, 0}};
    for (;;) {
        // The wake-up is polled too: the end of a run must never wait for whatever still holds
        // the pipe open.
        int r = poll(fds, 2, -1);
        if (r < 0) {
            if (errno == EINTR) continue;
            return 0;
        }
        if (fds[1].revents) return 0;
        if (!fds[0].revents) continue;
        ssize_t n = read(child.out_read, buf, size);
        if (n < 0 && errno == EINTR) continue;
        return n > 0 ? static_cast<size_t>(n) : 0;
    }
}

void plat_child_cancel_read(PlatChild& child) {
    if (child.cancel < 0) return;
    uint64_t one = 1;
    ssize_t ignored = write(child.cancel, &one, sizeof one);
    (void)ignored;
}

void plat_child_write(PlatChild& child, const std::string& data) {
    if (child.in_write < 0 || data.empty()) return;
    // A child that has ended gives EPIPE (SIGPIPE is ignored process-wide): nothing to do.
    ssize_t ignored = write(child.in_write, data.data(), data.size());
    (void)ignored;
}

bool plat_child_running(const PlatChild& child) { return child.pid > 0; }

bool plat_child_exited(PlatChild& child, int& exit_code) {
    if (child.pid <= 0) return false;
    if (child.job >= 0) {
        char b;
        ssize_t n = recv(child.job, &b, 1, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return false;
        // The tool has ended (or its supervisor is gone): closing the job ends what it left.
        close_fd(child.job);
    }
    int status = 0;
    pid_t r = waitpid(child.pid, &status, WNOHANG);
    if (r == 0 || (r < 0 && errno == EINTR)) return false;
    // The supervisor leaves with the tool's code (128 + signal number for a signal).
    exit_code = r == child.pid ? code_of_status(status) : 1;
    child.pid = -1;
    return true;
}

void plat_end_child_job(PlatChild& child) { close_fd(child.job); }

void plat_close_child(PlatChild& child) {
    close_fd(child.job);
    close_fd(child.out_read);
    close_fd(child.in_write);
    close_fd(child.cancel);
}

// ---- the folder chooser ----

void plat_pick_folder_async(const std::string& title, const std::string& default_dir, uint64_t parent_window,
                            std::function<void(const std::string&)> done) {
    std::vector<std::string> args = {"zenity", "--file-selection", "--directory", "--title=" + title};
    // Tied to the launcher's window: it stays above it and the window manager treats it as its dialog.
    if (parent_window != 0) args.push_back("--attach=" + std::to_string(parent_window));
    if (!default_dir.empty()) {
        // A trailing "/" makes zenity open the folder itself rather than select it in its parent.
        args.push_back("--filename=" + (default_dir.back() == '/' ? default_dir : default_dir + "/"));
    }
    std::thread([args, done]() {
        std::string program = find_program(args[0]);
        int out_pipe[2] = {-1, -1};
        PlatChild job;
        bool started = false;
        char cwd[4096];
        std::string folder = getcwd(cwd, sizeof cwd) ? cwd : "/";
        if (!program.empty() && pipe2(out_pipe, O_CLOEXEC) == 0) {
            // Its messages go to the launcher's standard error, its answer to the pipe. In a
            // job, so that a chooser left open ends with the launcher however that ends.
            int std_fds[3] = {-1, out_pipe[1], 2};
            started = spawn_in_job(program, args, folder, std_fds, job);
            close_fd(out_pipe[1]);
        }
        std::string out;
        if (started) {
            char buf[4096];
            for (;;) {
                ssize_t n = read(out_pipe[0], buf, sizeof buf);
                if (n > 0) out.append(buf, static_cast<size_t>(n));
                else if (n < 0 && errno == EINTR) continue;
                else break;
            }
        }
        close_fd(out_pipe[0]);
        int code = -1;
        while (started && !plat_child_exited(job, code)) usleep(10000);
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        done(code == 0 ? out : std::string());
        wake_main_loop();
    }).detach();
}

// ---- the program search and the way from fork to exec (shared with platform_linux.cpp) ----

namespace {

bool is_executable_file(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string from_current_dir(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return "";
    return std::string(cwd) + "/" + path;
}

}  // namespace

std::string find_program(const std::string& name, const char* path_env) {
    if (name.empty()) return "";
    if (name.find('/') != std::string::npos) {
        std::string path = from_current_dir(name);
        return is_executable_file(path) ? path : std::string();
    }
    std::string path = path_env ? path_env : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) {
            std::string candidate = from_current_dir(path.substr(start, end - start) + "/" + name);
            if (!candidate.empty() && is_executable_file(candidate)) return candidate;
        }
        start = end + 1;
    }
    return "";
}

std::string find_program(const std::string& name) { return find_program(name, getenv("PATH")); }

void exec_after_fork(const ExecStart& s) {
    // The report pipe may sit on 0 to 2, where the standard descriptors go.
    int report = s.report_fd;
    if (report >= 0 && report < 3) report = fcntl(report, F_DUPFD_CLOEXEC, 3);
    auto fail = [report](int err) {
        if (report >= 0) {
            ssize_t ignored = write(report, &err, sizeof err);
            (void)ignored;
        }
        _exit(127);
    };
    if (s.die_with != 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != s.die_with) _exit(127);  // the parent is gone already
    }
    // The launcher ignores SIGPIPE and a supervisor blocks signals; a program starts clean.
    signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Standard descriptors first moved above 2 where needed, so that no dup2 overwrites another.
    int fds[3];
    for (int i = 0; i < 3; ++i) {
        fds[i] = s.std_fds[i];
        if (fds[i] >= 0 && fds[i] < 3 && fds[i] != i) {
            fds[i] = fcntl(fds[i], F_DUPFD_CLOEXEC, 3);
            if (fds[i] < 0) fail(errno);
        }
    }
    for (int i = 0; i < 3; ++i) {
        if (fds[i] == keep_std_fd) continue;
        if (fds[i] == i) {
            // Already in place: only its close-on-exec flag goes.
            fcntl(i, F_SETFD, 0);
        } else if (fds[i] >= 0) {
            if (dup2(fds[i], i) < 0) fail(errno);  // dup2 clears close-on-exec on the copy
        } else {
            int null_fd = open("/dev/null", i == 0 ? O_RDONLY : O_WRONLY);
            if (null_fd >= 0 && null_fd != i) {
                dup2(null_fd, i);
                close(null_fd);
            }
        }
    }
    // Ours are close-on-exec already; this catches what the launcher itself inherited.
    int keep[4] = {0, 1, 2, report};
    close_all_but(keep, 4);
    if (s.cwd && *s.cwd && chdir(s.cwd) != 0) fail(errno);
    execve(s.program, s.argv, environ);
    fail(errno);
    _exit(127);
}
