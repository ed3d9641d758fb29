// The recogniser binding over the real sherpa-onnx library, with the stand-in
// SenseVoice model and the real Silero model from the fixtures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/wav_reader.h"
#include "speech/recognizer.h"

namespace murmel {
namespace {

std::string fixture(const std::string& name) { return std::string(std::getenv("MURMEL_FIXTURES")) + "/" + name; }

RecognizerSettings standin_settings(const std::string& folder) {
  RecognizerSettings settings = default_recognizer_settings();
  settings.model = fixture(folder + "/sensevoice/model.onnx");
  settings.tokens = fixture(folder + "/sensevoice/tokens.txt");
  return settings;
}

VadSettings silero_settings() {
  VadSettings s;
  s.model = fixture("models/vad/model.onnx");
  s.threshold = 0.4f;
  s.min_silence_duration = 0.3f;
  s.min_speech_duration = 0.25f;
  s.max_speech_duration = 15.0f;
  s.sample_rate = 16000;
  s.window_size = 512;
  return s;
}

// The stand-in answers with a fixed text chosen by the ITN setting and a
// language token chosen by the language setting, so a setting that lands at
// the wrong place in the toolkit's record changes the answer.
TEST(RecognizerBinding, SettingsReachTheModel) {
  const auto speech = testing::read_wav_s16(fixture("speech_16k.wav"));
  ASSERT_EQ(speech.sample_rate, 16000u);
  const std::vector<float> one_second(speech.samples.begin() + 8000, speech.samples.begin() + 24000);
  struct Case {
    const char* language;
    bool use_itn;
    const char* lang;
    const char* text;
  };
  for (const Case& c : {Case{"zh", true, "<|zh|>", "Hello, world."}, Case{"ja", false, "<|ja|>", "hello world"},
                        Case{"auto", true, "<|en|>", "Hello, world."}}) {
    SCOPED_TRACE(c.language);
    RecognizerSettings settings = standin_settings("models");
    settings.language = c.language;
    settings.use_itn = c.use_itn;
    auto recognizer = create_recognizer(settings);
    ASSERT_TRUE(recognizer) << recognizer.error();
    for (int round = 0; round < 2; ++round) {  // nothing is kept between calls
      auto recognized = transcribe(*recognizer, 16000, one_second);
      ASSERT_TRUE(recognized) << recognized.error();
      const RecognitionResult& r = *recognized;
      EXPECT_EQ(r.lang, c.lang);
      EXPECT_EQ(r.text, c.text);
      EXPECT_EQ(r.emotion, "<|NEUTRAL|>");
      EXPECT_EQ(r.event, "<|Speech|>");
      EXPECT_EQ(r.tokens.size(), c.use_itn ? 4u : 2u);
      EXPECT_EQ(r.timestamps.size(), r.tokens.size());
      EXPECT_NE(r.json.find("\"lang\""), std::string::npos) << r.json;
    }
  }
}

TEST(RecognizerBinding, RefusesWhatTheToolkitWouldExitOrChokeOn) {
  // Without the metadata check the toolkit ends this test process.
  auto no_lang = create_recognizer(standin_settings("broken/no_lang_ko"));
  ASSERT_FALSE(no_lang);
  EXPECT_NE(no_lang.error().find("'lang_ko'"), std::string::npos) << no_lang.error();

  // The runtime throws on this one; the exception stays inside the binding.
  auto bad_graph = create_recognizer(standin_settings("broken/bad_graph"));
  ASSERT_FALSE(bad_graph);
  EXPECT_TRUE(bad_graph.error().starts_with("Failed to create recognizer")) << bad_graph.error();

  RecognizerSettings with_nul = standin_settings("models");
  with_nul.language = std::string("en\0x", 4);
  auto nul = create_recognizer(with_nul);
  ASSERT_FALSE(nul);
  EXPECT_NE(nul.error().find("NUL"), std::string::npos) << nul.error();

  RecognizerSettings no_tokens = standin_settings("models");
  no_tokens.tokens += ".missing";
  EXPECT_FALSE(create_recognizer(no_tokens));
}

// The toolkit ends the process on a line it cannot read, crashes on a web page
// saved as the table, and throws at every transcription when ids are missing:
// each table is refused before the toolkit sees it, naming what is wrong.
TEST(RecognizerBinding, DamagedTokenTablesAndUnknownLanguagesAreRefused) {
  std::ifstream full_file(fixture("models/sensevoice/tokens.txt"));
  const std::string full((std::istreambuf_iterator<char>(full_file)), std::istreambuf_iterator<char>());
  std::size_t end_of_13 = 0;
  for (int line = 0; line < 13; ++line) end_of_13 = full.find('\n', end_of_13) + 1;
  const std::string first_13 = full.substr(0, end_of_13);  // no text tokens
  struct Case {
    const char* name;
    std::string table;
    const char* error;
  };
  const Case cases[] = {
      {"line without a number", full + "abc x\n", "line 19 is not a token and its number: \"abc x\""},
      {"web page", "<!DOCTYPE html>\n<html><head><title>Not Found</title></head></html>\n",
       "line 1 is not a token and its number: \"<!DOCTYPE html>\""},
      {"empty", "", "it holds no tokens"},
      {"missing ids", first_13, "it lacks token 13 of the model's 18"},
  };
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("murmel-bad-tokens-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(folder / "tokens.txt", std::ios::binary | std::ios::trunc) << c.table;
    RecognizerSettings settings = standin_settings("models");
    settings.tokens = (folder / "tokens.txt").string();
    auto recognizer = create_recognizer(settings);
    ASSERT_FALSE(recognizer);
    EXPECT_EQ(recognizer.error(), "Token table \"" + settings.tokens + "\": " + c.error);
  }
  std::filesystem::remove_all(folder);

  // Windows line ends and blank lines are fine.
  RecognizerSettings crlf = standin_settings("models");
  std::string with_cr;
  for (char ch : full) with_cr += ch == '\n' ? std::string("\r\n\n") : std::string(1, ch);
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "tokens.txt", std::ios::binary) << with_cr;
  crlf.tokens = (folder / "tokens.txt").string();
  EXPECT_TRUE(create_recognizer(crlf));
  std::filesystem::remove_all(folder);

