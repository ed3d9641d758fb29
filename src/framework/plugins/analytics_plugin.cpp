// "statsnest": usage analytics raised by the pages (see analytics.h for what
// is sent and when).
//
// | command     | arguments                   | result                             |
// |-------------|-----------------------------|------------------------------------|
// | track_event | {event, payload?: {..}}     | null at once; the event is queued  |
#include <clocale>
#include <cstdio>
#include <ctime>

#include "context/app_info.h"
#include "framework/framework_info.h"
#include "framework/plugins/analytics.h"
#include "framework/plugins/http_client.h"
#include "framework/plugins/plugin_args.h"
#include "platform/random.h"
#include "platform/threads.h"

namespace murmel {
namespace {

// Builds a version 4 UUID as 36 characters of text; the buffer's 37th byte holds the terminator.
std::string random_session_id() {
  std::uint8_t b[16] = {};
  if (!platform::random_bytes(b)) {
    const auto t = std::chrono::steady_clock::now().time_since_epoch().count();
    // Without random bytes the clock count fills the array, its eight bytes written twice: b[0]
    // and b[8] both take the lowest one.
    for (std::size_t i = 0; i < sizeof b; ++i) b[i] = static_cast<std::uint8_t>(t >> (8 * (i % 8)));
  }
  // The upper four bits become 4, the UUID version, and the top two bits of b[8] become 10, the
  // variant. For example 0xa7 turns into 0x47 here, and 0xff into 0xbf below.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);
  char out[37];
  std::snprintf(out, sizeof out, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return out;
}

std::string utc_now() {
  // The civil calendar of <chrono>: the same on every platform, no gmtime_r.
  using namespace std::chrono;
  const auto now = floor<milliseconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date{day};
  // Time since midnight UTC. As `now` was floored to milliseconds, subseconds() counts 0 to 999
  // and fits the three digits.
  const hh_mm_ss clock{now - day};
  char out[96];
  std::snprintf(out, sizeof out, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
  return out;
}

// Takes the first variable that is set and not empty, in the order POSIX gives them, and cuts off
// encoding and modifier: "de_DE.UTF-8" gives "de_DE". The result is empty when none is set.
std::string locale_name() {
  for (const char* v : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* l = std::getenv(v);
    if (l && *l) {
      std::string s = l;
      return s.substr(0, s.find_first_of(".@"));
    }
  }
  return "";
}

}  // namespace

// The thread starts in the body, after every member is constructed, because run() uses the mutex,
// the queue and the options at once.
AnalyticsSender::AnalyticsSender(AnalyticsOptions options)
    : options_(std::move(options)), session_id_(random_session_id()) {
  // Should the sender fail, its thread ends with an error line; the pages'
  // calls still succeed and queue.
  thread_ = platform::spawn_joinable([this] { run(); });
}

// The flag is set under the mutex so that run() cannot miss it between testing its condition and
// going to sleep. The join may have to wait for a request under way and its retries.
AnalyticsSender::~AnalyticsSender() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

// The event is built before the lock is taken, so its timestamp is the moment of the call, not of
// sending, and the mutex is held just for the queue change.
void AnalyticsSender::track(const std::string& name, const Json& props) {
  Json event{{"eventName", name},
             {"props", props.is_object() ? props : Json::object()},
             {"timestamp", utc_now()},
             {"sessionId", session_id_},
             {"systemProps",
              {{"osName", "linux"}, {"appVersion", APP_VERSION}, {"locale", locale_name()}, {"engineName", FRAMEWORK_NAME}}}};
  bool full = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The oldest event makes room, so the queue never holds more than MAX_QUEUED.
    if (queue_.size() >= MAX_QUEUED) queue_.pop_front();
    queue_.push_back(std::move(event));
    full = queue_.size() >= MAX_BATCH;
  }
  // Below a full batch the thread is left asleep and the event goes out with the next flush
  // interval.
  if (full) wake_.notify_all();
}

std::size_t AnalyticsSender::batches_sent() {
  std::lock_guard<std::mutex> lock(mutex_);
  return sent_;
}

std::size_t AnalyticsSender::batches_dropped() {
  std::lock_guard<std::mutex> lock(mutex_);
  return dropped_;
}

// Makes one attempt and reports whether it got a 2xx status: 204 counts as sent, while 302, 500 or
// no response at all count as failed. Retrying is left to run().
bool AnalyticsSender::send(const Json& batch) {
  HttpRequest request;
  request.method = "POST";
  request.url = options_.endpoint;
  request.headers = {{"Content-Type", "application/json"}};
  const std::string text = to_json_text(batch);
  request.body.assign(text.begin(), text.end());
  request.has_body = true;
  request.connect_timeout_ms = 5000;
  request.total_timeout_ms = 15000;
  request.max_redirections = 0;
  auto response = http_perform(std::move(request), nullptr, nullptr);
  return response && response->status >= 200 && response->status < 300;
}

// Holds the mutex except while sending. Each wake-up empties the queue in batches: 250 waiting
// events go out as 100, 100 and 50.
void AnalyticsSender::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait_for(lock, options_.flush_interval, [this] { return stopping_ || queue_.size() >= MAX_BATCH; });
    // On the way out one batch is tried once, so stopping stays bounded.
    const bool final_round = stopping_;
    while (!queue_.empty()) {
      Json events = Json::array();
      while (!queue_.empty() && events.size() < MAX_BATCH) {
        events.push_back(std::move(queue_.front()));
        queue_.pop_front();
      }
      const Json batch{{"appKey", options_.app_key}, {"events", std::move(events)}};
      // Released for the network call and the pauses, so track() can go on queueing. The events
      // have already left the queue and cannot be dropped by its size limit meanwhile.
      lock.unlock();
      bool ok = false;
      for (int attempt = 0; attempt < (final_round ? 1 : ATTEMPTS) && !ok; ++attempt) {
        // With three attempts the pauses are 500 ms before the second and 1000 ms before the
        // third.
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(500 * attempt));
        ok = send(batch);
      }
      lock.lock();
      (ok ? sent_ : dropped_)++;
      // Leaves the rest of the queue for the final round, which also breaks here after its one
      // batch; what remains then is discarded.
      if (stopping_) break;
    }
    if (final_round) return;
  }
}

namespace {

Result<Json> track_event(PluginContext& ctx, const PluginRequest& req) {
  auto event = text_arg(req, req.args, "event");
  if (!event) return fail(event.error());
  auto payload = object_arg(req, req.args, "payload");
  if (!payload) return fail(payload.error());
  // Without a sender the event is discarded and the page still gets null.
  if (ctx.analytics) ctx.analytics->track(*event, *payload);
  return Json(nullptr);
}

}  // namespace

// The sender is created first, so its thread is already running when the command becomes
// reachable.
void register_analytics_plugin(PluginContext& ctx, const AnalyticsOptions& options) {
  ctx.analytics = std::make_unique<AnalyticsSender>(options);
  register_plugin_handler(ctx, "plugin:statsnest|track_event", inline_handler(track_event));
}

}  // namespace murmel
