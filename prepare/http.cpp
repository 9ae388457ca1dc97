#include "prepare/http.h"

#include <curl/curl.h>

#include <strings.h>

#include <cstring>
#include <mutex>

#include "foundation/log.h"
#include "foundation/platform.h"
#include "prepare/openssl_library.h"

namespace {

// libcurl and its long chain of libraries are loaded at the first transfer, not with the program:
// most starts never make one before the window shows, and many make none at all.
struct CurlLibrary {
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_perform) easy_perform = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
    decltype(&::curl_url) url = nullptr;
    decltype(&::curl_url_set) url_set = nullptr;
    decltype(&::curl_url_get) url_get = nullptr;
    decltype(&::curl_url_cleanup) url_cleanup = nullptr;
    decltype(&::curl_free) free = nullptr;
    bool ready = false;
};
CurlLibrary curl_lib;

// Once per process, from any thread; false (said once in the log) when the library is missing.
bool load_curl() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Never unloaded: the library keeps its global state until the process ends.
        std::string error;
        void* h = plat_load_library("libcurl.so.4", error);
        CurlLibrary& c = curl_lib;
        bool ok = h && plat_find_symbol(h, "curl_global_init", c.global_init) && plat_find_symbol(h, "curl_easy_init", c.easy_init) &&
                  plat_find_symbol(h, "curl_easy_setopt", c.easy_setopt) &&
                  plat_find_symbol(h, "curl_easy_perform", c.easy_perform) &&
                  plat_find_symbol(h, "curl_easy_getinfo", c.easy_getinfo) &&
                  plat_find_symbol(h, "curl_easy_cleanup", c.easy_cleanup) &&
                  plat_find_symbol(h, "curl_slist_append", c.slist_append) &&
                  plat_find_symbol(h, "curl_slist_free_all", c.slist_free_all) && plat_find_symbol(h, "curl_url", c.url) &&
                  plat_find_symbol(h, "curl_url_set", c.url_set) && plat_find_symbol(h, "curl_url_get", c.url_get) &&
                  plat_find_symbol(h, "curl_url_cleanup", c.url_cleanup) && plat_find_symbol(h, "curl_free", c.free);
        if (!ok) {
            log_line("http: libcurl cannot be loaded (%s)", h ? "a function is missing" : error.c_str());
            return;
        }
        c.ready = c.global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
        if (!c.ready) log_line("http: libcurl cannot be set up");
    });
    return curl_lib.ready;
}


std::atomic<bool> stop_all{false};

// Sizes the original request splitter had room for; longer parts are refused as "bad url".
constexpr size_t MAX_HOST = 255;
constexpr size_t MAX_PATH = 2047;
constexpr size_t MAX_QUERY = 2047;

std::string lower_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

std::string url_part(CURLU* u, CURLUPart part) {
    char* v = nullptr;
    std::string out;
    if (curl_lib.url_get(u, part, &v, 0) == CURLUE_OK && v) out = v;
    curl_lib.free(v);
    return out;
}

// Splits and checks an address: only http and https, with a host, within the sizes above.
// Holds the parsed address so that a relative redirect target can be resolved against it.
struct ParsedUrl {
    CURLU* handle = nullptr;
    std::string scheme;
    std::string full;
    ParsedUrl() : handle(curl_lib.url()) {}
    ~ParsedUrl() { curl_lib.url_cleanup(handle); }
    ParsedUrl(const ParsedUrl&) = delete;
    ParsedUrl& operator=(const ParsedUrl&) = delete;

    // Sets the address (resolved against the current one when that is set); false when bad.
    bool set(const std::string& url) {
        if (!handle || url.empty() || url.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
            return false;
        if (curl_lib.url_set(handle, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
        scheme = lower_ascii(url_part(handle, CURLUPART_SCHEME));
        if (scheme != "http" && scheme != "https") return false;
        std::string host = url_part(handle, CURLUPART_HOST);
        if (host.empty() || host.size() > MAX_HOST) return false;
        if (url_part(handle, CURLUPART_PATH).size() > MAX_PATH) return false;
        if (url_part(handle, CURLUPART_QUERY).size() > MAX_QUERY) return false;
        full = url_part(handle, CURLUPART_URL);
        return !full.empty();
    }
};

// What the callbacks learn during one hop of the request.
struct Transfer {
    const HttpRequest* request = nullptr;
    const HttpBodySink* sink = nullptr;
    CURL* curl = nullptr;
    std::string location;    // Location header of the current response block
    long status = 0;         // status of the final response, once its headers have ended
    bool status_ok = false;  // the final response is a 200: body bytes may flow
    bool redirect = false;   // the response is a redirect to location; the hop was cut short
    bool cancelled = false;
    bool too_big = false;
    bool sink_stopped = false;
    uint64_t received = 0;

    bool cancel_requested() const {
        return stop_all.load() || (request->cancel && request->cancel->load());
    }
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
    Transfer* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    std::string line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.compare(0, 5, "HTTP/") == 0) {
        t->location.clear();  // a new response block begins (after 1xx, or a new hop)
        return n;
    }
    if (!line.empty()) {
        if (n >= 9 && strncasecmp(line.c_str(), "location:", 9) == 0) {
            std::string v = line.substr(9);
            size_t a = v.find_first_not_of(" \t");
            size_t b = v.find_last_not_of(" \t");
            t->location = a == std::string::npos ? "" : v.substr(a, b - a + 1);
        }
        return n;
    }
    // End of a header block: decide before any body byte is taken.
    long code = 0;
    curl_lib.easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 100 && code < 200) return n;  // interim response; the real one follows
    t->status = code;
    if (code >= 300 && code < 400 && code != 304 && !t->location.empty()) {
        t->redirect = true;
        return 0;  // the redirect's own body is of no use
    }
    if (code != 200) return 0;
    t->status_ok = true;
    return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    Transfer* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    if (!t->status_ok) return 0;
    if (t->cancel_requested()) {
        t->cancelled = true;
        return 0;
    }
    t->received += n;
    if (t->received > t->request->max_body) {
        t->too_big = true;
        return 0;
    }
    if (n > 0 && !(*t->sink)(data, n)) {
        t->sink_stopped = true;
        return 0;
    }
    return n;
}

// Called about once a second even when nothing arrives, so a cancel is seen on a stalled line.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    Transfer* t = static_cast<Transfer*>(user);
    if (t->cancel_requested()) {
        t->cancelled = true;
        return 1;
    }
    return 0;
}

