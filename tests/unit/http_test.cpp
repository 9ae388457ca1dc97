// The GET of the update client against the stand-in releases service, over HTTP and HTTPS.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <thread>

#include "prepare/http.h"
#include "prepare/http_helper_protocol.h"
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

// Runs http_get with a sink that appends each chunk and always accepts it, so only the request's
// own limits, the peer or the helper can stop the transfer; chunks stays 0 when no byte reached
// the sink.
Got get(HttpRequest req) {
    Got g;
    g.result = http_get(req, [&](const char* d, size_t n) {
        g.body.append(d, n);
        ++g.chunks;
        return true;
    });
    return g;
}

// The HTTPS cases pass ca.ca_pem here, because without it the test authority's certificate cannot
// be verified, as HttpsWithoutTheAuthorityFailsBeforeAnyByte shows.
HttpRequest req_for(const std::string& url, const std::string& ca = "") {
    HttpRequest r;
    r.url = url;
    r.ca_file = ca;
    return r;
}

// One temp folder, one plain and one TLS service, shared by every test in the suite: started once
// in SetUpTestSuite and deleted in TearDownTestSuite, so a test must not stop them.
class HttpTest : public ::testing::Test {
protected:
    static std::string dir;
    static std::string archive;  // bytes of files/a.zip
    static TestCa ca;
    static ReleasesService* plain;
    static ReleasesService* tls;

    static void SetUpTestSuite() {
        dir = make_temp_dir("http");
        // The archive is 300000 bytes of a varying pattern, so that it arrives in many chunks. For
        // example, i = 1 gives 7919 >> 3 = 989, whose low byte 221 is stored.
        for (unsigned i = 0; i < 300000; ++i) archive += char((i * 7919u) >> 3);
        write_file(dir + "/a.zip", archive);
        // Ten known bytes that the redirect, limit and helper cases compare bodies against.
        write_file(dir + "/tiny.zip", "0123456789");
        plain = new ReleasesService;
        ASSERT_TRUE(plain->start({"--files", dir}));
        // The authority is made before the TLS service because that service's start takes it.
        ca = TestCa::make(dir);
        ASSERT_TRUE(ca.ok) << "openssl could not make the test authority";
        tls = new ReleasesService;
        ASSERT_TRUE(tls->start({"--files", dir}, &ca));
    }
    // The services go before the folder they serve is removed.
    static void TearDownTestSuite() {
        delete plain;
        delete tls;
        remove_tree(dir);
    }
};
// Static members of the fixture need these definitions outside the class.
std::string HttpTest::dir, HttpTest::archive;
TestCa HttpTest::ca;
ReleasesService* HttpTest::plain = nullptr;
ReleasesService* HttpTest::tls = nullptr;

TEST_F(HttpTest, BodyArrivesWholeOverHttpAndVerifiedHttps) {
    // The same file over both schemes must come out identical, checked by size, by digest and by
    // the received count.
    for (ReleasesService* s : {plain, tls}) {
        Got g = get(req_for(s->base() + "/files/a.zip", ca.ca_pem));
        EXPECT_TRUE(g.result.complete) << s->base() << " " << g.result.error;
        EXPECT_EQ(g.body.size(), archive.size());
        EXPECT_EQ(sha256_hex(g.body), sha256_hex(archive));
        EXPECT_EQ(g.result.received, archive.size());
    }
}

TEST_F(HttpTest, HttpsWithoutTheAuthorityFailsBeforeAnyByte) {
    // The request has no CA file, so verification fails before any byte is handed on.
    Got g = get(req_for(tls->base() + "/files/a.zip"));
    EXPECT_FALSE(g.result.complete);
    EXPECT_EQ(g.result.error, "no connection (60)");  // the peer could not be verified
    EXPECT_EQ(g.chunks, 0);
}

// Any status other than a success with a body is an error named after its code, 204 included, and
// an error page's bytes never reach the sink.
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
        // On failure no chunk may have arrived; on success the redirects must end at tiny.zip's
        // exact ten bytes.
        if (!c.complete)
            EXPECT_EQ(g.chunks, 0) << c.path << ": an error page reached the sink";
        else
            EXPECT_EQ(g.body, "0123456789") << c.path;
    }
}

// A redirect from HTTPS to HTTP is not followed, so the 302 itself becomes the error, while HTTP
// to HTTPS is followed and a file: target is refused the same way.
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

