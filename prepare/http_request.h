// What one HTTP(S) GET is asked and what it answers (prepare/http.h runs it): the types that the
// launcher's side and the transfer helper's side share.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

struct HttpRequest {
    std::string url;
    // A PEM file of certificate authorities to trust instead of the system's store ("" = the
    // system's store). Only tests set it.
    std::string ca_file;
    // Set by another thread to stop the transfer; it ends with "stopped".
    const std::atomic<bool>* cancel = nullptr;
    // More body bytes than this stop the transfer at once (HttpResult::too_big).
    uint64_t max_body = UINT64_MAX;
    long connect_timeout_secs = 30;
    // Slower than low_speed_bytes per second for low_speed_secs: the connection counts as lost.
    long low_speed_bytes = 100;
    long low_speed_secs = 60;
};

struct HttpResult {
    bool complete = false;  // status 200 and the whole body arrived
    bool too_big = false;   // stopped because more than max_body bytes came
    uint64_t received = 0;  // body bytes that arrived, the chunk that was too much included
    // When not complete: "bad url", "no connection (N)", "HTTP N", "connection lost (N)" or
    // "stopped" (cancelled, the sink refused a chunk, or too_big), N libcurl's code (WinHTTP's or
    // the system's on Windows). A body that ends before its Content-Length is a lost connection.
    // On Linux a helper that cannot run or fails gives "no connection (helper: REASON)", or
    // "connection lost (helper: REASON)" once the final response said 200.
    std::string error;
};

// Called with each body chunk of a 200 response; false stops the transfer ("stopped").
using HttpBodySink = std::function<bool(const char* data, size_t size)>;

// The user agent and the one extra header that every request carries.
inline constexpr const char* HTTP_USER_AGENT = "Varnhollow-Launcher";
inline constexpr const char* HTTP_ACCEPT_HEADER = "Accept: application/vnd.github+json";
inline constexpr int HTTP_MAX_REDIRECTS = 10;
