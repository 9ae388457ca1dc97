// The one narrow interface between the launcher and the operating system.
//
// Everything the launcher needs of the system beyond the window goes through here: process-wide set-up,
// files and folders, free space, the single instance, child processes in jobs of their own,
// detached starts (the game, our own restart), the file manager and the folder chooser.
// platform_linux*.cpp implement it for Linux; a Windows build would put its own files beside them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// ---- process-wide set-up (call once in main, before any thread starts) ----

// Ignores SIGPIPE, sets PYTHONIOENCODING=utf-8 and PYTHONUNBUFFERED=1 for the tools, switches to
// the C locale for reading and printing numbers, and remembers the
// executable's path (after an update replaces the file, /proc/self/exe no longer names it).
void plat_process_init(const char* argv0);

// The launcher executable's full path as read at start-up ("" when unknown).
std::string plat_executable_path();
// The process's working folder ("" when it cannot be read).
std::string plat_current_dir();

// ---- files and folders ----

enum class PathKind { none, file, dir, other };
PathKind plat_path_kind(const std::string& path);
// Size in bytes of a regular file; -1 when it cannot be read.
int64_t plat_file_size(const std::string& path);
// Reads count bytes of a regular file from offset on (a piece of a large archive); false unless
// all of them were read.
bool plat_read_file_range(const std::string& path, uint64_t offset, size_t count, std::string& out);
// Size and modification time of a regular file (a link to one is followed): a cache compares them
// with those of its last read to tell whether the file changed since. False when there is none.
struct FileStamp {
    int64_t size = -1;
    int64_t modified_ns = 0;  // since the system's epoch; only compared, never shown
    bool operator==(const FileStamp& o) const { return size == o.size && modified_ns == o.modified_ns; }
    bool operator!=(const FileStamp& o) const { return !(*this == o); }
};
bool plat_file_stamp(const std::string& path, FileStamp& out);
// Why a read failed: nothing there, not a regular file (a FIFO or a device would hang or never
// end), larger than the caller's limit, or a read error.
enum class ReadFailure { none, missing, not_file, too_large, error };
// Reads a regular file whole (a link to one is followed); at most max_bytes, else it fails with
// too_large and out stays empty.
bool plat_read_file(const std::string& path, std::string& out, uint64_t max_bytes = UINT64_MAX,
                    ReadFailure* why = nullptr);
// The absolute path with every link resolved; "" when it does not exist.
std::string plat_real_path(const std::string& path);
// Replaces the file atomically: a temporary file beside it, flushed, then renamed over it. A link
// is resolved first and its target replaced (the link stays), and an existing file keeps its
// mode. When no temporary file can be made in that folder (a folder the user may not write, with
// a file the user may), the file is written in place instead. A failure of the atomic way leaves
// the old file as it was. An existing path that is no regular file is never written.
// A file the user may not write (by its mode bits, which bind root too: a file made read-only is
// meant to stay as it is), or one of another user that the user may not write, is never
// replaced; one of another user that the user may write is written in place, so it keeps its owner.
// On Windows a file that another program holds open is waited for briefly, then written in place
// (the change is kept), and a file the user made read-only is not replaced; both, and every save
// that fails, are logged.
// With refusal given, a save that leaves the file as it is for a reason that the user chose or
// that passes (what plat_write_refusal says; on Windows also "is held open by another program
// (error 32)": open without letting others write, as an editor or the game may hold it) says so
// there instead of in the log, so that the caller keeps the change for the next save; for every
// other failure refusal is emptied.
bool plat_write_file_atomic(const std::string& path, const std::string& data, std::string* refusal = nullptr);
// Why plat_write_file_atomic would leave the file as it is ("is read-only", "belongs to user N
// ..."), "" when it may be written or does not exist.
std::string plat_write_refusal(const std::string& path);
bool plat_remove_file(const std::string& path);
bool plat_remove_empty_dir(const std::string& path);
bool plat_rename(const std::string& from, const std::string& to);
// plat_rename for a file that another process may still hold open: on Windows, while that
// process keeps the file itself from being renamed (a launcher of an earlier release that still
// writes its log), the rename is tried again until wait_ms have passed; retries (when given)
// counts the attempts after the first. On Linux one plain rename.
bool plat_rename_waiting(const std::string& from, const std::string& to, int wait_ms, int* retries = nullptr);
// Creates the folder and its missing parents; true when it exists afterwards.
bool plat_create_dirs(const std::string& path);
// Names of the entries of a folder (no "." or ".."); empty when it cannot be read.
std::vector<std::string> plat_list_dir(const std::string& path);
// Bytes available to this user on the volume of an existing folder; -1 when unknown.
double plat_free_bytes(const std::string& existing_dir);
// Opens a file for writing from its start (made or emptied), in binary, not inherited by the
// tools the launcher starts; null when it cannot be opened. For streams (logs, downloads): a
// settings or list file goes through plat_write_file_atomic instead. On Windows others may read,
// write, rename and delete it while it is open, as on Linux: the launcher that an update's
// restart starts renames the log that this one still writes its last lines into.
std::FILE* plat_open_for_writing(const std::string& path);
// The kind of the entry itself: a link (on Windows any reparse point) is other, never what it
// leads to.
PathKind plat_entry_kind(const std::string& path);
// True when the entry itself is a link (on Windows a reparse point).
bool plat_is_link(const std::string& path);

