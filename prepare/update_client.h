// The update client as the interface sees it: the offer it shows, where the update screen stands,
// the check and the download on their threads, and the installation run.
//
// The check and download threads are detached and may still run when a client is replaced or the
// launcher closes, so what they share with the interface thread (their states, byte counts and
// result texts) is not kept in the client: it lives in update_client.cpp for the whole process,
// and the client reads and starts it through the members below. A thread never touches the
// client itself. The program holds one client (update_client()); a test makes its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/tool_run.h"
#include "prepare/update_state.h"

// Starts the launcher's own executable anew after giving up the single instance.
bool relaunch_launcher();

// The releases service's API base: "VRNHW_UPDATE_API" when set and not empty (end-to-end tests
// point it at the stand-in service), else the real one.
std::string update_api_base();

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
    // Bytes free on the volume of a folder, -1 when unknown (tests put their own here).
    double (*free_bytes_for_update)(const std::string& dir) = free_bytes_at;
    static double free_bytes_at(const std::string& dir);

    // An installation begun by an earlier start never ended (its mark was found at start-up):
    // the update screen offers it again, from kept_archive when the verified archive is still
    // there whole, else from a new download.
    bool unfinished_install = false;
    std::string kept_archive;

    // Start-up: the offer remembered in the launcher settings becomes cached_update (the version
    // always; the rest only when it differs from a known port_version), and update_available is
    // set when it has an address and a digest. An offer that fails offer_is_sane is not offered.
    void load_cached_update();

    // Start-up, after the clean-up: the mark of an installation that never ended, when there is
    // one, makes its offer cached_update and the update screen's failure (the text of key
    // upd_unfinished); true then, and the start shows the update screen instead of checking.
    // A mark that cannot be read is removed (logged), so that the next start sweeps the folder.
    bool offer_unfinished_install();
    // The update screen's "Update" and "Try again": installs the kept archive of an unfinished
    // installation, else downloads cached_update into update_dir.
    void begin_update(const std::string& update_dir);

    // ---- the program's start ----
    // The program holds the network back until its first frame is on screen: a check asked for
    // before counts as running but starts its thread, and so loads the network libraries
    // (libcurl with its chain of dependencies, libcrypto), only once the frame is presented.
    // Tests never hold it.
    void hold_network_until_first_frame() { network_held_ = true; }
    void first_frame_presented();

    // ---- the check ----
    // Does nothing while a check runs or when version is empty; else starts the thread
    // "update-check". ca_file: a certificate authority file to trust instead of the system's
    // (tests only).
    void start_update_check(const std::string& version, const std::string& api_base = update_api_base(),
                            const std::string& ca_file = "");
    // 0 while no result is ready; 1 (and *out filled when given) for an offer; -1 for none. Once.
    int poll_update_check(UpdateInfo* out);
    CheckState check_state() const;
    // The first poll of every frame: a new offer other than port_version becomes cached_update
    // and is remembered in the launcher settings; true when that happened.
    bool poll_update_check_step();

    // ---- the download ----
    // Does nothing while a download runs; else starts the thread "update-download" for the offer
    // into dir (the update folder). ca_file: as for the check (tests only).
    void start_update_download(const UpdateInfo& info, const std::string& dir, const std::string& ca_file = "");
    // The state; the byte counts into done and total, and at the end (done or failed) the
    // archive's path or the failure text into text, for those that are given. Changes nothing.
    DownloadState poll_update_download(uint64_t* done, uint64_t* total, std::string* text) const;
    // The running download stops at its next chunk, or within a second when nothing arrives.
    void cancel_update_download();
    // The offer and the folder of the latest download started.
    UpdateInfo download_info() const;
    std::string download_dir() const;
    // The frame's download poll while the update screen downloads: a verified archive goes to
    // the installation, a failure to the update screen.
    void poll_update_download_step();

    // ---- the installation ----
    // Starts tools/apply_update.py of tools_dir on the archive of the offer, logging to
    // update/update.log. First refused (update_state failed, with the reason) when the volume
    // of tools_dir lacks the room the archive unpacks to, or when the mark that the installation
    // has begun cannot be written beside the archive.
    void start_update_install(const std::string& archive, const UpdateInfo& offer);
    // The frame's poll of the installation run: its events, and at its end (the mark removed
    // first) the restart or the failure.
    void poll_update_install_step();
    // While the update tool runs, the launcher refuses to close.
    bool is_update_install_running() const { return apply_update_run.live(); }
    // The last poll left lines of the update tool for the next frame: the loop is busy.
    bool lines_waiting() const { return apply_update_run.lines_left(); }
    // True once after the installation restarted the launcher: the window is to close now.
    bool take_update_quit_request();

private:
    void start_check_thread(const std::string& version, const std::string& url, const std::string& ca_file);

    // The update is in place and the new launcher started: this one is to close.
    bool quit_wanted_ = false;
    bool network_held_ = false;
    struct HeldCheck {
        std::string version, url, ca_file;
    };
    std::optional<HeldCheck> held_check_;  // asked for while the network was held
};

// The program's one update client.
UpdateClient& update_client();
// Replaces it with a fresh one (each test case starts from this). A check or download that still
// runs goes on, and the new client sees its end.
UpdateClient& renew_update_client();
// Tests only (the update screen drawn at given byte counts): sets the download's counters while
// no download runs.
void set_download_counts_for_test(uint64_t done, uint64_t total);
