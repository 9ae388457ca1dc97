// What the Linux platform files share: the one search for a program on PATH, the one way from a
// fork to the exec, and the job's supervisor with the helper program that runs it. Linux builds
// only; nothing outside platform_linux*.cpp includes it but the platform tests.
#pragma once

#include <csignal>
#include <spawn.h>
#include <string>
#include <sys/types.h>
#include <unistd.h>

// The program that name starts, as an absolute path ("" when there is none). A name holding "/"
// is a path, taken from the launcher's current folder. Otherwise each entry of path_env (PATH's
// form; "/usr/local/bin:/usr/bin:/bin" when null) is tried in turn for an executable regular
// file of that name. Empty entries are passed over: read as the current folder, they would run
// whatever program of that name lies in the folder the launcher happened to start in. A relative
// entry is taken from the launcher's current folder, since the child changes folder before exec.
std::string find_program(const std::string& name, const char* path_env);
// find_program with the process's PATH.
std::string find_program(const std::string& name);

// Everything a forked child needs for its exec, prepared before the fork: after it, the child
// only makes plain system calls (the launcher has other threads; no allocation, no locks).
struct ExecStart {
    const char* program = nullptr;   // absolute path (find_program)
    char* const* argv = nullptr;
    const char* cwd = nullptr;       // null or "": the launcher's folder
    int std_fds[3] = {-1, -1, -1};   // standard input, output, error: a descriptor, -1 for
                                     // /dev/null, keep_std_fd for the one inherited
    int report_fd = -1;              // receives the errno of a failed chdir or exec; -1: none
    pid_t die_with = 0;              // when set: the child dies with this process, its parent
};
constexpr int keep_std_fd = -2;

// The child's side of a start: standard descriptors in place, every other descriptor closed,
// signals as a fresh program expects them, the folder changed, then the exec. Never returns: a
// failure is reported through report_fd and the child leaves with 127.
[[noreturn]] void exec_after_fork(const ExecStart& s);

// (platform_linux.cpp and platform_linux_job.cpp alike) 128 + the signal number for a process a
// signal ended, the exit code for one that exited, 1 for anything else.
int code_of_status(int status);

// What a job's supervisor needs, all prepared before it starts.
struct JobStart {
    const char* program = nullptr;  // absolute path (find_program)
    char* const* argv = nullptr;
    const char* cwd = nullptr;
    int std_fds[3] = {-1, -1, -1};  // the tool's standard input, output and error (-1: /dev/null)
    int job_end = -1;               // the supervisor's end of the socket pair
    pid_t launcher = 0;             // the supervisor's parent; it gives up when that has gone
};

// The supervisor: reports on job_end an int, 0 once the tool runs or the errno of what failed,
// then sends one byte when the tool has ended, and once job_end closes ends every process it
// holds and leaves with the tool's exit code. Plain system calls only (it may be forked from
// the launcher). The caller's process becomes it: this never returns.
[[noreturn]] void supervise_job(const JobStart& s);

// The helper program that starts a supervisor without copying the launcher's memory: it lies
// beside the launcher and is started as
//   varnhollow-launcher-job --job-v1 IN OUT ERR JOB LAUNCHER_PID
// with those four descriptors inherited (-1 for none). On JOB it then reads what to start: a
// 32-bit length in the machine's byte order, then the working folder, the program's absolute
// path and its arguments, each after the first preceded by one NUL byte. Started any other way
// it says so on standard error and leaves with 2 before it reports anything, so that a launcher
// newer than its helper can tell and fork its supervisor itself.
inline constexpr const char* job_helper_name = "varnhollow-launcher-job";
inline constexpr const char* job_helper_mode = "--job-v1";

// The helper the runs start their jobs through: beside the program, unless a test named another
// ("" or a path with no program there: every job is forked from the launcher).
std::string job_helper_path();
void set_job_helper_path(const std::string& path);

// A helper started by posix_spawn runs in a process group of its own (a terminal's Ctrl+C for the
// launcher does not reach it) with no signal blocked and none ignored, whatever the launcher's
// threads had set. Sets those attributes and their flags.
inline void spawn_in_own_group(posix_spawnattr_t& attr) {
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
}

// The path as the system is to be handed it. A NUL byte in the text would end it there, so that
// it named another file (a setting "x\0/sub" names the file x): such a path is handed over as "",
// which names nothing, and the call fails as for a missing file.
inline const char* sys_path(const std::string& path) {
    return path.find('\0') == std::string::npos ? path.c_str() : "";
}
// A start whose program, argument or folder holds a NUL byte starts nothing: the text would be cut
// there, and in a request to the job helper an argument would become two.
inline bool holds_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

// Closes a descriptor that may be -1 and marks it closed.
inline void close_fd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}
