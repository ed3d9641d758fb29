#include "speech/utterance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace murmel {
namespace {

TEST(Utterance, ContentTestDropsPunctuationAndWhiteSpaceOnly) {
  struct Case {
    const char* text;
    bool content;
  };
  const Case cases[] = {
      {"", false},
      {"hello", true},
      {"!?.,;:", false},
      {"\u3002\uff0c\uff01\uff1f\u3001", false},
      {"  ,  ", false},                 // trimmed to ","
      {"\u3000\u00a0.\u2003\n", false},  // Unicode white space around a full stop
      {", ,", true},                     // white space inside counts as content
      {"\x01\x7f\xc2\x9f", false},       // control characters, C1 included
      {"\u00bf", true},                  // Latin-1 punctuation is content
      {"\u2026", true},                  // so is the ellipsis
      {"a.", true},
      {"\u4f60\u597d\u3002", true},
      {"\u200b", true},                  // zero-width space is not White_Space
  };
  for (const auto& c : cases) EXPECT_EQ(has_content(c.text), c.content) << '"' << c.text << '"';
}

TEST(Utterance, NormalisationRemovesTheMeanAndScalesThePeak) {
  // Mean 0.1, peak after removal 0.2 -> gain 4.
  std::vector<float> a = {0.3f, -0.1f, 0.1f, 0.1f};
  const float rms = normalize_segment(a);
  EXPECT_NEAR(a[0], 0.8f, 1e-6f);
  EXPECT_NEAR(a[1], -0.8f, 1e-6f);
  EXPECT_NEAR(a[2], 0.0f, 1e-6f);
  EXPECT_NEAR(rms, std::sqrt(0.32f), 1e-6f);

  // A quiet segment gets at most 50 times louder.
  std::vector<float> quiet = {0.001f, -0.001f};
  normalize_segment(quiet);
  EXPECT_NEAR(quiet[0], 0.05f, 1e-7f);

  // All equal: zero after the mean, left alone, RMS 0.
  std::vector<float> flat(100, 0.25f);
  EXPECT_EQ(normalize_segment(flat), 0.0f);
  for (float x : flat) EXPECT_EQ(x, 0.0f);

}

}  // namespace
}  // namespace murmel