std::string code_text(const char* what, long code) { return std::string(what) + " (" + std::to_string(code) + ")"; }

}  // namespace

void http_global_init() {
    static std::once_flag once;
    // OpenSSL now, so that its exit handler comes before the caller's; libcurl, which registers
    // none, at the first transfer.
    std::call_once(once, [] { openssl_library(); });
}

void http_stop_all_transfers() { stop_all.store(true); }

HttpResult http_get(const HttpRequest& request, const HttpBodySink& sink) {
    http_global_init();
    HttpResult result;
    if (!load_curl()) {
        result.error = code_text("no connection", CURLE_FAILED_INIT);
        return result;
    }
    ParsedUrl url;
    if (!url.set(request.url)) {
        result.error = "bad url";
        return result;
    }
    CURL* curl = curl_lib.easy_init();
    if (!curl) {
        result.error = code_text("no connection", CURLE_FAILED_INIT);
        return result;
    }
    curl_slist* headers = curl_lib.slist_append(nullptr, HTTP_ACCEPT_HEADER);
    Transfer t;
    t.request = &request;
    t.sink = &sink;
    t.curl = curl;

    curl_lib.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_lib.easy_setopt(curl, CURLOPT_USERAGENT, HTTP_USER_AGENT);
    curl_lib.easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_lib.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_lib.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);  // followed below, hop by hop
    curl_lib.easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_lib.easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_lib.easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.ca_file.empty()) curl_lib.easy_setopt(curl, CURLOPT_CAINFO, request.ca_file.c_str());
    curl_lib.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, request.connect_timeout_secs);
    curl_lib.easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, request.low_speed_bytes);
    curl_lib.easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, request.low_speed_secs);
    // Large reads: on a fast line each callback then carries half a MiB, not a few KiB.
    if (curl_lib.easy_setopt(curl, CURLOPT_BUFFERSIZE, 512L * 1024) != CURLE_OK)
        curl_lib.easy_setopt(curl, CURLOPT_BUFFERSIZE, 65536L);
    curl_lib.easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_lib.easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_lib.easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_lib.easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_lib.easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_lib.easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_lib.easy_setopt(curl, CURLOPT_XFERINFODATA, &t);

    for (int hop = 0;; ++hop) {
        curl_lib.easy_setopt(curl, CURLOPT_URL, url.full.c_str());
        t.location.clear();
        t.status = 0;
        t.redirect = false;
        CURLcode rc = curl_lib.easy_perform(curl);
        result.received = t.received;
        if (t.cancelled || t.sink_stopped || t.too_big || (rc == CURLE_ABORTED_BY_CALLBACK)) {
            result.too_big = t.too_big;
            result.error = "stopped";
            break;
        }
        if (t.redirect) {
            if (hop >= HTTP_MAX_REDIRECTS) {
                result.error = code_text("no connection", CURLE_TOO_MANY_REDIRECTS);
                break;
            }
            std::string from = url.scheme;
            // A target that cannot be followed (bad, another scheme, https down to http) leaves
            // the redirect itself as the answer.
            if (!url.set(t.location) || (from == "https" && url.scheme != "https")) {
                result.error = "HTTP " + std::to_string(t.status);
                break;
            }
            continue;
        }
        if (t.status != 0 && !t.status_ok) {
            result.error = "HTTP " + std::to_string(t.status);
            break;
        }
        if (rc != CURLE_OK) {
            result.error = code_text(t.status_ok ? "connection lost" : "no connection", rc);
            break;
        }
        if (!t.status_ok) {
            result.error = "HTTP " + std::to_string(t.status);
            break;
        }
        result.complete = true;
        break;
    }
    curl_lib.easy_cleanup(curl);
    curl_lib.slist_free_all(headers);
    return result;
}
