// The archive download against the stand-in releases service: verified landing, every failure
// leaving no partial file, cancel, the size limit, and refused offers.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/log.h"

#include "prepare/sha256.h"
#include "foundation/paths.h"
#include "prepare/update_client.h"
#include "prepare/update_check.h"
#include "prepare/update_download.h"
#include "releases_fixture.h"
#include "model_program.h"

using namespace relfix;

namespace {

const std::string NAME = std::string("Varnhollow-0.3.0") + UPDATE_ASSET_SUFFIX;
const std::string EMPTY_NAME = std::string("Varnhollow-empty") + UPDATE_ASSET_SUFFIX;

DownloadState wait_download(std::string* text, double secs = 60) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(secs);
    DownloadState state = DownloadState::running;
    while (std::chrono::steady_clock::now() < until) {
        state = program().update_client.poll_update_download(nullptr, nullptr, text);
        if (state != DownloadState::running) return state;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return state;
}

std::mutex logged_mutex;
std::vector<std::string> logged;
void capture_log(const char* message) {
    std::lock_guard<std::mutex> lock(logged_mutex);
    logged.push_back(message);
}
// The download thread's lines while a test runs.
struct LogCapture {
    LogCapture() {
        std::lock_guard<std::mutex> lock(logged_mutex);
        logged.clear();
        set_log_sink(capture_log);
    }
    ~LogCapture() { set_log_sink(nullptr); }
    bool has(const std::string& line) const {
        std::lock_guard<std::mutex> lock(logged_mutex);
        for (const std::string& l : logged)
            if (l == line) return true;
        return false;
    }
};

uint64_t bytes_done() {
    uint64_t done = 0;
    program().update_client.poll_update_download(&done, nullptr, nullptr);
    return done;
}

class UpdateDownload : public ::testing::Test {
protected:
    static std::string dir;      // served files and the test authority
    static std::string archive;  // bytes of NAME
    static TestCa ca;
    static ReleasesService* plain;
    static ReleasesService* tls;
    std::string dest;  // the update folder of one test

    static void SetUpTestSuite() {
        dir = make_temp_dir("dl");
        for (unsigned i = 0; i < 200000; ++i) archive += char((i * 2654435761u) >> 24);
        write_file(dir + "/" + NAME, archive);
        write_file(dir + "/" + EMPTY_NAME, "");
        ca = TestCa::make(dir);
        ASSERT_TRUE(ca.ok);
        plain = new ReleasesService;
        ASSERT_TRUE(plain->start({"--files", dir}));
        tls = new ReleasesService;
        ASSERT_TRUE(tls->start({"--files", dir}, &ca));
    }
    static void TearDownTestSuite() {
        delete plain;
        delete tls;
        remove_tree(dir);
    }
    void SetUp() override { dest = make_temp_dir("dl-dest") + "/update"; }
    void TearDown() override { remove_tree(dest.substr(0, dest.rfind('/'))); }

