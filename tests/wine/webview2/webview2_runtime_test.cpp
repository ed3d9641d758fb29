// Finding and starting the WebView2 runtime: the registry search with its
// order and refusals, the browser-folder and user-data overrides, and the
// environment's creation through the stand-in runtime's entry point.
// Everything that touches the registry lives in this one program, so that
// no other test sees its keys.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "framework/win32/com.h"
#include "framework/win32/environment.h"
#include "framework/win32/runtime_loader.h"
#include "standin.h"

using namespace murmel::win32;
namespace fs = std::filesystem;

namespace {

// The client ids under which EdgeUpdate keeps each channel's state. The order must match Channel
// below, whose values are used as indexes into this array.
constexpr const wchar_t* CHANNELS[] = {
    L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",  // stable
    L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",  // beta
    L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",  // dev
    L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}",  // canary
};
// Values 0 to 3 index CHANNELS. A further channel needs an entry in both places and a higher bound
// in clear_registry.
enum Channel { Stable, Beta, Dev, Canary };

// The path is relative to a root key, so the same text serves machine and user. The first literal
// is made a wstring because two character pointers cannot be added.
std::wstring channel_key(int channel) {
  return std::wstring(L"Software\\Microsoft\\EdgeUpdate\\ClientState\\") + CHANNELS[channel];
}

// Deletes 2 roots x 2 views x 4 channels = 16 keys and ignores the results, as most of them do not
// exist. A real runtime registers under these same keys, so the program belongs in a registry of
// its own.
void clear_registry() {
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
    for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY})
      for (int channel = 0; channel < 4; ++channel) RegDeleteKeyExW(root, channel_key(channel).c_str(), view, 0);
}

