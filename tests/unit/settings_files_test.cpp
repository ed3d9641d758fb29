/*
 * Checks how the settings and shortcuts records are written as JSON, read back and changed by the
 * commands. Encoding is compared as exact text and decoding case by case; the loaders build on
 * both and give a whole default record when anything fails. The command tests share a fixture with
 * an AppState and a temporary folder, and compare what memory holds with what settings.json holds,
 * since a setter changes one field but writes a whole record. Shortcuts live in the working
 * directory instead, so tests that touch them change into the temporary folder first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <fstream>
#include <limits>

#include "platform/files.h"
#include "platform/folders.h"
#include "failing_disk.h"
#include "shell/settings_files.h"
#include "temp_folder.h"

namespace murmel {
namespace {

using testing::ScopedCwd;
using testing::TempFolder;

// Turns a read failure into text, so that a comparison fails with the system's message in view
// instead of dereferencing an empty result.
std::string read_all(const std::filesystem::path& p) {
  auto text = read_file_text(p);
  return text ? *text : "<unreadable: " + text.error() + ">";
}

// Binary mode and truncation leave exactly these bytes in the file, malformed ones included.
void write_raw(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// want nullopt: the read must fail.
template <class T>
void expect_decoded(const char* name, const Result<T>& got, const std::optional<T>& want) {
  if (!want) {
    EXPECT_FALSE(got.has_value()) << name;
  } else if (!got) {
    // got holds no value in this branch, so its error is reported and the comparison is left out.
    ADD_FAILURE() << name << ": " << got.error();
  } else {
    EXPECT_EQ(*got, *want) << name;
  }
}

// JSON has no notation for infinity: encoding turns it into null, and decoding yields it for a
// number beyond the float range.
constexpr float INF = std::numeric_limits<float>::infinity();

TEST(SettingsWrittenForm, ByteForByte) {
  AppSettings fresh = fallback_settings();
  // Differs from the fallback's false, so the expected text shows that the field's own value is
  // written.
  fresh.silent_start = true;
  EXPECT_EQ(encode_app_settings(fresh),
            "{\n  \"model_path\": null,\n  \"data_path\": null,\n  \"silent_start\": true,\n"
            "  \"vad_threshold\": 0.4,\n  \"primary_language\": \"zh\"\n}");
  EXPECT_EQ(encode_shortcuts(default_shortcuts()), "{\n  \"record\": \"Alt+S\",\n  \"capture\": \"Alt+D\"\n}");

  struct Case { AppSettings in; const char* line; };
  // The initialisers follow the field order: model_path, data_path, silent_start, vad_threshold,
  // primary_language. A whole 1.0f keeps its ".0", and 0.45f is written as 0.45, not as the
  // 0.449999988 it becomes when widened to double.
  const Case cases[] = {
      {{std::nullopt, std::nullopt, std::nullopt, 1.0f, std::nullopt}, "\"vad_threshold\": 1.0,"},
      {{std::nullopt, std::nullopt, std::nullopt, 0.45f, std::nullopt}, "\"vad_threshold\": 0.45,"},
      {{std::nullopt, std::nullopt, std::nullopt, INF, std::nullopt}, "\"vad_threshold\": null,"},
      {{std::nullopt, std::nullopt, std::nullopt, -INF, std::nullopt}, "\"vad_threshold\": null,"},
      {{std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}, "\"silent_start\": null,"},
      // Only quote, backslash and control characters are escaped; non-ASCII stays UTF-8.
      {{"C:\\Models \"neu\"", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
       "\"model_path\": \"C:\\\\Models \\\"neu\\\"\","},
      {{std::nullopt, "a\nb\tc\x01\x7f", std::nullopt, std::nullopt, std::nullopt},
       "\"data_path\": \"a\\nb\\tc\\u0001\x7f\","},
      {{std::nullopt, std::nullopt, std::nullopt, std::nullopt, "中文 😀/é"}, "\"primary_language\": \"中文 😀/é\"\n}"},
  };
  for (const auto& c : cases) {
    const std::string text = encode_app_settings(c.in);
    // Only a fragment is searched for. The commas in the expected texts and the closing brace in
    // the last one also fix which field ends the record.
    EXPECT_NE(text.find(c.line), std::string::npos) << text;
    EXPECT_EQ(text.back(), '}');
  }
}

// nullopt: the read fails.
struct SettingsCase {
  const char* name;
  std::string text;
  std::optional<AppSettings> want;
};

TEST(SettingsReading, Cases) {
  const AppSettings none{};
  // Starts from an empty record and sets one field through a member pointer, so a row names just
  // the field that its text should fill.
  auto with = [](auto field, auto value) {
    AppSettings s{};
    s.*field = value;
    return s;
  };
  const SettingsCase cases[] = {
      {"integer threshold", R"({"vad_threshold": 1})", with(&AppSettings::vad_threshold, 1.0f)},
      {"empty object", "{}", none},
      {"whitespace around", " \t\r\n{}\n\t ", none},
      {"all fields", R"({"model_path":"m","data_path":"","silent_start":false,"vad_threshold":0.3,"primary_language":"en"})",
       AppSettings{"m", "", false, 0.3f, "en"}},
      {"nulls are absent", R"({"model_path":null,"silent_start":null,"vad_threshold":null})", none},
      {"array form", R"([null, null, true, 0.3, "zh"])", AppSettings{std::nullopt, std::nullopt, true, 0.3f, "zh"}},
      {"unknown keys at any depth", R"({"x":{"a":[1,{"b":{"c":null,"c":2}}]},"y":[[]],"primary_language":"de"})",
       with(&AppSettings::primary_language, std::string("de"))},
      {"keys compared after unescaping", R"({"primary\u005flanguage":"fr"})",
       with(&AppSettings::primary_language, std::string("fr"))},
      {"keys are case-sensitive", R"({"Primary_Language":"fr"})", none},
      {"beyond the f32 range", R"({"vad_threshold": 1e39})", with(&AppSettings::vad_threshold, INF)},
      {"huge integer", R"({"vad_threshold": 100000000000000000000000})",
       with(&AppSettings::vad_threshold, 1e23f)},
      {"threshold as a string", R"({"vad_threshold": "0.5"})", std::nullopt},
      {"flag as a number", R"({"silent_start": 1})", std::nullopt},
      {"path as a number", R"({"model_path": 3})", std::nullopt},
      {"duplicate key", R"({"silent_start": true, "silent_start": true})", std::nullopt},
      {"duplicate after null", R"({"model_path": null, "model_path": "x"})", std::nullopt},
      {"duplicate unknown key", R"({"x": 1, "x": 1})", std::nullopt},
      {"byte-order mark", "\xEF\xBB\xBF{}", std::nullopt},
      {"trailing text", "{} x", std::nullopt},
      {"second value", "{}{}", std::nullopt},
      {"NUL after the value", std::string("{}\0x", 4), std::nullopt},
      {"trailing comma", R"({"silent_start": true,})", std::nullopt},
      {"comment", "{/* c */}", std::nullopt},
      {"four elements", "[null, null, true, 0.3]", std::nullopt},
      {"six elements", R"([null, null, true, 0.3, "zh", null])", std::nullopt},
      {"string at the top", R"("settings")", std::nullopt},
      {"number at the top", "3", std::nullopt},
      {"null at the top", "null", std::nullopt},
      {"empty text", "", std::nullopt},
      {"truncated", R"({"silent_start": tr)", std::nullopt},
  };
  for (const auto& c : cases) expect_decoded(c.name, decode_app_settings(c.text), c.want);
}