// Only http and https with a host are taken, and a CR/LF in the address is refused before any
// connection.
TEST_F(HttpTest, OnlyHttpAndHttpsAddressesAreTaken) {
    for (std::string url : {"ftp://127.0.0.1/x", "file:///etc/passwd", "127.0.0.1/x", "", "http://",
                            "http://127.0.0.1/a\r\nX-Injected: 1", "gopher://127.0.0.1:70/"}) {
        Got g = get(req_for(url));
        EXPECT_EQ(g.result.error, "bad url") << url;
    }
    // A 3000-character path is refused as a whole.
    EXPECT_EQ(get(req_for("http://127.0.0.1/" + std::string(3000, 'a'))).result.error, "bad url");
    // The scheme is matched without regard to case.
    EXPECT_EQ(get(req_for("HTTP://127.0.0.1:" + std::to_string(plain->port) + "/files/tiny.zip")).body,
              "0123456789");
}

TEST_F(HttpTest, NoListenerIsNoConnection) {
    // The service is started only to get a port and then stopped, so nothing listens there when
    // the request is made.
    ReleasesService gone;
    ASSERT_TRUE(gone.start({}));
    std::string url = gone.base() + "/files/tiny.zip";
    gone.stop();
    EXPECT_EQ(get(req_for(url)).result.error, "no connection (7)");
}

// The body handed on never passes max_body, while received may run past it by less than one
// 65536-byte chunk: the chunk that crosses the limit is counted but not delivered.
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
    // The limit is inclusive: ten bytes pass with max_body 10 and are too big at 9.
    r.max_body = 10;  // exactly the size is fine
    EXPECT_TRUE(get(r).result.complete);
    r.max_body = 9;
    EXPECT_TRUE(get(r).result.too_big);
}

// Cancelling from another thread after 600 ms must end both a transfer that gets no bytes and one
// that gets them slowly.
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

// With no bytes for two seconds, the low-speed limit ends the stalled body.
TEST_F(HttpTest, AStalledBodyEndsByTheLowSpeedLimit) {
    HttpRequest r = req_for(plain->base() + "/stall/tiny.zip");
    r.low_speed_secs = 2;
    EXPECT_EQ(get(r).result.error, "connection lost (28)");
}

// A sink that returns false on its first call gets no second call.
TEST_F(HttpTest, ASinkThatRefusesStopsTheTransfer) {
    int calls = 0;
    HttpResult res = http_get(req_for(plain->base() + "/files/a.zip"), [&](const char*, size_t) {
        ++calls;
        return false;
    });
    EXPECT_EQ(res.error, "stopped");
    EXPECT_EQ(calls, 1);
}

// ---- the transfer helper ----

// This process's children, zombies included, by pid and the program each runs ("" for a zombie).
std::set<std::pair<int, std::string>> children() {
    // The fields after the last ')' of /proc/<pid>/stat are the state and then the parent pid; the
    // last ')' is used because the name inside the parentheses may hold spaces or ')'. Entries
    // that are not processes give no ')' and are skipped.
    std::set<std::pair<int, std::string>> out;
    DIR* d = opendir("/proc");
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        std::string stat = read_file(std::string("/proc/") + e->d_name + "/stat");
        size_t close_paren = stat.rfind(')');
        if (close_paren == std::string::npos) continue;
        int ppid = 0;
        char state = 0;
        if (std::sscanf(stat.c_str() + close_paren + 1, " %c %d", &state, &ppid) != 2 || ppid != getpid()) continue;
        std::error_code ec;
        // A zombie's exe link cannot be read, so the error_code leaves an empty string instead of
        // throwing.
        out.insert({std::atoi(e->d_name),
                    std::filesystem::read_symlink(std::string("/proc/") + e->d_name + "/exe", ec).string()});
    }
    closedir(d);
    return out;
}

// The directory iterator holds a descriptor of its own while counting, but it does so on every
// call, so before-and-after comparisons still match.
size_t open_descriptors() {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) n += e.is_symlink() ? 1 : 0;
    return n;
}

// What a transfer leaves behind once it returned: no helper still running or unreaped, no
// descriptor. Taken before the transfer, compared after it.
struct Leftovers {
    // Both snapshots are taken when a Leftovers is constructed, so it must be built before the
    // transfer it checks.
    std::set<std::pair<int, std::string>> before = children();
    size_t fds = open_descriptors();
    void expect_none(const std::string& what) const {
        EXPECT_EQ(children(), before) << what << ": a process was left";
        EXPECT_EQ(open_descriptors(), fds) << what << ": a descriptor was left";
    }
};

// Finds the helper among this process's children by the program it runs, giving -1 when none is
// running.
int helper_child() {
    for (const auto& c : children())
        if (c.second == http_helper_path()) return c.first;
    return -1;
}

