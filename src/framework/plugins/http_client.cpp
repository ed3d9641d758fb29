/*
 * Performs an HTTP request through libcurl and follows its redirects by hand, so that a caller's
 * check sees each new address before it is fetched. Each hop runs on a fresh curl handle, whose
 * callbacks fill the response through a shared Exchange and stop the transfer on cancellation or
 * an oversized body. A second entry point reduces a URL to scheme, host, port and path, a form
 * that can be compared with patterns. Both set up curl's global state before using it.
 */
#include "framework/plugins/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "lib/guard.h"

namespace murmel {
namespace {

void init_curl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
  void operator()(char* p) const { curl_free(p); }
};
template <class T>
using CurlPtr = std::unique_ptr<T, CurlDeleter>;

// Borrows the response and the cancel flag, which must both outlive curl_easy_perform, since the
// callbacks reach them through this struct.
struct Exchange {
  HttpResponse* response;
  const std::atomic<bool>* cancel;
  bool too_large = false;
};

// The sum is checked before the append, so a body of exactly the limit passes and one byte more
// ends the transfer. curl then reports a plain write error, and too_large tells http_perform the
// real cause.
std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
  auto* x = static_cast<Exchange*>(user);
  if (x->response->body.size() + size * n > HTTP_MAX_BODY_BYTES) {
    x->too_large = true;
    return 0;  // ends the transfer
  }
  x->response->body.insert(x->response->body.end(), data, data + size * n);
  return size * n;
}

std::string trim(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return s.substr(i);
}

// curl passes one header line at a time, without a closing zero. "HTTP/1.1 404 Not Found" leaves
// "Not Found" as the status text; other lines split at their first colon, and repeated names stay
// separate entries.
std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
  auto* r = static_cast<Exchange*>(user)->response;
  const std::string line(data, size * n);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new response (after a 100 Continue, say): forget the earlier one's headers.
    r->headers.clear();
    const auto sp1 = line.find(' ');
    const auto sp2 = sp1 == std::string::npos ? std::string::npos : line.find(' ', sp1 + 1);
    r->status_text = sp2 == std::string::npos ? "" : trim(line.substr(sp2 + 1));
  } else if (auto colon = line.find(':'); colon != std::string::npos) {
    r->headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
  }
  return size * n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* x = static_cast<Exchange*>(user);
  return (x->cancel && x->cancel->load()) ? 1 : 0;
}

}  // namespace

// Query and fragment are dropped, and user names or passwords are refused. Host "API.Test", port
// 8080 and path "/a?x=1" give "api.test:8080/a" after the scheme.
Result<std::string> url_for_matching(const std::string& url) {
  init_curl();
  CurlPtr<CURLU> u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return fail("invalid URL: " + url);
  auto part = [&](CURLUPart which) -> std::string {
    char* v = nullptr;
    if (curl_url_get(u.get(), which, &v, 0) != CURLUE_OK || !v) return "";
    // curl allocated the text: owned frees it once the returned string holds its copy.
    CurlPtr<char> owned(v);
    return v;
  };
  if (!part(CURLUPART_USER).empty() || !part(CURLUPART_PASSWORD).empty()) return fail("invalid URL: " + url);
  std::string host = part(CURLUPART_HOST);
  std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
  // A name with an empty label (".plausible.io", "a..b") is no host, yet "*." patterns would match it.
  if (host.starts_with('.') || host.find("..") != std::string::npos) return fail("invalid URL: " + url);
  const std::string port = part(CURLUPART_PORT);
  std::string path = part(CURLUPART_PATH);
  if (path.empty()) path = "/";
  return part(CURLUPART_SCHEME) + "://" + host + (port.empty() ? "" : ":" + port) + path;
}

Result<HttpResponse> http_perform(HttpRequest request, const std::atomic<bool>* cancel, const RedirectCheck& check) {
  init_curl();
  for (unsigned hop = 0;; ++hop) {
    CurlPtr<CURL> curl(curl_easy_init());
    if (!curl) return fail("cannot start an HTTP transfer");
    HttpResponse response;
    Exchange x{&response, cancel};
    CurlPtr<curl_slist> headers;
    for (const auto& [k, v] : request.headers) {
      curl_slist* next = curl_slist_append(headers.get(), (k + ": " + v).c_str());
      if (!next) return fail("cannot build the request headers");
      (void)headers.release();
      // release() comes first: append gives back the same head for a non-empty list, and reset
      // would otherwise free it.
      headers.reset(next);
    }
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    // OpenSSL's convention: an installation may name the authorities it trusts.
    if (const char* authorities = std::getenv("SSL_CERT_FILE"); authorities && *authorities)
      curl_easy_setopt(c, CURLOPT_CAINFO, authorities);
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    // CUSTOMREQUEST changes only the method word; without NOBODY curl would wait for a body that a
    // HEAD answer lacks.
    if (request.method == "HEAD") curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    if (request.has_body) {
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
      // curl keeps this pointer without copying, so request.body must stay unchanged until the
      // transfer ends.
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    }
    if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    if (request.connect_timeout_ms > 0) curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, request.connect_timeout_ms);
    if (request.total_timeout_ms > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, request.total_timeout_ms);
    // A callback that throws ends the transfer.
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, MURMEL_GUARDED(&on_body));
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &x);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, MURMEL_GUARDED(&on_header));
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &x);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, MURMEL_GUARDED_OR(&on_progress, 1));
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &x);
    // curl calls on_progress only with NOPROGRESS off, so cancelling a running transfer depends on
    // this line.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    if (cancel && cancel->load()) return fail("Request cancelled");
    const CURLcode rc = curl_easy_perform(c);
    if (rc == CURLE_ABORTED_BY_CALLBACK) return fail("Request cancelled");
    if (x.too_large) return fail("response body larger than " + std::to_string(HTTP_MAX_BODY_BYTES) + " bytes");
    if (rc != CURLE_OK) return fail(curl_easy_strerror(rc));
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    response.url = request.url;
    char* location = nullptr;
    // Gives the absolute target even though curl does not follow it; the text belongs to the
    // handle, hence the copy in next.
    curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location);
    const bool redirect = response.status >= 300 && response.status < 400 && location;
    // With max_redirections 2, hops 0 and 1 may be followed and hop 2 is returned even if it is
    // another 3xx; 0 returns the first answer.
    if (!redirect || hop >= request.max_redirections) return response;
    const std::string next = location;
    if (check)
      if (auto ok = check(next); !ok) return fail(ok.error());
    // A 303, or a 301/302 after a POST, continues as a GET without a body.
    if (response.status == 303 || ((response.status == 301 || response.status == 302) && request.method == "POST")) {
      // Other redirects, such as 307 and 308, skip this block and resend method and body
      // unchanged.
      if (request.method != "HEAD") request.method = "GET";
      request.has_body = false;
      request.body.clear();
    }
    request.url = next;
  }
}

}  // namespace murmel