TEST(ShortcutsReading, Cases) {
  struct Case { const char* name; std::string text; std::optional<Shortcuts> want; };
  // Both texts are required here, unlike the settings fields: a missing or null one fails the
  // read, while an empty one is a value.
  const Case cases[] = {
      {"object", R"({"record":"Ctrl+R","capture":"Ctrl+C"})", Shortcuts{"Ctrl+R", "Ctrl+C"}},
      {"any texts, extra keys", R"({"capture":"","x":{},"record":"A+B+C"})", Shortcuts{"A+B+C", ""}},
      {"array", R"(["Ctrl+R", "Ctrl+C"])", Shortcuts{"Ctrl+R", "Ctrl+C"}},
      {"missing capture", R"({"record":"Ctrl+R"})", std::nullopt},
      {"null capture", R"({"record":"Ctrl+R","capture":null})", std::nullopt},
      {"number record", R"({"record":1,"capture":"x"})", std::nullopt},
      {"duplicate", R"({"record":"a","capture":"b","record":"a"})", std::nullopt},
      {"three elements", R"(["a","b","c"])", std::nullopt},
      {"array with null", R"(["a",null])", std::nullopt},
      {"string at the top", R"("Alt+S")", std::nullopt},
  };
  for (const auto& c : cases) expect_decoded(c.name, decode_shortcuts(c.text), c.want);
}

