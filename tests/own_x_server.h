// An X server of one test alone (Xvfb), so that keys, pointer moves and focus never reach another
// test's window. It includes nothing of Xlib, so that tests that draw through SDL and the
// interface library can use it too.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>

#include "patience.h"

// The machine's network namespace (tests/own_network.cpp), or -1 when the test program runs in it.
int machine_network_namespace();

namespace x_session {

// An Xvfb started for the test, on a display number that the test has claimed.
//
// The number is not left to the server (-displayfd alone): a server takes the first number whose
// abstract socket it can bind, and those are per network namespace, while every test program
// runs in a namespace of its own; two servers in two namespaces would take the same number, and
// the second remove the first one's socket file, which the tests' programs connect through. So a
// number is claimed first: none of the machine's servers holds it (no lock or socket file), and
// this process holds an advisory lock of its own on it, which every test's server start asks
// for and which goes with the process however it ends. Far above the numbers of the shared
// displays (scripts/xvfb.sh) and of servers that pick their own.
struct OwnXServer {
    pid_t pid = -1;
    std::string display;
    std::string why;  // what went wrong with the last start that failed, for the test's message

    OwnXServer() = default;
    OwnXServer(const OwnXServer&) = delete;
    OwnXServer& operator=(const OwnXServer&) = delete;

    // Many servers starting at once fail in several ways: a number taken meanwhile by a server
    // that claims none, the keyboard map (compiled by a program of its own) not compiled, a fork
    // failing for want of processes, the server ending before or right after it is ready. Every
    // kind is reaped and the start tried again on another number; only a missing Xvfb is final.
    bool start(const char* screen = "1600x1000x24") {
        std::random_device seed;
        std::mt19937 pick(seed() ^ static_cast<unsigned>(getpid()));
        for (int attempt = 1; attempt <= 20; ++attempt) {
            const int number = claim(static_cast<int>(pick() % (LAST - FIRST)) + FIRST);
            if (number < 0) {
                why = "no display number free between " + std::to_string(FIRST) + " and " + std::to_string(LAST);
            } else if (start_on(number, screen)) {
                return true;
            }
            if (pid > 0) {
                kill(pid, SIGKILL);
                int status = 0;
                waitpid(pid, &status, 0);
                if (WIFEXITED(status) && WEXITSTATUS(status) == 127) why = "no Xvfb to start: " + why;
            }
            pid = -1;
            display.clear();
            release();
            if (why.rfind("no Xvfb", 0) == 0) break;
            std::fprintf(stderr, "Xvfb start %d failed (%s); trying again\n", attempt, why.c_str());
            // A moment for whatever held the machine's processes.
            std::this_thread::sleep_for(std::chrono::milliseconds(100 * attempt));
        }
        return false;
    }

    // Ends the server at once, as a crash of the session would.
    void kill_now() {
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    ~OwnXServer() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        release();
    }

private:
    static constexpr int FIRST = 1000, LAST = 30000;
    int claim_fd_ = -1;
    std::string claim_path_;

    static bool exists(const std::string& path) {
        struct stat st;
        return lstat(path.c_str(), &st) == 0;
    }

    // The first number from `from` on (wrapping round) that no server uses and that this process
    // could lock; -1 when there is none.
    int claim(int from) {
        for (int i = 0; i < LAST - FIRST; ++i) {
            const int n = FIRST + (from - FIRST + i) % (LAST - FIRST);
            const std::string num = std::to_string(n);
            if (exists("/tmp/.X" + num + "-lock") || exists("/tmp/.X11-unix/X" + num)) continue;
            const std::string lock = "/tmp/.vrnhw-test-display-" + num;
            const int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            if (fd < 0) continue;
            // The lock holds when its file is still the one under the name (its holder removes
            // it before letting go), and no server came in between.
            struct stat held, named;
            if (flock(fd, LOCK_EX | LOCK_NB) != 0 || fstat(fd, &held) != 0 || stat(lock.c_str(), &named) != 0 ||
                held.st_ino != named.st_ino || exists("/tmp/.X" + num + "-lock") || exists("/tmp/.X11-unix/X" + num)) {
                close(fd);
                continue;
            }
            claim_fd_ = fd;
            claim_path_ = lock;
            return n;
        }
        return -1;
    }
    void release() {
        if (claim_fd_ < 0) return;
        unlink(claim_path_.c_str());
        close(claim_fd_);
        claim_fd_ = -1;
    }

    bool start_on(int number, const char* screen) {
        why.clear();
        int fds[2];
        // Neither end may leak into a process that another thread of the test starts meanwhile:
        // a stray writer would hide the end of the server from the reader here.
        if (pipe2(fds, O_CLOEXEC) != 0) return fail(std::string("pipe: ") + std::strerror(errno));
        pid = fork();
        if (pid < 0) {
            close(fds[0]);
            close(fds[1]);
            return fail(std::string("fork: ") + std::strerror(errno));
        }
        if (pid == 0) {
            // In the machine's network namespace, where the machine's other X servers have their
            // abstract sockets.
            if (machine_network_namespace() >= 0) setns(machine_network_namespace(), CLONE_NEWNET);
            // A test program that is killed (a time-out) takes its server with it.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            fcntl(fds[1], F_SETFD, 0);  // the server's end stays open across exec
            const std::string name = ":" + std::to_string(number), fd = std::to_string(fds[1]);
            // -noreset: a server whose last client leaves resets itself, and a client that comes
            // meanwhile (the next program of the test) is turned away.
            execlp("Xvfb", "Xvfb", name.c_str(), "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
                   "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // Xvfb writes its display number once it accepts clients, and the pipe ends when the
        // server does: nothing here depends on how long a start takes.
        std::string written;
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(patience::SECS);
        while (written.find('\n') == std::string::npos) {
            if (std::chrono::steady_clock::now() > end) {
                close(fds[0]);
                return fail("not ready within the patience");
            }
            pollfd p{fds[0], POLLIN, 0};
            const int ready = poll(&p, 1, 1000);
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) {
                close(fds[0]);
                return fail(std::string("poll: ") + std::strerror(errno));
            }
            if (ready == 0) continue;
            char buf[16];
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            written.append(buf, static_cast<size_t>(n));
        }
        close(fds[0]);
        const std::string num = std::to_string(number);
        if (written.find('\n') == std::string::npos) return fail("the server of :" + num + " ended before it was ready");
        if (written.substr(0, written.find('\n')) != num)
            return fail("the server of :" + num + " said '" + written.substr(0, written.find('\n')) + "'");
        // It must take a client, as the test's programs will be.
        int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (s < 0) return fail(std::string("socket: ") + std::strerror(errno));
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "/tmp/.X11-unix/X%d", number);
        const bool takes = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        const std::string err = std::strerror(errno);
        close(s);
        if (!takes) return fail("display :" + num + " takes no client: " + err);
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return fail("the server of :" + num + " ended right after its start");
        }
        display = ":" + num;
        return true;
    }
    bool fail(const std::string& what) {
        why = what;
        return false;
    }
};

}  // namespace x_session
