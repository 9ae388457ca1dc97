/*
 * Encodes and decodes the bytes that pass between the launcher and its transfer helper: the
 * request written to the helper's standard input, each frame head, and the closing result frame.
 * Numbers are copied raw in the machine's byte order, and texts go as a 32-bit length followed by
 * their bytes. Reader walks a buffer field by field. Once one read runs short it stays failed, so
 * a decoder checks ok once at the end. The encoder and decoder of each message must list the
 * fields in the same order.
 */
#include "prepare/http_helper_protocol.h"

#include <cstring>

namespace {

template <typename T>
void put(std::string& out, T value) {
    // The value's bytes go as they are, with no byte-order conversion, so both processes must
    // share one machine's layout.
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void put_text(std::string& out, const std::string& text) {
    put(out, static_cast<uint32_t>(text.size()));
    out += text;
}

// Reads the fields in order; any read past the end fails for good.
struct Reader {
    const char* at;
    size_t left;
    bool ok = true;

    template <typename T>
    T take() {
        T value{};
        // After a failure, every later take returns a zeroed value and leaves the position
        // unchanged.
        if (!ok || left < sizeof value) {
            ok = false;
            return value;
        }
        std::memcpy(&value, at, sizeof value);
        at += sizeof value;
        left -= sizeof value;
        return value;
    }
    std::string take_text() {
        uint32_t size = take<uint32_t>();
        // A stated size larger than what remains, such as 10 with 4 bytes left, fails the reader
        // instead of reading past the end.
        if (!ok || left < size) {
            ok = false;
            return {};
        }
        std::string text(at, size);
        at += size;
        left -= size;
        return text;
    }
};

}  // namespace

std::string encode_helper_request(const HttpRequest& request, int64_t launcher_pid) {
    std::string out;
    put_text(out, request.url);
    put_text(out, request.ca_file);
    put(out, request.max_body);
    // Longs are widened to 64 bits, so the field widths do not depend on the size of long.
    put(out, static_cast<int64_t>(request.connect_timeout_secs));
    put(out, static_cast<int64_t>(request.low_speed_bytes));
    put(out, static_cast<int64_t>(request.low_speed_secs));
    put(out, launcher_pid);
    return out;
}

bool decode_helper_request(const std::string& bytes, HttpRequest& request, int64_t& launcher_pid) {
    Reader r{bytes.data(), bytes.size()};
    HttpRequest got;
    got.url = r.take_text();
    got.ca_file = r.take_text();
    got.max_body = r.take<uint64_t>();
    got.connect_timeout_secs = static_cast<long>(r.take<int64_t>());
    got.low_speed_bytes = static_cast<long>(r.take<int64_t>());
    got.low_speed_secs = static_cast<long>(r.take<int64_t>());
    int64_t pid = r.take<int64_t>();
    // A nonzero left means trailing bytes, so the input is not exactly one request.
    if (!r.ok || r.left != 0 || pid <= 0) return false;
    request = got;
    launcher_pid = pid;
    return true;
}

void put_frame_head(char head[HELPER_FRAME_HEAD], HelperFrame type, uint32_t size) {
    head[0] = static_cast<char>(type);
    // memcpy writes the length at the unaligned offset 1.
    std::memcpy(head + 1, &size, sizeof size);
}

bool read_frame_head(const char head[HELPER_FRAME_HEAD], HelperFrame& type, uint32_t& size) {
    std::memcpy(&size, head + 1, sizeof size);
    type = static_cast<HelperFrame>(head[0]);
    switch (type) {
        case HelperFrame::header: return size == 0;
        case HelperFrame::body: return size > 0 && size <= HELPER_MAX_BODY_FRAME;
        case HelperFrame::result: return size <= HELPER_MAX_RESULT_FRAME;
    }
    // Reached for any type byte outside the three enumerators.
    return false;
}

std::string encode_result_frame(const HttpResult& result) {
    std::string payload;
    put(payload, static_cast<uint8_t>(result.complete));
    put(payload, static_cast<uint8_t>(result.too_big));
    put(payload, result.received);
    // The 10 bytes of fixed fields count against the limit, so at most 65526 bytes of error text
    // fit and read_frame_head accepts the frame.
    payload += result.error.substr(0, HELPER_MAX_RESULT_FRAME - payload.size());
    std::string frame(HELPER_FRAME_HEAD, '\0');
    put_frame_head(frame.data(), HelperFrame::result, static_cast<uint32_t>(payload.size()));
    return frame + payload;
}

bool decode_result(const char* data, size_t size, HttpResult& out) {
    Reader r{data, size};
    uint8_t complete = r.take<uint8_t>();
    uint8_t too_big = r.take<uint8_t>();
    uint64_t received = r.take<uint64_t>();
    if (!r.ok || complete > 1 || too_big > 1) return false;
    HttpResult got;
    got.complete = complete == 1;
    got.too_big = too_big == 1;
    got.received = received;
    // The error text has no length prefix; it is whatever remains of the payload.
    got.error.assign(r.at, r.left);
    // A transfer either completed with no error or failed with one.
    if (got.complete == !got.error.empty() || (got.complete && got.too_big)) return false;
    out = got;
    return true;
}
