// The update client: the offer it shows, where the update screen stands, the check and the
// download on their threads, and the installation run. It alone moves its state: the interface
// asks through the verbs below (start_download, later, cancel; poll once a frame) and reads the
// state through the const accessors. Its three stages' own work lives in update_check,
// update_download and update_install, which know nothing of the client.
//
// The check and download threads are detached and may still run when a client is replaced or the
// launcher closes, so what they share with the interface thread (their states, byte counts and
// result texts) is not kept in the client: it lives in update_client.cpp for the whole process,
// and the client reads and starts it through the members below. A thread never touches the
// client itself. The program holds one client; a test makes its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/install_context.h"
#include "foundation/tool_run.h"
#include "prepare/update_check.h"
#include "prepare/update_install.h"
#include "prepare/update_state.h"

class UpdateClient {
public:
    // The install it updates: its tools folder and port version.
    explicit UpdateClient(const InstallContext& context) : context_(context) {}

    // ---- what the screens read ----
    // The offer the screens show and the download takes.
    const UpdateInfo& cached_update() const { return cached_update_; }
    bool update_available() const { return update_available_; }
    UpdateState update_state() const { return update_state_; }
    const std::string& update_error() const { return update_error_; }  // shown under "The update failed"
    double apply_progress() const { return apply_progress_; }  // done / total of the last "progress" event
    bool restart_after_update() const { return restart_after_update_; }  // a "done" event came during this installation
    // An installation begun by an earlier start never ended (its mark was found at start-up):
    // the update screen offers it again, from kept_archive when the verified archive is still
    // there whole, else from a new download.
    bool unfinished_install() const { return unfinished_install_; }
    const std::string& kept_archive() const { return kept_archive_; }
    const ToolRun& apply_update_run() const { return apply_update_run_; }

    // ---- the update screen's buttons ----
    // "Update" and "Try again": installs the kept archive of an unfinished installation, else
    // downloads cached_update into the update folder of tools_dir. The old failure goes first.
    void start_download();
    // "Not now": back to the offer; a download that ended stays as it ended.
    void later();
    // "Cancel" while downloading: the download stops at its next chunk, and the screen is back
    // at the offer at once.
    void cancel();

    // ---- the frame ----
    // The one poll of every frame, before anything is drawn: the check's result (a new offer
    // other than port_version becomes cached_update and is remembered in the launcher settings),
    // the download while the screen downloads (a verified archive goes to the installation, a
    // failure to the screen), then the installation run (its events, and at its end the restart
    // or the failure).
    void poll();
    // While the update tool runs, the launcher refuses to close.
    bool is_update_install_running() const { return apply_update_run_.live(); }
    // A request to close the launcher (the window's close button, a quit signal) while the update
    // tool runs. The first is refused (false), and the update screen then says that a second one
    // stops the installation; the second ends the tool's whole process group and allows closing
    // (true), so that a tool that hangs or floods cannot hold the launcher open. The
    // installation's mark stays behind: the next start offers the installation again.
    bool quit_during_install();
    // The first request to close was refused during the running installation.
    bool quit_refused() const { return quit_refused_; }
    // The last poll left lines of the update tool for the next frame: the loop is busy.
    bool lines_waiting() const { return apply_update_run_.lines_left(); }
    // True once after the installation restarted the launcher: the window is to close now.
    bool take_update_quit_request();

    // ---- the program's start ----
    // The offer remembered in the launcher settings becomes cached_update (the version always;
    // the rest only when it differs from a known port_version), and update_available is set when
    // it has an address and a digest. An offer that fails offer_is_sane is not offered.
    void load_cached_update();
    // After the clean-up: the mark of an installation that never ended, when there is one, makes
    // its offer cached_update and the update screen's failure (the text of key upd_unfinished);
    // true then, and the start shows the update screen instead of checking. A mark that cannot
    // be read is removed (logged), so that the next start sweeps the folder.
    bool offer_unfinished_install();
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
    // (poll takes it; tests and the start-up's own checks read it here.)
    int poll_update_check(UpdateInfo* out);
    CheckState check_state() const;

