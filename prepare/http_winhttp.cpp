// The update client's GET on Windows, through WinHTTP (http.cpp is the libcurl one of Linux).
//
// WinHTTP verifies the server's certificate against the system's store and its name against the
// address's host, and follows redirects itself (at most 10, never from https down to http); its
// own time-outs apply. The error numbers in the texts are WinHTTP's (GetLastError). The request's
// ca_file is the libcurl transport's test hook: here the tests trust their authority through the
// system store instead.
// Built for Windows only; the Linux build compiles it empty.
#ifdef _WIN32
#include "prepare/http.h"

#include <windows.h>
#include <winhttp.h>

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

struct Handles {
    HINTERNET session = nullptr, connection = nullptr, request = nullptr;
    ~Handles() {
        if (request) WinHttpCloseHandle(request);
        if (connection) WinHttpCloseHandle(connection);
        if (session) WinHttpCloseHandle(session);
    }
};

std::string code_text(const char* what, DWORD code) { return std::string(what) + " (" + std::to_string(code) + ")"; }

bool cancel_requested(const HttpRequest& request) {
    return stop_all.load() || (request.cancel && request.cancel->load());
}

}  // namespace

void http_global_init() {}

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

    Handles h;
    std::wstring agent = utf8_to_wide(HTTP_USER_AGENT);
    h.session = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                            WINHTTP_NO_PROXY_BYPASS, 0);
    if (!h.session)
        h.session = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                WINHTTP_NO_PROXY_BYPASS, 0);
    if (h.session) h.connection = WinHttpConnect(h.session, host, parts.nPort, 0);
    if (h.connection)
        h.request = WinHttpOpenRequest(h.connection, L"GET", target.c_str(), nullptr, WINHTTP_NO_REFERER,
                                       WINHTTP_DEFAULT_ACCEPT_TYPES,
                                       parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0);
    std::wstring header = utf8_to_wide(std::string(HTTP_ACCEPT_HEADER) + "\r\n");
    if (!h.request ||
        !WinHttpSendRequest(h.request, header.c_str(), static_cast<DWORD>(-1), WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(h.request, nullptr)) {
        result.error = code_text("no connection", GetLastError());
        return result;
    }

    DWORD status = 0;
    DWORD status_size = sizeof status;
    if (!WinHttpQueryHeaders(h.request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size, WINHTTP_NO_HEADER_INDEX)) {
        result.error = code_text("no connection", GetLastError());
        return result;
    }
    if (status != 200) {
        result.error = "HTTP " + std::to_string(status);
        return result;
    }

    std::vector<char> buf(CHUNK);
    for (;;) {
        if (cancel_requested(request)) {
            result.error = "stopped";
            return result;
        }
        DWORD got = 0;
        if (!WinHttpReadData(h.request, buf.data(), CHUNK, &got)) {
            result.error = code_text("connection lost", GetLastError());
            return result;
        }
        if (got == 0) break;
        result.received += got;
        if (result.received > request.max_body) {
            result.too_big = true;
            result.error = "stopped";
            return result;
        }
        if (cancel_requested(request) || !sink(buf.data(), got)) {
            result.error = "stopped";
            return result;
        }
    }
    result.complete = true;
    return result;
}
#endif