// A frame is its fixed-size head, which carries the type and payload length, followed by the
// payload.
std::string frame(HelperFrame type, const std::string& payload) {
    char head[HELPER_FRAME_HEAD];
    put_frame_head(head, type, static_cast<uint32_t>(payload.size()));
    return std::string(head, sizeof head) + payload;
}

// A helper in place of the real one: it takes the request, writes answer and ends as end says.
std::string fake_helper(const std::string& dir, const std::string& name, const std::string& answer,
                        const std::string& end) {
    // The script saves its arguments to .args and its standard input to .request, copies .answer
    // to standard output, and then runs end, which decides how it leaves.
    write_file(dir + "/" + name + ".answer", answer);
    const std::string path = dir + "/" + name;
    write_file(path, "#!/bin/sh\necho \"$@\" >'" + path + ".args'\ncat >'" + path + ".request'\ncat '" + path +
                         ".answer'\n" + end + "\n");
    chmod(path.c_str(), 0755);
    return path;
}

// Each case's helper fails in its own way: the result is never complete, the error names how it
// failed, chunks counts the bodies that still reached the sink, and no process or descriptor is
// left.
TEST_F(HttpTest, AHelperThatCannotAnswerIsAFailureNeverAHangOrASuccess) {
    // The real helper's path is kept so that it can be put back after the cases.
    const std::string beside = http_helper_path();
    EXPECT_EQ(beside.substr(beside.rfind('/') + 1), "varnhollow-launcher-http");
    HttpResult complete;
    complete.complete = true;
    complete.received = 10;
    // The result frames the cases use: a count of 9 after 10 delivered bytes, and complete and
    // too_big set together.
    HttpResult short_count = complete;
    short_count.received = 9;
    HttpResult complete_and_too_big = complete;
    complete_and_too_big.too_big = true;
    const std::string head = frame(HelperFrame::header, "");
    const std::string body = frame(HelperFrame::body, "0123456789");
    // An empty file is present but cannot be started as a program.
    write_file(dir + "/not-a-program", "");
    struct Case {
        const char* what;
        std::string helper;
        std::string error;
        int chunks;
        long limits = 0;  // the request's connection and low-speed seconds, when not the defaults
    };
    const Case cases[] = {
        {"no helper there", dir + "/missing", "no connection (helper: cannot start)", 0},
        {"a file that is no program", dir + "/not-a-program", "no connection (helper: cannot start)", 0},
        {"it dies before answering", fake_helper(dir, "dies", "", "kill -9 $$"),
         "no connection (helper: ended by signal 9)", 0},
        {"it leaves with an error", fake_helper(dir, "fails", "", "exit 5"),
         "no connection (helper: it left with code 5)", 0},
        {"it refuses", fake_helper(dir, "refuses", "", "exit 2"), "no connection (helper: it refused the request)", 0},
        {"a broken frame", fake_helper(dir, "garbage", "garbage, not frames", "exit 0"),
         "no connection (helper: a broken answer)", 0},
        {"a body before the header", fake_helper(dir, "headless", body, "exit 0"),
         "no connection (helper: a broken answer)", 0},
        {"cut short in a body frame", fake_helper(dir, "cut", head + body.substr(0, 8), "exit 0"),
         "connection lost (helper: its answer ended early)", 0},
        {"no result after the body", fake_helper(dir, "unended", head + body, "exit 0"),
         "connection lost (helper: its answer ended early)", 1},
        {"dies after the body", fake_helper(dir, "killed", head + body, "kill -9 $$"),
         "connection lost (helper: ended by signal 9)", 1},
        {"complete with fewer bytes than came", fake_helper(dir, "miscount", head + body + encode_result_frame(short_count), "exit 0"),
         "connection lost (helper: a broken answer)", 1},
        {"two header frames", fake_helper(dir, "twice", head + head + body, "exit 0"),
         "connection lost (helper: a broken answer)", 0},
        {"complete and too big at once",
         fake_helper(dir, "both", head + body + encode_result_frame(complete_and_too_big), "exit 0"),
         "connection lost (helper: a broken answer)", 1},
        // Its answer ends with it, though a process it left behind keeps the pipe open.
        {"it ends while what it started holds its output", fake_helper(dir, "lingers", head + body, "sleep 300 &"),
         "connection lost (helper: its answer ended early)", 1},
        // Alive and silent past what its own limits allow (11 hops of 1 s + 1 s).
        {"it says nothing for longer than its limits allow", fake_helper(dir, "silent", "", "exec sleep 300"),
         "no connection (helper: no answer for 22 s)", 0, 1},
    };
    for (const Case& c : cases) {
        // The helper path is set before the Leftovers snapshot so that the snapshot holds no
        // helper.
        set_http_helper_path(c.helper);
        Leftovers left;
        HttpRequest r = req_for(plain->base() + "/files/tiny.zip");
        // Setting both limits to 1 s shortens how long the launcher waits on a silent helper, to
        // the 22 s in the expected error.
        if (c.limits) r.connect_timeout_secs = r.low_speed_secs = c.limits;
        Got g = get(r);
        EXPECT_FALSE(g.result.complete) << c.what;
        EXPECT_EQ(g.result.error, c.error) << c.what;
        EXPECT_EQ(g.chunks, c.chunks) << c.what;
        left.expect_none(c.what);
    }
    // The fakes' own answer, for contrast: a whole one is taken as it stands. The request went on
    // standard input, never on the command line.
    set_http_helper_path(fake_helper(dir, "whole", head + body + encode_result_frame(complete), "exit 0"));
    // echo writes the arguments with a newline, so "--get-v1\n" shows the query string never went
    // on the command line; it is found only in what came on standard input.
    Got g = get(req_for(plain->base() + "/files/tiny.zip?secret"));
    EXPECT_TRUE(g.result.complete) << g.result.error;
    EXPECT_EQ(g.body, "0123456789");
    EXPECT_EQ(read_file(dir + "/whole.args"), "--get-v1\n");
    EXPECT_NE(read_file(dir + "/whole.request").find("/files/tiny.zip?secret"), std::string::npos);
    // Later tests need the real helper again.
    set_http_helper_path(beside);
}