    UpdateInfo offer(const std::string& url) const {
        UpdateInfo u;
        u.version = "0.3.0";
        u.name = NAME;
        u.url = url;
        u.sha256 = sha256_hex(archive);
        u.size = archive.size();
        return u;
    }
    bool nothing_partial() const { return !path_exists(dest + "/" + NAME + ".part"); }
};
std::string UpdateDownload::dir, UpdateDownload::archive;
TestCa UpdateDownload::ca;
ReleasesService* UpdateDownload::plain = nullptr;
ReleasesService* UpdateDownload::tls = nullptr;

TEST_F(UpdateDownload, LandsVerifiedOverHttpHttpsAndRedirects) {
    for (std::string url : {plain->base() + "/files/" + NAME, tls->base() + "/files/" + NAME,
                            plain->base() + "/redirect/3/files/" + NAME}) {
        program().update_client.start_update_download(offer(url), dest, ca.ca_pem);
        std::string text;
        ASSERT_EQ(wait_download(&text), DownloadState::done) << url << ": " << text;
        EXPECT_EQ(text, dest + "/" + NAME);
        EXPECT_EQ(read_file(dest + "/" + NAME), archive);
        EXPECT_TRUE(nothing_partial());
        uint64_t done = 0, total = 0;
        program().update_client.poll_update_download(&done, &total, nullptr);
        EXPECT_EQ(done, archive.size());
        EXPECT_EQ(total, archive.size());
        // The next download of the same offer replaces the archive it left.
        write_file(dest + "/" + NAME, "stale");
    }
}

TEST_F(UpdateDownload, EmptyArchiveOfSizeZero) {
    UpdateInfo u = offer(plain->base() + "/files/" + EMPTY_NAME);
    u.name = EMPTY_NAME;
    u.size = 0;
    u.sha256 = sha256_hex("");
    program().update_client.start_update_download(u, dest);
    std::string text;
    EXPECT_EQ(wait_download(&text), DownloadState::done) << text;
    EXPECT_TRUE(path_exists(dest + "/" + EMPTY_NAME));
}

TEST_F(UpdateDownload, FailuresLeaveNoPartialFile) {
    std::string digest = sha256_hex(archive);
    std::string corrupt = archive;
    corrupt[0] = char(corrupt[0] ^ 0xFF);
    std::string upper = digest;
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    const std::string n = std::to_string(archive.size());
    struct Case {
        std::string path;
        std::string sha;  // "" = the right one
        std::string error;
    } cases[] = {
        {"/short/" + NAME, "", "the size is wrong: " + std::to_string(archive.size() - 1) + " bytes, expected " + n},
        {"/long/" + NAME, "", "the size is wrong: " + std::to_string(archive.size() + 1) + " bytes, expected " + n},
        {"/corrupt/" + NAME, "", "the SHA-256 is wrong: " + sha256_hex(corrupt)},
        {"/files/" + NAME, upper, "the SHA-256 is wrong: " + digest},  // computed digits are lower case
        {"/files/none.zip", "", "HTTP 404"},
        {"/redirect/11/files/" + NAME, "", "no connection (47)"},
    };
    for (const Case& c : cases) {
        write_file(dest.substr(0, dest.rfind('/')) + "/keep", "");
        UpdateInfo u = offer(plain->base() + c.path);
        if (!c.sha.empty()) u.sha256 = c.sha;
        LogCapture log;
        program().update_client.start_update_download(u, dest);
        std::string text;
        EXPECT_EQ(wait_download(&text), DownloadState::failed) << c.path;
        EXPECT_EQ(text, c.error) << c.path;
        EXPECT_TRUE(log.has("update download: " + c.error)) << c.path;
        EXPECT_TRUE(nothing_partial()) << c.path;
        EXPECT_FALSE(path_exists(dest + "/" + NAME)) << c.path;
        EXPECT_LE(bytes_done(), archive.size()) << c.path;  // a byte too many is never written
    }
    // A failure leaves an earlier archive of the same name as it was.
    write_file(dest + "/" + NAME, "earlier");
    program().update_client.start_update_download(offer(plain->base() + "/corrupt/" + NAME), dest);
    EXPECT_EQ(wait_download(nullptr), DownloadState::failed);
    EXPECT_EQ(read_file(dest + "/" + NAME), "earlier");
}

// A disk that takes no more says so, in the update screen's text and in the log: the partial file
// is a link to /dev/full here, where every write fails as on a full disk.
TEST_F(UpdateDownload, AFullDiskSaysWhy) {
    const std::string part = dest + "/" + NAME + ".part";
    for (std::string url : {plain->base() + "/files/" + NAME, plain->base() + "/slow/" + NAME}) {
        std::filesystem::create_directories(dest);
        std::filesystem::create_symlink("/dev/full", part);
        LogCapture log;
        program().update_client.start_update_download(offer(url), dest);
        std::string text;
        EXPECT_EQ(wait_download(&text), DownloadState::failed) << url;
        const std::string want = "cannot write " + part + ": " + std::strerror(ENOSPC);
        EXPECT_EQ(text, want) << url;
        EXPECT_TRUE(log.has("update download: " + want)) << url;
        EXPECT_FALSE(std::filesystem::is_symlink(part)) << url;  // the partial file went, /dev/full stays
        EXPECT_FALSE(path_exists(dest + "/" + NAME)) << url;
    }
}

// The clean-up never sweeps an update folder that is a link; a download into one is refused
// likewise, so that nothing installed through it leaves leftovers that are never removed.
TEST_F(UpdateDownload, ALinkedUpdateFolderIsRefused) {
    const std::string elsewhere = dest.substr(0, dest.rfind('/')) + "/downloads";
    std::filesystem::create_directories(elsewhere);
    std::filesystem::create_directory_symlink(elsewhere, dest);
    LogCapture log;
    program().update_client.start_update_download(offer(plain->base() + "/files/" + NAME), dest);
    std::string text;
    EXPECT_EQ(wait_download(&text), DownloadState::failed);
    EXPECT_EQ(text, "the update folder is a link: " + dest);
    EXPECT_TRUE(log.has("update download: the update folder is a link: " + dest));
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
}

TEST_F(UpdateDownload, AnOversizedBodyStopsAtOnce) {
    UpdateInfo u = offer(plain->base() + "/huge");  // 256 MiB of zeros without a length
    u.size = 1000;
    program().update_client.start_update_download(u, dest);
    std::string text;
    EXPECT_EQ(wait_download(&text), DownloadState::failed);
    EXPECT_EQ(text.rfind("the size is wrong: ", 0), 0u) << text;
    EXPECT_NE(text.find(" bytes, expected 1000"), std::string::npos) << text;
    uint64_t done = 0;
    program().update_client.poll_update_download(&done, nullptr, nullptr);
    EXPECT_LE(done, 1000u);  // nothing beyond the offer's size was written
    EXPECT_TRUE(nothing_partial());
}

TEST_F(UpdateDownload, CancelStopsADripAndAStall) {
    for (std::string kind : {"drip", "stall"}) {
        program().update_client.start_update_download(offer(plain->base() + "/" + kind + "/" + NAME), dest);
        if (kind == "drip")
            for (int i = 0; i < 3000 && bytes_done() == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // A second start while this one runs changes nothing: not the offer, its size or
        // the bytes counted so far.
        const std::string first_url = program().update_client.download_info().url;
        const uint64_t done_before = bytes_done();
        UpdateInfo other = offer(plain->base() + "/files/" + NAME);
        other.size = 5;
        program().update_client.start_update_download(other, dest + "-other");
        uint64_t done = 0, total = 0;
        EXPECT_EQ(program().update_client.poll_update_download(&done, &total, nullptr), DownloadState::running);
        EXPECT_EQ(program().update_client.download_info().url, first_url) << kind;
        EXPECT_EQ(program().update_client.download_dir(), dest) << kind;
        EXPECT_EQ(total, archive.size()) << kind;
        EXPECT_GE(done, done_before) << kind;
        LogCapture log;
        program().update_client.cancel_update_download();
        std::string text;
        EXPECT_EQ(wait_download(&text, 30), DownloadState::failed) << kind;
        EXPECT_EQ(text, "stopped") << kind;
        EXPECT_TRUE(log.has("update download: stopped")) << kind;
        EXPECT_TRUE(nothing_partial()) << kind;
    }
}

TEST_F(UpdateDownload, InjectedOffersAreNotDownloaded) {
    std::string outside = dest.substr(0, dest.rfind('/')) + "/escaped" + std::string(UPDATE_ASSET_SUFFIX);
    for (std::string name : {"../escaped" + std::string(UPDATE_ASSET_SUFFIX),
                             "Varnhollow-/../../escaped" + std::string(UPDATE_ASSET_SUFFIX), std::string("evil.sh")}) {
        UpdateInfo u = offer(plain->base() + "/files/" + NAME);
        u.name = name;
        program().update_client.start_update_download(u, dest);
        std::string text;
        EXPECT_EQ(wait_download(&text), DownloadState::failed) << name;
        EXPECT_EQ(text, "the offer is not valid") << name;
    }
    EXPECT_FALSE(path_exists(outside));
    EXPECT_FALSE(path_exists(dest));  // not even the update folder was made
}

// The screen's buttons and the frame's poll move the update state: "Update" downloads, the poll
// hands a failure to the screen, "Try again" clears it first, "Cancel" is back at the offer at
// once and a download that ended after it is not handled again.
TEST_F(UpdateDownload, TheButtonsAndThePollMoveTheUpdateState) {
    const std::string tools_before = program().context.tools_dir;
    program().context.tools_dir = dest.substr(0, dest.rfind('/'));  // the client downloads into its update folder
    renew_program().update_client.show_offer_for_demo(offer(plain->base() + "/status/500"));
    for (int attempt = 0; attempt < 2; ++attempt) {  // "Update", then "Try again"
        program().update_client.start_download();
        EXPECT_EQ(program().update_client.update_state(), UpdateState::downloading) << attempt;
        EXPECT_EQ(program().update_client.update_error(), "") << attempt;
        EXPECT_EQ(program().update_client.download_dir(), dest);
        ASSERT_EQ(wait_download(nullptr), DownloadState::failed);
        program().update_client.poll();
        EXPECT_EQ(program().update_client.update_state(), UpdateState::failed) << attempt;
        EXPECT_EQ(program().update_client.update_error(), "HTTP 500") << attempt;
    }

    program().update_client.show_offer_for_demo(offer(plain->base() + "/stall/" + NAME));
    program().update_client.start_download();
    ASSERT_EQ(program().update_client.poll_update_download(nullptr, nullptr, nullptr), DownloadState::running);
    program().update_client.cancel();
    EXPECT_EQ(program().update_client.update_state(), UpdateState::offer);
    std::string text;
    EXPECT_EQ(wait_download(&text, 30), DownloadState::failed);
    EXPECT_EQ(text, "stopped");
    program().update_client.poll();
    EXPECT_EQ(program().update_client.update_state(), UpdateState::offer) << "the cancelled download was handled";
    EXPECT_EQ(program().update_client.update_error(), "");
    renew_program().update_client;
    program().context.tools_dir = tools_before;
}

}  // namespace
