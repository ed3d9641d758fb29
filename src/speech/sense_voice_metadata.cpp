#include "speech/sense_voice_metadata.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "speech/onnx_metadata.h"

namespace murmel {
namespace {

// Entries read as integers; the toolkit takes atoi of the text and exits when
// the text is empty or the number negative.
constexpr std::string_view INTEGER_KEYS[] = {
    "vocab_size", "lfr_window_size", "lfr_window_shift", "normalize_samples", "with_itn", "without_itn",
    "lang_auto",  "lang_zh",         "lang_en",          "lang_ja",           "lang_ko",  "lang_yue"};
constexpr std::string_view VECTOR_KEYS[] = {"neg_mean", "inv_stddev"};

// The toolkit's float list: comma-separated, empty fields skipped, every other
// field a whole number text. Gives the count, or -1 when a field is no number.
long count_floats(const std::string& text) {
  long count = 0;
  std::size_t begin = 0;
  while (begin <= text.size()) {
    std::size_t end = text.find(',', begin);
    if (end == std::string::npos) end = text.size();
    const std::string field = text.substr(begin, end - begin);
    if (!field.empty()) {
      char* stop = nullptr;
      std::strtof(field.c_str(), &stop);
      if (stop == field.c_str() || *stop != '\0') return -1;
      ++count;
    }
    begin = end + 1;
  }
  return count;
}

}  // namespace

Status check_sense_voice_metadata(const std::filesystem::path& model) {
  auto metadata = read_onnx_metadata(model);
  if (!metadata) return fail("Cannot read model metadata of " + model.string() + ": " + metadata.error());
  auto bad = [&](std::string_view key) {
    return fail("Model metadata '" + std::string(key) + "' missing or invalid in " + model.string());
  };
  auto value = [&](std::string_view key) -> const std::string* {
    auto it = metadata->find(std::string(key));
    return it == metadata->end() || it->second.empty() ? nullptr : &it->second;
  };
  for (auto key : INTEGER_KEYS) {
    const std::string* text = value(key);
    if (!text || std::atoi(text->c_str()) < 0) return bad(key);
  }
  // A zero window shift divides by zero; a window other than the features'
  // makes the normalisation read past its tables.
  if (std::atoi(value("lfr_window_shift")->c_str()) < 1) return bad("lfr_window_shift");
  const long window = std::atoi(value("lfr_window_size")->c_str());
  if (window < 1) return bad("lfr_window_size");
  for (auto key : VECTOR_KEYS) {
    const std::string* text = value(key);
    if (!text || count_floats(*text) != window * SENSE_VOICE_FBANK_DIM) return bad(key);
  }
  return {};
}

}  // namespace murmel
