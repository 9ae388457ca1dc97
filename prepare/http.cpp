// The GET on Linux: each transfer runs in the helper program beside the launcher
// (prepare/http_helper_main.cpp), which links libcurl; the launcher only starts it, hands it the
// request and reads its answer. libcurl and its chain of libraries (TLS, Kerberos, IDN, ...)
// would otherwise stay resident in the launcher for the rest of its run after the first check.
#include "prepare/http.h"

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "foundation/platform.h"
#include "prepare/http_helper_protocol.h"

namespace {

std::atomic<bool> stop_all{false};

// Made before the program's entry point, so that they outlive the exit handler that stops the
// transfers.
std::mutex helper_mutex;
bool helper_named = false;
std::string named_helper;

// The body arrives in large pieces: a pipe as large as a user may make lets the helper write the
// next while the sink takes the last.
constexpr int HELPER_PIPE_BYTES = 1 << 20;
// How often a transfer that waits for its helper looks at the cancel flags.
constexpr int LOOK_MS = 100;

// How long the helper may say nothing: what its own limits allow each hop (the connection's
// time-out, then the low-speed time, in which bytes come at least every second), for every hop it
// may follow. Silent for longer, it is stuck or stopped, and the transfer fails rather than
// waiting for ever. No limit when the helper has none of its own (the low-speed check off).
bool silence_limit(const HttpRequest& r, long& secs) {
    if (r.low_speed_secs <= 0 || r.low_speed_bytes <= 0) return false;
    const long connect = r.connect_timeout_secs > 0 ? r.connect_timeout_secs : 300;  // libcurl's default
    secs = (HTTP_MAX_REDIRECTS + 1) * (connect + r.low_speed_secs);
    return true;
}

// Why a helper's answer ended before its result, as the helper's end tells.
std::string end_reason(const PlatHelperEnd& how) {
    if (how.signal != 0) return "ended by signal " + std::to_string(how.signal);
    if (how.exit_code == 2) return "it refused the request";
    if (how.exit_code == 0) return "its answer ended early";
    return "it left with code " + std::to_string(how.exit_code);
}

// The helper's answer, read frame by frame; the helper is ended and reaped however the transfer
// ends.
class HelperTransfer {
public:
    HelperTransfer(const HttpRequest& request, const HttpBodySink& sink) : request_(request), sink_(sink) {
        silence_limited_ = silence_limit(request, silence_secs_);
    }
    ~HelperTransfer() {
        if (started_) plat_end_helper(helper_, true);
    }
    HelperTransfer(const HelperTransfer&) = delete;
    HelperTransfer& operator=(const HelperTransfer&) = delete;

    HttpResult run() {
        HttpResult result;
        const std::string path = http_helper_path();
        std::string why = "its folder is unknown";
        if (path.empty() || !plat_start_helper(path, http_helper_mode,
                                               encode_helper_request(request_, plat_process_id()),
                                               HELPER_PIPE_BYTES, helper_, why)) {
            log_line("http: %s cannot start (%s)", path.empty() ? http_helper_name : path.c_str(), why.c_str());
            result.error = "no connection (helper: cannot start)";
            return result;
        }
        started_ = true;
        for (;;) {
            char head[HELPER_FRAME_HEAD];
            HelperFrame type;
            uint32_t size = 0;
            if (!read_exactly(head, sizeof head)) break;
            if (!read_frame_head(head, type, size)) return failed(true, "a broken answer");
            if (type == HelperFrame::header) {
                if (final_200_) return failed(true, "a broken answer");
                final_200_ = true;
                continue;
            }
            buffer_.resize(size);
            if (!read_exactly(buffer_.data(), size)) break;
            if (type == HelperFrame::result) {
                HttpResult told;
                // A complete body is exactly the bytes that came.
                if (!decode_result(buffer_.data(), size, told) ||
                    (told.complete && (!final_200_ || told.received != received_)))
                    return failed(true, "a broken answer");
                end(true);
                return told;
            }
            if (!final_200_) return failed(true, "a broken answer");
            received_ += size;
            if (received_ > request_.max_body) {
                result.too_big = true;
                return stopped(result);
            }
            if (!sink_(buffer_.data(), size)) return stopped(result);
        }
        if (stop_seen_) return stopped(result);
        if (silent_) return failed(true, "no answer for " + std::to_string(silence_secs_) + " s");
        if (read_error_) return failed(true, "its answer cannot be read");
        return failed(false, "");
    }

private:
    const HttpRequest& request_;
    const HttpBodySink& sink_;
    PlatHelper helper_;
    bool started_ = false;
    bool final_200_ = false;   // the helper said the final response is a 200
    bool stop_seen_ = false;   // a cancel flag was set while waiting
    bool read_error_ = false;
    bool silence_limited_ = false;
    long silence_secs_ = 0;
    bool silent_ = false;      // it said nothing for longer than its own limits allow
    std::chrono::steady_clock::time_point last_heard_ = std::chrono::steady_clock::now();
    uint64_t received_ = 0;    // body bytes handed over, a piece that was too much included
    std::vector<char> buffer_;