    // ---- the download ----
    // Does nothing while a download runs; else starts the thread "update-download" for the offer
    // into dir (the update folder). ca_file: as for the check (tests only). The screen's state
    // is not moved: start_download does that.
    void start_update_download(const UpdateInfo& info, const std::string& dir, const std::string& ca_file = "");
    // The state; the byte counts into done and total, and at the end (done or failed) the
    // archive's path or the failure text into text, for those that are given. Changes nothing.
    DownloadState poll_update_download(uint64_t* done, uint64_t* total, std::string* text) const;
    // The running download stops at its next chunk, or within a second when nothing arrives.
    void cancel_update_download();
    // The offer and the folder of the latest download started.
    UpdateInfo download_info() const;
    std::string download_dir() const;

    // ---- the installation ----
    // The screen goes to installing, and tools/apply_update.py of tools_dir starts on the archive
    // of the offer, logging to update/update.log. First refused (update_state failed, with the
    // reason) when the volume of tools_dir lacks the room the archive unpacks to, or when the
    // mark that the installation has begun cannot be written beside the archive.
    void start_update_install(const std::string& archive, const UpdateInfo& offer);

    // ---- the world outside, replaceable by tests ----
    // Starts the launcher anew once the update is in place.
    void set_relauncher(bool (*relaunch)()) { relaunch_for_update_ = relaunch; }
    // Bytes free on the volume of a folder, -1 when unknown.
    void set_free_bytes_probe(double (*free_bytes)(const std::string& dir)) { free_bytes_for_update_ = free_bytes; }
    static double free_bytes_at(const std::string& dir);
    // The installation's run itself (tests that drive a tool of their own through its poll).
    ToolRun& apply_update_run_for_test() { return apply_update_run_; }

    // ---- scenes for pictures (the demo's scenarios and the tests that draw the screens) ----
    // The offer shown; available: whether the screens offer it (as update_available).
    void show_offer_for_demo(const UpdateInfo& offer, bool available = true);
    // The update screen standing at state, with the failure text error and the installation at
    // progress, as if the road had led there; quit_refused: a request to close was refused.
    void show_scene_for_demo(UpdateState state, const std::string& error = "", double progress = 0,
                             bool quit_refused = false);
    // The scenario "update" takes the check's result ahead of the frame's poll: a new offer is
    // downloaded at once, and the frame's polls go on from there as after any start of the
    // download. True when that happened (the demo then shows the update screen).
    bool download_new_offer_for_demo();

private:
    const InstallContext& context_;
    bool poll_update_check_step();
    void poll_update_download_step();
    void poll_update_install_step();
    void start_check_thread(const std::string& version, const std::string& url, const std::string& ca_file);

    UpdateInfo cached_update_;
    bool update_available_ = false;
    UpdateState update_state_ = UpdateState::offer;
    std::string update_error_;
    ToolRun apply_update_run_;
    double apply_progress_ = 0;
    bool restart_after_update_ = false;
    bool quit_refused_ = false;  // during this installation
    bool unfinished_install_ = false;
    std::string kept_archive_;
    bool (*relaunch_for_update_)() = relaunch_launcher;
    double (*free_bytes_for_update_)(const std::string& dir) = free_bytes_at;

    // The update is in place and the new launcher started: this one is to close.
    bool quit_wanted_ = false;
    bool network_held_ = false;
    struct HeldCheck {
        std::string version, url, ca_file;
    };
    std::optional<HeldCheck> held_check_;  // asked for while the network was held
};

// A check or download goes on when its client is replaced (a test's fresh program), and the
// new client sees its end.
// Tests only (the update screen drawn at given byte counts): sets the download's counters while
// no download runs.
void set_download_counts_for_test(uint64_t done, uint64_t total);
// Tests only: a case that starts fresh waits for the download thread an earlier case left
// running (at most limit_ms), then forgets that download's end, so that its own client does not
// take it up. False when a download still runs.
bool forget_ended_download_for_test(int limit_ms = 30000);
