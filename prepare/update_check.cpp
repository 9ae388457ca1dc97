#include "prepare/update_check.h"

#include <cctype>
#include <cmath>

#include "foundation/json.h"
#include "foundation/paths.h"
#include "foundation/platform.h"
#include "prepare/game_folder.h"
#include "prepare/http.h"

const char* const UPDATE_API_BASE = "https://api.github.com";
const char* const UPDATE_WEB_BASE = "https://github.com";
const char* const UPDATE_REPO_OWNER = "varnhollow-port";
const char* const UPDATE_REPO_NAME = "varnhollow";
#ifdef _WIN32
const char* const UPDATE_ASSET_SUFFIX = "-windows-x86_64.zip";
#else
const char* const UPDATE_ASSET_SUFFIX = "-linux-x86_64.zip";
#endif

namespace {

// The body of the releases list stops at 8 MiB: a list of ten releases is far smaller.
constexpr uint64_t MAX_RELEASES_BODY = 8388608 - 1;

bool has_control_bytes(const std::string& s) {
    return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

std::string update_repo_page() {
    return std::string(UPDATE_WEB_BASE) + "/" + UPDATE_REPO_OWNER + "/" + UPDATE_REPO_NAME;
}

std::string update_releases_page() { return update_repo_page() + "/releases"; }

bool is_release_page(const std::string& url) {
    const std::string list = update_releases_page();
    if (url == list) return true;
    // Release pages come from outside: a page of another repository, or this one's downloads,
    // is not one of them. A tag is one plain path segment.
    const std::string prefix = list + "/tag/";
    if (url.size() <= prefix.size() || url.compare(0, prefix.size(), prefix) != 0) return false;
    const std::string tag = url.substr(prefix.size());
    if (tag == "." || tag == "..") return false;
    for (char c : tag)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_' && c != '+') return false;
    return true;
}

const char* release_notes_link(const UpdateInfo& offer) {
    return is_release_page(offer.page) ? offer.page.c_str() : nullptr;
}

std::string update_api_base() {
    std::string v = plat_env("VRNHW_UPDATE_API");
    return v.empty() ? std::string(UPDATE_API_BASE) : v;
}

std::string update_releases_url(const std::string& api_base) {
    return api_base + "/repos/" + UPDATE_REPO_OWNER + "/" + UPDATE_REPO_NAME + "/releases?per_page=10";
}

bool asset_name_matches(const std::string& name) {
    return name.size() >= 20 && name.compare(0, 11, "Varnhollow-") == 0 && ends_with(name, UPDATE_ASSET_SUFFIX) &&
           name.find_first_of("/\\:") == std::string::npos;
}

bool offer_is_sane(const UpdateInfo& info) {
    for (const std::string* field : {&info.version, &info.name, &info.url, &info.sha256, &info.page})
        if (has_control_bytes(*field)) return false;
    if (info.version.empty() || info.url.empty() || !asset_name_matches(info.name)) return false;
    if (info.sha256.size() != 64) return false;
    for (char c : info.sha256)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

namespace {

// A member value as the lookups give it: the first member of a name counts, and a value that is
// an array or an object reads as null (json_to_text, json_as_number and json_truthy treat both
// alike).
struct FirstMember {
    JsonValue value;
    bool seen = false;
    void take(JsonWalk& w) {
        if (seen) {
            w.skip();
            return;
        }
        seen = true;
        w.read_scalar(value);
    }
};

// Walks the elements of the array or object at the cursor (an object's member values, as its
// items); anything else is skipped and has none.
template <class Each>
void for_each_item(JsonWalk& w, Each each) {
    if (w.peek() != JSON_ARRAY && w.peek() != JSON_OBJECT) {
        w.skip();
        return;
    }
    w.enter();
    while (w.next(nullptr)) each();
}

// One asset: the offer it makes when it matches, with the release's version and page still to
// come (they are the same for every asset of the release, and may follow the assets).
bool read_asset(JsonWalk& w, UpdateInfo& out) {
    if (w.peek() != JSON_OBJECT) {
        w.skip();
        return false;
    }
    FirstMember name, digest, size, url;
    std::string key;
    w.enter();
    while (w.next(&key)) {
        if (key == "name") name.take(w);
        else if (key == "digest") digest.take(w);
        else if (key == "size") size.take(w);
        else if (key == "browser_download_url") url.take(w);
        else w.skip();
    }
    std::string n = json_to_text(name.value, ""), d = json_to_text(digest.value, "");
    if (!asset_name_matches(n) || d.compare(0, 7, "sha256:") != 0) return false;
    double bytes = json_as_number(size.value, 0.0);
    if (!std::isfinite(bytes) || bytes < 0) return false;
    UpdateInfo offer;
    offer.version = "0.0.0";  // a stand-in until the release's own is known
    offer.name = n;
    offer.url = json_to_text(url.value, "");
    offer.size = clamp_to_u64(bytes);
    offer.sha256 = d.substr(7);
    // Everything here comes from outside: an offer that could not be stored, shown or verified
    // as it is does not count as a match.
    if (!offer_is_sane(offer)) return false;
    out = offer;
    return true;
}

}  // namespace

bool choose_update(const std::string& body, const std::string& current, UpdateInfo& out) {
    out = UpdateInfo();
    // The list is walked, not parsed into a tree: what it holds beyond the few members read
    // here costs nothing, however much of it a server sends.
    JsonWalk w(body);
    if (w.peek() != JSON_ARRAY) return false;
    UpdateInfo best;
    w.enter();
    while (w.next(nullptr)) {
        if (w.peek() != JSON_OBJECT) {
            w.skip();
            continue;
        }
        FirstMember draft, prerelease, tag_name, html_url;
        bool assets_seen = false, matched = false;
        UpdateInfo last_match;  // within one release the last matching asset wins
        std::string key;
        w.enter();
        while (w.next(&key)) {
            if (key == "draft") draft.take(w);
            else if (key == "prerelease") prerelease.take(w);
            else if (key == "tag_name") tag_name.take(w);
            else if (key == "html_url") html_url.take(w);
            else if (key == "assets" && !assets_seen) {
                assets_seen = true;
                for_each_item(w, [&] {
                    if (read_asset(w, last_match)) matched = true;
                });
            } else {
                w.skip();
            }
        }
        if (!matched || json_truthy(draft.value) || json_truthy(prerelease.value)) continue;
        std::string tag = json_to_text(tag_name.value, "");
        if (!is_version_newer(tag, current)) continue;
        if (!best.version.empty() && !is_version_newer(tag, best.version)) continue;
        int32_t n[3] = {0, 0, 0};
        if (!scan_version(tag, n[0], n[1], n[2])) continue;
        last_match.version = std::to_string(n[0]) + "." + std::to_string(n[1]) + "." + std::to_string(n[2]);
        last_match.page = json_to_text(html_url.value, "");
        if (!offer_is_sane(last_match)) continue;
        best = last_match;
    }
    // Only a list that reads whole counts, as a tree of it would.
    if (!w.finish()) return false;
    out = best;
    return !best.version.empty();
}

bool fetch_update_offer(const std::string& version, const std::string& url, const std::string& ca_file,
                        UpdateInfo& out, std::string& error) {
    // Room for the largest body at once, so that a growing body is never copied: the pages of it
    // that no byte reaches are never touched.
    std::string body;
    body.reserve(MAX_RELEASES_BODY);
    HttpRequest request;
    request.url = url;
    request.ca_file = ca_file;
    request.max_body = MAX_RELEASES_BODY;
    HttpResult got = http_get(request, [&](const char* data, size_t size) {
        body.append(data, size);
        return true;
    });
    out = UpdateInfo();
    error.clear();
    if (!got.complete) {
        error = got.error;
        return false;
    }
    choose_update(body, version, out);
    return true;
}