TEST(SettingsLoaders, AnyFailureGivesTheWholeFallbackRecord) {
  TempFolder dir;
  EXPECT_EQ(load_settings(dir.path), fallback_settings());  // missing
  const auto file = dir.path / "settings.json";
  // The first text is well-formed JSON with a usable language, yet "en" is not kept: one bad field
  // discards the record. The second is not valid UTF-8 and the third is cut short.
  for (const std::string bad : {R"({"primary_language": "en", "vad_threshold": "x"})",
                                "{\"primary_language\": \"\xff\"}", "{\n  \"silent_start\": tr"}) {
    write_raw(file, bad);
    EXPECT_EQ(load_settings(dir.path), fallback_settings()) << bad;
  }
  write_raw(file, R"({"primary_language": "en"})");
  // A record that can be read is not filled up from the fallback: the absent threshold stays
  // nullopt instead of becoming 0.4.
  EXPECT_EQ(load_settings(dir.path), (AppSettings{std::nullopt, std::nullopt, std::nullopt, std::nullopt, "en"}));

  // load_shortcuts() takes no folder and looks in the working directory.
  ScopedCwd cwd(dir.path);
  EXPECT_EQ(load_shortcuts(), default_shortcuts());
  write_raw("shortcuts.json", R"({"record":"Ctrl+R"})");  // lacks capture: both defaults
  EXPECT_EQ(load_shortcuts(), default_shortcuts());
  write_raw("shortcuts.json", R"({"record":"Ctrl+R","capture":"Ctrl+E"})");
  EXPECT_EQ(load_shortcuts(), (Shortcuts{"Ctrl+R", "Ctrl+E"}));
}

// Both files are read only up to 1 MiB: a valid record beyond it counts as
// unreadable (the getters read the settings file at every call).
TEST(SettingsLoaders, FilesBeyondTheLimitAreNotRead) {
  TempFolder dir;
  ScopedCwd cwd(dir.path);
  const auto padded = [](std::string record, std::uint64_t size) {
    // Inserts an unknown field just behind the opening brace, which the decoder skips. Its quotes,
    // name, colon and comma take 9 characters, so the result is exactly size long: a 21-character
    // record padded to 1048576 gets 1048546 spaces.
    record.insert(1, "\"pad\":\"" + std::string(size - record.size() - 9, ' ') + "\",");
    return record;
  };
  for (const std::uint64_t size : {MAX_RECORD_FILE_BYTES, MAX_RECORD_FILE_BYTES + 1}) {
    const bool read = size <= MAX_RECORD_FILE_BYTES;
    write_raw(dir.path / "settings.json", padded(R"({"silent_start":true})", size));
    EXPECT_EQ(std::filesystem::file_size(dir.path / "settings.json"), size);
    // Above the limit the fallback supplies false, so the same comparison fits both sizes.
    EXPECT_EQ(load_settings(dir.path).silent_start, read) << size;
    write_raw("shortcuts.json", padded(R"({"record":"Ctrl+R","capture":"Ctrl+E"})", size));
    EXPECT_EQ(load_shortcuts(), read ? (Shortcuts{"Ctrl+R", "Ctrl+E"}) : default_shortcuts()) << size;
  }
  // The last round left a file one byte too long. The loader hides the error behind its defaults,
  // so the file is read directly to see the message.
  EXPECT_EQ(read_file_text("shortcuts.json", MAX_RECORD_FILE_BYTES).error(), "File too large (os error 27)");
}

