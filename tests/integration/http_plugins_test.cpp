// The pages' HTTP client and the analytics sender against a local server.
#include <gtest/gtest.h>

#include <future>
#include <regex>

#include "context/plugin_manifests.h"
#include "framework/plugins/analytics.h"
#include "framework/task_runtime.h"
#include "../support/local_http_server.h"
#include "../support/plugin_call.h"

namespace murmel {
namespace {

using test::HttpExchange;
using test::HttpReply;
using test::LocalHttpServer;
using test::plugin_call;

// The client hands bodies over as a JSON array of byte values: [104, 105] becomes "hi".
std::string text_of(const Json& bytes) {
  std::string s;
  for (const auto& b : bytes) s += static_cast<char>(b.get<int>());
  return s;
}

// Answers by path alone, whatever the method. The default 500 also serves the "/fail" address that
// the analytics test uses to make every attempt fail.
HttpReply route(const HttpExchange& x) {
  if (x.path == "/echo") return HttpReply{200, "echo:" + x.body, {{"X-Reply", "yes"}}};
  if (x.path == "/redirect-in") return HttpReply{302, "", {{"Location", "/echo"}}};
  // "/redirect-out?to=" is 17 characters long, so substr(17) is the target exactly as the test
  // wrote it, with no percent-decoding.
  if (x.path.rfind("/redirect-out", 0) == 0) return HttpReply{302, "", {{"Location", x.path.substr(17)}}};
  if (x.path == "/events") return HttpReply{200, "{}", {}};
  // Three seconds leave the cancel test ample time to act while the request is still unanswered.
  if (x.path == "/slow") {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    return HttpReply{200, "late", {}};
  }
  return HttpReply{500, "no", {}};
}

class HttpPlugins : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("MURMEL_ANALYTICS_URL", server_.url("/events").c_str(), 1);
    ctx_ = test::app_plugin_context(nullptr);
    ASSERT_TRUE(ctx_);
    // Jobs that the plugins spawn run on the fixture's runtime, which lets TearDown wait for them.
    ctx_->spawn = [this](std::function<void()> job) { runtime_.spawn(std::move(job)); };
    // The application's capability with the local server as the HTTP allow-list.
    Capability cap = app_capability();
    // Only the http entries that already have an allow-list are changed, so the other permissions
    // stay as the application grants them. The tables are resolved from the altered copy
    // afterwards.
    for (auto& e : cap.permissions)
      if (e.manifest == "http" && !e.own_allow.empty()) e.own_allow = {ScopeValue{{"url", server_.url("/**")}}};
    ctx_->tables = std::make_shared<const AccessTables>(resolve_capability(plugin_manifests(), cap));
  }
  void TearDown() override {
    // Draining comes first because a spawned job may still be using the context that the next line
    // destroys.
    runtime_.drain();
    ctx_.reset();
  }

  test::Answer call(const std::string& name, const Json& args) { return plugin_call(*ctx_, name, args); }
  // Answers with the request's id, which the send, read and cancel calls take as "rid". A refused
  // fetch is reported here, but the test goes on with the error value.
  Json fetch(const Json& config) {
    auto a = call("plugin:http|fetch", Json{{"clientConfig", config}});
    EXPECT_TRUE(a.ok) << a.value;
    return a.value;
  }

  // Members are destroyed in reverse order, so the server outlives the context and the runtime
  // whose requests it answers.
  LocalHttpServer server_{route};
  std::unique_ptr<PluginContext> ctx_;
  TaskRuntime runtime_;
};

TEST_F(HttpPlugins, FetchSendsTheRequestAndReadsTheBody) {
  // The POST goes to a path that redirects within the allowed scope, so this one test covers the
  // request as sent, the redirect and the final answer.
  const Json rid = fetch({{"method", "POST"},
                          {"url", server_.url("/redirect-in")},
                          {"headers", Json::array({Json::array({"X-Test", "1"})})},
                          {"data", {104, 105}}});
  auto sent = call("plugin:http|fetch_send", Json{{"rid", rid}});
  ASSERT_TRUE(sent.ok) << sent.value;
  EXPECT_EQ(sent.value["status"], 200);
  EXPECT_EQ(sent.value["statusText"], "OK");
  // The address reported is the one that answered after the redirect, not the one asked for.
  EXPECT_EQ(sent.value["url"], server_.url("/echo"));
  EXPECT_NE(std::find(sent.value["headers"].begin(), sent.value["headers"].end(), Json::array({"X-Reply", "yes"})),
            sent.value["headers"].end());
  auto body = call("plugin:http|fetch_read_body", Json{{"rid", rid}});
  ASSERT_TRUE(body.ok) << body.value;
  // A 302 after a POST goes on as a GET without the body.
  EXPECT_EQ(text_of(body.value), "echo:");
  EXPECT_FALSE(call("plugin:http|fetch_read_body", Json{{"rid", rid}}).ok);  // the request is closed

  // The server's own record shows both hops: the POST with its body and header, then the GET that
  // the 302 turned it into.
  const auto seen = server_.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].body, "hi");
  EXPECT_NE(std::find(seen[0].headers.begin(), seen[0].headers.end(), std::make_pair(std::string("x-test"), std::string("1"))),
            seen[0].headers.end());
  EXPECT_EQ(seen[1].method, "GET");
  EXPECT_EQ(seen[1].path, "/echo");
}

