// The loaded recogniser and voice-activity detector, each shared and behind a
// lock of its own. Copying a LoadedModels copies the two references only.
#pragma once
#include <memory>

#include "shell/locked.h"

namespace murmel {

class RecognizerHandle;
class VadHandle;

using RecognizerCell = std::shared_ptr<Locked<RecognizerHandle>>;
using VadCell = std::shared_ptr<Locked<VadHandle>>;

struct LoadedModels {
  RecognizerCell recognizer;
  VadCell vad;
};

}  // namespace murmel
