// The GET of the update client against the stand-in releases service, over HTTP and HTTPS.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "prepare/http.h"
#include "prepare/sha256.h"
#include "prepare/sha256_worker.h"
#include "releases_fixture.h"
#include "test_util.h"

using namespace relfix;

namespace {

struct Got {
    HttpResult result;
    std::string body;
    int chunks = 0;
};

Got get(HttpRequest req) {
    Got g;
    g.result = http_get(req, [&](const char* d, size_t n) {
        g.body.append(d, n);
        ++g.chunks;
        return true;
    });
    return g;
}

HttpRequest req_for(const std::string& url, const std::string& ca = "") {
    HttpRequest r;
    r.url = url;
    r.ca_file = ca;
    return r;
}

class HttpTest : public ::testing::Test {
protected:
    static std::string dir;
    static std::string archive;  // bytes of files/a.zip
    static TestCa ca;
    static ReleasesService* plain;
    static ReleasesService* tls;

    static void SetUpTestSuite() {
        dir = make_temp_dir("http");
        for (unsigned i = 0; i < 300000; ++i) archive += char((i * 7919u) >> 3);
        write_file(dir + "/a.zip", archive);
        write_file(dir + "/tiny.zip", "0123456789");
        plain = new ReleasesService;
        ASSERT_TRUE(plain->start({"--files", dir}));
        ca = TestCa::make(dir);
        ASSERT_TRUE(ca.ok) << "openssl could not make the test authority";
        tls = new ReleasesService;
        ASSERT_TRUE(tls->start({"--files", dir}, &ca));
    }
    static void TearDownTestSuite() {
        delete plain;
        delete tls;
        remove_tree(dir);
    }
};
std::string HttpTest::dir, HttpTest::archive;
TestCa HttpTest::ca;
ReleasesService* HttpTest::plain = nullptr;
ReleasesService* HttpTest::tls = nullptr;

TEST_F(HttpTest, BodyArrivesWholeOverHttpAndVerifiedHttps) {
    for (ReleasesService* s : {plain, tls}) {
        Got g = get(req_for(s->base() + "/files/a.zip", ca.ca_pem));
        EXPECT_TRUE(g.result.complete) << s->base() << " " << g.result.error;
        EXPECT_EQ(g.body.size(), archive.size());
        EXPECT_EQ(sha256_hex(g.body), sha256_hex(archive));
        EXPECT_EQ(g.result.received, archive.size());
    }
}

TEST_F(HttpTest, HttpsWithoutTheAuthorityFailsBeforeAnyByte) {
    Got g = get(req_for(tls->base() + "/files/a.zip"));
    EXPECT_FALSE(g.result.complete);
    EXPECT_EQ(g.result.error, "no connection (60)");  // the peer could not be verified
    EXPECT_EQ(g.chunks, 0);
}

TEST_F(HttpTest, OutcomesByPath) {
    struct Case {
        std::string path;
        bool complete;
        std::string error;
    } cases[] = {
        {"/status/404", false, "HTTP 404"},
        {"/status/500", false, "HTTP 500"},
        {"/status/204", false, "HTTP 204"},
        {"/files/none.zip", false, "HTTP 404"},
        {"/redirect/1/files/tiny.zip", true, ""},
        {"/redirect/10/files/tiny.zip", true, ""},                     // ten hops are allowed
        {"/redirect/11/files/tiny.zip", false, "no connection (47)"},  // the eleventh is not
        {"/redirect/2/status/404", false, "HTTP 404"},
    };
    for (const Case& c : cases) {
        Got g = get(req_for(plain->base() + c.path));
        EXPECT_EQ(g.result.complete, c.complete) << c.path << " " << g.result.error;
        EXPECT_EQ(g.result.error, c.error) << c.path;
        if (!c.complete)
            EXPECT_EQ(g.chunks, 0) << c.path << ": an error page reached the sink";
        else
            EXPECT_EQ(g.body, "0123456789") << c.path;
    }
}

TEST_F(HttpTest, RedirectsNeverGoFromHttpsToHttp) {
    std::string down = tls->base() + "/redirect-to?url=" + plain->base() + "/files/tiny.zip";
    Got g = get(req_for(down, ca.ca_pem));
    EXPECT_EQ(g.result.error, "HTTP 302");
    EXPECT_EQ(g.chunks, 0);

    std::string up = plain->base() + "/redirect-to?url=" + tls->base() + "/files/tiny.zip";
    g = get(req_for(up, ca.ca_pem));
    EXPECT_TRUE(g.result.complete) << g.result.error;
    EXPECT_EQ(g.body, "0123456789");

    std::string other = plain->base() + "/redirect-to?url=file:///etc/passwd";
    g = get(req_for(other));
    EXPECT_EQ(g.result.error, "HTTP 302");
}

TEST_F(HttpTest, OnlyHttpAndHttpsAddressesAreTaken) {
    for (std::string url : {"ftp://127.0.0.1/x", "file:///etc/passwd", "127.0.0.1/x", "", "http://",
                            "http://127.0.0.1/a\r\nX-Injected: 1", "gopher://127.0.0.1:70/"}) {
        Got g = get(req_for(url));
        EXPECT_EQ(g.result.error, "bad url") << url;
    }
    EXPECT_EQ(get(req_for("http://127.0.0.1/" + std::string(3000, 'a'))).result.error, "bad url");
    EXPECT_EQ(get(req_for("HTTP://127.0.0.1:" + std::to_string(plain->port) + "/files/tiny.zip")).body,
              "0123456789");
}

TEST_F(HttpTest, NoListenerIsNoConnection) {
    ReleasesService gone;
    ASSERT_TRUE(gone.start({}));
    std::string url = gone.base() + "/files/tiny.zip";
    gone.stop();
    EXPECT_EQ(get(req_for(url)).result.error, "no connection (7)");
}

TEST_F(HttpTest, MoreBytesThanAllowedStopAtOnce) {
    HttpRequest r = req_for(plain->base() + "/huge");
    r.max_body = 100000;
    Got g = get(r);
    EXPECT_FALSE(g.result.complete);
    EXPECT_TRUE(g.result.too_big);
    EXPECT_EQ(g.result.error, "stopped");
    EXPECT_LE(g.body.size(), 100000u);
    EXPECT_GT(g.result.received, 100000u);
    EXPECT_LT(g.result.received, 100000u + 65536u + 1);

    r = req_for(plain->base() + "/files/tiny.zip");
    r.max_body = 10;  // exactly the size is fine
    EXPECT_TRUE(get(r).result.complete);
    r.max_body = 9;
    EXPECT_TRUE(get(r).result.too_big);
}

TEST_F(HttpTest, CancelStopsAStalledAndADrippingTransfer) {
    for (std::string path : {"/stall/tiny.zip", "/drip/a.zip"}) {
        std::atomic<bool> cancel{false};
        HttpRequest r = req_for(plain->base() + path);
        r.cancel = &cancel;
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            cancel = true;
        });
        auto t0 = std::chrono::steady_clock::now();
        Got g = get(r);
        canceller.join();
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_EQ(g.result.error, "stopped") << path;
        EXPECT_LT(secs, 30.0) << path;  // generous: the stall would otherwise last ten minutes
    }
}

