// The release choice, and the check against the stand-in releases service over HTTP and HTTPS.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "foundation/launcher_settings.h"
#include "foundation/paths.h"
#include "prepare/game_folder.h"
#include "prepare/update_client.h"
#include "prepare/update_check.h"
#include "releases_fixture.h"
#include "model_program.h"

using namespace relfix;

namespace {

// Sixty-four lowercase hex digits, the length and form of a SHA-256 digest in hex, so the digest
// checks in choose_update accept it.
const std::string SHA(64, 'a');
// The name the asset must have to be chosen for this build; the tables below vary it against this.
const std::string ASSET = std::string("Varnhollow-0.3.0") + UPDATE_ASSET_SUFFIX;

// Builds one asset object by plain string joining, with no escaping, so a test that wants a
// control character in a field passes its JSON escape text. The defaults give an asset that
// matches and is valid.
std::string asset(const std::string& name = ASSET, const std::string& digest = "sha256:" + SHA,
                  const std::string& size = "1234", const std::string& url = "https://dl/x.zip") {
    std::string a = "{\"name\":\"" + name + "\",\"browser_download_url\":\"" + url + "\",\"digest\":\"" + digest + "\"";
    // An empty size leaves the member out altogether, which choose_update reads as size 0.
    if (!size.empty()) a += ",\"size\":" + size;
    return a + "}";
}

// The extra text is spliced in after the assets array, so it must begin with a comma, as the draft
// and prerelease cases do.
std::string release(const std::string& tag, const std::string& assets, const std::string& extra = "",
                    const std::string& page = "https://web/r") {
    return "{\"tag_name\":\"" + tag + "\",\"html_url\":\"" + page + "\",\"assets\":[" + assets + "]" + extra + "}";
}

std::string list(std::initializer_list<std::string> releases) {
    std::string s = "[";
    // A comma goes before every element but the first, since only "[" is in s until one is added:
    // list({a, b}) gives "[a,b]" and an empty list gives "[]".
    for (const std::string& r : releases) s += (s.size() > 1 ? "," : "") + r;
    return s + "]";
}

// Every case is checked against installed version 0.2.0, so "equal version" means a v0.2.0 tag and
// is not offered.
TEST(UpdateChoice, TableOfReleaseLists) {
    std::string winz = "Varnhollow-0.3.0-windows-x86_64.zip", linz = "Varnhollow-0.3.0-linux-x86_64.zip";
    // Picks whichever of the two platform archive names does not end in this build's suffix.
    std::string other = std::string(UPDATE_ASSET_SUFFIX) == "-linux-x86_64.zip" ? winz : linz;
    struct Case {
        const char* what;
        std::string body;
        std::string version;  // "" = nothing offered
        // Checked only when an offer is found; most cases expect ASSET itself.
        std::string name = ASSET;
    } cases[] = {
        {"a newer release", list({release("v0.3.0", asset())}), "0.3.0"},
        {"equal version", list({release("v0.2.0", asset())}), ""},
        {"older version", list({release("0.1.9", asset())}), ""},
        {"draft true", list({release("0.3.0", asset(), ",\"draft\":true")}), ""},
        {"draft 1", list({release("0.3.0", asset(), ",\"draft\":1")}), ""},
        {"draft text", list({release("0.3.0", asset(), ",\"draft\":\"yes\"")}), ""},
        {"draft empty text", list({release("0.3.0", asset(), ",\"draft\":\"\"")}), "0.3.0"},
        {"draft 0", list({release("0.3.0", asset(), ",\"draft\":0")}), "0.3.0"},
        {"prerelease true", list({release("0.3.0", asset(), ",\"prerelease\":true")}), ""},
        {"prerelease false", list({release("0.3.0", asset(), ",\"prerelease\":false")}), "0.3.0"},
        {"newest lacks the asset, an older one has it",
         list({release("0.4.0", asset(other)), release("0.3.1", asset())}), "0.3.1"},
        {"two assets match: the later one", list({release("0.3.0", asset() + "," + asset("Varnhollow-b" + std::string(UPDATE_ASSET_SUFFIX)))}),
         "0.3.0", "Varnhollow-b" + std::string(UPDATE_ASSET_SUFFIX)},
        {"same newest version twice: the first",
         list({release("0.3.0", asset()), release("v0.3.0", asset("Varnhollow-second" + std::string(UPDATE_ASSET_SUFFIX)))}),
         "0.3.0"},
        {"a newer one later in the list wins", list({release("0.3.0", asset()), release("0.5.0", asset())}), "0.5.0"},
        {"two-number tag", list({release("v1.0", asset())}), ""},
        {"leading zeros and a letter", list({release("v01.002.3", asset())}), "1.2.3"},
        {"prefix and suffix share the hyphen", list({release("0.3.0", asset("Varnhollow" + std::string(UPDATE_ASSET_SUFFIX)))}),
         "0.3.0", "Varnhollow" + std::string(UPDATE_ASSET_SUFFIX)},
        {"the other platform's archive", list({release("0.3.0", asset(other))}), ""},
        {"name case counts", list({release("0.3.0", asset("varnhollow-0.3.0" + std::string(UPDATE_ASSET_SUFFIX)))}), ""},
        {"digest prefix in capitals", list({release("0.3.0", asset(ASSET, "SHA256:" + SHA))}), ""},
        {"name with a slash", list({release("0.3.0", asset("Varnhollow-a/../b" + std::string(UPDATE_ASSET_SUFFIX)))}), ""},
        {"name with a colon", list({release("0.3.0", asset("Varnhollow-c:" + std::string(UPDATE_ASSET_SUFFIX)))}), ""},
        // Members in any order, and of a name given twice the first, as a lookup in the tree finds them.
        {"assets before the tag", "[{\"assets\":[" + asset() + "],\"tag_name\":\"0.3.0\"}]", "0.3.0"},
        {"draft after the assets", "[{\"assets\":[" + asset() + "],\"tag_name\":\"0.3.0\",\"draft\":true}]", ""},
        {"the first of two tags", "[{\"tag_name\":\"0.1.0\",\"tag_name\":\"0.3.0\",\"assets\":[" + asset() + "]}]", ""},
        {"the first of two asset lists", "[{\"tag_name\":\"0.3.0\",\"assets\":[],\"assets\":[" + asset() + "]}]", ""},
        {"the first of two names", list({release("0.3.0", "{\"name\":\"x\"," + asset().substr(1))}), ""},
        {"a tag that is a list", "[{\"tag_name\":[\"0.3.0\"],\"assets\":[" + asset() + "]}]", ""},
        {"assets as an object's members", "[{\"tag_name\":\"0.3.0\",\"assets\":{\"a\":" + asset() + "}}]", "0.3.0"},
        {"other members of any shape", "[{\"body\":{\"x\":[[1],{\"y\":null}]},\"tag_name\":\"0.3.0\",\"assets\":[7,[]," + asset() + "]},\"x\",[]]", "0.3.0"},
        {"a list cut short after a match", list({release("0.3.0", asset())}).substr(0, 200) + ",{", ""},
        {"a match, then a broken release", list({release("0.3.0", asset()), "{\"tag_name\":}"}), ""},
        {"not JSON", "<html>", ""},
        {"an object, not a list", "{\"tag_name\":\"0.3.0\"}", ""},
        {"empty list", "[]", ""},
    };
    for (const Case& c : cases) {
        UpdateInfo got;
        // The same installed version for every row; the body alone decides the result.
        bool found = choose_update(c.body, "0.2.0", got);
        EXPECT_EQ(found, !c.version.empty()) << c.what;
        // Also checked on refusal: got.version must then be empty, so a refused list leaves no
        // version behind.
        EXPECT_EQ(got.version, c.version) << c.what;
        // The chosen asset's name matters only when something was found; it shows which of several
        // matching assets won.
        if (found) {
            EXPECT_EQ(got.name, c.name) << c.what;
        }
    }
}

// The tag "release-0.10.0-rc" yields 0.10.0, and it must rank above 0.9.9. That only holds if the
// parts are compared as numbers: 10 > 9, whereas a text comparison would put "0.10" first.
TEST(UpdateChoice, OfferFieldsAreTakenAsGiven) {
    UpdateInfo got;
    ASSERT_TRUE(choose_update(list({release("release-0.10.0-rc", asset(ASSET, "sha256:" + SHA, "77", "https://dl/a.zip"))}),
                              "0.9.9", got));
    EXPECT_EQ(got.version, "0.10.0");
    EXPECT_EQ(got.url, "https://dl/a.zip");
    EXPECT_EQ(got.sha256, SHA);
    EXPECT_EQ(got.page, "https://web/r");
    EXPECT_EQ(got.size, 77u);
    // Same asset with the size member left out: still offered, with size 0.
    ASSERT_TRUE(choose_update(list({release("0.3.0", asset(ASSET, "sha256:" + SHA, ""))}), "0.2.0", got));
    EXPECT_EQ(got.size, 0u);  // no size member
}

TEST(UpdateChoice, InjectedOffersAreRefused) {
    struct Case {
        const char* what;
        std::string body;
    } cases[] = {
        {"CR in the address", list({release("0.3.0", asset(ASSET, "sha256:" + SHA, "1", "https://dl/x\\r\\nupdate_url=evil"))})},
        {"LF in the page", list({release("0.3.0", asset(), "", "https://web/r\\nupdates=off")})},
        {"NUL in the name", list({release("0.3.0", asset("Varnhollow-\\u0000" + std::string(UPDATE_ASSET_SUFFIX)))})},
        {"digest too short", list({release("0.3.0", asset(ASSET, "sha256:" + SHA.substr(1)))})},
        {"digest only the prefix", list({release("0.3.0", asset(ASSET, "sha256:"))})},
        {"digest not hexadecimal", list({release("0.3.0", asset(ASSET, "sha256:" + std::string(64, 'g')))})},
        {"negative size", list({release("0.3.0", asset(ASSET, "sha256:" + SHA, "-1"))})},
        {"endless size", list({release("0.3.0", asset(ASSET, "sha256:" + SHA, "1e999"))})},
        {"no address", list({release("0.3.0", "{\"name\":\"" + ASSET + "\",\"digest\":\"sha256:" + SHA + "\"}")})},
    };
    for (const Case& c : cases) {
        UpdateInfo got;
        // The URL is printed so that a failure shows what address an accepted injection would have
        // carried.
        EXPECT_FALSE(choose_update(c.body, "0.2.0", got)) << c.what << " -> " << got.url;
    }
    // A refused asset leaves the offer found before it.
    UpdateInfo got;
    // The second asset also matches by name but has a bad digest, so it is skipped and the valid
    // first asset stays chosen. Where both are valid, the later one wins instead.
    EXPECT_TRUE(choose_update(list({release("0.3.0", asset() + "," + asset(ASSET, "sha256:xyz"))}), "0.2.0", got));
    EXPECT_EQ(got.sha256, SHA);
}

TEST(UpdateChoice, OfferSanityForOffersReadBack) {
    UpdateInfo ok;
    ok.version = "0.3.0";
    ok.name = ASSET;
    ok.url = "https://dl/x.zip";
    ok.sha256 = SHA;
    ok.page = "https://web/r";
    EXPECT_TRUE(offer_is_sane(ok));
    UpdateInfo caps = ok;
    caps.sha256 = std::string(64, 'A');  // hexadecimal, though it never verifies
    EXPECT_TRUE(offer_is_sane(caps));
    // Each function spoils exactly one field.
    for (auto spoil : std::initializer_list<void (*)(UpdateInfo&)>{
             [](UpdateInfo& u) { u.name = "../../bin/Varnhollow-x" + std::string(UPDATE_ASSET_SUFFIX); },
             [](UpdateInfo& u) { u.name = "evil.zip"; },
             [](UpdateInfo& u) { u.version.clear(); },
             [](UpdateInfo& u) { u.url.clear(); },
             [](UpdateInfo& u) { u.page += "\r"; },
             [](UpdateInfo& u) { u.sha256 += "0"; },
             [](UpdateInfo& u) { u.url += std::string(1, '\0'); },
         }) {
        // A fresh copy of the good offer for each spoil, so every case has exactly one fault and
        // the refusal is owed to it.
        UpdateInfo bad = ok;
        spoil(bad);
        EXPECT_FALSE(offer_is_sane(bad)) << bad.name << " " << bad.url;
    }
}

TEST(UpdateChoice, OnlyThisProjectsReleasePagesAreLinks) {
    const std::string releases = update_releases_page(), web = UPDATE_WEB_BASE;
    // The releases page is the web base, the owner and the fixed repository name "varnhollow",
    // joined by slashes.
    EXPECT_EQ(releases, web + "/" + UPDATE_REPO_OWNER + "/varnhollow/releases");
    for (const std::string& good : {releases, releases + "/tag/v0.3.0", releases + "/tag/release-1.2.3_rc+b"})
        EXPECT_TRUE(is_release_page(good)) << good;
    for (const std::string& bad : {
             web + "/o/r/releases/tag/v1.0.0",                       // another repository
             releases + "/download/v0.3.0/Varnhollow-0.3.0-windows-x86_64.zip",  // a download
             releases + "/tag/", releases + "/tag/..", releases + "/tag/a/b", releases + "/tag/v1?x=1",
             releases + "/tag/v1#x", releases + "/tag/v%2F1", releases + "/tag/v1\n", releases + "/",
             update_repo_page(), update_repo_page() + "/issues/new", web,
             std::string("http://") + (UPDATE_WEB_BASE + 8) + "/" + UPDATE_REPO_OWNER + "/varnhollow/releases",
             web + ".evil.org/" + UPDATE_REPO_OWNER + "/varnhollow/releases", web + "@evil.org/x",
             std::string("https://example.org/x"), std::string("file:///etc/passwd"), std::string()})
        EXPECT_FALSE(is_release_page(bad)) << bad;
}

// load_cached_update reads a remembered offer from the launcher settings and checks it again, as
// offer_is_sane does for a fresh one.
TEST(UpdateChoice, RememberedOfferIsReadBackChecked) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> settings;
        std::string port;
        bool available;
        uint64_t size;
    } cases[] = {
        {"a good offer", {{"update_name", ASSET}, {"update_size", "1234"}}, "0.2.0", true, 1234},
        {"same as installed", {{"update_name", ASSET}}, "0.3.0", false, 0},
        {"no port version", {{"update_name", ASSET}}, "", false, 0},
        {"size not a number", {{"update_name", ASSET}, {"update_size", "12x"}}, "0.2.0", true, 0},
        {"size too large", {{"update_name", ASSET}, {"update_size", "99999999999999999999"}}, "0.2.0", true, 0},
        {"no address", {{"update_name", ASSET}, {"update_url", ""}}, "0.2.0", false, 0},
        {"a path as name", {{"update_name", "../../" + ASSET}}, "0.2.0", false, 0},
        {"another file type", {{"update_name", "Varnhollow-0.3.0.sh"}}, "0.2.0", false, 0},
        {"short digest", {{"update_name", ASSET}, {"update_sha256", "abc"}}, "0.2.0", false, 0},
    };
    for (const Case& c : cases) {
        // Settings are reset before each case so that no key from an earlier row carries over.
        launcher_settings = LauncherSettings();
        set_launcher_setting("update_version", "0.3.0");
        set_launcher_setting("update_url", "https://dl/x.zip");
        set_launcher_setting("update_sha256", SHA);
        set_launcher_setting("update_page", "https://web/r");
        // Written after the good defaults, so a row's keys replace them.
        for (const auto& kv : c.settings) set_launcher_setting(kv.first, kv.second);
        // The installed version; the remembered 0.3.0 is available only if it is newer, and an
        // empty one rules every offer out.
        program().context.port_version = c.port;
        program().update_client.load_cached_update();
        EXPECT_EQ(program().update_client.update_available(), c.available) << c.what;
        // The version read back stays even when the offer is refused. A size that is not a number,
        // or above 18446744073709551615 like the 20-digit value, becomes 0 without refusing the
        // offer.
        EXPECT_EQ(program().update_client.cached_update().version, "0.3.0") << c.what;
        EXPECT_EQ(program().update_client.cached_update().size, c.size) << c.what;
        if (!c.available) {
            // A refused offer keeps no address, so nothing can be downloaded from it.
            EXPECT_EQ(program().update_client.cached_update().url, "") << c.what;
        }
    }
    // Global state goes back to empty so the tests that follow start clean.
    launcher_settings = LauncherSettings();
    program().context.port_version.clear();
}

