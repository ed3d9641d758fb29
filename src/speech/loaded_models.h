// The loaded recogniser and voice-activity detector, each shared and behind a
// lock of its own. Copying a LoadedModels copies the two references only.
#pragma once
#include <memory>
#include <mutex>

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

}  // namespace murmel
