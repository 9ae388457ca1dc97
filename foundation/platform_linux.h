// What the two Linux platform files share: the one search for a program on PATH and the one way
// from a fork to the exec. Linux builds only; nothing outside platform_linux*.cpp includes it
// but the platform tests.
#pragma once

#include <string>
#include <sys/types.h>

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
