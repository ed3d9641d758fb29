// "http": the pages' HTTP client. Every URL, and every redirect target before
// it is followed, must match an allow entry of the command's URL scopes (and
// no deny entry); the application's entries are https patterns only.
// Refusal: "url not allowed on the configured scope: {url}".
//
// | command         | arguments                                         | result                              |
// |-----------------|---------------------------------------------------|-------------------------------------|
// | fetch           | {clientConfig: {method ("GET"), url,              | rid of the prepared request         |
// |                 |   headers?: [[name, value]], data?: [bytes],      | (nothing is sent yet)               |
// |                 |   connectTimeout? (ms), maxRedirections? (20)}}   |                                     |
// | fetch_send      | {rid}                                             | {status, statusText, url, headers:  |
// |                 |                                                   |   [[name, value]], rid}             |
// | fetch_read_body | {rid}                                             | [bytes]; the request is then closed |
// | fetch_cancel    | {rid}                                             | null; a send in flight fails with   |
// |                 |                                                   |   "Request cancelled"               |
#include <atomic>
#include <mutex>
#include <optional>

#include "framework/plugins/http_client.h"
#include "framework/plugins/plugin_args.h"
#include "framework/plugins/registry.h"

namespace murmel {

// What the four commands share about one request, found again through its rid. `request` and
// `scopes` are filled by http_fetch before the rid is handed out and only read afterwards, so they
// need no lock. `cancelled` is atomic because a cancel can arrive while the transfer is running.
struct FetchRequest {
  HttpRequest request;
  std::vector<ScopeGrant> scopes;
  std::atomic<bool> cancelled{false};
  std::mutex mutex;  // guards the fields below
  bool sent = false;
  std::optional<HttpResponse> response;
};

namespace {

// Matches the canonical form of the URL, without query or fragment, but puts the URL as it was
// given into the refusal. Used for the first URL in http_fetch and for each redirect target in
// http_fetch_send.
Status check_url_scope(const std::vector<ScopeGrant>& scopes, const std::string& url) {
  const std::string refused = "url not allowed on the configured scope: " + url;
  auto canonical = url_for_matching(url);
  // A URL that does not parse, or that carries user information, gets the same refusal as one
  // outside the scope.
  if (!canonical) return fail(refused);
  auto matches = [&](const std::vector<ScopeValue>& entries) {
    // An entry that is not an object with a text `url` matches nothing.
    for (const auto& e : entries)
      if (e.is_object() && e.contains("url") && e["url"].is_string() &&
          glob_match(e["url"].get<std::string>(), *canonical))
        return true;
    return false;
  };
  // Starts refused, so an empty list of scopes allows nothing. The deny pass has to come second
  // and covers all grants: a URL allowed by one grant and denied by another ends up refused.
  bool allowed = false;
  for (const auto& s : scopes) allowed = allowed || matches(s.allow_entries);
  for (const auto& s : scopes)
    if (matches(s.deny_entries)) allowed = false;
  if (!allowed) return fail(refused);
  return {};
}

bool has_line_break(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// Checks everything before the request is added to the resources, so a call that fails leaves no
// rid behind.
Result<Json> http_fetch(PluginContext& ctx, const PluginRequest& req) {
  auto config = object_arg(req, req.args, "clientConfig");
  if (!config) return fail(config.error());
  auto url = text_arg(req, *config, "url");
  if (!url) return fail(url.error());
  auto method = optional_text_arg(req, *config, "method");
  if (!method) return fail(method.error());
  auto timeout = optional_u64_arg(req, *config, "connectTimeout");
  if (!timeout) return fail(timeout.error());
  auto redirections = optional_u64_arg(req, *config, "maxRedirections");
  if (!redirections) return fail(redirections.error());

  auto r = std::make_shared<FetchRequest>();
  // The grants of this command are kept with the request; http_fetch_send judges redirects by them
  // and not by its own grants.
  r->scopes = req.scopes.command_scopes;
  if (auto ok = check_url_scope(r->scopes, *url); !ok) return fail(ok.error());
  r->request.url = *url;
  r->request.method = method->value_or("GET");
  // The method stands in the request line, where a space or line break would end it early. A
  // missing method becomes GET, but an empty text is refused.
  if (r->request.method.empty() || r->request.method.find_first_of(" \r\n") != std::string::npos)
    return fail("invalid HTTP method " + r->request.method);
  // The cap of 3600000 ms (one hour) is applied in 64 bits, before the cast, so a huge number
  // cannot wrap in `long`: 7200000 becomes 3600000.
  if (*timeout) r->request.connect_timeout_ms = static_cast<long>(std::min<std::uint64_t>(**timeout, 3600000));
  // Likewise capped, at 100: a page asking for 500 gets 100, and one that asks for nothing keeps
  // the default of 20.
  if (*redirections) r->request.max_redirections = static_cast<unsigned>(std::min<std::uint64_t>(**redirections, 100));
  if (auto h = config->find("headers"); h != config->end() && !h->is_null()) {
    if (!h->is_array()) return fail("invalid args `headers` for command `fetch`: expected a list of [name, value]");
    for (const auto& pair : *h) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
        return fail("invalid args `headers` for command `fetch`: expected a list of [name, value]");
      const std::string name = pair[0].get<std::string>(), value = pair[1].get<std::string>();
      // A line break would start another header line, and a colon would end the name early, so
      // both are refused in a name. A value may hold colons and may be empty.
      if (name.empty() || has_line_break(name) || has_line_break(value) || name.find(':') != std::string::npos)
        return fail("invalid header name or value: " + name);
      // Appended as a pair, so repeated names are kept, in the page's order.
      r->request.headers.emplace_back(name, value);
    }
  }
  // A null `data` counts as absent. `has_body` is set apart from the bytes, so that an empty body
  // differs from none.
  if (config->contains("data") && !(*config)["data"].is_null()) {
    auto data = bytes_arg(req, *config, "data");
    if (!data) return fail(data.error());
    r->request.body = std::move(*data);
    r->request.has_body = true;
  }
  return Json(ctx.resources.add(r));
}

// Runs the whole transfer and returns status and headers; the body stays in the request until
// fetch_read_body collects it.
Result<Json> http_fetch_send(PluginContext& ctx, const PluginRequest& req) {
  auto r = resource_arg<FetchRequest>(ctx, req);
  if (!r) return fail(r.error());
  HttpRequest request;
  {
    // Testing and setting `sent` under one lock lets only one of two simultaneous sends through.
    // The lock ends before the transfer, so a fetch_read_body during it gets an error at once
    // instead of waiting.
    std::lock_guard<std::mutex> lock((*r)->mutex);
    if ((*r)->sent) return fail("the request was already sent");
    (*r)->sent = true;
    request = (*r)->request;
  }
  const auto scopes = (*r)->scopes;
  // `cancelled` goes in by address, so that a change made during the transfer is seen.
  auto response = http_perform(std::move(request), &(*r)->cancelled,
                               [&](const std::string& url) { return check_url_scope(scopes, url); });
  // `sent` stays true after a failure, so trying again takes a new fetch.
  if (!response) return fail(response.error());
  Json headers = Json::array();
  for (const auto& [k, v] : response->headers) headers.push_back(Json::array({k, v}));
  // Built before the response is moved into the request below, since the move empties it.
  Json out{{"status", response->status},
           {"statusText", response->status_text},
           {"url", response->url},
           {"headers", headers},
           {"rid", req.args["rid"]}};
  std::lock_guard<std::mutex> lock((*r)->mutex);
  (*r)->response = std::move(*response);
  return out;
}

Result<Json> http_fetch_read_body(PluginContext& ctx, const PluginRequest& req) {
  auto r = resource_arg<FetchRequest>(ctx, req);
  if (!r) return fail(r.error());
  std::vector<std::uint8_t> body;
  {
    std::lock_guard<std::mutex> lock((*r)->mutex);
    // This error leaves the request open, so the page can ask again once the send has finished.
    if (!(*r)->response) return fail("the request has no response yet");
    body = std::move((*r)->response->body);
  }
  close_resource_arg(ctx, req);
  return bytes_json(body.data(), body.size());
}

// Sets the flag without taking the mutex, then closes the rid.
Result<Json> http_fetch_cancel(PluginContext& ctx, const PluginRequest& req) {
  auto r = resource_arg<FetchRequest>(ctx, req);
  if (!r) return fail(r.error());
  (*r)->cancelled = true;
  close_resource_arg(ctx, req);
  return Json(nullptr);
}

}  // namespace

// Only fetch_send is a task handler, as it waits for the network; the others work on memory alone,
// and fetch_cancel has to get through while a send is in flight.
void register_http_plugin(PluginContext& ctx) {
  register_plugin_handler(ctx, "plugin:http|fetch", inline_handler(http_fetch));
  register_plugin_handler(ctx, "plugin:http|fetch_send", task_handler(http_fetch_send));
  register_plugin_handler(ctx, "plugin:http|fetch_read_body", inline_handler(http_fetch_read_body));
  register_plugin_handler(ctx, "plugin:http|fetch_cancel", inline_handler(http_fetch_cancel));
}

}  // namespace murmel
