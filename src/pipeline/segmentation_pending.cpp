// Placeholder until segmentation is built.
#include "pipeline/segmentation.h"

namespace murmel {

void run_segmentation_loop(Receiver<Samples> chunks, std::uint16_t, std::uint32_t, VadCell, Sender<Samples>,
                           AtomicFlag is_recording, std::uint64_t, AppHandle, RecordingSuperseded) {
  while (is_recording->load() && chunks.recv()) {
  }
}

}  // namespace murmel
