#include "prepare/update_check.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "foundation/json.h"
#include "foundation/launcher_settings.h"
#include "foundation/log.h"
#include "foundation/paths.h"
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

bool is_service_page(const std::string& url) {
    const std::string prefix = std::string(UPDATE_WEB_BASE) + "/";
    return url.size() > prefix.size() && url.compare(0, prefix.size(), prefix) == 0 &&
           prefix.compare(0, 8, "https://") == 0 && !has_control_bytes(url) && url.find(' ') == std::string::npos;
}

const char* release_notes_link(const UpdateInfo& offer) {
    return is_service_page(offer.page) ? offer.page.c_str() : nullptr;
}

std::string update_api_base() {
    const char* v = std::getenv("VRNHW_UPDATE_API");
    return v && *v ? std::string(v) : std::string(UPDATE_API_BASE);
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

bool choose_update(const std::string& body, const std::string& current, UpdateInfo& out) {
    out = UpdateInfo();
    JsonValue releases;
    if (!parse_json(body, releases) || releases.kind != JSON_ARRAY) return false;
    UpdateInfo best;
    for (const JsonValue& release : releases.items) {
        if (json_truthy(json_get(release, "draft")) || json_truthy(json_get(release, "prerelease"))) continue;
        std::string tag = json_member_text(release, "tag_name");
        if (!is_version_newer(tag, current)) continue;
        if (!best.version.empty() && !is_version_newer(tag, best.version)) continue;
        int32_t n[3] = {0, 0, 0};
        if (!scan_version(tag, n[0], n[1], n[2])) continue;
        const JsonValue& assets = json_get(release, "assets");
        for (const JsonValue& asset : assets.items) {
            std::string name = json_member_text(asset, "name");
            std::string digest = json_member_text(asset, "digest");
            if (!asset_name_matches(name) || digest.compare(0, 7, "sha256:") != 0) continue;
            double size = json_member_number(asset, "size", 0.0);
            if (!std::isfinite(size) || size < 0) continue;
            UpdateInfo offer;
            offer.version = std::to_string(n[0]) + "." + std::to_string(n[1]) + "." + std::to_string(n[2]);
            offer.name = name;
            offer.url = json_member_text(asset, "browser_download_url");
            offer.size = clamp_to_u64(size);
            offer.sha256 = digest.substr(7);
            offer.page = json_member_text(release, "html_url");
            // Everything here comes from outside: an offer that could not be stored, shown or
            // verified as it is does not count as a match.
            if (!offer_is_sane(offer)) continue;
            best = offer;
        }
    }
    out = best;
    return !best.version.empty();
}

void UpdateClient::load_cached_update() {
    cached_update = UpdateInfo();
    update_available = false;
    cached_update.version = get_launcher_setting("update_version");
    if (cached_update.version.empty() || port_version.empty() || cached_update.version == port_version) return;
    cached_update.name = get_launcher_setting("update_name");
    cached_update.url = get_launcher_setting("update_url");
    cached_update.sha256 = get_launcher_setting("update_sha256");
    cached_update.page = get_launcher_setting("update_page");
    const std::string size = get_launcher_setting("update_size");
    uint64_t n = 0;
    bool number = !size.empty() && size.size() <= 20;
    for (char c : size) {
        if (c < '0' || c > '9' || n > (UINT64_MAX - uint64_t(c - '0')) / 10) {
            number = false;
            break;
        }
        n = n * 10 + uint64_t(c - '0');
    }
    cached_update.size = number ? n : 0;
    update_available = !cached_update.url.empty() && !cached_update.sha256.empty();
    if (update_available && !offer_is_sane(cached_update)) {
        // The file can be edited by hand or by anything else: what it holds is checked as if it
        // came from the service.
        log_line("update: the remembered offer %s is not valid, ignored", cached_update.version.c_str());
        update_available = false;
        std::string version = cached_update.version;
        cached_update = UpdateInfo();
        cached_update.version = version;
    }
}

bool fetch_update_offer(const std::string& version, const std::string& url, const std::string& ca_file,
                        UpdateInfo& out, std::string& error) {
    std::string body;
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

bool UpdateClient::poll_update_check_step() {
    UpdateInfo offer;
    if (poll_update_check(&offer) != 1) return false;
    if (offer.version == port_version) return false;
    cached_update = offer;
    update_available = true;
    set_launcher_setting("update_version", offer.version);
    set_launcher_setting("update_name", offer.name);
    set_launcher_setting("update_url", offer.url);
    set_launcher_setting("update_sha256", offer.sha256);
    set_launcher_setting("update_size", std::to_string(offer.size));
    set_launcher_setting("update_page", offer.page);
    save_lang_and_dump();
    return true;
}
