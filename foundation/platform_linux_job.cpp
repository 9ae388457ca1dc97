// The job's supervisor and the way from a fork to an exec: the code that runs in a process that
// has no launcher code to call, with plain system calls only. The launcher starts its supervisors
// through the small helper program built from this file and platform_linux_job_main.cpp; the
// same supervisor can also be forked from the launcher itself (see platform_linux_process.cpp).
//
// A job is a supervisor process for one run. It is a child subreaper, so whatever the tool
// starts and leaves behind (double forks, setsid(), daemons that ignore SIGTERM) is adopted by it
// rather than by init, and it holds one end of a socket pair whose other end only the launcher
// holds. When that socket closes, because the run was killed or destroyed or because the launcher
// ended in any way (SIGKILL included: the kernel closes the launcher's descriptors), the
// supervisor kills every process it holds and leaves with the tool's exit code. That is what a
// kill-on-close job object gives, without needing a cgroup.
//
// Forked from the launcher, which has other threads and never execs, the supervisor may call
// only async-signal-safe functions: no allocation, no stdio, no locks. Started as the helper it
// would be free to, but it is the same code either way.
#include "foundation/platform_linux.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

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

}  // namespace

int code_of_status(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

namespace {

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

}  // namespace

void supervise_job(const JobStart& s) {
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
