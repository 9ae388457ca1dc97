// The GET of prepare/http.h over libcurl, for the process that links libcurl: the transfer
// helper (prepare/http_helper_main.cpp), never the launcher. Every rule of http.h holds here
// (redirects by hand, TLS verified, the time-outs, max_body, the body only after a final 200, the
// error texts) but the cancel flag: the launcher stops a transfer by ending the helper.
#pragma once

#include <functional>

#include "prepare/http_request.h"

// Once per process, before the first transfer; false when libcurl cannot be set up.
bool curl_http_init();

// Blocking. on_final_200 is called once the final response said 200, before its first body byte;
// on_progress after each batch of bytes the network gave (libcurl hands a batch to the sink in
// pieces of 16 KiB) and about once a second while none come. Either returning false stops the
// transfer ("stopped").
HttpResult curl_http_get(const HttpRequest& request, const HttpBodySink& sink, const std::function<bool()>& on_final_200,
                         const std::function<bool()>& on_progress);
