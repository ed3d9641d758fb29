#include "speech/model_checks.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "lib/debug_path.h"
#include "lib/utf8.h"
#include "speech/onnx_model.h"
#include "speech/token_table.h"

namespace murmel {
namespace {

// Entries read as integers; the toolkit takes atoi of the text and exits when
// the text is empty or the number negative.
constexpr std::string_view INTEGER_KEYS[] = {
    "vocab_size", "lfr_window_size", "lfr_window_shift", "normalize_samples", "with_itn", "without_itn",
    "lang_auto",  "lang_zh",         "lang_en",          "lang_ja",           "lang_ko",  "lang_yue"};
constexpr std::string_view VECTOR_KEYS[] = {"neg_mean", "inv_stddev"};
// The toolkit refuses any other language (and takes the empty one as "auto").
constexpr std::string_view LANGUAGES[] = {"", "auto", "zh", "en", "ja", "ko", "yue"};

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

Result<OnnxModelInfo> read_info(const std::filesystem::path& model) {
  auto info = read_onnx_model_info(model);
  if (!info) return fail("Cannot read model " + path_text(model) + ": " + info.error());
  return info;
}

}  // namespace

Status check_sense_voice_model(const std::filesystem::path& model, const std::filesystem::path& tokens,
                               std::string_view language) {
  if (std::find(std::begin(LANGUAGES), std::end(LANGUAGES), language) == std::end(LANGUAGES))
    return fail("Unknown language " + debug_text(std::string(language)) + ": use auto, zh, en, ja, ko or yue");
  auto info = read_info(model);
  if (!info) return fail(info.error());
  auto bad = [&](std::string_view key) {
    return fail("Model metadata '" + std::string(key) + "' missing or invalid in " + path_text(model));
  };
  auto value = [&](std::string_view key) -> const std::string* {
    auto it = info->metadata.find(std::string(key));
    return it == info->metadata.end() || it->second.empty() ? nullptr : &it->second;
  };
  for (auto key : INTEGER_KEYS) {
    const std::string* text = value(key);
    if (!text || std::atoi(text->c_str()) < 0) return bad(key);
  }
  // A zero window shift divides by zero; tables that don't match the window
  // make the normalisation read past their end.
  if (std::atoi(value("lfr_window_shift")->c_str()) < 1) return bad("lfr_window_shift");
  const long window = std::atoi(value("lfr_window_size")->c_str());
  if (window < 1) return bad("lfr_window_size");
  for (auto key : VECTOR_KEYS) {
    const std::string* text = value(key);
    if (!text || count_floats(*text) != window * SENSE_VOICE_FBANK_DIM) return bad(key);
  }
  return check_token_table(tokens, static_cast<std::uint64_t>(std::atoi(value("vocab_size")->c_str())));
}

Status check_silero_vad_model(const std::filesystem::path& model) {
  auto info = read_info(model);
  if (!info) return fail(info.error());
  using Names = std::vector<std::string>;
  const bool v4 = info->inputs == Names{"input", "sr", "h", "c"} && info->outputs == Names{"output", "hn", "cn"};
  const bool v5 = info->inputs == Names{"input", "state", "sr"} && info->outputs == Names{"output", "stateN"};
  if (!v4 && !v5) return fail("Not a Silero voice activity model: " + path_text(model));
  return {};
}

}  // namespace murmel
