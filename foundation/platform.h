// The one narrow interface between the launcher and the operating system.
//
// Everything the launcher needs of the system beyond the window goes through here: process-wide set-up,
// files and folders, free space, the single instance, child processes in jobs of their own,
// detached starts (the game, our own restart), the file manager and the folder chooser.
// platform_linux*.cpp implement it for Linux; a Windows build would put its own files beside them.
#pragma once

#include <cstdint>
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
bool plat_write_file_atomic(const std::string& path, const std::string& data);
bool plat_remove_file(const std::string& path);
bool plat_remove_empty_dir(const std::string& path);
bool plat_rename(const std::string& from, const std::string& to);
// Creates the folder and its missing parents; true when it exists afterwards.
bool plat_create_dirs(const std::string& path);
// Names of the entries of a folder (no "." or ".."); empty when it cannot be read.
std::vector<std::string> plat_list_dir(const std::string& path);
// Bytes available to this user on the volume of an existing folder; -1 when unknown.
double plat_free_bytes(const std::string& existing_dir);

// ---- single instance ----

// Takes the instance lock "VarnhollowLauncher.lock" in the user's runtime folder (XDG_RUNTIME_DIR,
// which must be the user's own with mode 0700), or without one in the private folder
// "VarnhollowLauncher-" + user id under TMPDIR or /tmp, and listens on the socket beside it.
// When another instance holds the lock, asks that instance to restore and raise its window and
// returns false. True without a lock when no safe one can be made (see the problem below).
bool plat_claim_single_instance();
// Why the last claim made no safe lock or socket; "" when it did.
std::string plat_single_instance_problem();
// True once for every raise request another start sent since the last call (interface thread).
bool plat_take_raise_request();
// Gives up the lock, so that a restarted launcher can claim it.
void plat_release_single_instance();

// ---- child processes (the tool runs) ----

#ifdef _WIN32
// Windows: handles, not descriptors; the operations on them are in platform_win32.h.
struct PlatChild {
    void* process = nullptr;   // the child process
    void* job = nullptr;       // its kill-on-close job, which also holds whatever it starts
    void* out_read = nullptr;  // read end of the child's standard output and error
    void* in_write = nullptr;  // write end of the child's standard input
};
// Starts argv suspended in a kill-on-close job of its own, with standard output and error on one
// pipe. False when the program or the folder cannot be used (nothing is left running then).
bool plat_spawn_child(const std::vector<std::string>& argv, const std::string& cwd, PlatChild& out);
#else
// A tool run: the job that holds it and everything it starts. The job is ended, killing every
// process in it, when the run is killed, when the tool's end has been read, or at the latest when
// the launcher ends in any way (SIGKILL included).
struct PlatChild {
    int pid = -1;  // the job's own process, which leaves with the tool's exit code
    int job = -1;  // the launcher's hold on the job: closing it ends the job
};
// Starts argv (argv[0] searched on PATH when it has no "/") in cwd, in a job of its own, with
// standard output and error on one pipe (out_fd, the read end) and standard input from in_fd
// (the write end, non-blocking: an answer to a child that stopped reading is lost, the launcher
// never freezes on it). Never through a shell. False when the program or the folder cannot be
// used (nothing is left running then).
bool plat_spawn_child(const std::vector<std::string>& argv, const std::string& cwd, PlatChild& out,
                      int& out_fd, int& in_fd);
// Non-blocking: true when the run is over (its job reaped, pid set to -1), with the tool's exit
// code (128 + signal number when a signal ended it). Once the tool has ended, what it left
// running is killed before the end is reported, as closing a job would.
bool plat_child_exited(PlatChild& child, int& exit_code);
// Ends the job: the tool and everything it started are killed; the end is then polled as usual.
void plat_end_child_job(PlatChild& child);
#endif

// ---- detached starts ----

// Starts argv detached (its own session) in cwd, outside any tool group, never through a shell;
// the process is reaped so that no zombie stays. False with errno-style text in err on failure.
bool plat_start_detached(const std::vector<std::string>& argv, const std::string& cwd, std::string& err);

// ---- desktop ----

// Shows the file selected in the file manager, or opens its folder.
void plat_show_in_folder(const std::string& path);
// Opens an https address in the user's browser (other schemes are refused).
bool plat_open_url(const std::string& url);
// Whether a desktop folder chooser can be run.
bool plat_folder_chooser_available();
// Runs the folder chooser off the interface thread, as a dialog of the window parent_window (an
// X11 window id; 0 when there is none) and in a job that ends with the launcher; calls done with
// the chosen folder, or with an empty text when the user cancelled or the chooser failed.
void plat_pick_folder_async(const std::string& title, const std::string& default_dir, uint64_t parent_window,
                            std::function<void(const std::string&)> done);

// ---- system facts ----

// Names the calling thread as the system's tools show it (at most 15 characters are kept).
void plat_name_this_thread(const char* name);

int plat_cpu_count();  // logical processors online, at least 1
// Milliseconds on a steady clock that starts with the first call.
uint64_t plat_ticks_ms();
// The language code ("ru", "en") of the user's first preferred locale; "" when none is set.
std::string plat_preferred_language();
