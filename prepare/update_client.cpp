#include "prepare/update_client.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "foundation/log.h"
#include "foundation/platform.h"
#include "foundation/program_instance.h"
#include "foundation/wake.h"
#include "prepare/http.h"
#include "prepare/update_check.h"
#include "prepare/update_download.h"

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

// Runs before the libraries' own exit handlers: stops the transfers, waits briefly for the threads
// and frees their state when none is left. A thread still stuck (in the system's name lookup,
// say) keeps it: the state is never freed under a running thread.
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
    std::call_once(once, [] {
        // The libraries register their exit handlers first, so ours runs before theirs.
        http_global_init();
        std::atexit(end_update_threads);
    });
    threads_live.fetch_add(1);
}

void update_thread_finished() { threads_live.fetch_sub(1); }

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

UpdateClient& update_client() { return program_instance<UpdateClient>(); }

UpdateClient& renew_update_client() { return renew_program_instance<UpdateClient>(); }

void set_download_counts_for_test(uint64_t done, uint64_t total) {
    if (shared->download_state.load() == DownloadState::running) return;
    shared->download_done.exchange(done);
    shared->download_total.exchange(total);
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
