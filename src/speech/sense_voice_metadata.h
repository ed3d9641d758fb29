// The toolkit ends the whole process (exit(-1)) when a SenseVoice model lacks
// a metadata entry it needs, and divides by or indexes with some of them
// unchecked. This check runs first, so a bad model is an error value instead.
#pragma once
#include <filesystem>

#include "lib/result.h"

namespace murmel {

inline constexpr int SENSE_VOICE_FBANK_DIM = 80;

// Fails naming the first entry that is missing or unusable.
Status check_sense_voice_metadata(const std::filesystem::path& model);

}  // namespace murmel
