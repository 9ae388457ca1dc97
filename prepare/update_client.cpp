#include "prepare/update_client.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/child_process.h"
#include "foundation/i18n.h"
#include "foundation/json.h"
#include "foundation/launcher_settings.h"
#include "foundation/log.h"
#include "foundation/paths.h"
#include "foundation/platform.h"
#include "foundation/wake.h"
#include "prepare/game_folder.h"
#include "prepare/http.h"
#include "prepare/install_mark.h"
#include "prepare/update_check.h"
#include "prepare/update_download.h"
#include "prepare/zip_directory.h"

namespace {

// What the check and download threads share with the interface thread. The threads are detached
// and may outlive any client (a test renews it, the program exits while a download stalls), so
// this is one object for the whole process: made before the program's entry point runs, handed to
// each thread as it starts, and freed at exit only once no thread is left to use it.
struct UpdateThreadsState {
    // Guards found_update, has_update, download_error and download_path.
    std::mutex update_mutex;

    std::atomic<CheckState> check_state{CheckState::idle};
    UpdateInfo found_update;    // the check's result
    bool has_update = false;    // found_update holds an offer
    std::string check_version;  // interface thread, before the thread starts

    std::atomic<DownloadState> download_state{DownloadState::never_started};
    std::atomic<uint64_t> download_done{0};   // bytes received and written so far
    std::atomic<uint64_t> download_total{0};  // the offer's size
    std::atomic<bool> download_cancel{false};
    std::string download_error;  // failure text, "" after success
    std::string download_path;   // the final archive's path, stored at every end
    // Interface thread, written only while no download runs (the thread works on its own copies).
    UpdateInfo download_info;
    std::string download_dir;
};

UpdateThreadsState* shared = new UpdateThreadsState;

std::atomic<int32_t> threads_live{0};

// At exit: stops the transfers, waits briefly for the threads and frees their state when none is
// left. A thread still stuck keeps it: the state is never freed under a running thread. What the
// threads use registers no exit handler that could run before this one and pull a library from
// under them: the transfers run in a helper process (WinHTTP on Windows), and libcrypto, which a
// download's digest loads after this handler is in place, is set up without one.
void end_update_threads() {
    http_stop_all_transfers();
    for (int i = 0; i < 300 && threads_live.load() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (threads_live.load() == 0) {
        delete shared;
        shared = nullptr;
    }
}

// On the interface thread before a thread starts: sets up the exit handler once and counts the
// thread as live. The thread calls update_thread_finished as its very last act.
void update_thread_starting() {
    static std::once_flag once;
    std::call_once(once, [] { std::atexit(end_update_threads); });
    threads_live.fetch_add(1);
}

void update_thread_finished() { threads_live.fetch_sub(1); }

// A regular file itself, not one a link leads to.
bool is_regular_file(const std::string& path) { return plat_entry_kind(path) == PathKind::file; }

// Whole MiB, the need rounded up and the room down, so that the text never understates the gap.
std::string mib_up(uint64_t bytes) { return std::to_string(bytes / 1048576 + (bytes % 1048576 ? 1 : 0)); }
std::string mib_down(double bytes) { return std::to_string(static_cast<uint64_t>(bytes / 1048576.0)); }

// The threads work on their own copies of their inputs and touch nothing but s.
void check_thread(UpdateThreadsState* s, std::string version, std::string url, std::string ca_file) {
    plat_name_this_thread("update-check");
    UpdateInfo best;
    std::string error;
    bool complete = fetch_update_offer(version, url, ca_file, best, error);
    {
        std::lock_guard<std::mutex> lock(s->update_mutex);
        s->found_update = best;
        s->has_update = !best.version.empty();
    }
    if (!complete) log_line("update check: %s", error.c_str());
    // The request's buffers (the releases list can be megabytes) are freed into this thread's
    // heap, which keeps their pages for the rest of the run otherwise.
    plat_trim_heap();
    s->check_state.exchange(CheckState::ready);
    wake_main_loop();
    update_thread_finished();
}

void download_thread(UpdateThreadsState* s, UpdateInfo info, std::string dir, std::string ca_file) {
    plat_name_this_thread("update-download");
    std::string final_path;
    std::string error = download_archive(info, dir, ca_file, s->download_cancel, s->download_done, final_path);
    if (!error.empty()) log_line("update download: %s", error.c_str());
    {
        std::lock_guard<std::mutex> lock(s->update_mutex);
        s->download_error = error;
        s->download_path = final_path;
    }
    s->download_state.exchange(error.empty() ? DownloadState::done : DownloadState::failed);
    wake_main_loop();
    update_thread_finished();
}


}  // namespace

void set_download_counts_for_test(uint64_t done, uint64_t total) {
    if (shared->download_state.load() == DownloadState::running) return;
    shared->download_done.exchange(done);
    shared->download_total.exchange(total);
}

bool forget_ended_download_for_test(int limit_ms) {
    for (int waited = 0; shared->download_state.load() == DownloadState::running && waited < limit_ms; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (shared->download_state.load() == DownloadState::running) return false;
    {
        std::lock_guard<std::mutex> lock(shared->update_mutex);
        shared->download_error.clear();
        shared->download_path.clear();
    }
    shared->download_done.exchange(0);
    shared->download_total.exchange(0);
    shared->download_state.exchange(DownloadState::never_started);
    return true;
}

void UpdateClient::start_update_check(const std::string& version, const std::string& api_base,
                                      const std::string& ca_file) {
    if (shared->check_state.load() == CheckState::running || version.empty()) return;
    shared->check_version = version;
    shared->check_state.exchange(CheckState::running);
    if (network_held_) {
        held_check_ = HeldCheck{version, update_releases_url(api_base), ca_file};
        return;
    }
    start_check_thread(version, update_releases_url(api_base), ca_file);
}

void UpdateClient::start_check_thread(const std::string& version, const std::string& url, const std::string& ca_file) {
    update_thread_starting();
    std::thread(check_thread, shared, version, url, ca_file).detach();
}

void UpdateClient::first_frame_presented() {
    network_held_ = false;
    if (!held_check_) return;
    const HeldCheck check = *held_check_;
    held_check_.reset();
    start_check_thread(check.version, check.url, check.ca_file);
}

int UpdateClient::poll_update_check(UpdateInfo* out) {
    if (shared->check_state.load() != CheckState::ready) return 0;
    shared->check_state.exchange(CheckState::idle);
    std::lock_guard<std::mutex> lock(shared->update_mutex);
    if (!shared->has_update) return -1;
    if (out) *out = shared->found_update;
    return 1;
}

CheckState UpdateClient::check_state() const { return shared->check_state.load(); }

void UpdateClient::start_update_download(const UpdateInfo& info, const std::string& dir, const std::string& ca_file) {
    if (shared->download_state.load() == DownloadState::running) return;
    shared->download_info = info;
    shared->download_dir = dir;
    shared->download_done.exchange(0);
    shared->download_total.exchange(info.size);
    shared->download_cancel.exchange(false);
    shared->download_state.exchange(DownloadState::running);
    update_thread_starting();
    std::thread(download_thread, shared, info, dir, ca_file).detach();
}

DownloadState UpdateClient::poll_update_download(uint64_t* done, uint64_t* total, std::string* text) const {
    if (done) *done = shared->download_done.load();
    if (total) *total = shared->download_total.load();
    DownloadState now = shared->download_state.load();
    if ((now == DownloadState::done || now == DownloadState::failed) && text) {
        std::lock_guard<std::mutex> lock(shared->update_mutex);
        *text = now == DownloadState::done ? shared->download_path : shared->download_error;
    }
    return now;
}

void UpdateClient::cancel_update_download() { shared->download_cancel.store(true); }

UpdateInfo UpdateClient::download_info() const { return shared->download_info; }

std::string UpdateClient::download_dir() const { return shared->download_dir; }

// ---- the frame ----

void UpdateClient::poll() {
    poll_update_check_step();                                                            // the check
    if (update_state_ == UpdateState::downloading) poll_update_download_step();          // the download
    poll_update_install_step();                                                          // the installation
}

// ---- the check's result, the remembered offer ----

void UpdateClient::load_cached_update() {
    cached_update_ = UpdateInfo();
    update_available_ = false;
    cached_update_.version = get_launcher_setting("update_version");
    if (cached_update_.version.empty() || context_.port_version.empty() ||
        cached_update_.version == context_.port_version)
        return;
    cached_update_.name = get_launcher_setting("update_name");
    cached_update_.url = get_launcher_setting("update_url");
    cached_update_.sha256 = get_launcher_setting("update_sha256");
    cached_update_.page = get_launcher_setting("update_page");
    const std::string size = get_launcher_setting("update_size");
    uint64_t n = 0;
    bool number = !size.empty() && size.size() <= 20;
    for (char c : size) {
        if (c < '0' || c > '9' || n > (UINT64_MAX - uint64_t(c - '0')) / 10) {
            number = false;
            break;
        }
        n = n * 10 + uint64_t(c - '0');
    }
    cached_update_.size = number ? n : 0;
    update_available_ = !cached_update_.url.empty() && !cached_update_.sha256.empty();
    if (update_available_ && !offer_is_sane(cached_update_)) {
        // The file can be edited by hand or by anything else: what it holds is checked as if it
        // came from the service.
        log_line("update: the remembered offer %s is not valid, ignored", cached_update_.version.c_str());
        update_available_ = false;
        std::string version = cached_update_.version;
        cached_update_ = UpdateInfo();
        cached_update_.version = version;
    }
}

bool UpdateClient::poll_update_check_step() {
    UpdateInfo offer;
    if (poll_update_check(&offer) != 1) return false;
    if (offer.version == context_.port_version) return false;
    cached_update_ = offer;
    update_available_ = true;
    set_launcher_setting("update_version", offer.version);
    set_launcher_setting("update_name", offer.name);
    set_launcher_setting("update_url", offer.url);
    set_launcher_setting("update_sha256", offer.sha256);
    set_launcher_setting("update_size", std::to_string(offer.size));
    set_launcher_setting("update_page", offer.page);
    save_lang_and_dump(context_.dump_dir);
    return true;
}

void UpdateClient::poll_update_download_step() {
    std::string text;
    DownloadState state = poll_update_download(nullptr, nullptr, &text);
    if (state == DownloadState::done) {
        start_update_install(text, download_info());
    } else if (state == DownloadState::failed) {
        update_state_ = UpdateState::failed;
        update_error_ = text;
    }
}


bool UpdateClient::take_update_quit_request() {
    bool wanted = quit_wanted_;
    quit_wanted_ = false;
    return wanted;
}

double UpdateClient::free_bytes_at(const std::string& dir) { return plat_free_bytes(nearest_existing_dir(dir)); }

void UpdateClient::start_update_install(const std::string& archive, const UpdateInfo& offer) {
    update_state_ = UpdateState::installing;
    apply_progress_ = 0;
    quit_refused_ = false;
    auto refuse = [this](const std::string& why) {
        update_state_ = UpdateState::failed;
        update_error_ = why;
        log_line("update failed: %s", why.c_str());
    };
    // The tool writes each new file beside the old one, which stays until the next start: the
    // volume needs room for all that the archive unpacks to. An archive whose directory cannot be
    // read is judged by the tool; its own size is the least it needs.
    uint64_t need = 0;
    if (!zip_unpacked_size(archive, need)) need = static_cast<uint64_t>(std::max<int64_t>(plat_file_size(archive), 0));
    const double free = free_bytes_for_update_ ? free_bytes_for_update_(context_.tools_dir) : -1.0;
    if (free >= 0 && free < static_cast<double>(need)) {
        refuse("not enough disk space for the update: " + mib_up(need) + " MB needed in " + context_.tools_dir + ", " +
               mib_down(free) + " MB free");
        return;
    }
    // Marked as begun before the tool touches anything: a start that finds the mark knows that
    // this installation never ended and offers it again instead of sweeping its archive.
    const std::string update_dir = join_path(context_.tools_dir, "update");
    if (!write_install_mark(update_dir, offer)) {
        refuse("cannot write " + join_path(update_dir, INSTALL_MARK_NAME));
        return;
    }
    std::string python = find_python(context_.tools_dir);
    std::vector<std::string> args = {python, join_path(context_.tools_dir, "tools/apply_update.py"), archive, "--root",
                                     context_.tools_dir};
    apply_update_run_.start(args, context_.tools_dir, join_path(context_.tools_dir, "update/update.log"));
}

bool UpdateClient::offer_unfinished_install() {
    const std::string update_dir = join_path(context_.tools_dir, "update");
    UpdateInfo offer;
    switch (read_install_mark(update_dir, offer)) {
    case InstallMark::none: return false;
    case InstallMark::unreadable:
        log_line("update: %s cannot be read; it is removed, and the next start clears the update folder",
                 join_path(update_dir, INSTALL_MARK_NAME).c_str());
        remove_install_mark(update_dir);
        return false;
    case InstallMark::offer: break;
    }
    const std::string archive = join_path(update_dir, offer.name);
    const bool whole = is_regular_file(archive) && plat_file_size(archive) == static_cast<int64_t>(offer.size);
    kept_archive_ = whole ? archive : "";
    unfinished_install_ = true;
    if (whole)
        log_line("update: the installation of %s did not end; its archive %s is kept and offered again",
                 offer.version.c_str(), archive.c_str());
    else
        log_line("update: the installation of %s did not end and its archive %s is missing or cut short; "
                 "the download is offered again",
                 offer.version.c_str(), archive.c_str());
    cached_update_ = offer;
    update_available_ = true;
    update_state_ = UpdateState::failed;
    update_error_ = tr("upd_unfinished");
    return true;
}

void UpdateClient::start_download() {
    update_error_.clear();
    if (!kept_archive_.empty()) {
        start_update_install(kept_archive_, cached_update_);
        return;
    }
    update_state_ = UpdateState::downloading;
    start_update_download(cached_update_, join_path(context_.tools_dir, "update"));
}

void UpdateClient::later() { update_state_ = UpdateState::offer; }

void UpdateClient::cancel() {
    cancel_update_download();
    update_state_ = UpdateState::offer;
}

bool UpdateClient::quit_during_install() {
    if (!apply_update_run_.live()) return true;
    if (!quit_refused_) {
        quit_refused_ = true;
        log_line("update: closing refused while the update tool runs; a second request stops the installation");
        return false;
    }
    // Stopped, the run is no longer polled: its end is never judged, and the mark stays.
    apply_update_run_.stop();
    log_line("update: the installation was stopped by a second request to close; %s stays, and the next start "
             "offers the installation again",
             join_path(join_path(context_.tools_dir, "update"), INSTALL_MARK_NAME).c_str());
    return true;
}

void UpdateClient::poll_update_install_step() {
    if (!apply_update_run_.live()) return;
    bool done_seen = false;
    const bool ended = apply_update_run_.poll_events([&](const JsonValue& ev) {
        const std::string kind = json_member_text(ev, "ev");
        if (kind == "progress") {
            // The run has read the numbers by the one rule of every tool's progress; an event
            // without a usable total left it as it was.
            apply_progress_ = apply_update_run_.progress().ratio();
        } else if (kind == "done") {
            done_seen = true;
        } else if (kind == "error") {
            update_error_ = json_member_text(ev, "message");
        }
    });
    if (done_seen) restart_after_update_ = true;
    if (!ended) return;
    quit_refused_ = false;
    const int32_t code = apply_update_run_.exit_code();
    // The tool's end is judged now: the mark goes before the new launcher could start and
    // find it.
    const std::string update_dir = join_path(context_.tools_dir, "update");
    if (!remove_install_mark(update_dir))
        log_line("update: %s cannot be removed", join_path(update_dir, INSTALL_MARK_NAME).c_str());
    unfinished_install_ = false;
    kept_archive_.clear();
    if (restart_after_update_ && code == 0 && relaunch_for_update_ && relaunch_for_update_()) {
        log_line("update installed: restarting");
        quit_wanted_ = true;
    } else {
        update_state_ = UpdateState::failed;
        if (update_error_.empty())
            update_error_ = restart_after_update_ ? tr("upd_restart") : "apply_update.py: exit code " + std::to_string(code);
        log_line("update failed: %s", update_error_.c_str());
    }
    restart_after_update_ = false;
}

// ---- scenes for pictures ----

void UpdateClient::show_offer_for_demo(const UpdateInfo& offer, bool available) {
    cached_update_ = offer;
    update_available_ = available;
}

void UpdateClient::show_scene_for_demo(UpdateState state, const std::string& error, double progress,
                                       bool quit_refused) {
    update_state_ = state;
    update_error_ = error;
    apply_progress_ = progress;
    quit_refused_ = quit_refused;
}

bool UpdateClient::download_new_offer_for_demo() {
    if (!poll_update_check_step()) return false;
    update_state_ = UpdateState::downloading;
    start_update_download(cached_update_, join_path(context_.tools_dir, "update"));
    return true;
}
