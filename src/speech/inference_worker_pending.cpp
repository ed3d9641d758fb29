// Placeholder until the inference worker is built.
#include "speech/inference_worker.h"

namespace murmel {

void run_inference_thread(AppHandle, Receiver<std::vector<float>> segments, std::filesystem::path,
                          RecognizerCell, Shared<std::vector<std::string>>) {
  while (segments.recv()) {
  }
}

}  // namespace murmel
