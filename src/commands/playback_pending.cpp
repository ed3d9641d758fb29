// Placeholder until playback preparation is built.
#include "commands/playback.h"
#include "lib/not_available.h"

namespace murmel {

Result<std::vector<std::uint8_t>> prepare_audio_for_playback(AppState&, const AppHandle&, const std::string&) {
  throw NotAvailableYet("prepare_audio_for_playback");
}

}  // namespace murmel
