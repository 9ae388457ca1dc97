// Child processes on Linux: every tool run, and the folder chooser, runs inside a job of its own
// (its supervisor: platform_linux_job.cpp), started through the small helper program beside the
// launcher so that the interface thread never copies the launcher's memory for it.
//
// Every descriptor made here is close-on-exec from birth, so one run's pipe end never leaks into
// the next run (it would keep the first run from seeing its end).
#include "foundation/platform.h"
#include "foundation/platform_linux.h"
#include "foundation/wake.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <string>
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

void close_both(int fds[2]) {
    close_fd(fds[0]);
    close_fd(fds[1]);
}

// A descriptor that becomes readable when the process ends; -1 where the system has none.
int watch_process(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// A job whose supervisor has gone, however it went (killed too), takes its process group with it:
// the tool (its supervisor's death kills it already) and what the tool started there, which would
// otherwise live on and hold the run's pipe open. Only while the supervisor is not yet reaped, so
// that its group's number cannot have been given to another group.
void end_group_of(const PlatChild& child) {
    if (child.pid > 0) kill(-child.pid, SIGKILL);
}

// The helper's path, and whether it proved unusable (missing, or older than this launcher).
std::mutex helper_mutex;
bool helper_chosen = false;
std::string helper_path;
bool helper_unusable = false;

std::string usable_helper() {
    std::lock_guard<std::mutex> lock(helper_mutex);
    if (!helper_chosen) {
        helper_path = plat_helper_beside_program(job_helper_name);
        helper_chosen = true;
    }
    return helper_unusable ? std::string() : helper_path;
}

void helper_proved_unusable(const std::string& path) {
    std::lock_guard<std::mutex> lock(helper_mutex);
    if (path == helper_path) helper_unusable = true;
}

// Writes the whole buffer, however the socket cuts it; a peer that has gone ends it early.
void send_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

// The supervisor as the helper program. posix_spawn starts it from a process that shares the
// launcher's memory until the exec (no copy of the page tables), so the start costs the same at
// any launcher size. The descriptors the supervisor needs keep their numbers; only the helper's
// copies lose close-on-exec. 0 and the helper's pid, or the errno of the failed start.
int spawn_helper(const std::string& helper, const JobStart& s, pid_t& pid) {
    std::vector<std::string> words = {helper, job_helper_mode};
    for (int fd : s.std_fds) words.push_back(std::to_string(fd));
    words.push_back(std::to_string(s.job_end));
    words.push_back(std::to_string(s.launcher));
    std::vector<char*> cwords;
    cwords.reserve(words.size() + 1);
    for (std::string& w : words) cwords.push_back(w.data());
    cwords.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    int inherited[4] = {s.std_fds[0], s.std_fds[1], s.std_fds[2], s.job_end};
    for (int i = 0; i < 4; ++i) {
        bool seen = false;
        for (int j = 0; j < i; ++j) seen = seen || inherited[j] == inherited[i];
        if (inherited[i] >= 0 && !seen) posix_spawn_file_actions_adddup2(&actions, inherited[i], inherited[i]);
    }
    // The supervisor sets up its signals itself; Ctrl+C reaches neither it nor the tool.
    spawn_in_own_group(attr);
    int err = posix_spawn(&pid, helper.c_str(), &actions, &attr, cwords.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return err;
}

// Starts program in a job. std_fds are what the tool gets as its standard input, output and
// error (-1: /dev/null); they stay open in the launcher. False when the job or the program
// cannot be started (nothing is left running then).
bool spawn_in_job(const std::string& program, const std::vector<std::string>& argv, const std::string& cwd,
                  const int std_fds[3], PlatChild& out) {
    out = PlatChild{};
    bool nul = holds_nul(program) || holds_nul(cwd);
    for (const std::string& a : argv) nul = nul || holds_nul(a);
    if (nul) {
        errno = EINVAL;
        return false;
    }
    for (;;) {
        // Everything a forked supervisor needs is built before the fork: after it, no allocation.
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

        // Through the helper where there is one; else forked, which copies the launcher's page
        // tables (a cost that grows with the launcher) but needs no other file.
        const std::string helper = usable_helper();
        pid_t pid = -1;
        bool through_helper = false;
        if (!helper.empty()) {
            int err = spawn_helper(helper, s, pid);
            if (err == 0) {
                through_helper = true;
                // What to start goes through the job's socket, not on the helper's command line,
                // where it would show twice in a process list. A helper that left already (one
                // that does not know this launcher) closes it: then only its exit tells.
                std::string request = cwd;
                request += '\0';
                request += program;
                for (const std::string& a : argv) {
                    request += '\0';
                    request += a;
                }
                uint32_t size = static_cast<uint32_t>(request.size());
                request.insert(0, reinterpret_cast<const char*>(&size), sizeof size);
                send_all(sv[0], request.data(), request.size());
            } else if (err == ENOENT || err == EACCES || err == ENOEXEC || err == ENOTDIR) {
                helper_proved_unusable(helper);  // no helper here: forked, as below
            } else {
                // Out of processes or memory: a fork would fare no better.
                close_both(sv);
                errno = err;
                return false;
            }
        }
        if (!through_helper) {
            pid = fork();
            if (pid == 0) supervise_job(s);
        }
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
            if (through_helper && got <= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 2) {
                // A helper that does not know this launcher's way of asking: nothing started.
                // (Leaving with the request unread, it resets the socket rather than closing it.)
                helper_proved_unusable(helper);
                continue;
            }
            if (got == static_cast<ssize_t>(sizeof started)) errno = started;
            return false;
        }
        out.pid = pid;
        out.job = sv[0];
        return true;
    }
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
    out.gone = watch_process(out.pid);
    return true;
}

size_t plat_child_read(PlatChild& child, char* buf, size_t size) {
    if (child.out_read < 0 || child.cancel < 0 || size == 0) return 0;
    pollfd fds[3] = {{child.out_read, POLLIN, 0}, {child.cancel, POLLIN, 0}, {child.gone, POLLIN, 0}};
    for (;;) {
        // The wake-up is polled too: the end of a run must never wait for whatever still holds
        // the pipe open. So is the supervisor's end: the reader's side alone sees it while the
        // pipe stays open, and the supervisor is reaped only after the reader has returned.
        int r = poll(fds, child.gone >= 0 ? 3 : 2, -1);
        if (r < 0) {
            if (errno == EINTR) continue;
            return 0;
        }
        if (fds[1].revents) return 0;
        if (child.gone >= 0 && fds[2].revents) {
            end_group_of(child);
            close_fd(child.gone);
        }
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

namespace {

// Waits until fd is readable or the run's cancel comes; false for the cancel (or a failed poll).
bool wait_readable(int fd, int cancel) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {cancel, POLLIN, 0}};
    for (;;) {
        int r = poll(fds, 2, -1);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 || fds[1].revents) return false;
        if (fds[0].revents) return true;
    }
}

// Ends the job and leaves the descriptor in place: a shut-down socket tells the supervisor as a
// closed one would, whatever else still refers to it, and the number stays ours until the run
// is done, so the reader thread may wait on it meanwhile.
void end_job(int job) {
    if (job >= 0) shutdown(job, SHUT_RDWR);
}

}  // namespace