    bool stop_requested() const { return stop_all.load() || (request_.cancel && request_.cancel->load()); }

    // Exactly size bytes of the answer; false at its end, a read error or a stop.
    bool read_exactly(char* at, size_t size) {
        while (size > 0) {
            if (stop_requested()) {
                stop_seen_ = true;
                return false;
            }
            long n = plat_helper_read(helper_, at, size, LOOK_MS);
            const auto now = std::chrono::steady_clock::now();
            if (n == -1) {
                if (silence_limited_ && now - last_heard_ >= std::chrono::seconds(silence_secs_)) {
                    silent_ = true;
                    return false;
                }
                continue;
            }
            last_heard_ = now;
            if (n == -2) read_error_ = true;
            if (n <= 0) return false;
            at += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }

    PlatHelperEnd end(bool kill) {
        started_ = false;
        return plat_end_helper(helper_, kill);
    }

    // Cancelled, refused by the sink or too big: the helper is ended at once.
    HttpResult stopped(HttpResult result) {
        end(true);
        result.received = received_;
        result.error = "stopped";
        return result;
    }

    // The helper failed: why, as far as its answer and its end tell, said once in the log.
    HttpResult failed(bool kill, std::string why) {
        PlatHelperEnd how = end(kill);
        const std::string said = helper_.error_text.substr(0, helper_.error_text.find('\n'));
        if (why.empty() && how.signal == 0 && how.exit_code == 127 &&
            said.find("error while loading shared libraries") != std::string::npos) {
            // The loader's own reason names the library and the file it tried.
            log_line("http: libcurl cannot be loaded (%s)", said.c_str());
            why = "libcurl cannot be loaded";
        } else {
            if (why.empty()) why = end_reason(how);
            if (said.empty())
                log_line("http: %s failed: %s", http_helper_name, why.c_str());
            else
                log_line("http: %s failed: %s (%s)", http_helper_name, why.c_str(), said.c_str());
        }
        HttpResult result;
        result.received = received_;
        result.error = std::string(final_200_ ? "connection lost" : "no connection") + " (helper: " + why + ")";
        return result;
    }
};

}  // namespace

std::string http_helper_path() {
    std::lock_guard<std::mutex> lock(helper_mutex);
    return helper_named ? named_helper : plat_helper_beside_program(http_helper_name);
}

void set_http_helper_path(const std::string& path) {
    std::lock_guard<std::mutex> lock(helper_mutex);
    helper_named = true;
    named_helper = path;
}

void http_stop_all_transfers() { stop_all.store(true); }

HttpResult http_get(const HttpRequest& request, const HttpBodySink& sink) {
    if (stop_all.load()) {
        HttpResult result;
        result.error = "stopped";
        return result;
    }
    return HelperTransfer(request, sink).run();
}
