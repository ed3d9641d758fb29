/*
 * Runs a blocking libcurl GET and turns its header and body callbacks into one head followed by
 * chunks. Header lines collect in a Transfer on the caller's stack, and the empty line ending a
 * response decides whether it is interim, a redirect or the one to deliver. A failing handler
 * leaves its text in the Transfer and makes the callback return 0, which stops curl; http_get then
 * looks at that text before curl's own code.
 */
#include "platform/http_client.h"

#include <curl/curl.h>

#include <charconv>
#include <exception>
#include <memory>
#include <mutex>

namespace murmel::platform {
namespace {

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

// call_once lets concurrent first calls share one initialization. The code is kept, so a failure
// is answered to every later call and not retried.
Status global_init() {
  static std::once_flag once;
  static CURLcode code = CURLE_OK;
  std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (code != CURLE_OK) return fail(curl_easy_strerror(code));
  return {};
}

// Only `text` is folded, so `prefix` must be lower case: "Location:" matches "location:", but a
// prefix with a capital matches nothing.
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// One transfer: the head of the response being received (a redirect or an
// interim response is followed by another one), and the first handler error.
struct Transfer {
  CURL* easy = nullptr;
  const HttpHandlers* handlers = nullptr;
  bool location_seen = false;
  bool transfer_encoding_seen = false;
  std::optional<std::uint64_t> content_length;
  bool head_delivered = false;
  std::optional<std::string> handler_error;

  // Runs at each status line, so a redirect's Location or length is not taken for the next
  // response's.
  void start_response() {
    location_seen = false;
    transfer_encoding_seen = false;
    content_length.reset();
  }

  bool deliver_head() {
    // Set before the handler runs, so a handler that fails is not called a second time.
    head_delivered = true;
    HttpHead head;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &head.status);
    // A transfer coding overrides any announced length.
    if (!transfer_encoding_seen) head.content_length = content_length;
    if (!handlers->on_head) return true;
    return run([&] { return handlers->on_head(head); });
  }

  template <class F>
  bool run(F&& handler) {
    // An exception must not unwind through curl's C frames, so it ends here and becomes the error
    // text.
    try {
      if (auto status = handler(); !status) {
        handler_error = status.error();
        return false;
      }
      return true;
    } catch (const std::exception& e) {
      handler_error = e.what();
    } catch (...) {
      handler_error = "unknown failure in a download handler";
    }
    return false;
  }

  // One header line of some response; an empty line ends that response's head.
  bool header_line(std::string_view line) {
    if (head_delivered) return true;  // trailers of a chunked body
    if (starts_with_nocase(line, "http/")) {
      start_response();
      return true;
    }
    if (starts_with_nocase(line, "location:")) {
      location_seen = true;
    } else if (starts_with_nocase(line, "transfer-encoding:")) {
      transfer_encoding_seen = true;
    } else if (starts_with_nocase(line, "content-length:")) {
      // 15 is the length of "content-length:", so "Content-Length: 1024\r\n" leaves "1024". A
      // value with other characters, or too big for 64 bits, is ignored.
      const std::string_view value = trim(line.substr(15));
      std::uint64_t n = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
      if (ec == std::errc() && end == value.data() + value.size()) content_length = n;
    }
    if (!trim(line).empty()) return true;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200) return true;                                      // interim response
    // A 304 without Location is not followed, so it counts as final.
    if (status >= 300 && status < 400 && location_seen) return true;  // the client follows it
    return deliver_head();
  }
};

extern "C" std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  return t->header_line(std::string_view(data, size * count)) ? size * count : 0;
}

extern "C" std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  // Keeps the head ahead of the first chunk even if no header line has delivered it.
  if (!t->head_delivered && !t->deliver_head()) return 0;
  const std::string_view chunk(data, size * count);
  if (!t->handlers->on_chunk) return chunk.size();
  return t->run([&] { return t->handlers->on_chunk(chunk); }) ? chunk.size() : 0;
}

}  // namespace

// An HTTP error status is not a failure here: a 404 reaches on_head as status 404, its body goes
// to on_chunk, and the call succeeds unless a handler refuses it.
Status http_get(const std::string& url, const HttpOptions& options, const HttpHandlers& handlers) {
  if (auto init = global_init(); !init) return init;
  Easy easy(curl_easy_init());
  if (!easy) return fail(curl_easy_strerror(CURLE_FAILED_INIT));

  Transfer transfer;
  transfer.easy = easy.get();
  transfer.handlers = &handlers;
  char error_buffer[CURL_ERROR_SIZE] = {};

  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);  // transfers run on worker threads
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Otherwise a proxy's "200" reply to CONNECT would pass through header_line and be delivered as
  // the final head.
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (options.user_agent) curl_easy_setopt(e, CURLOPT_USERAGENT, options.user_agent->c_str());
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, options.low_speed_bytes);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, options.low_speed_seconds);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);

  const CURLcode code = curl_easy_perform(e);
  // Checked first because curl reports a stopped callback only as a general write error.
  if (transfer.handler_error) return fail(*transfer.handler_error);
  if (code != CURLE_OK) return fail(error_buffer[0] ? std::string(error_buffer) : curl_easy_strerror(code));
  // A response whose head never ended in the usual way still gets its head.
  if (!transfer.head_delivered && !transfer.deliver_head()) return fail(*transfer.handler_error);
  return {};
}

}  // namespace murmel::platform
