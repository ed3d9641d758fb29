// Loading the speech models from a model folder: the error texts of each
// missing piece, and a full load with the stand-in and Silero models.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "speech/models.h"
#include "speech/recognizer.h"

namespace murmel {
namespace {
namespace fs = std::filesystem;

fs::path fixtures() { return fs::path(std::getenv("MURMEL_FIXTURES")); }

// A model folder holding the chosen files of the fixture models.
class ModelFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("murmel-models-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Folder `name` under the test's root with these files of the fixture models.
  std::string with(const std::string& name, std::initializer_list<const char*> files) {
    const fs::path folder = root_ / name;
    fs::create_directories(folder);
    for (const char* file : files) {
      fs::create_directories((folder / file).parent_path());
      fs::copy_file(fixtures() / "models" / file, folder / file);
    }
    return folder.string();
  }

  fs::path root_;
};

TEST_F(ModelFolder, EachMissingPieceHasItsText) {
  struct Case {
    std::optional<std::string> folder;
    std::string error;
  };
  const std::string none = "Could not find 'models' directory.";
  const std::string missing = (root_ / "absent").string();
  const Case cases[] = {
      {std::nullopt, none},
      {"", none},
      {missing, none},
      {with("empty", {}), "SenseVoice model not found at: " + (root_ / "empty/sensevoice/model.onnx").string()},
      {with("model", {SENSE_VOICE_MODEL_FILE}),
       "SenseVoice tokens not found at: " + (root_ / "model/sensevoice/tokens.txt").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder.value_or("(none)"));
    auto loaded = load_models(c.folder, 0.4f, "zh");
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), c.error);
  }
  // The detector's file is not looked for first: the toolkit refuses it.
  auto no_vad = load_models(with("no_vad", {SENSE_VOICE_MODEL_FILE, SENSE_VOICE_TOKENS_FILE}), 0.4f, "zh");
  ASSERT_FALSE(no_vad);
  EXPECT_TRUE(no_vad.error().starts_with("VAD Init failed: ")) << no_vad.error();
}

TEST_F(ModelFolder, LoadsWarmsUpAndHandsOutAUsablePair) {
  const std::string folder = with("full", {SENSE_VOICE_MODEL_FILE, SENSE_VOICE_TOKENS_FILE, VAD_MODEL_FILE});
  ::testing::internal::CaptureStdout();
  auto loaded = load_models(folder, 0.4f, "ja");
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(loaded) << loaded.error();

  const std::string exe_dir = fs::read_symlink("/proc/self/exe").parent_path().string();
  EXPECT_EQ(out, "Searching for models...\n"
                 "Checking exe dir: " + exe_dir + "\n"
                 "Found models at: " + folder + "\n"
                 "Loading SenseVoice model from: " + folder + "/sensevoice/model.onnx\n"
                 "SenseVoice model loaded successfully.\n"
                 "Loading VAD model from: " + folder + "/vad/model.onnx\n"
                 "VAD model loaded successfully.\n"
                 "Warming up SenseVoice model...\n"
                 "Warm-up complete.\n");

  // The language argument and inverse text normalisation reach the model.
  auto recognizer = loaded->recognizer->lock();
  ASSERT_TRUE(recognizer);
  auto recognized = transcribe(**recognizer, 16000, warmup_signal());
  ASSERT_TRUE(recognized) << recognized.error();
  const RecognitionResult& r = *recognized;
  EXPECT_EQ(r.lang, "<|ja|>");
  EXPECT_EQ(r.text, "Hello, world.");
  auto vad = loaded->vad->lock();
  ASSERT_TRUE(vad);
  EXPECT_TRUE(is_vad_empty(**vad));
}

}  // namespace
}  // namespace murmel
