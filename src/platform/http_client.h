// A streamed HTTP GET over libcurl (TLS by OpenSSL).
//
// Usage: fill HttpHandlers, call http_get(url, options, handlers). on_head
// runs once with the final response's head (after redirects), before any
// chunk; on_chunk runs for each piece of the body in order, as the client
// receives it. A handler that fails stops the transfer, and http_get answers
// that handler's text unchanged; every other failure answers the client's own
// text (curl's error buffer, else curl_easy_strerror).
//
// Client defaults: redirects followed (at most 10), proxies from the
// environment (http_proxy, https_proxy, all_proxy, no_proxy), no time-out but
// a low-speed limit (a transfer slower than 1 byte/s for 60 s fails with
// curl's "Operation too slow..." text, so a dead connection never hangs a
// task for ever), no compression asked for, only http and https, also when
// redirected.
//
// Thread safety: each call builds and owns its own client, so calls may run
// on any thread at the same time. The handlers run on the calling thread.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace murmel::platform {

struct HttpOptions {
  // Sent as the User-Agent header; none when absent.
  std::optional<std::string> user_agent;
  // The transfer fails when it moves fewer than low_speed_bytes per second
  // for low_speed_seconds on end.
  long low_speed_bytes = 1;
  long low_speed_seconds = 60;
};

struct HttpHead {
  long status = 0;
  // The announced Content-Length; absent when the response announces none
  // (for example a chunked body).
  std::optional<std::uint64_t> content_length;
};

struct HttpHandlers {
  std::function<Status(const HttpHead&)> on_head;
  std::function<Status(std::string_view chunk)> on_chunk;
};

Status http_get(const std::string& url, const HttpOptions& options, const HttpHandlers& handlers);

}  // namespace murmel::platform
