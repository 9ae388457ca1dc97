// The parts of the platform layer that only Windows has: the tool processes' handles (PlatChild's
// Windows form is in platform.h), the command-line quoting the child's C runtime undoes, and the
// window the single instance raises. Windows builds only.
#pragma once

#ifdef _WIN32
#include <cstddef>
#include <string>
#include <vector>

#include "foundation/platform.h"

// The title of the launcher's window: a second start restores and raises the window of that
// exact title.
extern const char* const plat_window_title;  // "Varnhollow"
// The named mutex of the single instance, in the session's own namespace.
extern const wchar_t* const plat_instance_mutex_name;  // L"Local\\VarnhollowLauncher"

// One argument written so that the child's C runtime splits it back unchanged: as it is when it
// is not empty and holds no space, tab or double quote; otherwise in double quotes, with the
// backslashes before a quote and at the end doubled and the quote escaped.
std::wstring quote_argument(const std::wstring& arg);
// Every argument converted to UTF-16, quoted, joined with single spaces.
std::wstring build_command_line(const std::vector<std::string>& args);

// Blocking read of the child's output: the bytes read, 0 when the output has ended (the child and
// everything that inherited the pipe closed it) or the read failed.
size_t plat_child_read(const PlatChild& child, char* buf, size_t size);
// One write to the child's standard input; a child that has ended is ignored.
void plat_child_write(const PlatChild& child, const std::string& data);
// Without waiting: true once the process has ended, with its exit code (1 when it cannot be
// read); the process handle is closed then, and later calls return false.
bool plat_child_exited(PlatChild& child, int& exit_code);
// Terminates the child's job, and so everything in it, with exit code 1.
void plat_kill_child(const PlatChild& child);
// Closes every handle; closing the job kills whatever is still in it.
void plat_close_child(PlatChild& child);
#endif