// Registers a runtime as its installer would: the channel's key with an EBWebView value that holds
// the folder. The ASSERT needs a void function and on failure leaves only this helper, not the
// test that called it.
void register_runtime(HKEY root, int channel, const fs::path& folder, REGSAM view) {
  HKEY key = nullptr;
  // The view flag in the access mask chooses the 32-bit or 64-bit half of the registry. Missing
  // parent keys are created on the way.
  ASSERT_EQ(RegCreateKeyExW(root, channel_key(channel).c_str(), 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  const std::wstring value = folder.native();
  // The size is in bytes and includes the terminator: a path of 10 characters gives (10 + 1) x 2 =
  // 22.
  RegSetValueExW(key, L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 DWORD((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

// An empty value removes the variable instead of setting it to nothing, so callers can pass L""
// for unset.
void set_env(const wchar_t* name, const std::wstring& value) {
  SetEnvironmentVariableW(name, value.empty() ? nullptr : value.c_str());
}

// Gives each test an empty registry, no overrides and its own folders, since a search result
// depends on all three.
class Runtime : public ::testing::Test {
 protected:
  void SetUp() override {
    // WebView2 wants its environment created on a single-threaded apartment.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // Also done before the test, in case an earlier run stopped before its TearDown.
    clear_registry();
    // Variables inherited from the shell or left by the previous test would otherwise steer the
    // search.
    for (const wchar_t* name : {L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"WEBVIEW2_USER_DATA_FOLDER", L"WEBVIEW2_STANDIN_MODE"})
      set_env(name, L"");
  }
  void TearDown() override { clear_registry(); }
  // Each test installs under its own folder: a loaded runtime stays in place.
  fs::path installs() const {
    return scratch_.root() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }

  // Returns a fresh copy on each call, so a test may change a field, as the failure test does with
  // answer_limit, without touching the others.
  EnvironmentSetup setup() const {
    EnvironmentSetup s;
    s.scheme = L"murmel";
    s.origin = L"murmel://localhost";
    s.user_data_fallback = (scratch_.root() / "user-data").native();
    return s;
  }

  standin::Scratch scratch_{L"webview2-runtime"};
};

// The log lines the stand-in wrote since `before`.
std::string log_since(const standin::Controls& controls, std::size_t before) { return controls.log().substr(before); }

}  // namespace

// Looks for the parts a user needs and not for whole sentences, so the wording may change freely.
TEST(RuntimeTexts, TheUserLearnsWhatToDoAndWhere) {
  EXPECT_NE(no_runtime_text().find("not installed"), std::string::npos);
  EXPECT_NE(no_runtime_text().find(RUNTIME_DOWNLOAD_PAGE), std::string::npos);
  const std::string old = old_runtime_text("109.0.1518.78");
  EXPECT_NE(old.find("109.0.1518.78"), std::string::npos) << "names the version found";
  EXPECT_NE(old.find(MIN_RUNTIME_VERSION), std::string::npos) << "names the version needed";
  EXPECT_NE(old.find(RUNTIME_DOWNLOAD_PAGE), std::string::npos);
}

// As text, "100" sorts before "40" and "99" after "110"; the second and fifth checks fail under
// such a comparison. The pair ending in .40 and .39 marks the exact lower bound.
TEST(RuntimeTexts, VersionsCompareByNumberNotByText) {
  EXPECT_TRUE(runtime_version_usable("110.0.1587.40"));
  EXPECT_TRUE(runtime_version_usable("110.0.1587.100"));
  EXPECT_TRUE(runtime_version_usable("120.0.0.0"));
  EXPECT_FALSE(runtime_version_usable("110.0.1587.39"));
  EXPECT_FALSE(runtime_version_usable("99.0.9999.99"));
  // A version is exactly four numbers: too few fields, too many, an empty one or letters are
  // refused, not read as 0.
  for (const char* text : {"", "110.0.1587", "110.0.1587.40.1", "110.0.1587.x", "110..1587.40", "a.b.c.d"})
    EXPECT_FALSE(parse_runtime_version(text)) << text;
}

TEST_F(Runtime, RegistrySearchTakesTheFirstUsableRuntimeInOrder) {
  struct Install {
    HKEY root;
    Channel channel;
    const char* version;
    // The defaults describe an ordinary install, so a row spells out the view or a missing DLL
    // only where that is its point.
    REGSAM view = KEY_WOW64_32KEY;
    bool dll = true;
  };
  struct Row {
    const char* why;
    std::vector<Install> installs;
    // Serves both outcomes: a row succeeds if this equals the version of one of its installs, and
    // expects an error otherwise.
    std::string found;  // the version, or the whole error text
  };
  // The versions are chosen so that picking the newest would fail: in the first two rows 120 beats
  // 121, and then 121 beats 122, because channel and then root decide.
  const Row rows[] = {
      {"the machine's runtime before the user's",
       {{HKEY_LOCAL_MACHINE, Stable, "120.0.2210.91"}, {HKEY_CURRENT_USER, Stable, "121.0.2277.83"}},
       "120.0.2210.91"},
      {"the stable channel first, whoever installed it",
       {{HKEY_LOCAL_MACHINE, Beta, "122.0.2365.16"}, {HKEY_CURRENT_USER, Stable, "121.0.2277.83"}},
       "121.0.2277.83"},
      {"a runtime too old is passed over",
       {{HKEY_LOCAL_MACHINE, Stable, "109.0.1518.78"}, {HKEY_LOCAL_MACHINE, Beta, "120.0.2210.91"}},
       "120.0.2210.91"},
      {"a key left behind without its files is passed over",
       {{HKEY_LOCAL_MACHINE, Stable, "123.0.2420.53", KEY_WOW64_32KEY, false},
        {HKEY_CURRENT_USER, Stable, "120.0.2210.91"}},
       "120.0.2210.91"},
      {"the oldest usable version is usable", {{HKEY_CURRENT_USER, Canary, "110.0.1587.40"}}, "110.0.1587.40"},
      {"only runtimes too old: the error names the newest of them",
       {{HKEY_LOCAL_MACHINE, Stable, "109.0.1518.78"}, {HKEY_CURRENT_USER, Dev, "110.0.1587.39"}},
       old_runtime_text("110.0.1587.39")},
      {"runtimes register in the 32-bit view only",
       {{HKEY_LOCAL_MACHINE, Stable, "120.0.2210.91", KEY_WOW64_64KEY}},
       no_runtime_text()},
      {"no runtime at all", {}, no_runtime_text()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    // Each row starts from nothing; otherwise a runtime left by the row before could be the one
    // found.
    clear_registry();
    std::error_code ec;
    fs::remove_all(installs(), ec);
    fs::path expected_dll;
    for (const Install& install : row.installs) {
      const fs::path folder = standin::install(installs(), install.version, install.dll);
      register_runtime(install.root, install.channel, folder, install.view);
      // An error text never equals a bare version, so for those rows expected_dll stays empty and
      // the failure branch below is taken.
      if (row.found == install.version) expected_dll = standin::dll_of(folder);
    }
    auto found = find_runtime();
    if (!expected_dll.empty()) {
      ASSERT_TRUE(found) << found.error();
      EXPECT_EQ(found->version, row.found);
      // Compares the files and not the spelling of their paths, which may differ.
      EXPECT_TRUE(fs::equivalent(found->dll, expected_dll));
      EXPECT_EQ(found->kind, RuntimeKind::Evergreen);
    } else {
      ASSERT_FALSE(found);
      EXPECT_EQ(found.error(), row.found);
    }
  }
}

TEST_F(Runtime, BrowserFolderOverrideWinsOverTheRegistry) {
  // A usable runtime in the registry gives the override something to win over.
  register_runtime(HKEY_LOCAL_MACHINE, Stable, standin::install(installs(), "120.0.2210.91"), KEY_WOW64_32KEY);
  const fs::path fixed = standin::install(installs() / "fixed", "121.0.2277.83");
  set_env(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", fixed.native());
  auto found = find_runtime();
  ASSERT_TRUE(found) << found.error();
  EXPECT_TRUE(fs::equivalent(found->dll, standin::dll_of(fixed)));
  EXPECT_EQ(found->kind, RuntimeKind::FixedVersion);

  // A folder without a runtime is an error naming it, not a fall-back to the registry.
  set_env(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", (installs() / "nowhere").native());
  // The registry entry is still there, so a fall-back would show up as success.
  found = find_runtime();
  ASSERT_FALSE(found);
  EXPECT_NE(found.error().find("nowhere"), std::string::npos) << found.error();
}

TEST_F(Runtime, EnvironmentIsCreatedWithTheOptionsAndTheSchemeRegistered) {
  const fs::path folder = standin::install(installs(), "120.0.2210.91");
  register_runtime(HKEY_CURRENT_USER, Stable, folder, KEY_WOW64_32KEY);

  for (const bool override_user_data : {false, true}) {
    SCOPED_TRACE(override_user_data ? "WEBVIEW2_USER_DATA_FOLDER set" : "default user data folder");
    const std::wstring user_data =
        override_user_data ? (scratch_.root() / "elsewhere").native() : setup().user_data_fallback;
    set_env(L"WEBVIEW2_USER_DATA_FOLDER", override_user_data ? user_data : L"");
    const standin::Controls before(standin::dll_of(folder));
    // Before the first start the DLL is not loaded and has no log, so the count is 0. In the
    // second pass it skips the first pass's lines, which would otherwise satisfy the checks.
    const std::size_t logged = before.loaded() ? before.log().size() : 0;

    auto started = start_environment(setup());
    ASSERT_TRUE(started) << started.error();
    EXPECT_TRUE(started->environment);
    EXPECT_EQ(started->version, "120.0.2210.91");

    // Made anew, because in the first pass `before` was built when the DLL was not yet loaded.
    const standin::Controls controls(standin::dll_of(folder));
    ASSERT_TRUE(controls.loaded());
    const std::string log = log_since(controls, logged);
    // The newline at the end makes the folder match in full, not just as the start of a longer
    // path.
    EXPECT_NE(log.find("CreateWebViewEnvironmentWithOptionsInternal check=1 type=0 user_data=" + narrow(user_data) + "\n"),
              std::string::npos)
        << log;
    // The lowest version the host accepts, not the 120.0.2210.91 installed here.
    EXPECT_NE(log.find("options TargetCompatibleBrowserVersion=110.0.1587.40\n"), std::string::npos) << log;
    EXPECT_NE(log.find("options AllowSingleSignOnUsingOSPrimaryAccount=0\n"), std::string::npos) << log;
    EXPECT_NE(log.find("scheme murmel secure=1 authority=1 origins=murmel://localhost\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("FAULT"), std::string::npos) << log;
    EXPECT_EQ(log.find("QueryInterface refused"), std::string::npos) << log;
  }
}

TEST_F(Runtime, FailuresEndStartUpWithTheirReason) {
  struct Row {
    const char* why;
    const char* mode;
    // Null clears the override, and as SetUp emptied the registry, the search then finds nothing.
    const char* installed;  // fixed-version folder named by its version; null: none
    std::string error;      // a part of the error text
  };
  // 0x80070005 is E_ACCESSDENIED. The same text is expected whether the entry point itself fails
  // or the failure arrives later.
  const Row rows[] = {
      {"no runtime", "", nullptr, no_runtime_text()},
      {"the entry point fails", "fail-now", "120.0.2210.91",
       "The WebView2 environment could not be created: HRESULT 0x80070005"},
      {"the creation fails later", "fail-later", "120.0.2210.91",
       "The WebView2 environment could not be created: HRESULT 0x80070005"},
      {"the runtime never answers", "silent", "120.0.2210.91", "did not create an environment within"},
      {"a fixed-version runtime too old", "", "109.0.1518.78", old_runtime_text("109.0.1518.78")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    set_env(L"WEBVIEW2_STANDIN_MODE", widen(row.mode));
    // Each mode gets its own folder, so a DLL still loaded from an earlier row is not the one
    // started next.
    set_env(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER",
            row.installed ? standin::install(installs() / row.mode, row.installed).native() : L"");
    EnvironmentSetup quick = setup();
    // Bounds the wait in the silent row, where no answer ever comes, to half a second.
    quick.answer_limit = std::chrono::milliseconds(500);
    auto started = start_environment(quick);
    ASSERT_FALSE(started);
    EXPECT_NE(started.error().find(row.error), std::string::npos) << started.error();
  }
}
