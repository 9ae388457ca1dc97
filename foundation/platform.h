// The one narrow interface between the launcher and the operating system.
//
// Everything the launcher needs of the system beyond SDL goes through here: process-wide set-up,
// files and folders, free space, the single instance, child processes in their own group,
// detached starts (the game, our own restart), the file manager and the folder chooser.
// platform_linux*.cpp implement it for Linux; a Windows build would put its own files beside them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// ---- process-wide set-up (call once in main, before any thread starts) ----

// Ignores SIGPIPE, sets PYTHONIOENCODING=utf-8 and PYTHONUNBUFFERED=1 for the tools, initialises
// libcurl, switches to the C locale for reading and printing numbers, and remembers the
// executable's path (after an update replaces the file, /proc/self/exe no longer names it).
void plat_process_init(const char* argv0);

// The launcher executable's full path as read at start-up ("" when unknown).
std::string plat_executable_path();

// ---- files and folders ----

enum class PathKind { none, file, dir, other };
PathKind plat_path_kind(const std::string& path);
// Size in bytes of a regular file; -1 when it cannot be read.
int64_t plat_file_size(const std::string& path);
// Why a read failed: nothing there, not a regular file (a FIFO or a device would hang or never
// end), larger than the caller's limit, or a read error.
enum class ReadFailure { none, missing, not_file, too_large, error };
// Reads a regular file whole (a link to one is followed); at most max_bytes, else it fails with
// too_large and out stays empty.
bool plat_read_file(const std::string& path, std::string& out, uint64_t max_bytes = UINT64_MAX,
                    ReadFailure* why = nullptr);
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

// Takes the instance lock ("VarnhollowLauncher" and the user id). When another instance holds it,
// asks that instance to restore and raise its window and returns false.
bool plat_claim_single_instance();
// True once for every raise request another start sent since the last call (interface thread).
bool plat_take_raise_request();
// Gives up the lock, so that a restarted launcher can claim it.
void plat_release_single_instance();

// ---- child processes (the tool runs) ----

struct PlatChild {
    int pid = -1;      // process id, also the id of its own process group
    int out_fd = -1;   // read end of the child's standard output and error
    int in_fd = -1;    // write end of the child's standard input (non-blocking: an answer to a
                       // child that stopped reading is lost, the launcher never freezes on it)
};
// Starts argv (argv[0] searched on PATH when it has no "/") in cwd, in a process group of its own
// that dies with the launcher, with standard output and error on one pipe. Never through a shell.
// Must be called from the interface thread (the parent-death signal follows the forking thread).
// False when the program or the folder cannot be used (nothing is left running then).
bool plat_spawn_child(const std::vector<std::string>& argv, const std::string& cwd, PlatChild& out);
// Non-blocking: true when the process has ended (reaped), with its exit code
// (128 + signal number when a signal ended it). What the child left running in its group is
// killed just before the leader is reaped, as closing a job would.
bool plat_child_exited(int pid, int& exit_code);
// Kills the child's whole process group (never after its leader was reaped).
void plat_kill_child_group(int pid);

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
// Runs the folder chooser off the interface thread; calls done with the chosen folder, or with
// an empty text when the user cancelled or the chooser failed.
void plat_pick_folder_async(const std::string& title, const std::string& default_dir,
                            std::function<void(const std::string&)> done);

// ---- system facts ----

int plat_cpu_count();  // at least 1