// A folder held open, taken only when its path is no link: the names below are looked up in the
// folder that was opened, even when its path is swapped for a link afterwards, and links inside
// it are never followed (so a link there never has what it leads to read or removed).
struct PlatHeldDir {
#ifdef _WIN32
    void* handle = nullptr;  // held without delete sharing: the folder cannot be moved meanwhile
    std::string path;
#else
    int fd = -1;
#endif
    PlatHeldDir() = default;
    PlatHeldDir(const PlatHeldDir&) = delete;
    PlatHeldDir& operator=(const PlatHeldDir&) = delete;
    ~PlatHeldDir();
};
bool plat_hold_dir(const std::string& path, PlatHeldDir& out);
PathKind plat_held_entry_kind(const PlatHeldDir& dir, const std::string& name);
// Reads a regular file of the folder (a link, FIFO or device is refused, never opened for long);
// at most max_bytes, else false and out stays empty.
bool plat_held_read_file(const PlatHeldDir& dir, const std::string& name, std::string& out, uint64_t max_bytes);
bool plat_held_remove_file(const PlatHeldDir& dir, const std::string& name);
std::vector<std::string> plat_held_list(const PlatHeldDir& dir);

// ---- single instance ----

// Takes the instance: the abstract socket "VarnhollowLauncher-" + user id, one name per user
// whatever the environment holds. When another user has bound that name, the lock
// "VarnhollowLauncher.lock" and the socket beside it go into a folder of this user's own under
// TMPDIR or /tmp ("VarnhollowLauncher-" + user id, or that name with "-2" to "-9" when the
// folder of a name is not this user's own with mode 0700). When another instance of this user
// holds it, asks that instance to restore and raise its window and returns false. True without a
// lock when no safe one can be made (see the problem below).
bool plat_claim_single_instance();
// Why the last claim made no safe lock or socket; "" when it did.
std::string plat_single_instance_problem();
// True once for every raise request another start sent since the last call (interface thread).
bool plat_take_raise_request();
// Gives up the lock, so that a restarted launcher can claim it.
void plat_release_single_instance();
// Marks the launcher's own window (the native handle: an HWND on Windows) once it exists, so that
// a second start raises that window and never another program's window of the same title (a game
// window is called the same). Nothing to do on Linux, where the raise request reaches this
// process itself.
void plat_mark_main_window(void* native_window);

// ---- child processes (the tool runs) ----

