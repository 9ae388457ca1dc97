#include "prepare/http_curl.h"

#include <curl/curl.h>

#include <strings.h>

#include <cstring>
#include <string>

namespace {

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
    if (curl_url_get(u, part, &v, 0) == CURLUE_OK && v) out = v;
    curl_free(v);
    return out;
}

// Splits and checks an address: only http and https, with a host, within the sizes above.
// Holds the parsed address so that a relative redirect target can be resolved against it.
struct ParsedUrl {
    CURLU* handle = nullptr;
    std::string scheme;
    std::string full;
    ParsedUrl() : handle(curl_url()) {}
    ~ParsedUrl() { curl_url_cleanup(handle); }
    ParsedUrl(const ParsedUrl&) = delete;
    ParsedUrl& operator=(const ParsedUrl&) = delete;

    // Sets the address (resolved against the current one when that is set); false when bad.
    bool set(const std::string& url) {
        if (!handle || url.empty() || url.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
            return false;
        if (curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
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
    const std::function<bool()>* on_final_200 = nullptr;
    const std::function<bool()>* on_progress = nullptr;
    CURL* curl = nullptr;
    std::string location;    // Location header of the current response block
    long status = 0;         // status of the final response, once its headers have ended
    bool status_ok = false;  // the final response is a 200: body bytes may flow
    bool redirect = false;   // the response is a redirect to location; the hop was cut short
    bool too_big = false;
    bool sink_stopped = false;
    uint64_t received = 0;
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
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 100 && code < 200) return n;  // interim response; the real one follows
    t->status = code;
    if (code >= 300 && code < 400 && code != 304 && !t->location.empty()) {
        t->redirect = true;
        return 0;  // the redirect's own body is of no use
    }
    if (code != 200) return 0;
    t->status_ok = true;
    if (!(*t->on_final_200)()) {
        t->sink_stopped = true;
        return 0;
    }
    return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    Transfer* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    if (!t->status_ok) return 0;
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

int on_xferinfo(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    Transfer* t = static_cast<Transfer*>(user);
    if ((*t->on_progress)()) return 0;
    t->sink_stopped = true;
    return 1;
}

std::string code_text(const char* what, long code) { return std::string(what) + " (" + std::to_string(code) + ")"; }

}  // namespace

bool curl_http_init() { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }

HttpResult curl_http_get(const HttpRequest& request, const HttpBodySink& sink, const std::function<bool()>& on_final_200,
                         const std::function<bool()>& on_progress) {
    HttpResult result;
    ParsedUrl url;
    if (!url.set(request.url)) {
        result.error = "bad url";
        return result;
    }
    CURL* curl = curl_easy_init();
    if (!curl) {
        result.error = code_text("no connection", CURLE_FAILED_INIT);
        return result;
    }
    curl_slist* headers = curl_slist_append(nullptr, HTTP_ACCEPT_HEADER);
    Transfer t;
    t.request = &request;
    t.sink = &sink;
    t.on_final_200 = &on_final_200;
    t.on_progress = &on_progress;
    t.curl = curl;

    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, HTTP_USER_AGENT);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);  // followed below, hop by hop
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, request.ca_file.c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, request.connect_timeout_secs);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, request.low_speed_bytes);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, request.low_speed_secs);
    // Large reads: on a fast line each read from the network then takes half a MiB, not a few KiB.
    if (curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 512L * 1024) != CURLE_OK)
        curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 65536L);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_xferinfo);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);

    for (int hop = 0;; ++hop) {
        curl_easy_setopt(curl, CURLOPT_URL, url.full.c_str());
        t.location.clear();
        t.status = 0;
        t.redirect = false;
        CURLcode rc = curl_easy_perform(curl);
        result.received = t.received;
        if (t.sink_stopped || t.too_big || rc == CURLE_ABORTED_BY_CALLBACK) {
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
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
    return result;
}
