// What the launcher and its transfer helper (varnhollow-launcher-http, Linux) say to each other.
//
// The launcher starts the helper as
//   varnhollow-launcher-http --get-v1
// and writes one request to its standard input, which then ends: the address and the other
// fields of an HttpRequest, never on the command line, where a process list would show them.
// The helper answers on its standard output with frames, each a type byte and a 32-bit length
// in the machine's byte order, then that many bytes:
//   'H' (empty)       the final response said 200: body frames follow
//   'B' (the bytes)   one piece of the body, never empty
//   'R' (the result)  complete and too_big (a byte each), received (64 bits), then the error text
// A result always comes last. Anything else, or an end before the result, is a failed transfer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "prepare/http_request.h"

inline constexpr const char* http_helper_name = "varnhollow-launcher-http";
inline constexpr const char* http_helper_mode = "--get-v1";

enum class HelperFrame : uint8_t { header = 'H', body = 'B', result = 'R' };
inline constexpr size_t HELPER_FRAME_HEAD = 5;
// Larger than any piece libcurl hands over; a frame beyond it is not the helper's.
inline constexpr uint32_t HELPER_MAX_BODY_FRAME = 4u << 20;
inline constexpr uint32_t HELPER_MAX_RESULT_FRAME = 64u << 10;
// Far more than any address of a releases list; a request beyond it is not the launcher's.
inline constexpr size_t HELPER_MAX_REQUEST = 64u << 20;

// The request as the helper reads it: every field of request but the cancel flag (the launcher
// stops a transfer by ending its helper), and the launcher's process id.
std::string encode_helper_request(const HttpRequest& request, int64_t launcher_pid);
// False for anything but exactly one request.
bool decode_helper_request(const std::string& bytes, HttpRequest& request, int64_t& launcher_pid);

void put_frame_head(char head[HELPER_FRAME_HEAD], HelperFrame type, uint32_t size);
// False for an unknown type or a length beyond that type's limit.
bool read_frame_head(const char head[HELPER_FRAME_HEAD], HelperFrame& type, uint32_t& size);

// A result frame whole, head included.
std::string encode_result_frame(const HttpResult& result);
// The result from a result frame's payload; false when it is malformed.
bool decode_result(const char* data, size_t size, HttpResult& out);
