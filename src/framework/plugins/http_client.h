// One HTTP exchange over libcurl for the plugins (the pages' HTTP client and
// the analytics sender). Redirects are followed here, hop by hop, so that each
// target can be checked before it is contacted.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "lib/result.h"

namespace murmel {

// Bodies are held in memory whole; a larger one ends the exchange.
inline constexpr std::size_t HTTP_MAX_BODY_BYTES = 256u << 20;

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HttpHeaders headers;
  std::vector<std::uint8_t> body;
  bool has_body = false;
  long connect_timeout_ms = 0;   // 0: libcurl's default
  long total_timeout_ms = 0;     // 0: none
  unsigned max_redirections = 20;
};

struct HttpResponse {
  long status = 0;
  std::string status_text;
  std::string url;  // after redirects
  HttpHeaders headers;
  std::vector<std::uint8_t> body;
};

// Checks a redirect target before it is followed; an error ends the exchange with it.
using RedirectCheck = std::function<Status(const std::string& url)>;

// Fails with the transfer's error text, "Request cancelled" when `cancel`
// became true, or the check's text for a refused redirect.
Result<HttpResponse> http_perform(HttpRequest request, const std::atomic<bool>* cancel, const RedirectCheck& check);

// The URL's scheme, lower-case host, port when given, and path, with any query
// or fragment dropped: the form that scope patterns are matched against. Fails
// for a URL that does not parse or carries user information.
Result<std::string> url_for_matching(const std::string& url);

}  // namespace murmel