// A tool run: the child in a job that holds it and everything it starts, the pipe of its standard
// output and error, the pipe of its standard input, and what wakes a blocked read. The job is
// ended, killing every process in it, when the run is killed, when the tool's end has been read,
// or at the latest when the launcher ends in any way (a hard kill included).
struct PlatChild {
#ifdef _WIN32
    void* process = nullptr;       // the child process
    void* job = nullptr;           // its kill-on-close job
    void* out_read = nullptr;      // our end of the child's output (overlapped)
    void* in_write = nullptr;      // our end of the child's standard input
    void* read_done = nullptr;     // event of the pending read
    void* cancel = nullptr;        // event that ends a blocked read
#else
    int pid = -1;       // the job's own process, which leaves with the tool's exit code
    int job = -1;       // the launcher's hold on the job: shutting it down (or closing it) ends the job
    int out_read = -1;  // our end of the child's output
    int in_write = -1;  // our end of the child's standard input (non-blocking)
    int cancel = -1;    // eventfd that ends a blocked read
    int gone = -1;      // readable once the job's own process has ended (a pidfd; -1 without one)
#endif
};
// The exit code a run reports when the launcher ended its job (Linux: 128 + SIGKILL; Windows: the
// code the job was terminated with).
extern const int plat_killed_exit_code;
// Starts argv (on Linux argv[0] is searched on PATH when it has no "/") in cwd, in a job of its
// own, with standard output and error on one pipe. Never through a shell. False when the program
// or the folder cannot be used (nothing is left running then).
bool plat_spawn_child(const std::vector<std::string>& argv, const std::string& cwd, PlatChild& out);
// Blocking read of the child's output (one reader thread): the bytes read, 0 once the output has
// ended (the child and whatever inherited the pipe closed it), on a read error, or once
// plat_child_cancel_read was called.
size_t plat_child_read(PlatChild& child, char* buf, size_t size);
// Wakes a blocked plat_child_read or plat_child_wait_end from another thread and makes every
// later one return at once: the end of a run must never wait for whatever still holds the pipe
// open.
void plat_child_cancel_read(PlatChild& child);
// The reader thread's wait, once the output has ended, for the tool's process to end (or for the
// cancel): then the next plat_child_exited reports the end at once, so the thread can tell the
// interface that the run is over rather than leave it to find out on its own. On Linux what the
// tool left running is ended here, as the end's poll would end it. Between plat_child_read and
// plat_child_exited only; the interface thread calls plat_child_exited after this has returned.
void plat_child_wait_end(PlatChild& child);
// One answer to the child's standard input. Never blocks for long: an answer to a child that has
// ended or stopped reading is lost.
void plat_child_write(PlatChild& child, const std::string& data);
// True until the end has been reported by plat_child_exited (false for a child never started).
bool plat_child_running(const PlatChild& child);
// Non-blocking: true once when the run is over, with the tool's exit code (on Linux 128 + signal
// number when a signal ended it). Once the tool has ended, what it left running is killed before
// the end is reported, as closing a job would.
bool plat_child_exited(PlatChild& child, int& exit_code);
// Ends the job: the tool and everything it started are killed; the end is then polled as usual.
void plat_end_child_job(PlatChild& child);
// Closes the pipes and the wake-up (and the job, ending what is left in it). The reader thread
// must have returned first.
void plat_close_child(PlatChild& child);

#ifndef _WIN32
// ---- helper programs of the launcher's own (Linux) ----

// A small program beside the launcher that does one piece of work in a process of its own, so
// that the launcher never loads what that work needs: it reads its request on standard input and
// answers on standard output. What it says on standard error (the loader's reason, when it could
// not start) is kept for the log. Every descriptor here is close-on-exec in the launcher.
struct PlatHelper {
    int pid = -1;
    int input = -1;           // our end of its standard input: a socket, so that a helper that
                              // left before reading never raises SIGPIPE here
    int output = -1;          // our end of its standard output (non-blocking)
    int errors = -1;          // our end of its standard error (non-blocking)
    std::string unsent;       // the part of the request not yet taken
    std::string error_text;   // the start of what it wrote on standard error
};
// How a helper ended: its exit code, or the signal that ended it (then exit_code is -1).
struct PlatHelperEnd {
    int exit_code = -1;
    int signal = 0;
};
// The path of the named program in the launcher executable's own folder ("" when that is
// unknown). Never looked up on PATH.
std::string plat_helper_beside_program(const char* name);
// This process's id: a helper is told it, so that it can tell when its launcher has gone.
int64_t plat_process_id();
// Starts path with mode as its only argument, in a process group of its own (a terminal's
// Ctrl+C for the launcher does not reach it), with the launcher's environment. request goes to
// its standard input, which then ends; its standard output is a pipe of output_pipe_bytes where
// the system allows that much. False with the system's reason in error; nothing runs then.
bool plat_start_helper(const std::string& path, const char* mode, const std::string& request, int output_pipe_bytes,
                       PlatHelper& out, std::string& error);
// Reads the helper's answer, waiting at most timeout_ms (meanwhile the rest of the request is
// sent and standard error collected): the count of bytes read, 0 once its output has ended, -1
// when nothing came in time, -2 on a read error.
long plat_helper_read(PlatHelper& helper, char* buf, size_t size, int timeout_ms);
// Ends the helper: with kill it is killed at once; without, it has a moment to leave by itself
// (its output has ended) and is killed after that. Always reaped, every descriptor closed, the
// rest of its standard error collected first.
PlatHelperEnd plat_end_helper(PlatHelper& helper, bool kill);
#endif

