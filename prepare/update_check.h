// The update client's first stage: ask the releases service, on a thread of its own, for a
// newer port release with an archive for this platform, and hand the offer to the interface.
//
// The check and download threads are detached and may still run when the launcher closes. All
// state they touch lives in objects that are never destroyed (the strings and the mutex are
// allocated once and kept to the end; the rest are atomics and plain values), they take copies of
// their inputs, and an exit handler stops their transfers and waits briefly for them before the
// libraries' own exit handlers run.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "prepare/update_state.h"

// ---- constants of the build ----
extern const char* const UPDATE_API_BASE;     // the service's API base address
extern const char* const UPDATE_WEB_BASE;     // the service's web address
extern const char* const UPDATE_REPO_OWNER;
extern const char* const UPDATE_REPO_NAME;    // "varnhollow"
extern const char* const UPDATE_ASSET_SUFFIX;  // the archive for the platform we run on
// The repository page (web address / owner / name) and its releases page.
std::string update_repo_page();
std::string update_releases_page();
// An https page of the service's own web site: release pages come from outside, and only these
// are opened in the browser.
bool is_service_page(const std::string& url);
// The link of an offer's "What's new", wherever it is shown: its page when that is one of the
// service's own, else none (the text is then drawn without a link).
const char* release_notes_link(const UpdateInfo& offer);
// The API base: "VRNHW_UPDATE_API" when set and not empty (end-to-end tests point it at the
// stand-in service), else UPDATE_API_BASE.
std::string update_api_base();
// api_base + "/repos/" + owner + "/" + name + "/releases?per_page=10".
std::string update_releases_url(const std::string& api_base);

// ---- shared state ----
extern std::atomic<CheckState> check_state;
extern UpdateInfo& found_update;           // the check's result (under update_mutex)
extern bool has_update;                    // found_update holds an offer (under update_mutex)
extern std::string check_version;          // the version releases are compared with (interface)

// ---- the rules ----
// "Varnhollow-" ... UPDATE_ASSET_SUFFIX, at least 20 characters, no "/", "\" or ":"; the name
// becomes a file name in the update folder.
bool asset_name_matches(const std::string& name);
// The newest release in a releases list that is newer than current and offers a matching archive;
// false (and out empty) when there is none or the body is no JSON.
bool choose_update(const std::string& body, const std::string& current, UpdateInfo& out);


// ---- the check ----
// Does nothing while a check runs or when version is empty; else starts the thread "update-check".
// ca_file: a certificate authority file to trust instead of the system's (tests only).
void start_update_check(const std::string& version, const std::string& api_base = update_api_base(),
                        const std::string& ca_file = "");
// 0 while no result is ready; 1 (and *out filled when given) for an offer; -1 for none. Once.
int poll_update_check(UpdateInfo* out);
