/*
 * Reads and writes the settings and shortcuts records as JSON files and carries the get and set
 * commands built on them. Loading is all or nothing: a file that can't be read or decoded gives
 * the defaults. A setter with a cell locks it, encodes the record, checks its size, writes the
 * file and stores the new value last. Each settings change rewrites the whole file, so every
 * setter must also gather the fields it does not change, from the file or from the live cells.
 */
#include "shell/settings_files.h"


#include "lib/console.h"
#include "lib/debug_path.h"
#include "lib/json.h"
#include "lib/utf8.h"
#include "platform/files.h"
#include "lib/strict_json.h"
#include "shell/data_folders.h"

namespace murmel {

namespace fs = std::filesystem;

Shortcuts default_shortcuts() { return Shortcuts{"Alt+S", "Alt+D"}; }

// The values are given by position and must follow the field order of AppSettings. Both paths stay
// unset, which makes the getters fall back to the default folders.
AppSettings fallback_settings() {
  return AppSettings{std::nullopt, std::nullopt, false, DEFAULT_VAD_THRESHOLD, DEFAULT_PRIMARY_LANGUAGE};
}

// --- reading -----------------------------------------------------------------

namespace {

std::string wrong_type(const Json& v, const char* expected) {
  return std::string("invalid type: ") + json_kind_name(v) + ", expected " + expected;
}

// A null leaves out as it was, which in a fresh AppSettings means not set; the two readers below
// do the same.
Status read_optional_text(const Json& v, std::optional<std::string>& out) {
  if (v.is_null()) return {};
  if (!v.is_string()) return fail(wrong_type(v, "a string"));
  out = v.get<std::string>();
  return {};
}

Status read_optional_flag(const Json& v, std::optional<bool>& out) {
  if (v.is_null()) return {};
  if (!v.is_boolean()) return fail(wrong_type(v, "a boolean"));
  out = v.get<bool>();
  return {};
}

Status read_optional_f32(const Json& v, std::optional<float>& out) {
  if (v.is_null()) return {};
  if (!v.is_number()) return fail(wrong_type(v, "f32"));
  // JSON numbers are read as double and narrowed here, so the value held may differ slightly from
  // the digits in the file. Whole numbers such as 1 are accepted too.
  out = narrow_to_f32(v.get<double>());
  return {};
}

// The index is the position in SETTINGS_KEYS and also in the array form of the record, so these
// orders must stay the same. The default case takes every index from 4 up; callers keep it below
// 5.
Status read_settings_field(std::size_t index, const Json& v, AppSettings& s) {
  switch (index) {
    case 0: return read_optional_text(v, s.model_path);
    case 1: return read_optional_text(v, s.data_path);
    case 2: return read_optional_flag(v, s.silent_start);
    case 3: return read_optional_f32(v, s.vad_threshold);
    default: return read_optional_text(v, s.primary_language);
  }
}

// A new key also needs a case in read_settings_field, a line in encode_app_settings and a higher
// count in decode_app_settings, where 5 is written out.
constexpr const char* SETTINGS_KEYS[] = {"model_path", "data_path", "silent_start", "vad_threshold",
                                         "primary_language"};

// Unlike the optional readers, this one refuses null.
Status read_required_text(const Json& v, std::string& out) {
  if (!v.is_string()) return fail(wrong_type(v, "a string"));
  out = v.get<std::string>();
  return {};
}

}  // namespace

// Takes an object or an array. In an object, missing keys stay unset and unknown keys are ignored;
// an array must have all five elements in field order. So [null, null, true, 0.5, "en"] leaves
// both paths unset and fills the other three. One value of the wrong type fails the whole record.
Result<AppSettings> decode_app_settings(std::string_view text) {
  auto top = read_record_json(text);
  if (!top) return fail(top.error());
  AppSettings s;
  if (top->is_object()) {
    for (const auto& [key, value] : top->items()) {
      for (std::size_t i = 0; i < 5; ++i) {
        if (key != SETTINGS_KEYS[i]) continue;
        if (auto r = read_settings_field(i, value, s); !r) return fail(r.error());
      }
    }
    return s;
  }
  if (top->is_array()) {
    if (top->size() != 5)
      return fail("invalid length " + std::to_string(top->size()) + ", expected struct AppSettings with 5 elements");
    for (std::size_t i = 0; i < 5; ++i)
      if (auto r = read_settings_field(i, (*top)[i], s); !r) return fail(r.error());
    return s;
  }
  return fail(wrong_type(*top, "struct AppSettings"));
}

// Both texts are required in either form. Only their type is checked: a text that names no usable
// shortcut is accepted here and simply never matches in the key listener.
Result<Shortcuts> decode_shortcuts(std::string_view text) {
  auto top = read_record_json(text);
  if (!top) return fail(top.error());
  Shortcuts s;
  if (top->is_object()) {
    // Both keys are checked for presence before either value is read, so a missing field is
    // reported ahead of a wrong type.
    for (const char* key : {"record", "capture"})
      if (!top->contains(key)) return fail(std::string("missing field `") + key + "`");
    if (auto r = read_required_text((*top)["record"], s.record); !r) return fail(r.error());
    if (auto r = read_required_text((*top)["capture"], s.capture); !r) return fail(r.error());
    return s;
  }
  if (top->is_array()) {
    if (top->size() != 2)
      return fail("invalid length " + std::to_string(top->size()) + ", expected struct Shortcuts with 2 elements");
    if (auto r = read_required_text((*top)[0], s.record); !r) return fail(r.error());
    if (auto r = read_required_text((*top)[1], s.capture); !r) return fail(r.error());
    return s;
  }
  return fail(wrong_type(*top, "struct Shortcuts"));
}

// --- writing -----------------------------------------------------------------

namespace {

// Going through the JSON writer escapes quotes and backslashes, which matters for Windows paths:
// C:\a becomes "C:\\a".
std::string text_value(const std::string& s) { return to_json_text(Json(s)); }

std::string optional_text_value(const std::optional<std::string>& s) { return s ? text_value(*s) : "null"; }

// One "key": value line per member, two-space indent, no final newline.
std::string write_record(std::initializer_list<std::pair<const char*, std::string>> members) {
  std::string out = "{";
  bool first = true;
  for (const auto& [key, value] : members) {
    // The separator goes before each member, with a comma from the second on, so the last one is
    // not followed by a comma.
    out += first ? "\n  " : ",\n  ";
    first = false;
    out += text_value(key);
    out += ": ";
    out += value;
  }
  out += "\n}";
  return out;
}

}  // namespace

// All five keys are written, unset ones as null, which decode_app_settings reads back as unset.
std::string encode_app_settings(const AppSettings& s) {
  return write_record({
      {"model_path", optional_text_value(s.model_path)},
      {"data_path", optional_text_value(s.data_path)},
      {"silent_start", s.silent_start ? (*s.silent_start ? "true" : "false") : "null"},
      {"vad_threshold", s.vad_threshold ? format_f32(*s.vad_threshold) : "null"},
      {"primary_language", optional_text_value(s.primary_language)},
  });
}

std::string encode_shortcuts(const Shortcuts& s) {
  return write_record({{"record", text_value(s.record)}, {"capture", text_value(s.capture)}});
}

// --- files -------------------------------------------------------------------

namespace {

constexpr const char* SETTINGS_FILE = "settings.json";
constexpr const char* SHORTCUTS_FILE = "shortcuts.json";  // relative to the working directory

// A file the readers would refuse is never written: every value saved in it
// would be lost with it.
Status check_size(const char* file, const std::string& content) {
  // Content of exactly the limit still passes. The size is that of the encoded text, so escapes,
  // keys and indentation count as well.
  if (content.size() > MAX_RECORD_FILE_BYTES)
    return fail("Value too large: " + std::string(file) + " may hold at most " +
                std::to_string(MAX_RECORD_FILE_BYTES) + " bytes");
  return {};
}

// The setters answer success whatever the disk does (the pages expect no
// error), so a write the disk refused is told on the error stream, as one
// whole line.
void write_or_report(const fs::path& path, const std::string& content, Access access) {
  if (auto written = write_file_atomic(path, content, access); !written) {
    print_error_line("Failed to write " + debug_path(path) + ": " + written.error());
  }
}

}  // namespace

// One field of the wrong type makes the decoding fail, and then the fallback replaces the whole
// record, including the fields that were fine.
AppSettings load_settings(const fs::path& folder) {
  auto text = read_file_text(folder / SETTINGS_FILE, MAX_RECORD_FILE_BYTES);
  if (!text) return fallback_settings();
  auto settings = decode_app_settings(*text);
  return settings ? *settings : fallback_settings();
}

Shortcuts load_shortcuts() {
  auto text = read_file_text(SHORTCUTS_FILE, MAX_RECORD_FILE_BYTES);
  if (!text) return default_shortcuts();
  auto shortcuts = decode_shortcuts(*text);
  return shortcuts ? *shortcuts : default_shortcuts();
}

// Fails only when the encoded record is too large. A failed write is reported by write_or_report
// and still returns success, so the caller goes on to store the new value in its cell.
Status save_settings(const fs::path& folder, const AppSettings& settings) {
  const std::string content = encode_app_settings(settings);
  if (auto fits = check_size(SETTINGS_FILE, content); !fits) return fits;
  write_or_report(folder / SETTINGS_FILE, content, Access::OwnerOnly);
  return {};
}

Status save_shortcuts(const Shortcuts& shortcuts) {
  const std::string content = encode_shortcuts(shortcuts);
  if (auto fits = check_size(SHORTCUTS_FILE, content); !fits) return fits;
  write_or_report(SHORTCUTS_FILE, content, Access::Shared);
  return {};
}

// --- command bodies ------------------------------------------------------------
// A poisoned lock is fatal here, as in effective_data_dir. Each setter saves
// before it stores, so a value its file cannot take leaves the cell as it was.

namespace {

// The folder setters write the threshold and language in use (each cell
// locked in turn, after both path cells) and silent_start as the file has it.
Status rewrite_with_folders(AppState& state, std::optional<std::string> model_path,
                            std::optional<std::string> data_path) {
  const float threshold = state.vad_threshold->get();
  const std::string language = state.primary_language->get();
  // silent_start has no cell in AppState, so the file is the one place to take it from; if the
  // file can't be loaded, the fallback's false is written.
  const AppSettings on_disk = load_settings(state.app_data_dir);
  return save_settings(state.app_data_dir, AppSettings{std::move(model_path), std::move(data_path),
                                                       on_disk.silent_start, threshold, language});
}

}  // namespace

// Follows the same rule as effective_data_dir but returns text. The guard lives until the return
// value has been copied.
std::string get_data_path(AppState& state) {
  auto data_path = state.data_path.lock_or_die();
  if (*data_path) return **data_path;
  return path_text(state.app_data_dir);
}

// Both folder setters lock the model path first, then the data path: in
// opposite orders two setters on two threads could wait on each other.
Status set_data_path(AppState& state, std::string path) {
  auto model_path = state.model_path.lock_or_die();
  auto data_path = state.data_path.lock_or_die();
  // path is copied into the call because it is needed again for the cell. The other folder comes
  // from its locked cell, not from the file.
  if (auto saved = rewrite_with_folders(state, *model_path, path); !saved) return saved;
  *data_path = std::move(path);
  return {};
}

std::string get_model_path(AppState& state) {
  auto model_path = state.model_path.lock_or_die();
  if (*model_path) return **model_path;
  // The default is worked out on each call and not stored, so the cell stays unset and
  // "model_path" is not filled in by reading it.
  return path_text(find_models_dir());
}

Status set_model_path(AppState& state, std::string path) {
  auto model_path = state.model_path.lock_or_die();
  auto data_path = state.data_path.lock_or_die();
  if (auto saved = rewrite_with_folders(state, path, *data_path); !saved) return saved;
  *model_path = std::move(path);
  return {};
}

Shortcuts get_shortcuts(AppState& state) { return state.shortcuts->get(); }

Status set_shortcuts(AppState& state, std::string record, std::string capture) {
  // The lock is held across the write, so two setters can't interleave and leave the file with one
  // pair and the cell with the other. Other users of the cell wait until the write is over.
  auto shortcuts = state.shortcuts->lock_or_die();
  Shortcuts wanted{std::move(record), std::move(capture)};
  if (auto saved = save_shortcuts(wanted); !saved) return saved;
  *shortcuts = std::move(wanted);
  return {};
}

Status set_silent_start(AppState& state, bool enable) {
  // There is no cell to update, so the change lives in the file alone; the other four fields are
  // written back as loaded.
  AppSettings settings = load_settings(state.app_data_dir);
  settings.silent_start = enable;
  return save_settings(state.app_data_dir, settings);
}

float get_vad_threshold(AppState& state) { return state.vad_threshold->get(); }

namespace {

// The cell stays locked through the read and rewrite of the file; the other
// fields are written as the file holds them.
template <class T>
Status set_and_rewrite(AppState& state, Locked<T>& cell, std::optional<T> AppSettings::*field, T value) {
  auto guard = cell.lock_or_die();
  AppSettings settings = load_settings(state.app_data_dir);
  // The member pointer selects the field that belongs to the cell: for set_vad_threshold, a value
  // of 0.6 replaces vad_threshold and nothing else. The value is copied here because the cell
  // takes it after the save.
  settings.*field = value;
  if (auto saved = save_settings(state.app_data_dir, settings); !saved) return saved;
  *guard = std::move(value);
  return {};
}

}  // namespace

Status set_vad_threshold(AppState& state, float threshold) {
  // Unlike the folder setters, this path takes model_path and data_path from the file and not from
  // their cells, so it needs no lock but its own.
  return set_and_rewrite(state, *state.vad_threshold, &AppSettings::vad_threshold, threshold);
}

std::string get_primary_language(AppState& state) { return state.primary_language->get(); }

Status set_primary_language(AppState& state, std::string language) {
  // Cell, field and value must agree on one type T, here std::string; pairing a cell with a field
  // of another type does not compile.
  return set_and_rewrite(state, *state.primary_language, &AppSettings::primary_language, std::move(language));
}

}  // namespace murmel
