// Helper programs on Linux: a small program beside the launcher, started with posix_spawn (no
// copy of the launcher's page tables, whatever its size), given its request on standard input
// and read on standard output. Its own process keeps whatever libraries its work needs out of the
// launcher's memory.
#include "foundation/platform.h"
#include "foundation/platform_linux.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

// What is kept of a helper's standard error: its first lines say why it failed.
constexpr size_t ERROR_TEXT_MAX = 4096;
// A helper whose output has ended is about to leave; past this it is killed.
constexpr int LEAVE_MS = 2000;

// The child's standard descriptors are set by dup2 in number order: none of the descriptors it
// gets may be one of 0 to 2 already (a launcher started with one of them closed would hand out
// such a number), or a later dup2 would overwrite it.
bool above_standard(int& fd) {
    if (fd > 2) return true;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    fd = moved;
    return fd >= 0;
}

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// The helper has ended and is not yet reaped (so its number and its group's are still its own).
bool helper_ended(const PlatHelper& h) {
    siginfo_t info{};
    return h.pid > 0 && waitid(P_PID, static_cast<id_t>(h.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == h.pid;
}

// Sends what the helper has not taken yet; its standard input ends once all of it went (or the
// helper stopped reading for good).
void send_request(PlatHelper& h) {
    while (h.input >= 0 && !h.unsent.empty()) {
        ssize_t n = send(h.input, h.unsent.data(), h.unsent.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            h.unsent.erase(0, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        } else {
            h.unsent.clear();  // the helper has gone or closed its input
        }
    }
    close_fd(h.input);
}

// Takes what is waiting on the helper's standard error, keeping its start.
void collect_errors(PlatHelper& h) {
    char buf[4096];
    while (h.errors >= 0) {
        ssize_t n = read(h.errors, buf, sizeof buf);
        if (n > 0) {
            size_t room = ERROR_TEXT_MAX - std::min(ERROR_TEXT_MAX, h.error_text.size());
            h.error_text.append(buf, std::min(room, static_cast<size_t>(n)));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        } else {
            close_fd(h.errors);  // its end, or a read error: nothing more to take
        }
    }
}

}  // namespace

std::string plat_helper_beside_program(const char* name) {
    std::string exe = plat_executable_path();
    size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash + 1) + name;
}

int64_t plat_process_id() { return getpid(); }

bool plat_start_helper(const std::string& path, const char* mode, const std::string& request, int output_pipe_bytes,
                       PlatHelper& out, std::string& error) {
    out = PlatHelper{};
    int in[2] = {-1, -1}, output[2] = {-1, -1}, errors[2] = {-1, -1};
    auto close_all = [&] {
        for (int* pair : {in, output, errors}) {
            close_fd(pair[0]);
            close_fd(pair[1]);
        }
    };
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0 || pipe2(output, O_CLOEXEC) != 0 ||
        pipe2(errors, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        close_all();
        return false;
    }
    if (!above_standard(in[1]) || !above_standard(output[1]) || !above_standard(errors[1])) {
        error = std::strerror(errno);
        close_all();
        return false;
    }
    // A large pipe lets a fast helper write its answer in big pieces while the launcher is busy
    // with the last one; the system's limit for a user may be lower, and then the default will do.
    if (output_pipe_bytes > 0) fcntl(output[0], F_SETPIPE_SZ, output_pipe_bytes);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_adddup2(&actions, in[1], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
    spawn_in_own_group(attr);
    std::string program = path;
    std::string word = mode;
    char* argv[] = {program.data(), word.data(), nullptr};
    pid_t pid = -1;
    int err = posix_spawn(&pid, path.c_str(), &actions, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    close_fd(in[1]);
    close_fd(output[1]);
    close_fd(errors[1]);
    if (err != 0) {
        error = std::strerror(err);
        close_all();
        return false;
    }
    out.pid = pid;
    out.input = in[0];
    out.output = output[0];
    out.errors = errors[0];
    set_nonblocking(out.output);
    set_nonblocking(out.errors);
    out.unsent = request;
    send_request(out);
    return true;
}

long plat_helper_read(PlatHelper& h, char* buf, size_t size, int timeout_ms) {
    if (h.output < 0) return 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    bool ended = false;
    for (;;) {
        ssize_t n = read(h.output, buf, size);
        if (n >= 0) return static_cast<long>(n);
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -2;
        // A helper that has ended wrote all it will: its answer is over, even while a process it
        // started keeps the pipe open. What it wrote before it ended is read first.
        if (ended) return 0;
        ended = helper_ended(h);
        if (ended) continue;
        long left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) return -1;
        pollfd fds[3] = {{h.output, POLLIN, 0}, {h.errors, POLLIN, 0}, {h.input, POLLOUT, 0}};
        if (poll(fds, 3, static_cast<int>(left)) < 0 && errno != EINTR) return -2;
        if (fds[1].revents) collect_errors(h);
        if (fds[2].revents) send_request(h);
    }
}

PlatHelperEnd plat_end_helper(PlatHelper& h, bool kill_now) {
    PlatHelperEnd end;
    close_fd(h.input);
    close_fd(h.output);
    h.unsent.clear();
    if (h.pid > 0) {
        if (kill_now) kill(h.pid, SIGKILL);
        int status = 0;
        bool reaped = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(LEAVE_MS);
        for (;;) {
            siginfo_t info{};
            int seen = waitid(P_PID, static_cast<id_t>(h.pid), &info, WEXITED | WNOWAIT | (kill_now ? 0 : WNOHANG));
            if (seen < 0 && errno == EINTR) continue;
            if (seen < 0) break;  // not a child of ours to wait for
            if (info.si_pid == h.pid) {
                // What it started in its group (it has one of its own) goes with it, before it is
                // reaped and its group's number could be given away.
                kill(-h.pid, SIGKILL);
                pid_t r;
                while ((r = waitpid(h.pid, &status, 0)) < 0 && errno == EINTR) {
                }
                reaped = r == h.pid;
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                kill(h.pid, SIGKILL);
                kill_now = true;  // and now wait for it
                continue;
            }
            // Its standard error, meanwhile, so that a helper that says a lot as it leaves
            // never waits for room there.
            pollfd fd = {h.errors, POLLIN, 0};
            if (h.errors >= 0 && poll(&fd, 1, 10) > 0) {
                collect_errors(h);
            } else if (h.errors < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        if (reaped && WIFEXITED(status)) end.exit_code = WEXITSTATUS(status);
        if (reaped && WIFSIGNALED(status)) end.signal = WTERMSIG(status);
        h.pid = -1;
    }
    collect_errors(h);
    close_fd(h.errors);
    return end;
}
