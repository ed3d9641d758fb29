// Placeholder until text insertion is built.
#include "output/buffer_flush.h"

namespace murmel {

void run_buffer_flush_loop(AppHandle, Shared<std::vector<std::string>>) {}

}  // namespace murmel