// GoogleTest builds a new fixture for each test, so each starts with its own folder, no settings
// file and an AppState that no setter has touched.
struct SettingsCommands : ::testing::Test {
  TempFolder dir;
  AppState state;
  std::filesystem::path file;
  void SetUp() override {
    state.app_data_dir = dir.path;
    file = dir.path / "settings.json";
  }
};

TEST_F(SettingsCommands, FolderSettersTakeOtherFieldsFromMemoryOthersFromTheFile) {
  write_raw(file, R"({"vad_threshold": null, "silent_start": true, "primary_language": "en"})");
  // Memory differs from the file: the start-up defaults for the absent threshold.
  state.vad_threshold->set(0.4f);
  state.primary_language->set("de");
  state.model_path.set("/models");

  // This setter changes its field in the record read from the file, so the "/models" held in
  // memory does not reach the file yet.
  ASSERT_TRUE(set_silent_start(state, false));  // keeps the file's null threshold and "en"
  EXPECT_EQ(read_all(file), "{\n  \"model_path\": null,\n  \"data_path\": null,\n  \"silent_start\": false,\n"
                            "  \"vad_threshold\": null,\n  \"primary_language\": \"en\"\n}");

  ASSERT_TRUE(set_data_path(state, "/data"));  // the threshold and language of memory, silent_start of the file
  // The model path now comes from memory too, and "de" replaces the "en" that the file held.
  EXPECT_EQ(read_all(file), "{\n  \"model_path\": \"/models\",\n  \"data_path\": \"/data\",\n  \"silent_start\": false,\n"
                            "  \"vad_threshold\": 0.4,\n  \"primary_language\": \"de\"\n}");
  EXPECT_EQ(get_data_path(state), "/data");

  // An empty path is a value, not an absence: it is stored as "" and the getter returns it instead
  // of a default folder.
  ASSERT_TRUE(set_model_path(state, ""));
  EXPECT_EQ(load_settings(dir.path), (AppSettings{"", "/data", false, 0.4f, "de"}));
  EXPECT_EQ(get_model_path(state), "");
}

TEST_F(SettingsCommands, UnreadableFileIsRewrittenFromTheFallbackRecord) {
  // The trailing text spoils the whole file, so its silent_start is lost and the fallback's false
  // is written below.
  write_raw(file, "{\"silent_start\": true} trailing");
  state.model_path.set("/models");
  state.data_path.set("/data");
  state.primary_language->set("en");
  // The paths and language set in memory stay out of the file: this setter starts from the loaded
  // record, here the fallback, and replaces the threshold alone.
  ASSERT_TRUE(set_vad_threshold(state, 0.6f));
  EXPECT_EQ(read_all(file), "{\n  \"model_path\": null,\n  \"data_path\": null,\n  \"silent_start\": false,\n"
                            "  \"vad_threshold\": 0.6,\n  \"primary_language\": \"zh\"\n}");
  EXPECT_EQ(get_vad_threshold(state), 0.6f);

  // The file can be read again, so the 0.6 written before survives this change.
  ASSERT_TRUE(set_primary_language(state, "ja"));
  EXPECT_EQ(load_settings(dir.path), (AppSettings{std::nullopt, std::nullopt, false, 0.6f, "ja"}));
  EXPECT_EQ(get_primary_language(state), "ja");

  ASSERT_TRUE(set_vad_threshold(state, INF));  // the cell keeps it, the file gets null
  EXPECT_EQ(get_vad_threshold(state), INF);
  EXPECT_EQ(load_settings(dir.path).vad_threshold, std::nullopt);
}

