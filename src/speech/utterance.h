// What the inference worker does to an utterance around recognition: the
// level normalisation before, the content test after.
#pragma once
#include <span>
#include <string_view>

namespace murmel {

inline constexpr float NORMALIZE_TARGET_PEAK = 0.8f;
inline constexpr float NORMALIZE_MAX_GAIN = 50.0f;

// Removes the mean, then scales the peak to NORMALIZE_TARGET_PEAK with at
// most NORMALIZE_MAX_GAIN, all in 32-bit float with sums taken in order;
// answers the resulting RMS. A NaN sample is passed over by the peak.
float normalize_segment(std::span<float> samples);

// False for a text that, with Unicode white space trimmed from both ends,
// holds only ASCII punctuation, control characters and the marks
// "。，！？、"; white space inside counts as content.
bool has_content(std::string_view text);

}  // namespace murmel
