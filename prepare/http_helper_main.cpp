// varnhollow-launcher-http: the launcher's HTTP(S) GET as a program of its own. The launcher
// starts it for every transfer of the update check and download, so that libcurl and the long
// chain of libraries it brings (TLS, Kerberos, IDN, ...) are never loaded into the launcher, which
// would keep them resident for the rest of its run. One request on standard input, the answer
// as frames on standard output (prepare/http_helper_protocol.h). Started any other way it says so
// and does nothing.
#include <curl/curl.h>
#include <sys/prctl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "prepare/http_curl.h"
#include "prepare/http_helper_protocol.h"

namespace {

// The whole of standard input, at most HELPER_MAX_REQUEST bytes.
bool read_request(std::string& out) {
    char buf[65536];
    for (;;) {
        ssize_t n = read(0, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (out.size() + static_cast<size_t>(n) > HELPER_MAX_REQUEST) return false;
        out.append(buf, static_cast<size_t>(n));
    }
}

// Writes the frame whole; false once the launcher reads no more (it has stopped the transfer).
bool write_frame(HelperFrame type, const char* data, size_t size) {
    char head[HELPER_FRAME_HEAD];
    put_frame_head(head, type, static_cast<uint32_t>(size));
    iovec parts[2] = {{head, sizeof head}, {const_cast<char*>(data), size}};
    int count = size > 0 ? 2 : 1;
    iovec* at = parts;
    while (count > 0) {
        ssize_t n = writev(1, at, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        size_t done = static_cast<size_t>(n);
        while (count > 0 && done >= at->iov_len) {
            done -= at->iov_len;
            ++at;
            --count;
        }
        if (count > 0) {
            at->iov_base = static_cast<char*>(at->iov_base) + done;
            at->iov_len -= done;
        }
    }
    return true;
}

// The body as frames of whole batches: libcurl hands each batch over in pieces of 16 KiB, and a
// frame per piece would cost the launcher a read per piece. A batch goes out once it has all come
// (libcurl reports progress then), so a slow body still arrives as it trickles in.
class BodyFrames {
public:
    bool add(const char* data, size_t size) {
        pending_.append(data, size);
        return pending_.size() < FLUSH_AT || flush();
    }
    bool flush() {
        if (pending_.empty()) return true;
        bool ok = write_frame(HelperFrame::body, pending_.data(), pending_.size());
        pending_.clear();
        return ok;
    }

private:
    static constexpr size_t FLUSH_AT = 512 * 1024;
    std::string pending_;
};

bool write_all(const std::string& bytes) {
    for (size_t at = 0; at < bytes.size();) {
        ssize_t n = write(1, bytes.data() + at, bytes.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // A launcher that stopped reading makes a write fail, which stops the transfer.
    std::signal(SIGPIPE, SIG_IGN);
    std::string bytes;
    HttpRequest request;
    int64_t launcher = 0;
    bool ok = argc == 2 && std::strcmp(argv[1], http_helper_mode) == 0 && !isatty(0) && read_request(bytes) &&
              decode_helper_request(bytes, request, launcher);
    if (!ok) {
        std::fprintf(stderr, "%s: makes the launcher's downloads for it; it is not started by hand\n", http_helper_name);
        return 2;
    }
    // It ends with the launcher's thread that waits for it, however that ends: a transfer stalled
    // in a connect must not outlive a launcher that crashed. A launcher gone already before
    // this line is told by the parent that took the helper over.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != launcher) return 3;

    HttpResult result;
    BodyFrames body;
    if (!curl_http_init()) {
        result.error = "no connection (" + std::to_string(CURLE_FAILED_INIT) + ")";
    } else {
        result = curl_http_get(
            request, [&](const char* data, size_t size) { return body.add(data, size); },
            [] { return write_frame(HelperFrame::header, nullptr, 0); }, [&] { return body.flush(); });
    }
    // What came before the end is the launcher's, whatever the end.
    bool written = body.flush() && write_all(encode_result_frame(result));
    return written ? 0 : 1;
}