// Each way of stopping must end the helper before http_get returns, leaving no child process and
// no descriptor.
TEST_F(HttpTest, EveryWayOfStoppingEndsTheHelperAtOnce) {
    struct Case {
        const char* what;
        std::string path;
        uint64_t max_body;
        bool cancel_in_sink;
        bool refuse_in_sink;
        bool kill_in_sink;
        std::string error;
    };
    const Case cases[] = {
        {"cancelled mid-body", "/drip/a.zip", UINT64_MAX, true, false, false, "stopped"},
        {"the sink refuses", "/drip/a.zip", UINT64_MAX, false, true, false, "stopped"},
        {"too big", "/huge", 100000, false, false, false, "stopped"},
        {"the helper killed mid-body", "/drip/a.zip", UINT64_MAX, false, false, true,
         "connection lost (helper: ended by signal 9)"},
    };
    for (const Case& c : cases) {
        Leftovers left;
        std::atomic<bool> cancel{false};
        HttpRequest r = req_for(plain->base() + c.path);
        r.cancel = &cancel;
        r.max_body = c.max_body;
        // The sink looks up the helper on each call, so the kill case ends it in the middle of the
        // body.
        HttpResult res = http_get(r, [&](const char*, size_t) {
            if (c.cancel_in_sink) cancel = true;
            const int helper = helper_child();
            if (c.kill_in_sink && helper > 0) kill(helper, SIGKILL);
            return !c.refuse_in_sink;
        });
        EXPECT_FALSE(res.complete) << c.what;
        EXPECT_EQ(res.error, c.error) << c.what;
        left.expect_none(c.what);
    }
}