// ---- detached starts ----

// Starts argv detached (its own session) in cwd, outside any tool group, never through a shell;
// the process is reaped so that no zombie stays. False with errno-style text in err on failure.
bool plat_start_detached(const std::vector<std::string>& argv, const std::string& cwd, std::string& err);
// Starts the launcher's own executable again, with no arguments, in the current folder: the
// restart after an update. Unlike the game it keeps the launcher's console, if any (on Windows no
// creation flags at all), and inherits no handles.
bool plat_start_self_again(const std::string& exe, std::string& err);

// ---- desktop ----

// Shows the file selected in the file manager, or opens its folder.
void plat_show_in_folder(const std::string& path);
// Opens an https address in the user's browser (other schemes are refused).
bool plat_open_url(const std::string& url);
// Whether a desktop folder chooser can be run.
bool plat_folder_chooser_available();
// Runs the folder chooser off the interface thread, as a dialog of the window parent_window (the
// native window: an X11 window id, on Windows the HWND; 0 when there is none); on Linux in a job
// that ends with the launcher, on Windows on a thread of its own with its own COM apartment.
// Calls done with the chosen folder, or with an empty text when the user cancelled or the
// chooser failed.
void plat_pick_folder_async(const std::string& title, const std::string& default_dir, uint64_t parent_window,
                            std::function<void(const std::string&)> done);

// Whether a window and a message box can be shown at all: on Linux only with an X11 or Wayland
// display named in the environment (a box nobody sees would hold the start for ever); always on
// Windows.
bool plat_display_available();

// ---- the launcher's own window (native handles: an X11 window id, on Windows the HWND) ----

// The dark title bar with the launcher's caption colour; nothing where the system draws none.
void plat_set_dark_title_bar(uint64_t native_window);
// Windows: the window's small and big icons (title bar, Alt+Tab) from the program's icon
// resource, each at the size the system draws it, instead of one picture shrunk by the system;
// the sides of the two pictures set (when asked for). False where there is no such resource
// (Linux: the window library's own icon call serves).
bool plat_set_window_icons(uint64_t native_window, int* small_px = nullptr, int* big_px = nullptr);

// ---- libraries loaded on first use ----

// Loads a shared library by its file name for the rest of the process (it is never unloaded:
// such libraries keep global state and exit handlers). Null with the system's reason in error.
void* plat_load_library(const char* name, std::string& error);
// The address of a function the library exports, or null.
void* plat_library_symbol(void* library, const char* name);
// The function as its own type; false when the library does not export it.
template <typename F>
bool plat_find_symbol(void* library, const char* name, F& out) {
    out = reinterpret_cast<F>(plat_library_symbol(library, name));
    return out != nullptr;
}

// ---- system facts ----

// Where the tools' Python interpreter is shipped under a root: "deps/python/bin/python3", on
// Windows "deps\\python\\python.exe".
extern const char* const plat_python_relative_path;
// Whether two existing-folder paths name the same folder by their text: exactly on Linux; on
// Windows ASCII case is folded, "/" reads as "\\" and trailing separators go (a drive root keeps its).
bool plat_same_path(std::string a, std::string b);

// Names the calling thread as the system's tools show it (at most 15 characters are kept).
void plat_name_this_thread(const char* name);

int plat_cpu_count();  // logical processors online, at least 1
// Milliseconds on a steady clock that starts with the first call.
uint64_t plat_ticks_ms();
// The language code ("ru", "en") of the user's first preferred locale; "" when none is set.
std::string plat_preferred_language();
// An environment variable's value in UTF-8; false (out empty) when it is not set. On Windows it
// is read from the UTF-16 environment: the C runtime's getenv gives the ANSI code page's form,
// which holds no Cyrillic folder name where UTF-8 is not the process's code page.
bool plat_get_env(const char* name, std::string& out);
// Its value, "" when it is not set.
std::string plat_env(const char* name);

// ---- memory ----

// Tells the system that the pages wholly inside this range of the program's own read-only data
// are not needed for now: they leave the resident set and are read in again from the program
// file when touched. For data that is used once at start-up and again only rarely.
void plat_release_readonly_pages(const void* data, size_t size);
// Hands the allocator's free memory back to the system where the allocator keeps it (glibc).
void plat_trim_heap();
