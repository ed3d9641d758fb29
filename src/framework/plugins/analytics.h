// The usage-analytics sender: events the pages raise are queued and posted in
// batches by one background thread, so a page's call never waits on the
// network.
//
// What is sent, as one JSON POST per batch to the installation's endpoint:
//   {"appKey": <analytics_app_key()>,
//    "events": [{"eventName", "props" (the page's own object, or {}),
//                "timestamp" (UTC, ISO 8601 with milliseconds),
//                "sessionId" (random per process start, never stored),
//                "systemProps": {"osName": "linux", "appVersion", "locale",
//                                "engineName": "loomkit"}}]}
// Nothing that names the user or the machine is sent.
//
// Thread safety: track() may be called from any thread; the destructor stops
// the thread, sending what is queued one last time.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "framework/plugins/registry.h"
#include "lib/json.h"

namespace murmel {

class AnalyticsSender {
 public:
  static constexpr std::size_t MAX_QUEUED = 1000;  // older events are dropped beyond this
  static constexpr std::size_t MAX_BATCH = 100;
  static constexpr int ATTEMPTS = 3;              // then the batch is dropped

  explicit AnalyticsSender(AnalyticsOptions options);
  ~AnalyticsSender();
  AnalyticsSender(const AnalyticsSender&) = delete;
  AnalyticsSender& operator=(const AnalyticsSender&) = delete;

  void track(const std::string& name, const Json& props);

  // Counters for tests and diagnostics.
  std::size_t batches_sent();
  std::size_t batches_dropped();

 private:
  void run();
  bool send(const Json& batch);

  AnalyticsOptions options_;
  std::string session_id_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Json> queue_;
  bool stopping_ = false;
  std::size_t sent_ = 0;
  std::size_t dropped_ = 0;
  std::thread thread_;
};

}  // namespace murmel