TEST_F(HttpTest, AStalledBodyEndsByTheLowSpeedLimit) {
    HttpRequest r = req_for(plain->base() + "/stall/tiny.zip");
    r.low_speed_secs = 2;
    EXPECT_EQ(get(r).result.error, "connection lost (28)");
}

TEST_F(HttpTest, ASinkThatRefusesStopsTheTransfer) {
    int calls = 0;
    HttpResult res = http_get(req_for(plain->base() + "/files/a.zip"), [&](const char*, size_t) {
        ++calls;
        return false;
    });
    EXPECT_EQ(res.error, "stopped");
    EXPECT_EQ(calls, 1);
}

TEST(Sha256Test, KnownDigests) {
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Streamed in pieces, the digest is the same as of the whole.
    std::string data(200000, 'q');
    Sha256 h;
    ASSERT_TRUE(sha256_begin(h));
    for (size_t i = 0; i < data.size(); i += 65536)
        sha256_add(h, data.data() + i, std::min<size_t>(65536, data.size() - i));
    EXPECT_EQ(sha256_finish_hex(h), sha256_hex(data));
    EXPECT_EQ(sha256_finish_hex(h), "");  // a finished hash yields nothing more
}

// The worker beside a download: whatever the pieces, the digest is that of the whole, also when
// the bytes run to many blocks (the feeder then waits for room) or end exactly on a block; given
// a file, the file holds exactly those bytes once the digest is out.
TEST(Sha256Test, TheWorkerHashesAndWritesWhatItIsFedInAnyPieces) {
    const size_t block = Sha256Worker::BLOCK_BYTES;
    struct Case {
        const char* what;
        size_t total;
        size_t piece;
    };
    const Case cases[] = {
        {"nothing at all", 0, 1},
        {"one byte", 1, 1},
        {"odd small pieces across a block's end", block + 3, 997},
        {"exactly one block", block, 65536},
        {"more blocks than the queue holds", block * (Sha256Worker::MAX_QUEUED * 3) + 5, 65536},
        {"one piece larger than a block", 3 * block + 17, 3 * block + 17},
    };
    const std::string dir = test_util::make_temp_dir("vrnhw-sha");
    for (const Case& c : cases) {
        std::string data(c.total, '\0');
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 131) ^ (i >> 9));
        for (bool to_file : {false, true}) {
            const std::string path = dir + "/out.bin";
            std::FILE* file = to_file ? std::fopen(path.c_str(), "wb") : nullptr;
            Sha256Worker w(file);
            for (size_t i = 0; i < data.size(); i += c.piece) w.add(data.data() + i, std::min(c.piece, data.size() - i));
            EXPECT_EQ(w.finish_hex(), sha256_hex(data)) << c.what;
            EXPECT_EQ(w.finish_hex(), "") << c.what << ": a finished worker yields nothing more";
            if (!file) continue;
            EXPECT_EQ(w.write_error(), 0) << c.what;
            EXPECT_EQ(std::fclose(file), 0) << c.what;
            EXPECT_TRUE(test_util::read_text(path) == data) << c.what << ": the file differs";
        }
    }
    // A disk that takes no more: the error is there for the receive path to stop at, and the
    // worker still drains and ends.
    {
        std::FILE* full = std::fopen("/dev/full", "wb");
        ASSERT_NE(full, nullptr);
        Sha256Worker w(full);
        std::string data(block * (Sha256Worker::MAX_QUEUED + 2), 'x');
        w.add(data.data(), data.size());
        w.finish_hex();
        EXPECT_EQ(w.write_error(), ENOSPC);
        std::fclose(full);
    }
    // A download that fails half way drops its worker unfinished: the threads end, nothing hangs.
    for (bool to_file : {false, true}) {
        std::FILE* file = to_file ? std::fopen((dir + "/dropped.bin").c_str(), "wb") : nullptr;
        {
            Sha256Worker w(file);
            std::string data(block * (Sha256Worker::MAX_QUEUED + 2), 'x');
            w.add(data.data(), data.size());
        }
        if (file) std::fclose(file);
    }
    test_util::remove_tree(dir);
}

}  // namespace