// EXPECT_EXIT runs the block in a child process, so the process-wide stop does not reach the other
// tests; _Exit reports 0 only if every condition held.
TEST_F(HttpTest, StoppingEveryTransferEndsARunningAndALaterOne) {
    // The stop holds for the rest of the process: it is tried in a copy of this one.
    EXPECT_EXIT(
        {
            Leftovers left;
            Got running;
            std::thread t([&] { running = get(req_for(plain->base() + "/stall/tiny.zip")); });
            bool started = test_util::wait_for([] { return helper_child() > 0; });
            http_stop_all_transfers();
            t.join();
            Got later = get(req_for(plain->base() + "/files/tiny.zip"));
            std::_Exit(started && running.result.error == "stopped" && later.result.error == "stopped" &&
                               children() == left.before && open_descriptors() == left.fds
                           ? 0
                           : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Started other than by the launcher, the helper writes nothing to standard output: with code 2 it
// explains on standard error, and with code 3 it leaves without a word.
TEST(HttpHelper, StartedByHandItDoesNothing) {
    const std::string helper = http_helper_path();
    // The request carries this test process's pid, which is not the pid of the shell that starts
    // the helper below.
    const std::string request = encode_helper_request(req_for("http://127.0.0.1:9/x"), getpid());
    const std::string dir = make_temp_dir("http-hand");
    write_file(dir + "/request.bin", request);
    write_file(dir + "/half.bin", request.substr(0, request.size() / 2));
    write_file(dir + "/trailing.bin", request + "x");
    struct Case {
        const char* what;
        std::string args;
        std::string input;
        int code = 2;  // 2 says so on standard error; 3 leaves without a word
    };
    const Case cases[] = {
        {"no arguments", "", "/dev/null"},
        {"another mode", " --get-v0", dir + "/request.bin"},
        {"more than the mode", " --get-v1 http://127.0.0.1:9/x", dir + "/request.bin"},
        {"no request", " --get-v1", "/dev/null"},
        {"half a request", " --get-v1", dir + "/half.bin"},
        {"a request with bytes after it", " --get-v1", dir + "/trailing.bin"},
        // A whole request from a launcher that is not its parent (here the shell started it).
        {"a request from another process", " --get-v1", dir + "/request.bin", 3},
    };
    for (const Case& c : cases) {
        // Paths are quoted in single quotes for the shell, with the input, output and error each
        // redirected to a file.
        const std::string cmd = "'" + helper + "'" + c.args + " <'" + c.input + "' >'" + dir + "/out.bin' 2>'" + dir + "/err.txt'";
        int status = std::system(cmd.c_str());
        // std::system returns a wait status, so the exit code is read with WIFEXITED and
        // WEXITSTATUS.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.code) << c.what << " " << status;
        EXPECT_EQ(read_file(dir + "/out.bin"), "") << c.what;
        EXPECT_EQ(read_file(dir + "/err.txt").find("it is not started by hand") != std::string::npos, c.code == 2)
            << c.what;
    }
    remove_tree(dir);
}

TEST(Sha256Test, KnownDigests) {
    // These are the standard SHA-256 digests of the empty string and of "abc".
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Streamed in pieces, the digest is the same as of the whole.
    std::string data(200000, 'q');
    Sha256 h;
    ASSERT_TRUE(sha256_begin(h));
    // 200000 bytes go in as three 65536-byte pieces and a last piece of 3392.
    for (size_t i = 0; i < data.size(); i += 65536)
        sha256_add(h, data.data() + i, std::min<size_t>(65536, data.size() - i));
    EXPECT_EQ(sha256_finish_hex(h), sha256_hex(data));
    EXPECT_EQ(sha256_finish_hex(h), "");  // a finished hash yields nothing more
}

// The worker beside a download: whatever the pieces, the digest is that of the whole, also when
// the bytes run to many blocks (the feeder then waits for room) or end exactly on a block; given
// a file, the file holds exactly those bytes once the digest is out.
TEST(Sha256Test, TheWorkerHashesAndWritesWhatItIsFedInAnyPieces) {
    // Piece sizes are chosen around the worker's block size, so that pieces can end inside a
    // block, on a block or past several blocks.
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
        // The byte pattern varies along the data, so a piece lost, repeated or out of order
        // changes the digest. For example, i = 600 gives 78600 ^ 1 = 78601, whose low byte is 9.
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 131) ^ (i >> 9));
        for (bool to_file : {false, true}) {
            const std::string path = dir + "/out.bin";
            // A null file means hash only; each case runs both with and without one.
            std::FILE* file = to_file ? std::fopen(path.c_str(), "wb") : nullptr;
            Sha256Worker w(file);
            for (size_t i = 0; i < data.size(); i += c.piece) w.add(data.data() + i, std::min(c.piece, data.size() - i));
            EXPECT_EQ(w.finish_hex(), sha256_hex(data)) << c.what;
            EXPECT_EQ(w.finish_hex(), "") << c.what << ": a finished worker yields nothing more";
            if (!file) continue;
            // The write error is read before fclose, after finish_hex has written every byte.
            EXPECT_EQ(w.write_error(), 0) << c.what;
            EXPECT_EQ(std::fclose(file), 0) << c.what;
            // The file must hold exactly the fed bytes once the digest is out.
            EXPECT_TRUE(test_util::read_text(path) == data) << c.what << ": the file differs";
        }
    }
    // A disk that takes no more: the error is there for the receive path to stop at, and the
    // worker still drains and ends.
    {
        // Every write to /dev/full fails with ENOSPC, and two blocks more than the queue holds
        // keep the feeder waiting while the writes fail.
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
        // The worker is destroyed without finish_hex, and its destructor must end the threads even
        // with the queue full.
        std::FILE* file = to_file ? std::fopen((dir + "/dropped.bin").c_str(), "wb") : nullptr;
        {
            Sha256Worker w(file);
            std::string data(block * (Sha256Worker::MAX_QUEUED + 2), 'x');
            w.add(data.data(), data.size());
        }
        // The file is closed only after the worker that writes to it is gone.
        if (file) std::fclose(file);
    }
    test_util::remove_tree(dir);
}

}  // namespace
