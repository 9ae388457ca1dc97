// The update client's GET on Windows, through WinHTTP (http.cpp is the libcurl one of Linux).
//
// WinHTTP verifies the server's certificate against the system's store and its name against the
// address's host, and follows redirects itself (at most 10, never from https down to http); its
// own time-outs apply. The error numbers in the texts are WinHTTP's. The request's ca_file is the
// libcurl transport's test hook: here the tests trust their authority through the system store
// instead.
//
// WinHTTP runs in its asynchronous mode: a blocking call could not be interrupted, so a cancel
// would wait for a stalled server's time-out. This thread starts each step and waits for its
// completion while it looks at the cancel flag; a cancel closes the request and returns at once
// (WinHTTP ends what is pending on a closed request; Wine only once that step's time-out comes).
// Built for Windows only; the Linux build compiles it empty.
#ifdef _WIN32
#include "prepare/http.h"

#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "foundation/wide_text.h"

#ifndef WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY
#define WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY 4
#endif

namespace {

std::atomic<bool> stop_all{false};

// Room for the parts of an address, the terminator included; longer parts are "bad url".
constexpr DWORD HOST_ROOM = 256;
constexpr DWORD PATH_ROOM = 2048;
constexpr DWORD QUERY_ROOM = 2048;
constexpr DWORD CHUNK = 65536;
// How often a wait looks at the cancel flag.
constexpr auto CANCEL_POLL = std::chrono::milliseconds(50);

// What the request's status callback reports, on WinHTTP's threads (or within the call that
// started the step). The read buffer lives here too: WinHTTP may write into it until the request
// handle's last callback. Whoever comes last frees it: the transfer, or that callback once the
// transfer has ended without waiting for it.
struct Pending {
    std::mutex mutex;
    std::condition_variable changed;
    bool completed = false;  // the step that was started has ended
    DWORD error = 0;         // its error, 0 when it succeeded
    DWORD bytes = 0;         // what a read brought
    bool closed = false;     // the request handle is gone: no callback comes any more
    bool abandoned = false;  // the transfer has ended before that: the last callback frees this
    std::vector<char> buf = std::vector<char>(CHUNK);
};

void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
    auto* p = reinterpret_cast<Pending*>(context);
    if (!p) return;
    std::unique_lock<std::mutex> lock(p->mutex);
    switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
        p->completed = true;
        p->error = 0;
        break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
        p->completed = true;
        p->error = 0;
        p->bytes = length;
        break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
        p->completed = true;
        p->error = static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError;
        if (p->error == 0) p->error = ERROR_WINHTTP_INTERNAL_ERROR;
        break;
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
        p->closed = true;
        if (p->abandoned) {
            lock.unlock();
            delete p;
            return;
        }
        break;
    default:
        return;
    }
    p->changed.notify_all();
}

bool cancel_requested(const HttpRequest& request) {
    return stop_all.load() || (request.cancel && request.cancel->load());
}

std::string code_text(const char* what, DWORD code) { return std::string(what) + " (" + std::to_string(code) + ")"; }

// The handles of one transfer. Closing the request ends what is pending on it; its last
// callback may come later (Wine lets a pending read run on to its time-out first), so a transfer
// that ends before it leaves the pending state to that callback instead of waiting.
struct Transfer {
    HINTERNET session = nullptr, connection = nullptr, request = nullptr;
    Pending* pending = new Pending;
    bool callback_set = false;

    ~Transfer() {
        if (request) {
            WinHttpCloseHandle(request);
            if (callback_set) {
                std::lock_guard<std::mutex> lock(pending->mutex);
                if (!pending->closed) {
                    pending->abandoned = true;
                    pending = nullptr;
                }
            }
        }
        delete pending;
        if (connection) WinHttpCloseHandle(connection);
        if (session) WinHttpCloseHandle(session);
    }

    // Before a step is started.
    void arm() {
        std::lock_guard<std::mutex> lock(pending->mutex);
        pending->completed = false;
        pending->error = 0;
        pending->bytes = 0;
    }

    // Waits until the started step ends, looking at the cancel flag meanwhile. False on a cancel
    // (the destructor's close then ends the step); otherwise the step's error, 0 for success.
    bool wait(const HttpRequest& r, DWORD& error, DWORD& bytes) {
        std::unique_lock<std::mutex> lock(pending->mutex);
        while (!pending->completed) {
            if (cancel_requested(r)) return false;
            pending->changed.wait_for(lock, CANCEL_POLL);
        }
        error = pending->error;
        bytes = pending->bytes;
        return true;
    }
};

