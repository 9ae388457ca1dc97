// Child processes of the tool runs on Linux: fork + exec in a process group of their own.
//
// The process group stands in for a kill-on-close job: killing the group ends the tool and
// everything it started that stayed in the group, and the parent-death signal ends the tool
// when the launcher dies. Every descriptor made here is close-on-exec from birth, so one run's
// pipe end never leaks into the next run (it would keep the first run from seeing its end).
#include "foundation/platform.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/close_range.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

bool is_executable_file(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The program to exec: a name without "/" is looked up on PATH, as the system's own program
// start would; a relative path is taken from the launcher's current folder, not the child's.
std::string resolve_program(const std::string& name) {
    if (name.empty()) return "";
    if (name.find('/') != std::string::npos) {
        if (name[0] == '/') return name;
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) return name;
        return std::string(cwd) + "/" + name;
    }
    const char* path_env = getenv("PATH");
    std::string path = path_env ? path_env : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        // An empty entry means the current folder.
        std::string candidate = end > start ? path.substr(start, end - start) : std::string(".");
        candidate += "/";
        candidate += name;
        if (is_executable_file(candidate)) return candidate;
        start = end + 1;
    }
    return "";
}

void close_both(int fds[2]) {
    for (int i = 0; i < 2; ++i) {
        if (fds[i] >= 0) close(fds[i]);
        fds[i] = -1;
    }
}

// Runs in the forked child: only async-signal-safe calls from here to exec.
[[noreturn]] void child_after_fork(const char* program, char* const* argv, const char* cwd,
                                   int in_read, int out_write, int status_write, pid_t parent,
                                   int fd_limit) {
    auto fail = [status_write](int err) {
        ssize_t ignored = write(status_write, &err, sizeof err);
        (void)ignored;
        _exit(127);
    };
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);  // the launcher died before the signal was armed

    // The launcher ignores SIGPIPE and its threads may block signals; a tool starts clean.
    signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);

    if (dup2(in_read, 0) < 0 || dup2(out_write, 1) < 0 || dup2(out_write, 2) < 0) fail(errno);
    // A safety net beside O_CLOEXEC: descriptors opened elsewhere in the process (libraries,
    // other threads) without the flag must not reach the tool either.
    if (syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int fd = 3; fd < fd_limit; ++fd) {
            int flags = fcntl(fd, F_GETFD);
            if (flags >= 0 && !(flags & FD_CLOEXEC)) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
        }
    }
    if (chdir(cwd) != 0) fail(errno);
    execve(program, argv, environ);
    fail(errno);
    _exit(127);
}

}  // namespace

bool plat_spawn_child(const std::vector<std::string>& argv, const std::string& cwd, PlatChild& out) {
    out = PlatChild{};
    if (argv.empty()) return false;
    std::string program = resolve_program(argv[0]);
    if (program.empty()) return false;

    // Everything the child needs is built before the fork: after it, no allocation.
    std::vector<char*> cargv;
    cargv.reserve(argv.size() + 1);
    for (const std::string& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    struct rlimit rl;
    int fd_limit = 1024;
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < 65536)
        fd_limit = static_cast<int>(rl.rlim_cur);

    int out_pipe[2] = {-1, -1}, in_pipe[2] = {-1, -1}, status_pipe[2] = {-1, -1};
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(in_pipe, O_CLOEXEC) != 0 ||
        pipe2(status_pipe, O_CLOEXEC) != 0) {
        close_both(out_pipe);
        close_both(in_pipe);
        close_both(status_pipe);
        return false;
    }

    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0)
        child_after_fork(program.c_str(), cargv.data(), cwd.c_str(), in_pipe[0], out_pipe[1],
                         status_pipe[1], parent, fd_limit);

    close(out_pipe[1]);
    close(in_pipe[0]);
    close(status_pipe[1]);
    if (pid < 0) {
        close(out_pipe[0]);
        close(in_pipe[1]);
        close(status_pipe[0]);
        return false;
    }
    // Also set here, so that a kill right after the start already reaches the group.
    setpgid(pid, pid);

    // The status pipe closes on a successful exec; an errno arrives when exec or chdir failed.
    int child_errno = 0;
    ssize_t got;
    do {
        got = read(status_pipe[0], &child_errno, sizeof child_errno);
    } while (got < 0 && errno == EINTR);
    close(status_pipe[0]);
    if (got > 0) {
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        close(out_pipe[0]);
        close(in_pipe[1]);
        return false;
    }
    // Answers are a few bytes; a child that stopped reading must never block the interface.
    fcntl(in_pipe[1], F_SETFL, fcntl(in_pipe[1], F_GETFL) | O_NONBLOCK);
    out.pid = pid;
    out.out_fd = out_pipe[0];
    out.in_fd = in_pipe[1];
    return true;
}

bool plat_child_exited(int pid, int& exit_code) {
    if (pid <= 0) return false;
    // Look first without reaping: while the leader is a zombie its group id cannot be reused,
    // so the rest of the group (what the tool started) can still be ended safely.
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        if (errno == ECHILD) {  // already reaped elsewhere: the code cannot be read
            exit_code = 1;
            return true;
        }
        return false;
    }
    if (info.si_pid == 0) return false;
    killpg(pid, SIGKILL);
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    if (r != pid)
        exit_code = 1;
    else if (WIFEXITED(status))
        exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        exit_code = 128 + WTERMSIG(status);
    else
        exit_code = 1;
    return true;
}

void plat_kill_child_group(int pid) {
    // Callers pass only leaders they have not reaped (plat_child_exited clears their pid).
    if (pid > 0) killpg(pid, SIGKILL);
}
