// The update client's transport on Windows (WinHTTP) against the stand-in releases service, which
// scripts/test-windows.sh runs on the Linux side: a plain server, one whose certificate comes from
// the authority the script made trusted in this Wine prefix (for "localhost" only), and one whose
// certificate nobody trusts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "prepare/http.h"
#include "prepare/sha256.h"
#include "win_test_util.h"

namespace {

struct Service {
    std::string http, https, untrusted, files;  // base addresses and the served folder
};

const Service& service() {
    static Service s = [] {
        Service v;
        std::string port = wintest::env("VRNHW_WIN_HTTP_PORT");
        std::string tls = wintest::env("VRNHW_WIN_HTTPS_PORT");
        std::string bad = wintest::env("VRNHW_WIN_UNTRUSTED_PORT");
        if (!port.empty()) v.http = "http://localhost:" + port;
        if (!tls.empty()) v.https = "https://localhost:" + tls;
        if (!bad.empty()) v.untrusted = "https://localhost:" + bad;
        v.files = wintest::env("VRNHW_WIN_FILES");
        return v;
    }();
    return s;
}

struct Got {
    HttpResult result;
    std::string body;
    int chunks = 0;
};

Got get(const std::string& url, uint64_t max_body = UINT64_MAX, bool refuse = false,
        const std::atomic<bool>* cancel = nullptr) {
    Got g;
    HttpRequest request;
    request.url = url;
    request.max_body = max_body;
    request.cancel = cancel;
    g.result = http_get(request, [&](const char* data, size_t size) {
        g.body.append(data, size);
        ++g.chunks;
        return !refuse;
    });
    return g;
}

// A file in the served folder; its name in the addresses.
std::string serve(const std::string& name, const std::string& data) {
    EXPECT_TRUE(plat_write_file_atomic(service().files + "\\" + name, data));
    return name;
}

std::string pattern(size_t size) {
    std::string s(size, '\0');
    uint32_t x = 12345;
    for (char& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    return s;
}

class Win32Http : public testing::Test {
protected:
    void SetUp() override {
        // Run outside the test script, there is no service: that is a failure, not a skip.
        ASSERT_FALSE(service().http.empty() || service().https.empty() || service().untrusted.empty() ||
                     service().files.empty())
            << "scripts/test-windows.sh starts the stand-in service and sets VRNHW_WIN_*";
    }
};

}  // namespace

TEST_F(Win32Http, TheReleasesListCarriesTheLaunchersHeaders) {
    serve("releases.json", "[{\"tag_name\": \"v1.2.3\", \"html_url\": \"{base}/page\"}]");
    // The service answers 400 without the user agent and the Accept header.
    for (const std::string& base : {service().http, service().https}) {
        Got g = get(base + "/repos/varnhollow-port/varnhollow/releases?per_page=10");
        EXPECT_TRUE(g.result.complete) << base << ": " << g.result.error;
        EXPECT_EQ(g.result.error, "");
        EXPECT_NE(g.body.find("\"v1.2.3\""), std::string::npos) << g.body;
    }
}

TEST_F(Win32Http, BodiesArriveWholeInChunksOverHttpAndHttps) {
    std::string data = pattern(300000);
    std::string name = serve("archive.zip", data);
    for (const std::string& base : {service().http, service().https}) {
        Got g = get(base + "/files/" + name);
        ASSERT_TRUE(g.result.complete) << base << ": " << g.result.error;
        EXPECT_EQ(g.result.received, data.size());
        EXPECT_EQ(sha256_hex(g.body), sha256_hex(data));
        EXPECT_GT(g.chunks, 1);
        // Redirects are followed.
        Got r = get(base + "/redirect/3/files/" + name);
        EXPECT_TRUE(r.result.complete) << r.result.error;
        EXPECT_EQ(r.body.size(), data.size());
    }
    Got empty = get(service().http + "/files/" + serve("empty.zip", ""));
    EXPECT_TRUE(empty.result.complete);
    EXPECT_EQ(empty.body, "");
}

TEST_F(Win32Http, FailuresGiveTheClientsTexts) {
    std::string name = serve("small.zip", pattern(1000));
    std::string long_host(300, 'h');
    struct Case {
        std::string url, error;  // the expected text, or texts separated by "|"
    } cases[] = {
        {service().http + "/status/404", "HTTP 404"},
        {service().https + "/status/500", "HTTP 500"},
        {service().http + "/files/missing.zip", "HTTP 404"},
        // Only 200 brings a body: a part of the file is no archive.
        {service().http + "/status/206", "HTTP 206"},
        // Never from https down to http: Windows hands back the redirect itself, Wine fails it
        // (ERROR_WINHTTP_REDIRECT_FAILED).
        {service().https + "/redirect-to?url=" + service().http + "/files/" + name, "HTTP 302|no connection (12156)"},
        {"", "bad url"},
        {"not an address", "bad url"},
        {"ftp://localhost/x", "bad url"},
        {"http://" + long_host + "/x", "bad url"},
        {service().http + "/files/" + name + "\r\nX-Evil: 1", "bad url"},
        // Nobody listens on port 1: ERROR_WINHTTP_CANNOT_CONNECT.
        {"http://localhost:1/x", "no connection (12029)"},
        // The certificate is for "localhost", not for the address, and the other one is trusted
        // by nobody: ERROR_WINHTTP_SECURE_FAILURE on Windows, ERROR_WINHTTP_SECURE_CHANNEL_ERROR
        // under Wine.
        {"https://127.0.0.1:" + service().https.substr(service().https.rfind(':') + 1) + "/files/" + name,
         "no connection (12175)|no connection (12157)"},
        {service().untrusted + "/files/" + name, "no connection (12175)|no connection (12157)"},
    };
    for (const Case& c : cases) {
        Got g = get(c.url);
        EXPECT_FALSE(g.result.complete) << c.url;
        // Where Windows and Wine differ, either of the texts after "|".
        std::string accepted = "|" + c.error + "|";
        EXPECT_NE(accepted.find("|" + g.result.error + "|"), std::string::npos) << c.url << ": " << g.result.error;
        EXPECT_EQ(g.body, "") << c.url;  // an error page never reaches the sink
    }
}

TEST_F(Win32Http, TooMuchARefusingSinkOrACancelStops) {
    std::string data = pattern(200000);
    std::string name = serve("big.zip", data);
    std::string url = service().http + "/files/" + name;

    Got exact = get(url, data.size());
    EXPECT_TRUE(exact.result.complete);
    Got over = get(url, data.size() - 1);
    EXPECT_FALSE(over.result.complete);
    EXPECT_TRUE(over.result.too_big);
    EXPECT_EQ(over.result.error, "stopped");
    EXPECT_LT(over.body.size(), data.size());

    Got refused = get(url, UINT64_MAX, true);
    EXPECT_EQ(refused.result.error, "stopped");
    EXPECT_EQ(refused.chunks, 1);

    std::atomic<bool> cancel{true};
    Got cancelled = get(url, UINT64_MAX, false, &cancel);
    EXPECT_EQ(cancelled.result.error, "stopped");
    EXPECT_EQ(cancelled.body, "");
}

TEST_F(Win32Http, ABodyCutBeforeItsAnnouncedLengthIsNoWholeBody) {
    // 100 000 bytes announced, 50 000 sent, then the server hangs up.
    std::string data = pattern(100000);
    std::string name = serve("cut.zip", data);
    for (const std::string& base : {service().http, service().https}) {
        Got g = get(base + "/cut/" + name);
        EXPECT_FALSE(g.result.complete) << base;
        EXPECT_EQ(g.result.error, "connection lost (12030)") << base;  // ERROR_WINHTTP_CONNECTION_ERROR
        EXPECT_EQ(g.body, data.substr(0, 50000)) << base;
    }
}

TEST_F(Win32Http, ACancelEndsATransferThatWaitsForAStalledServer) {
    // The server sends its headers and then nothing: the transfer waits for body bytes, which
    // WinHTTP would give up on only after its own time-out of 30 s.
    std::string name = serve("stalled.zip", pattern(1000));
    const std::string sign = service().files + "\\" + name + ".stalled";
    for (const std::string& base : {service().http, service().https}) {
        plat_remove_file(sign);
        std::atomic<bool> cancel{false};
        Got g;
        std::atomic<bool> done{false};
        std::thread transfer([&] {
            g = get(base + "/stall/" + name, UINT64_MAX, false, &cancel);
            done = true;
        });
        // Cancelled once the server has sent the headers, while the transfer waits for the body.
        while (!done && plat_path_kind(sign) != PathKind::file) Sleep(10);
        const auto cancelled_at = std::chrono::steady_clock::now();
        cancel = true;
        transfer.join();
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - cancelled_at).count();
        EXPECT_EQ(g.result.error, "stopped") << base;
        EXPECT_FALSE(g.result.complete) << base;
        // Generous for a busy machine, and still far from the 30 s the stall would hold it.
        EXPECT_LT(secs, 10.0) << base;
    }
}