  RecognizerSettings unknown = standin_settings("models");
  unknown.language = "xx";
  auto refused = create_recognizer(unknown);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Unknown language \"xx\": use auto, zh, en, ja, ko or yue");
}

TEST(VadBinding, FindsTheTwoSentencesOfTheSpeechFile) {
  auto vad = create_vad(silero_settings(), 600.0f);
  ASSERT_TRUE(vad) << vad.error();
  const auto speech = testing::read_wav_s16(fixture("speech_16k.wav"));
  std::vector<VoiceSegment> segments;
  bool heard_speech = false;
  for (std::size_t at = 0; at + 512 <= speech.samples.size(); at += 512) {
    accept_waveform(*vad, std::vector<float>(speech.samples.begin() + at, speech.samples.begin() + at + 512));
    heard_speech |= is_speech_detected(*vad);
    while (!is_vad_empty(*vad)) {
      segments.push_back(front_segment(*vad));
      pop_segment(*vad);
    }
  }
  EXPECT_TRUE(heard_speech);
  ASSERT_EQ(segments.size(), 2u);
  // Sentence one starts after 0.5 s of silence; sentence two after the 1.5 s gap.
  EXPECT_NEAR(segments[0].start / 16000.0, 0.5, 0.3);
  EXPECT_GT(segments[1].start, segments[0].start + static_cast<int>(segments[0].samples.size()) + 16000);
  for (const auto& s : segments) EXPECT_GT(s.samples.size(), 16000u);
}

TEST(VadBinding, RefusalIsAnErrorNotAHandle) {
  // The toolkit refuses an absent file itself; on a model that is not Silero
  // it would end this test process.
  for (const char* model : {"models/vad/absent.onnx", "models/sensevoice/model.onnx"}) {
    SCOPED_TRACE(model);
    VadSettings settings = silero_settings();
    settings.model = fixture(model);
    EXPECT_FALSE(create_vad(settings, 600.0f));
  }
}

}  // namespace
}  // namespace murmel
