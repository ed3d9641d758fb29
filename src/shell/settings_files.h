// "settings.json" and "shortcuts.json": their exact written form, their strict
// readers, the loaders start-up uses and the setter/getter command bodies.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result.h"
#include "shell/app_settings.h"
#include "shell/app_state.h"
#include "shell/shortcuts.h"

namespace murmel {

// Readers: strict JSON, object or array form; any failure is an error value
// (whose text nobody shows).
Result<AppSettings> decode_app_settings(std::string_view text);
Result<Shortcuts> decode_shortcuts(std::string_view text);

// Writers: two-space indent, declared key order, no final newline.
std::string encode_app_settings(const AppSettings& settings);
std::string encode_shortcuts(const Shortcuts& shortcuts);

// The fallback record: silent_start false, vad_threshold 0.4, primary_language "zh".
AppSettings fallback_settings();

// The largest file either reader reads and either writer writes. Both files
// hold a few hundred bytes, and get_silent_start reads the settings file at
// every call: a larger file is refused unread ("File too large") and treated
// like any unreadable file, so a record that would make its file larger is
// refused before anything is written, or every saved value would be lost at
// the next start.
inline constexpr std::uint64_t MAX_RECORD_FILE_BYTES = 1 << 20;

AppSettings load_settings(const std::filesystem::path& folder);
Shortcuts load_shortcuts();
// Replace the file whole. A record whose written form is larger than
// MAX_RECORD_FILE_BYTES is refused, with "Value too large: settings.json may
// hold at most 1048576 bytes" (or shortcuts.json), and nothing is written; a
// write the disk refuses keeps the old file, is told on the error stream and
// is not an error here.
Status save_settings(const std::filesystem::path& folder, const AppSettings& settings);
Status save_shortcuts(const Shortcuts& shortcuts);

// Command bodies. A setter fails only when its value would make its file too
// large to read back, and then changes neither the cell nor the file.
// get_silent_start has no body: its adapter reads load_settings(app_data_dir)
// afresh on every call.
std::string get_data_path(AppState& state);
Status set_data_path(AppState& state, std::string path);
std::string get_model_path(AppState& state);
Status set_model_path(AppState& state, std::string path);
Shortcuts get_shortcuts(AppState& state);
Status set_shortcuts(AppState& state, std::string record, std::string capture);
Status set_silent_start(AppState& state, bool enable);
float get_vad_threshold(AppState& state);
Status set_vad_threshold(AppState& state, float threshold);
std::string get_primary_language(AppState& state);
Status set_primary_language(AppState& state, std::string language);

}  // namespace murmel
