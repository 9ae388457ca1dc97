// One HTTP(S) GET for the update client: the releases list and the release archive.
//
// The body is handed to a sink chunk by chunk, and only after the final response said 200, so a
// caller never writes or hashes the bytes of an error page. Redirects are followed by hand (at
// most 10, never from https down to http), TLS peers are verified, a stalled transfer ends by the
// connect and low-speed time-outs, and a cancel flag is looked at while bytes arrive and while
// none do.
//
// On Linux each GET runs in a helper program beside the launcher (varnhollow-launcher-http), so
// that the launcher never loads libcurl and its libraries; on Windows WinHTTP runs it in-process.
#pragma once

#include <string>

#include "prepare/http_request.h"

// Blocking; any thread.
HttpResult http_get(const HttpRequest& request, const HttpBodySink& sink);

// Every running and later transfer stops with "stopped" as soon as it looks (program exit).
void http_stop_all_transfers();

#ifndef _WIN32
// The helper the transfers run in: beside the program, unless a test named another.
std::string http_helper_path();
void set_http_helper_path(const std::string& path);
#endif
