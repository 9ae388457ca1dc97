#include "prepare/update_download.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "foundation/paths.h"
#include "foundation/platform.h"
#include "foundation/wake.h"
#include "prepare/http.h"
#include "prepare/sha256.h"
#include "prepare/update_install.h"

std::atomic<DownloadState> download_state{DownloadState::never_started};
std::atomic<uint64_t> download_done{0};
std::atomic<uint64_t> download_total{0};
std::atomic<bool> download_cancel{false};
// Never destroyed: the detached thread may still write them while the program's exit runs.
std::string& download_error = *new std::string;
std::string& download_path = *new std::string;
UpdateInfo download_info;
std::string download_dir;

namespace {

std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

// The thread works on its own copies of the offer and the folder.
void download_thread(UpdateInfo info, std::string dir, std::string ca_file) {
    plat_name_this_thread("update-download");
    const std::string part = join_path(dir, info.name + ".part");
    const std::string final_path = join_path(dir, info.name);
    std::string error;

    if (!offer_is_sane(info)) {
        // The name becomes a path in the update folder: one that could point elsewhere, or an
        // offer that can never verify, is not downloaded at all.
        error = "the offer is not valid";
    } else {
        plat_create_dirs(dir);  // an existing folder is fine
        std::FILE* file = plat_open_for_writing(part);
        if (!file) {
            error = errno_text("cannot open " + part);
        } else {
            Sha256 hash;
            sha256_begin(hash);
            HttpRequest request;
            request.url = info.url;
            request.ca_file = ca_file;
            request.cancel = &download_cancel;
            // One byte more than offered already makes the size wrong: stop there, not once a
            // server has filled the disk.
            request.max_body = info.size;
            HttpResult got = http_get(request, [&](const char* data, size_t size) {
                if (std::fwrite(data, 1, size, file) != size) return false;
                sha256_add(hash, data, size);
                download_done.fetch_add(size);
                return true;
            });
            bool closed = std::fclose(file) == 0;
            if (got.too_big) {
                error = "the size is wrong: " + std::to_string(got.received) + " bytes, expected " +
                        std::to_string(info.size);
            } else if (!got.complete) {
                error = got.error;
            } else if (!closed) {
                error = "cannot write " + part;
            } else if (download_done.load() != info.size) {
                error = "the size is wrong: " + std::to_string(download_done.load()) + " bytes, expected " +
                        std::to_string(info.size);
            } else {
                std::string digits = sha256_finish_hex(hash);
                if (digits.empty()) {
                    error = "the SHA-256 cannot be computed";
                } else if (digits != info.sha256) {
                    error = "the SHA-256 is wrong: " + digits;
                } else if (!plat_rename(part, final_path)) {
                    error = errno_text("cannot rename " + part);
                }
            }
            sha256_discard(hash);
            if (!error.empty()) plat_remove_file(part);
        }
    }
    {
        std::lock_guard<std::mutex> lock(update_mutex);
        download_error = error;
        download_path = final_path;
    }
    download_state.exchange(error.empty() ? DownloadState::done : DownloadState::failed);
    wake_main_loop();
    update_thread_finished();
}

}  // namespace

void start_update_download(const UpdateInfo& info, const std::string& dir, const std::string& ca_file) {
    if (download_state.load() == DownloadState::running) return;
    download_info = info;
    download_dir = dir;
    download_done.exchange(0);
    download_total.exchange(info.size);
    download_cancel.exchange(false);
    download_state.exchange(DownloadState::running);
    update_thread_starting();
    std::thread(download_thread, info, dir, ca_file).detach();
}

DownloadState poll_update_download(uint64_t* done, uint64_t* total, std::string* text) {
    if (done) *done = download_done.load();
    if (total) *total = download_total.load();
    DownloadState state = download_state.load();
    if ((state == DownloadState::done || state == DownloadState::failed) && text) {
        std::lock_guard<std::mutex> lock(update_mutex);
        *text = state == DownloadState::done ? download_path : download_error;
    }
    return state;
}

void cancel_update_download() { download_cancel.store(true); }

void UpdateClient::poll_update_download_step() {
    std::string text;
    DownloadState state = poll_update_download(nullptr, nullptr, &text);
    if (state == DownloadState::done) {
        update_state = UpdateState::installing;
        apply_progress = 0;
        start_update_install(text);
    } else if (state == DownloadState::failed) {
        update_state = UpdateState::failed;
        update_error = text;
    }
}