// The Content-Length header as a number; false when there is none that reads as one.
bool content_length(HINTERNET request, uint64_t& out) {
    wchar_t text[32];  // room for 64 bytes
    DWORD size = sizeof text;
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, text, &size,
                             WINHTTP_NO_HEADER_INDEX))
        return false;
    size_t n = size / sizeof(wchar_t);
    if (n == 0 || n > 19) return false;
    out = 0;
    for (size_t i = 0; i < n; ++i) {
        if (text[i] < L'0' || text[i] > L'9') return false;
        out = out * 10 + static_cast<uint64_t>(text[i] - L'0');
    }
    return true;
}

}  // namespace

void http_stop_all_transfers() { stop_all.store(true); }

HttpResult http_get(const HttpRequest& request, const HttpBodySink& sink) {
    HttpResult result;
    // A line break would end the request line early: such an address is refused outright.
    std::wstring url = utf8_to_wide(request.url);
    if (url.empty() || request.url.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
        result.error = "bad url";
        return result;
    }
    wchar_t host[HOST_ROOM], path[PATH_ROOM], query[QUERY_ROOM];
    URL_COMPONENTS parts;
    ZeroMemory(&parts, sizeof parts);
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = host;
    parts.dwHostNameLength = HOST_ROOM;
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = PATH_ROOM;
    parts.lpszExtraInfo = query;
    parts.dwExtraInfoLength = QUERY_ROOM;
    if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts) || parts.dwHostNameLength == 0 ||
        (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)) {
        result.error = "bad url";
        return result;
    }
    std::wstring target = std::wstring(path, parts.dwUrlPathLength) + std::wstring(query, parts.dwExtraInfoLength);
    if (target.empty()) target = L"/";

    Transfer t;
    std::wstring agent = utf8_to_wide(HTTP_USER_AGENT);
    t.session = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                            WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    if (!t.session)
        t.session = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    if (t.session) t.connection = WinHttpConnect(t.session, host, parts.nPort, 0);
    if (t.connection)
        t.request = WinHttpOpenRequest(t.connection, L"GET", target.c_str(), nullptr, WINHTTP_NO_REFERER,
                                       WINHTTP_DEFAULT_ACCEPT_TYPES,
                                       parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0);
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(t.pending);
    if (t.request) {
        t.callback_set =
            WinHttpSetOption(t.request, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context) &&
            WinHttpSetStatusCallback(t.request, on_status,
                                     WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
                                     0) != WINHTTP_INVALID_STATUS_CALLBACK;
    }
    if (!t.callback_set) {
        result.error = code_text("no connection", GetLastError());
        return result;
    }

    // Sending, then the response's headers; a step that fails at once fails like one that
    // reports its failure later.
    std::wstring header = utf8_to_wide(std::string(HTTP_ACCEPT_HEADER) + "\r\n");
    DWORD error = 0, got = 0;
    for (int step = 0; step < 2; ++step) {
        t.arm();
        BOOL started = step == 0 ? WinHttpSendRequest(t.request, header.c_str(), static_cast<DWORD>(-1),
                                                      WINHTTP_NO_REQUEST_DATA, 0, 0, context)
                                 : WinHttpReceiveResponse(t.request, nullptr);
        if (!started) {
            result.error = code_text("no connection", GetLastError());
            return result;
        }
        if (!t.wait(request, error, got)) {
            result.error = "stopped";
            return result;
        }
        if (error) {
            result.error = code_text("no connection", error);
            return result;
        }
    }

    DWORD status = 0;
    DWORD status_size = sizeof status;
    if (!WinHttpQueryHeaders(t.request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size, WINHTTP_NO_HEADER_INDEX)) {
        result.error = code_text("no connection", GetLastError());
        return result;
    }
    if (status != 200) {
        result.error = "HTTP " + std::to_string(status);
        return result;
    }
    // A body that ends before the length the server announced was cut off, not complete.
    uint64_t announced = 0;
    const bool has_length = content_length(t.request, announced);

    char* buf = t.pending->buf.data();
    for (;;) {
        if (cancel_requested(request)) {
            result.error = "stopped";
            return result;
        }
        t.arm();
        if (!WinHttpReadData(t.request, buf, CHUNK, nullptr)) {
            result.error = code_text("connection lost", GetLastError());
            return result;
        }
        if (!t.wait(request, error, got)) {
            result.error = "stopped";
            return result;
        }
        if (error) {
            result.error = code_text("connection lost", error);
            return result;
        }
        if (got == 0) break;
        result.received += got;
        if (result.received > request.max_body) {
            result.too_big = true;
            result.error = "stopped";
            return result;
        }
        if (cancel_requested(request) || !sink(buf, got)) {
            result.error = "stopped";
            return result;
        }
    }
    if (has_length && result.received != announced) {
        result.error = code_text("connection lost", ERROR_WINHTTP_CONNECTION_ERROR);
        return result;
    }
    result.complete = true;
    return result;
}
#endif
