// The loaded recogniser and voice-activity detector, each shared and behind a
// lock of its own. Copying a LoadedModels copies the two references only.
#pragma once
#include <memory>
#include <mutex>

#include "shell/locked.h"

namespace murmel {

class RecognizerHandle;
class VadHandle;

// A Locked value with a second, longer claim beside its lock. The lock guards
// one use; the claim is held across many uses by one owner at a time. Take
// the claim first, never while holding the lock.
template <class T>
class ClaimableLocked : public Locked<T> {
 public:
  using Locked<T>::Locked;
  std::timed_mutex& claim() { return claim_; }

 private:
  std::timed_mutex claim_;
};

using RecognizerCell = std::shared_ptr<Locked<RecognizerHandle>>;
// The detector keeps state from window to window, so a recording claims it
// from its first window to the end of its flush: two recordings never feed it
// at once. Build one with std::make_shared<VadCell::element_type>(handle).
using VadCell = std::shared_ptr<ClaimableLocked<VadHandle>>;

struct LoadedModels {
  RecognizerCell recognizer;
  VadCell vad;
};

}  // namespace murmel
