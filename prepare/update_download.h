// The update client's second stage: download the offered archive on a thread of its own into the
// update folder, hash it while it is written, and give it its name only when its size and SHA-256
// are those of the offer.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "prepare/update_state.h"

extern std::atomic<DownloadState> download_state;
extern std::atomic<uint64_t> download_done;   // bytes received and written so far
extern std::atomic<uint64_t> download_total;  // the offer's size
extern std::atomic<bool> download_cancel;
extern std::string& download_error;  // failure text, "" after success (under update_mutex)
extern std::string& download_path;   // the final archive's path (under update_mutex)
extern UpdateInfo download_info;     // the offer being downloaded (interface thread)
extern std::string download_dir;     // its destination folder (interface thread)

// Does nothing while a download runs; else starts the thread "update-download" for the offer into
// dir (the update folder). ca_file: a certificate authority file to trust instead of the
// system's (tests only).
void start_update_download(const UpdateInfo& info, const std::string& dir, const std::string& ca_file = "");
// The state; the byte counts into done and total, and at the end (done or failed) the archive's
// path or the failure text into text, for those that are given. Changes nothing.
DownloadState poll_update_download(uint64_t* done, uint64_t* total, std::string* text);
// The running download stops at its next chunk, or within a second when nothing arrives.
void cancel_update_download();
