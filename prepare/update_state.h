// What the three stages of the update client (check, download, installation) share: the offer,
// the lock of the texts their threads write, and the stages' states. The numbers are the ones
// logs and tests show.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "foundation/tool_run.h"

struct UpdateInfo {
    std::string version;  // "a.b.c", rebuilt from the release's tag
    std::string name;     // the archive's file name
    std::string url;      // the archive's download address
    std::string sha256;   // the archive's digest in hexadecimal, as the service gives it
    std::string page;     // the release's web page
    uint64_t size = 0;    // the archive's size in bytes
};

// The check thread's hand-over: idle (or the result taken), running, result ready.
enum class CheckState : int32_t { idle = 0, running = 1, ready = 2 };
// The download thread's state.
enum class DownloadState : int32_t { never_started = 0, running = 1, done = 2, failed = 3 };
// Where the update screen stands.
enum class UpdateState : int32_t { offer = 0, downloading = 1, installing = 2, failed = 3 };

// An offer from outside that can be shown, remembered and downloaded: a version, the name rule
// (asset_name_matches), no CR, LF or NUL in any field, and a digest of 64 hexadecimal digits.
// (The size is checked as it is read from the service.)
bool offer_is_sane(const UpdateInfo& info);

// Guards the check's result and the download's texts (never destroyed: a detached thread may
// still use it while the program's exit runs).
extern std::mutex& update_mutex;

// For the threads of the update client: called on the interface thread before a thread starts,
// sets up the exit handler once and counts the thread as live; the thread calls
// update_thread_finished as its very last act.
void update_thread_starting();
void update_thread_finished();

bool relaunch_launcher();

// The update client as the interface sees it: the offer it shows, where the update screen
// stands, and the installation run. The check and download threads hand their results over
// through the state in update_check.h and update_download.h, which outlives any client (a
// detached thread may still write it). The program holds one client (update_client()); a test
// makes its own.
class UpdateClient {
public:
    // The offer the screens show and the download takes.
    UpdateInfo cached_update;
    bool update_available = false;

    UpdateState update_state = UpdateState::offer;
    std::string update_error;  // shown under "The update failed"
    ToolRun apply_update_run;
    double apply_progress = 0;         // done / total of the last "progress" event
    bool restart_after_update = false;  // a "done" event came during this installation
    // Starts the launcher anew once the update is in place (tests put their own here).
    bool (*relaunch_for_update)() = relaunch_launcher;

    // Start-up: the offer remembered in the launcher settings becomes cached_update (the version
    // always; the rest only when it differs from a known port_version), and update_available is
    // set when it has an address and a digest. An offer that fails offer_is_sane is not offered.
    void load_cached_update();
    // The first poll of every frame: a new offer other than port_version becomes cached_update
    // and is remembered in the launcher settings; true when that happened.
    bool poll_update_check_step();
    // The frame's download poll while the update screen downloads: a verified archive goes to
    // the installation, a failure to the update screen.
    void poll_update_download_step();
    // Starts tools/apply_update.py of tools_dir on the archive, logging to update/update.log.
    void start_update_install(const std::string& archive);
    // The frame's poll of the installation run: its events, and at its end the restart or the
    // failure.
    void poll_update_install_step();
    // While the update tool runs, the launcher refuses to close.
    bool is_update_install_running() const { return apply_update_run.live(); }
    // True once after the installation restarted the launcher: the window is to close now.
    bool take_update_quit_request();

private:
    // The update is in place and the new launcher started: this one is to close.
    bool quit_wanted_ = false;
};

// The program's one update client.
UpdateClient& update_client();
// Replaces it with a fresh one (each test case starts from this).
UpdateClient& renew_update_client();