TEST_F(HttpPlugins, RedirectsOutOfScopeAreNotFollowed) {
  // This is the same server and port under the name localhost, which the allow-list built from
  // server_.url does not cover. Following the redirect would therefore succeed on the network, and
  // only the scope check stops it.
  const std::string out = "http://localhost:" + std::to_string(server_.port()) + "/echo";
  const Json rid = fetch({{"url", server_.url("/redirect-out?to=" + out)}});
  auto sent = call("plugin:http|fetch_send", Json{{"rid", rid}});
  EXPECT_FALSE(sent.ok);
  EXPECT_EQ(sent.value, "url not allowed on the configured scope: " + out);
  // A single exchange proves that the target was refused before any request went to it.
  EXPECT_EQ(server_.seen().size(), 1u);
  // The application's own tables never reach a plain-http local address.
  ctx_->tables = app_access_tables();
  EXPECT_EQ(call("plugin:http|fetch", Json{{"clientConfig", {{"url", server_.url("/echo")}}}}).value,
            "url not allowed on the configured scope: " + server_.url("/echo"));
}

TEST_F(HttpPlugins, CancelEndsASendInFlight) {
  const Json rid = fetch({{"url", server_.url("/slow")}});
  std::promise<CallAnswer> answered;
  // The call is made directly, with a promise for its answer, because the test must go on and
  // cancel while the send is pending. The loop below waits until the server has seen the request;
  // a cancel before that would not test a send in flight.
  handle_plugin_call(*ctx_, "plugin:http|fetch_send", Json{{"rid", rid}}, CallOrigin{"main", "main", true, ""},
                     [&](CallAnswer a) { answered.set_value(std::move(a)); });
  while (server_.seen().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(call("plugin:http|fetch_cancel", Json{{"rid", rid}}).ok);
  const CallAnswer a = answered.get_future().get();
  EXPECT_FALSE(a.ok);
  // The answer is JSON text, so the quotation marks belong to the expected value.
  EXPECT_EQ(a.json, "\"Request cancelled\"");
}

// All analytics events the server has received, in order.
std::vector<Json> received_events(LocalHttpServer& server, const std::string& path, Json* batch = nullptr) {
  std::vector<Json> events;
  for (const auto& x : server.seen()) {
    if (x.path != path || x.method != "POST") continue;
    const Json b = Json::parse(x.body);
    // Each matching request overwrites this, so the caller gets the last batch while the events of
    // all batches are gathered.
    if (batch) *batch = b;
    for (const auto& e : b["events"]) events.push_back(e);
  }
  return events;
}

TEST_F(HttpPlugins, AnalyticsEventsArePostedInBatches) {
  register_analytics_plugin(*ctx_, AnalyticsOptions{"A-EU-0000000001", server_.url("/events"), std::chrono::milliseconds(100)});
  for (const char* name : {"app_open", "dictation_start", "dictation_stop"}) {
    auto a = call("plugin:statsnest|track_event", Json{{"event", name}, {"payload", {{"lang", "zh"}}}});
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.value, nullptr);
  }
  // An event without a name is refused, and the count of exactly three below shows that it was not
  // queued either.
  EXPECT_FALSE(call("plugin:statsnest|track_event", Json{{"payload", {}}}).ok);
  Json batch;
  std::vector<Json> events;
  // Polls for at most 200 times 25 ms, about five seconds. It counts events and not requests,
  // since the sender may split the three over several batches.
  for (int i = 0; i < 200 && events.size() < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    events = received_events(server_, "/events", &batch);
  }
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(batch["appKey"], "A-EU-0000000001");
  EXPECT_EQ(events[0]["eventName"], "app_open");
  EXPECT_EQ(events[2]["eventName"], "dictation_stop");
  EXPECT_EQ(events[1]["props"], Json({{"lang", "zh"}}));
  // Events tracked by one sender share a session, from the first to the last.
  EXPECT_EQ(events[0]["sessionId"], events[2]["sessionId"]);
  EXPECT_TRUE(std::regex_match(events[0]["timestamp"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));
  EXPECT_EQ(events[0]["systemProps"]["osName"], "linux");
  EXPECT_EQ(events[0]["systemProps"]["appVersion"], "0.1.3");
  EXPECT_EQ(ctx_->analytics->batches_dropped(), 0u);
}

TEST_F(HttpPlugins, AnalyticsDropsABatchAfterBoundedRetriesAndFlushesOnStop) {
  AnalyticsSender failing(AnalyticsOptions{"k", server_.url("/fail"), std::chrono::milliseconds(50)});
  failing.track("lost", Json::object());
  // Waits for the drop counter and not for requests, as the batch is given up only after its last
  // attempt.
  for (int i = 0; i < 200 && failing.batches_dropped() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_EQ(failing.batches_dropped(), 1u);
  // One batch was dropped, so the requests seen must equal the attempts allowed for it: no endless
  // retrying and no early surrender.
  EXPECT_EQ(server_.seen().size(), static_cast<std::size_t>(AnalyticsSender::ATTEMPTS));

  {
    // A long interval: only stopping sends the event.
    AnalyticsSender sender(AnalyticsOptions{"k", server_.url("/events"), std::chrono::hours(1)});
    sender.track("last", Json::object());
  }
  // The failed posts above went to "/fail" and are filtered out by path, so only the flushed event
  // remains.
  const auto events = received_events(server_, "/events");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["eventName"], "last");
}

}  // namespace
}  // namespace murmel