TEST_F(SettingsCommands, NoFileUntilTheFirstSetterAndFailedWritesAreDropped) {
  // Without a data path the getter answers with the application's folder, and asking for it writes
  // nothing.
  EXPECT_EQ(get_data_path(state), dir.path.string());
  EXPECT_FALSE(metadata_readable(file));

  state.app_data_dir = dir.path / "missing";  // save_settings creates no folder
  // Success here does not mean that the file was written: with the folder missing, both setters
  // drop the failed write.
  ASSERT_TRUE(set_silent_start(state, true));
  ASSERT_TRUE(set_data_path(state, "/elsewhere"));
  EXPECT_FALSE(metadata_readable(state.app_data_dir));
  EXPECT_EQ(get_data_path(state), "/elsewhere");  // memory keeps the new value
}

// A write the disk refused does not fail the setter, but it is not silent
// either: each says so in one line on the error stream, with the system's text.
TEST_F(SettingsCommands, AFailedWriteIsReportedOnTheErrorStreamOnly) {
  // set_shortcuts writes to the working directory, so a write that got through would land in the
  // temporary folder.
  ScopedCwd cwd(dir.path);
  const std::function<Status()> setters[] = {
      [&] { return set_silent_start(state, true); },     [&] { return set_vad_threshold(state, 0.5f); },
      [&] { return set_primary_language(state, "en"); }, [&] { return set_data_path(state, "/d"); },
      [&] { return set_model_path(state, "/m"); },       [&] { return set_shortcuts(state, "Alt+A", "Alt+B"); },
  };
  for (const auto& setter : setters) {
    // Lives for one round, so each setter meets its own refused write; the text expected below is
    // the system's message for ENOSPC.
    testing::FailingDisk disk(testing::FailingDisk::Op::Write, ENOSPC);
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(setter());
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Exactly one newline means one line, and the search text ends with it, so the system's
    // message must close that line.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(" No space left on device (os error 28)\n"), std::string::npos) << err;
  }
  // The refused writes leave no empty or partial settings file behind either.
  EXPECT_FALSE(metadata_readable(file));
  EXPECT_EQ(get_primary_language(state), "en");  // memory keeps the new values
  EXPECT_EQ(get_shortcuts(state), (Shortcuts{"Alt+A", "Alt+B"}));
}

TEST_F(SettingsCommands, ShortcutsAreWrittenToTheWorkingDirectory) {
  ScopedCwd cwd(dir.path);
  // An empty shortcut is accepted and must come back the same from the file, from memory and from
  // the loader.
  ASSERT_TRUE(set_shortcuts(state, "Ctrl+Alt+X", ""));
  EXPECT_EQ(read_all(dir.path / "shortcuts.json"), "{\n  \"record\": \"Ctrl+Alt+X\",\n  \"capture\": \"\"\n}");
  EXPECT_EQ(get_shortcuts(state), (Shortcuts{"Ctrl+Alt+X", ""}));
  EXPECT_EQ(load_shortcuts(), (Shortcuts{"Ctrl+Alt+X", ""}));
}

TEST_F(SettingsCommands, ModelPathFallsBackToTheDefaultFolder) {
  ScopedCwd cwd(dir.path);
  const auto program_folder = platform::program_path()->parent_path();
  // The default expected below, "models" in the working directory, applies to a program whose path
  // contains the marker, so the test is skipped for others.
  if (program_folder.string().find(platform::DEV_BUILD_MARKER) == std::string::npos)
    GTEST_SKIP() << "needs a development build (a build folder in the program's path)";
  EXPECT_EQ(get_model_path(state), (dir.path / "models").string());
  ASSERT_TRUE(set_model_path(state, "/m"));
  EXPECT_EQ(get_model_path(state), "/m");
}

}  // namespace
}  // namespace murmel
