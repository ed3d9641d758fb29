// The toolkit ends the whole process (exit(-1)) when a model lacks what it
// expects: a SenseVoice metadata entry, or the Silero detector's input and
// output names. Some SenseVoice entries it also divides by or indexes with
// unchecked. These checks run first, so a wrong model is an error value.
#pragma once
#include <filesystem>
#include <string_view>

#include "lib/result.h"

namespace murmel {

inline constexpr int SENSE_VOICE_FBANK_DIM = 80;

// Fail naming the first entry or name that is missing or unusable. The
// recogniser's check also reads its token table (speech/token_table.h)
// against the model's vocab_size, and the language against the toolkit's list.
Status check_sense_voice_model(const std::filesystem::path& model, const std::filesystem::path& tokens,
                               std::string_view language);
Status check_silero_vad_model(const std::filesystem::path& model);

}  // namespace murmel
