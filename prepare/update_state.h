// The types the three stages of the update client (check, download, installation) share: the
// offer and the stages' states. The numbers are the ones logs and tests show.
#pragma once

#include <cstdint>
#include <string>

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
