// The update client's first stage: ask the releases service, on a thread of its own, for a
// newer port release with an archive for this platform. This is the thread's work and the rules
// of the choice; the client (update_client.h) starts it and hands the offer to the interface.
#pragma once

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
// This project's releases page, or the page of one of its releases (".../releases/tag/TAG"):
// release pages come from outside, and only these are opened in the browser.
bool is_release_page(const std::string& url);
// The link of an offer's "What's new", wherever it is shown: its page when that is one of this
// project's release pages, else none (the text is then drawn without a link).
const char* release_notes_link(const UpdateInfo& offer);
// The releases service's API base: "VRNHW_UPDATE_API" when set and not empty (end-to-end tests
// point it at the stand-in service), else the real one.
std::string update_api_base();
// api_base + "/repos/" + owner + "/" + name + "/releases?per_page=10".
std::string update_releases_url(const std::string& api_base);

// ---- the rules ----
// "Varnhollow-" ... UPDATE_ASSET_SUFFIX, at least 20 characters, no "/", "\" or ":"; the name
// becomes a file name in the update folder.
bool asset_name_matches(const std::string& name);
// The newest release in a releases list that is newer than current and offers a matching archive;
// false (and out empty) when there is none or the body is no JSON.
bool choose_update(const std::string& body, const std::string& current, UpdateInfo& out);

// ---- the check thread's work ----
// Reads the releases list at url and chooses from it as choose_update does (out empty when
// nothing is newer than version). False, with the failure in error, when the list could not be
// read whole. Blocking; it touches nothing but its arguments.
bool fetch_update_offer(const std::string& version, const std::string& url, const std::string& ca_file,
                        UpdateInfo& out, std::string& error);