// Polls up to 3000 times with 10 ms between, about 30 s. It returns the first non-zero result, 1
// for an offer and -1 for none, or 0 if the check is still running.
int wait_poll(UpdateInfo* out) {
    for (int i = 0; i < 3000; ++i) {
        int r = program().update_client.poll_update_check(out);
        if (r != 0) return r;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

// One releases file, served both by a plain HTTP service and by a TLS service signed by a test
// authority, is shared by every test of the suite.
class UpdateCheckService : public ::testing::Test {
protected:
    static std::string dir;
    static TestCa ca;
    static ReleasesService* plain;
    static ReleasesService* tls;

    static void SetUpTestSuite() {
        dir = make_temp_dir("check");
        // Newer than 0.2.0 are 0.2.5, 0.3.0 and 0.2.9. Since 0.3.0 is a prerelease, the expected
        // answer is 0.2.9, even though it comes last in the list.
        write_file(dir + "/releases.json", list({release("0.2.5", asset()), release("0.3.0", asset(), ",\"prerelease\":true"),
                                                 release("0.2.9", asset())}));
        ca = TestCa::make(dir);
        ASSERT_TRUE(ca.ok);
        plain = new ReleasesService;
        ASSERT_TRUE(plain->start({"--releases", dir + "/releases.json", "--owner", UPDATE_REPO_OWNER}));
        tls = new ReleasesService;
        // Passing the authority makes this service answer over HTTPS with a certificate from it.
        ASSERT_TRUE(tls->start({"--releases", dir + "/releases.json", "--owner", UPDATE_REPO_OWNER}, &ca));
    }
    static void TearDownTestSuite() {
        // The services are deleted before their folder, which holds the file they serve, is
        // removed.
        delete plain;
        delete tls;
        remove_tree(dir);
    }
};
std::string UpdateCheckService::dir;
TestCa UpdateCheckService::ca;
ReleasesService* UpdateCheckService::plain = nullptr;
ReleasesService* UpdateCheckService::tls = nullptr;

TEST_F(UpdateCheckService, FindsTheNewestOverHttpAndHttps) {
    for (ReleasesService* s : {plain, tls}) {
        // The authority's certificate is handed over so the HTTPS service is trusted; the plain
        // service ignores it.
        program().update_client.start_update_check("0.2.0", s->base(), ca.ca_pem);
        // The checking thread may already have finished, so either state is correct right after
        // the start.
        EXPECT_EQ(program().update_client.check_state() == CheckState::running || program().update_client.check_state() == CheckState::ready, true);
        UpdateInfo got;
        ASSERT_EQ(wait_poll(&got), 1) << s->base();
        EXPECT_EQ(got.version, "0.2.9");
        // Once poll has handed out the result, the client is idle again.
        EXPECT_EQ(program().update_client.check_state(), CheckState::idle);
        EXPECT_EQ(program().update_client.poll_update_check(&got), 0);  // handed out once
    }
    // With 0.2.9 installed nothing is newer, so the poll gives -1 rather than an offer.
    program().update_client.start_update_check("0.2.9", plain->base());
    EXPECT_EQ(wait_poll(nullptr), -1);  // nothing newer
}

// At the program's start the check counts as running at once but asks the service only once
// the first frame is on screen; a second start meanwhile changes nothing.
TEST_F(UpdateCheckService, AHeldCheckAsksOnlyAfterTheFirstFrame) {
    // A fresh program, so the hold is set before any check has started.
    renew_program().update_client.hold_network_until_first_frame();
    program().update_client.start_update_check("0.2.0", plain->base());
    EXPECT_EQ(program().update_client.check_state(), CheckState::running);
    // Ignored while the held check is pending. Both versions are older than 0.2.9, so the answer
    // below shows only that one check ran.
    program().update_client.start_update_check("0.2.5", plain->base());
    // Had a thread started, this wait would see its answer; the service answers in milliseconds.
    for (int i = 0; i < 20; ++i) {
        // Twenty polls 10 ms apart, 200 ms in all, must all see nothing while the check is held.
        ASSERT_EQ(program().update_client.poll_update_check(nullptr), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // This releases the held check, which only now asks the service.
    program().update_client.first_frame_presented();
    UpdateInfo got;
    ASSERT_EQ(wait_poll(&got), 1);
    EXPECT_EQ(got.version, "0.2.9");
    // Once released, later checks start at once.
    program().update_client.start_update_check("0.2.9", plain->base());
    EXPECT_EQ(wait_poll(nullptr), -1);
    // Leaves a client without the hold for the tests that follow.
    renew_program().update_client;
}

TEST_F(UpdateCheckService, FailuresGiveNothing) {
    program().update_client.start_update_check("0.2.0", tls->base());  // the test authority is not trusted
    EXPECT_EQ(wait_poll(nullptr), -1);
    // A path on which the service answers 404; the failure status gives no offer.
    program().update_client.start_update_check("0.2.0", plain->base() + "/status/404/x");
    EXPECT_EQ(wait_poll(nullptr), -1);
    // A scheme the check does not use, so it fails without an offer.
    program().update_client.start_update_check("0.2.0", "ftp://127.0.0.1");
    EXPECT_EQ(wait_poll(nullptr), -1);
    program().update_client.start_update_check("", plain->base());  // no version: no check
    EXPECT_EQ(program().update_client.check_state(), CheckState::idle);
}

TEST_F(UpdateCheckService, TheBodyStopsAt8MiB) {
    std::string body = list({release("0.3.0", asset())});
    // 8388608 bytes is exactly 8 MiB. One byte less is read and its offer found; exactly 8 MiB is
    // refused, so only bodies below 8 MiB are accepted.
    for (size_t total : {size_t(8388607), size_t(8388608)}) {
        // The padding is spaces, which JSON ignores, so only the length differs between the two
        // runs.
        std::string padded = body + std::string(total - body.size(), ' ');
        std::string file = dir + "/big.json";
        write_file(file, padded);
        ReleasesService big;
        ASSERT_TRUE(big.start({"--releases", file, "--owner", UPDATE_REPO_OWNER}));
        program().update_client.start_update_check("0.2.0", big.base());
        EXPECT_EQ(wait_poll(nullptr), total < 8388608 ? 1 : -1) << total;
    }
}

TEST_F(UpdateCheckService, TheStepRemembersAnOfferInOrder) {
    using Keys = std::vector<std::string>;
    struct Case {
        const char* what;
        const char* earlier_key;  // a key already in the file, or none
        Keys order;
    } cases[] = {
        {"all keys new", nullptr,
         {"update_version", "update_name", "update_url", "update_sha256", "update_size", "update_page"}},
        {"an existing key keeps its place", "update_page",
         {"update_page", "update_version", "update_name", "update_url", "update_sha256", "update_size"}},
    };
    // Settings are written to a file in the suite's temporary folder, which tells the order in
    // which keys are added.
    launcher_settings_file = dir + "/varnhollow-launcher.ini";
    for (const Case& c : cases) {
        launcher_settings = LauncherSettings();
        // A key already present before the offer is remembered.
        if (c.earlier_key) set_launcher_setting(c.earlier_key, "old");
        program().context.port_version = "0.2.9";
        // A fresh client, so nothing cached from an earlier row is seen.
        renew_program().update_client;

        program().update_client.start_update_check("0.2.0", plain->base());  // finds 0.2.9, the installed version
        while (program().update_client.check_state() != CheckState::ready) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // poll takes the ready result and, for an offer, stores it in the settings.
        program().update_client.poll();
        EXPECT_EQ(program().update_client.check_state(), CheckState::idle) << c.what;  // the result was taken
        // What was found equals the installed version, so nothing is offered or cached.
        EXPECT_FALSE(program().update_client.update_available()) << c.what;
        EXPECT_EQ(program().update_client.cached_update().version, "") << c.what;

        // Installed 0.2.0 now, so the same 0.2.9 is offered and stored.
        program().context.port_version = "0.2.0";
        program().update_client.start_update_check("0.2.0", plain->base());
        while (program().update_client.check_state() != CheckState::ready) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        program().update_client.poll();
        EXPECT_TRUE(program().update_client.update_available()) << c.what;
        EXPECT_EQ(program().update_client.cached_update().version, "0.2.9") << c.what;
        Keys keys;
        for (const SettingEntry& e : launcher_settings.entries)
            if (e.key.rfind("update_", 0) == 0) keys.push_back(e.key);
        // New keys are added in one fixed order after those already present; an existing key keeps
        // its place and takes the new value.
        EXPECT_EQ(keys, c.order) << c.what;
        // Size and page come from the served release, so the remembered offer is complete.
        EXPECT_EQ(get_launcher_setting("update_size"), "1234") << c.what;
        EXPECT_EQ(get_launcher_setting("update_page"), "https://web/r") << c.what;
    }
    // Later tests then write no settings file.
    launcher_settings_file.clear();
}

}  // namespace
