// Copying the toolkit's records, and loading the toolkit library, without
// the toolkit: these faults can't be produced with the real library.
#include <gtest/gtest.h>

#include "speech/recognizer_records.h"
#include "speech/sherpa_api.h"

namespace murmel {
namespace {

// The bytes C3 A9 are a valid é and pass unchanged, while FF can't occur in UTF-8 and becomes EF
// BF BD, the replacement character U+FFFD.
TEST(RecognitionResultCopy, NullTextsAreEmptyAndInvalidUtf8IsReplaced) {
  // The braces zero the record, so lang, event and json stay null pointers and the count stays 0.
  sherpa::OfflineRecognizerResult record{};
  record.text = "caf\xC3\xA9 \xFF!";
  record.emotion = "<|HAPPY|>";
  RecognitionResult r = read_recognition_result(record);
  EXPECT_EQ(r.text, "caf\xC3\xA9 \xEF\xBF\xBD!");
  EXPECT_EQ(r.emotion, "<|HAPPY|>");
  EXPECT_EQ(r.lang, "");
  EXPECT_EQ(r.event, "");
  EXPECT_EQ(r.json, "");
  EXPECT_TRUE(r.tokens.empty());
  EXPECT_TRUE(r.timestamps.empty());
}

TEST(RecognitionResultCopy, ReadsCountTokensBackToBackEvenWithoutTimestamps) {
  // Three terminated strings fill the count; "unread" lies behind them and shows that reading
  // stops there. The third is a lone C3, a lead byte without its continuation, so it is replaced
  // too.
  static const char tokens[] = "he\0llo\0\xC3\0unread";
  sherpa::OfflineRecognizerResult record{};
  record.count = 3;
  record.tokens = tokens;
  RecognitionResult r = read_recognition_result(record);
  EXPECT_EQ(r.tokens, (std::vector<std::string>{"he", "llo", "\xEF\xBF\xBD"}));
  EXPECT_TRUE(r.timestamps.empty());

  // The same count of 3 also gives the length of the times array.
  const float times[] = {0.0f, 0.06f, 0.12f};
  record.timestamps = times;
  EXPECT_EQ(read_recognition_result(record).timestamps, (std::vector<float>{0.0f, 0.06f, 0.12f}));
}

TEST(SpeechSegmentCopy, CopiesSamplesAndStart) {
  const float samples[] = {0.5f, -0.25f};
  // A null sample pointer with a count of 0 gives an empty vector, and the start is still copied.
  VoiceSegment empty = read_speech_segment(sherpa::SpeechSegment{1600, nullptr, 0});
  EXPECT_EQ(empty.start, 1600);
  EXPECT_TRUE(empty.samples.empty());
  EXPECT_EQ(read_speech_segment(sherpa::SpeechSegment{7, samples, 2}).samples, (std::vector<float>{0.5f, -0.25f}));
}

TEST(ToolkitLoading, NamesTheMissingFunctionOrTheLibrary) {
  // A real library that loads but is not the toolkit.
  auto wrong = sherpa::load_api({"libz.so.1"});
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "libz.so.1 has no function SherpaOnnxGetVersionStr");

  auto none = sherpa::load_api({"/nonexistent/libsherpa-onnx-c-api.so"});
  ASSERT_FALSE(none);
  // Only the beginning is compared, because the rest of the text comes from the system's loader.
  EXPECT_TRUE(none.error().starts_with("Could not load libsherpa-onnx-c-api.so: /nonexistent/")) << none.error();
}

}  // namespace
}  // namespace murmel
