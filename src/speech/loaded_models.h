// The loaded recogniser and voice-activity detector, each shared and behind a
// lock of its own. Copying a LoadedModels copies the two references only.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "shell/locked.h"

namespace murmel {

class RecognizerHandle;
class VadHandle;

using RecognizerCell = std::shared_ptr<Locked<RecognizerHandle>>;

// The shared detector behind its lock, plus a claim beside it. The detector
// keeps state from window to window, so a recording holds the claim from its
// first window to the end of its flush: two recordings never feed it at once.
// The lock guards one window; take the claim first, never while holding it.
// Copies share the detector and the claim; build one cell per detector.
class VadCell {
 public:
  VadCell() = default;
  // Implicit, so a loader can hand over its locked detector as it is.
  VadCell(std::shared_ptr<Locked<VadHandle>> detector);  // NOLINT(google-explicit-constructor)

  // Defined where VadHandle is complete.
  Locked<VadHandle>* operator->() const;
  Locked<VadHandle>& operator*() const;
  Locked<VadHandle>* get() const;
  explicit operator bool() const;
  std::timed_mutex& claim() const;

 private:
  std::shared_ptr<Locked<VadHandle>> detector_;
  std::shared_ptr<std::timed_mutex> claim_;
};

struct LoadedModels {
  RecognizerCell recognizer;
  VadCell vad;
};

// Model loads run one at a time: a load holds two models in memory while it
// builds them, and a real model is near 1 GB. A request that comes during a
// load waits for it and is then served, with every other waiting request, by
// one more load, which reads the settings when it starts.
struct ModelLoadQueue {
  std::mutex mutex;
  std::condition_variable finished;
  bool running = false;
  std::uint64_t requested = 0;  // requests so far, numbered from 1
  std::uint64_t served = 0;     // the requests made before the last finished load started
  std::optional<std::string> last_error;  // that load's failure; nothing: it succeeded
};

}  // namespace murmel