void plat_child_wait_end(PlatChild& child) {
    if (child.pid <= 0 || child.cancel < 0) return;
    // The tool's end: the supervisor says so on the job's socket, or is gone, or the job was
    // ended. What the tool left running is then ended, and the supervisor leaves.
    if (child.job >= 0) {
        if (!wait_readable(child.job, child.cancel)) return;
        end_job(child.job);
    }
    if (child.gone >= 0) {
        wait_readable(child.gone, child.cancel);
        return;
    }
    // Without a pidfd (or after the read saw the supervisor go): waits for the supervisor's end
    // without reaping it; the interface thread reaps it, and until then its number cannot be
    // reused. The job is ended, so it leaves within moments.
    siginfo_t info;
    while (waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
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
        // The tool has ended (or its supervisor is gone, or the job was ended): ending the job
        // ends what the tool left.
        end_job(child.job);
    }
    // Ended, but not yet reaped: its group goes first (end_group_of).
    siginfo_t info{};
    int seen = waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if (seen < 0 && errno == EINTR) return false;
    if (seen == 0 && info.si_pid == 0) return false;
    if (seen == 0) end_group_of(child);
    int status = 0;
    pid_t r = waitpid(child.pid, &status, WNOHANG);
    if (r == 0 || (r < 0 && errno == EINTR)) return false;
    // The supervisor leaves with the tool's code (128 + signal number for a signal).
    exit_code = r == child.pid ? code_of_status(status) : 1;
    child.pid = -1;
    close_fd(child.job);
    close_fd(child.gone);
    return true;
}

void plat_end_child_job(PlatChild& child) { end_job(child.job); }

void plat_close_child(PlatChild& child) {
    close_fd(child.job);
    close_fd(child.out_read);
    close_fd(child.in_write);
    close_fd(child.cancel);
    close_fd(child.gone);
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
    return stat(sys_path(path), &st) == 0 && S_ISREG(st.st_mode) && access(sys_path(path), X_OK) == 0;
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

std::string job_helper_path() {
    usable_helper();
    std::lock_guard<std::mutex> lock(helper_mutex);
    return helper_path;
}

void set_job_helper_path(const std::string& path) {
    std::lock_guard<std::mutex> lock(helper_mutex);
    helper_chosen = true;
    helper_path = path;
    helper_unusable = false;
}
