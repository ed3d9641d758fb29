// One WebView2 view in a host window, driven through the stand-in runtime:
// the handler chain up to a created controller, the page scheme, the origin
// check of page messages and their answers, and the navigation guard.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "framework/win32/com.h"
#include "framework/win32/environment.h"
#include "framework/win32/webview.h"
#include "standin.h"

using namespace murmel::win32;
using standin::pump_until;
using murmel::Status;
namespace webview2 = murmel::webview2;

namespace {

// The fragment belongs to the address: the log of Navigate and the view's source are both compared
// with it included.
constexpr const wchar_t* PAGE_URL = L"murmel://localhost/index.html#/float";
constexpr const wchar_t* BRIDGE_TEXT = L"/* bridge */";

// The class is registered once, since a second registration under the same name would fail and
// give no atom. The window is never shown, and the caller has to destroy it. 320 by 240 is the
// outer size; the client area is smaller, so tests ask for it instead of assuming it.
HWND host_window() {
  static const ATOM cls = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"WebViewTestHost";
    return RegisterClassW(&wc);
  }();
  return CreateWindowExW(0, MAKEINTATOM(cls), L"host", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, nullptr, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

// One environment for the whole program, from a stand-in installed as a
// fixed-version runtime.
const WebViewEnvironment& environment() {
  static standin::Scratch scratch(L"webview2-view");
  static const standin::fs::path installed = standin::install(scratch.root(), "120.0.2210.91");
  // Initialised after scratch and installed, which it uses. A failed start is not tried again:
  // every later call returns the same empty environment, which the tests catch by checking its
  // environment member first.
  static WebViewEnvironment env = [] {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", installed.c_str());
    EnvironmentSetup setup{L"murmel", L"murmel://localhost", (scratch.root() / "user-data").native()};
    auto started = start_environment(setup);
    if (!started) ADD_FAILURE() << started.error();
    return started ? std::move(*started) : WebViewEnvironment{};
  }();
  return env;
}

// Gives each test its own window and view over the shared environment. The hooks record what the
// view passes on, and SetUp only returns normally once the page is loaded, so a test body starts
// with a working view.
class View : public ::testing::Test {
 protected:
  void SetUp() override {
    // This must come first: the call to environment() also sets the variable that env_folder()
    // reads on the next line.
    ASSERT_TRUE(environment().environment);
    controls_ = standin::Controls(standin::dll_of(standin::fs::path(env_folder())));
    ASSERT_TRUE(controls_.loaded());
    // The log goes on from test to test, so its length is noted before the view is created.
    // Everything from logged_ onwards belongs to this test.
    logged_ = controls_.log().size();
    window_ = host_window();
    ASSERT_TRUE(window_);

    WebViewSettings settings;
    settings.scheme = L"murmel";
    settings.origin = L"murmel://localhost";
    settings.url = PAGE_URL;
    settings.bridge_script = BRIDGE_TEXT;
    settings.background = webview2::COREWEBVIEW2_COLOR{0, 0, 0, 0};
    PageHooks hooks;
    hooks.serve = [this](const std::string& path) {
      served_.push_back(path);
      if (path == "/missing") return PageResponse{404, "Not Found", {{"Content-Type", "text/plain"}}, {'n', 'o'}};
      // The body repeats the path that was asked for, so a test can tell from the reply alone that
      // it belongs to its own request.
      return PageResponse{200, "OK", {{"Content-Type", "text/css"}, {"Access-Control-Allow-Origin", "murmel://localhost"}},
                          std::vector<std::uint8_t>(path.begin(), path.end())};
    };
    hooks.on_message = [this](const std::string& json) {
      messages_.push_back(json);
      // The message is placed unchanged as the value of the answer: {"a":1} comes back as
      // {"id":7,"ok":true,"value":{"a":1}}. view_ is used here, so no message may arrive before
      // create() has returned.
      view_->post_json(R"({"id":7,"ok":true,"value":)" + json + "}");
    };
    hooks.open_elsewhere = [this](const std::string& uri) { opened_.push_back(uri); };
    // Called for success and failure alike, so the wait below ends in both cases and the status is
    // judged afterwards.
    view_ = WebView::create(environment(), window_, settings, hooks, [this](const Status& status) {
      ready_ = true;
      status_ = status;
    });
    ASSERT_TRUE(pump_until([this] { return ready_; })) << "the controller never came";
    ASSERT_TRUE(status_) << status_.error();
    index_ = controls_.view_of(window_);
    ASSERT_GE(index_, 0);
    // The view reports itself ready before its page is loaded, hence this second wait.
    ASSERT_TRUE(pump_until([this] { return controls_.source(index_) == PAGE_URL; })) << "the page never loaded";
  }
  void TearDown() override {
    // The view goes before the window that hosts it, and before the members its hooks write to.
    view_.reset();
    DestroyWindow(window_);
  }
  // Reads the folder back from the environment variable because the path itself is local to
  // environment().
  static std::wstring env_folder() {
    wchar_t folder[MAX_PATH] = {};
    GetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", folder, MAX_PATH);
    return folder;
  }

  standin::Controls controls_{standin::fs::path()};
  std::size_t logged_ = 0;
  HWND window_ = nullptr;
  std::shared_ptr<WebView> view_;
  bool ready_ = false;
  Status status_;
  int index_ = -1;
  std::vector<std::string> served_, messages_, opened_;
};

}  // namespace

TEST_F(View, HandlerChainEndsInAVisibleViewShowingThePage) {
  const std::string log = controls_.log().substr(logged_);
  RECT client{};
  GetClientRect(window_, &client);
  // In this order: the page loads only once the bridge is in place.
  const std::vector<std::string> steps = {
      "CreateCoreWebView2Controller\n",
      "Settings.put_IsWebMessageEnabled 1\n",
      "Settings.put_AreHostObjectsAllowed 0\n",
      "Settings.put_AreDevToolsEnabled 0\n",
      "put_DefaultBackgroundColor 0,0,0,0\n",
      "AddWebResourceRequestedFilter murmel://* 0\n",
      "add_WebResourceRequested\n",
      "add_NavigationStarting\n",
      "add_NewWindowRequested\n",
      "add_WebMessageReceived\n",
      "put_Bounds 0,0," + std::to_string(client.right) + "," + std::to_string(client.bottom) + "\n",
      "put_IsVisible 1\n",
      "AddScriptToExecuteOnDocumentCreated\n",
      "Navigate murmel://localhost/index.html#/float\n",
  };
  std::size_t at = 0;
  for (const auto& step : steps) {
    // Each search starts behind the step found before, so a step that was logged too early is not
    // found and fails the test. Other entries may stand in between. The line ends in the steps
    // keep a longer value from matching.
    const auto found = log.find(step, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << step << "in:\n" << log;
    at = found + step.size();
  }
  EXPECT_EQ(log.find("FAULT"), std::string::npos) << log;
  EXPECT_EQ(log.find("QueryInterface refused"), std::string::npos) << log;
  EXPECT_EQ(controls_.scripts(index_), BRIDGE_TEXT);

  // The view follows its window.
  SetWindowPos(window_, nullptr, 0, 0, 400, 300, SWP_NOMOVE | SWP_NOZORDER);
  // The host window uses DefWindowProcW and passes no size change on, so the test calls fit()
  // itself. The new client size differs from that of a fresh host window, so the entry looked for
  // cannot be the one from the start.
  view_->fit();
  GetClientRect(window_, &client);
  EXPECT_NE(controls_.log().find("put_Bounds 0,0," + std::to_string(client.right) + "," + std::to_string(client.bottom)),
            std::string::npos);
}

TEST_F(View, PageSchemeRequestsAreAnsweredByTheApplication) {
  struct Row {
    const wchar_t* uri;
    const char* path;
  };
  // The path is what follows the host, cut off before the query and the fragment. Percent escapes
  // are left as they are, and an address without a slash after the host gives an empty path, not
  // "/".
  const Row rows[] = {
      {L"murmel://localhost/", "/"},
      {L"murmel://localhost", ""},
      {L"murmel://localhost/assets/index.css?v=2#top", "/assets/index.css"},
      {L"murmel://localhost/index%2Ehtml", "/index%2Ehtml"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(narrow(row.uri));
    StandinReply reply;
    ASSERT_EQ(controls_.request(index_, row.uri, reply), 1);
    EXPECT_EQ(served_.back(), row.path);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(std::wstring(reply.headers), L"Content-Type: text/css\nAccess-Control-Allow-Origin: murmel://localhost");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(reply.body), reply.body_size), row.path);
    CoTaskMemFree(reply.body);
  }

  StandinReply reply;
  ASSERT_EQ(controls_.request(index_, L"murmel://localhost/missing", reply), 1);
  EXPECT_EQ(reply.status, 404);
  EXPECT_EQ(std::wstring(reply.reason), L"Not Found");
  CoTaskMemFree(reply.body);

  // Other schemes go to the network, not to the application.
  const std::size_t asked = served_.size();
  // The result 0 says that no handler answered, and the unchanged count shows that the serve hook
  // was not even asked.
  EXPECT_EQ(controls_.request(index_, L"https://fonts.example/css", reply), 0);
  EXPECT_EQ(served_.size(), asked);
}

TEST_F(View, OnlyTheOwnPagesReachTheApplicationAndGetTheirAnswer) {
  struct Row {
    const wchar_t* source;
    bool delivered;
  };
  const Row rows[] = {
      {L"murmel://localhost/index.html", true},
      {L"murmel://localhost/index.html#/float", true},
      {L"murmel://localhost", true},
      {L"murmel://localhost.evil.example/index.html", false},
      {L"murmel://localhostx/", false},
      {L"murmel://other/index.html", false},
      {L"https://evil.example/", false},
      {L"about:blank", false},
      {L"", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(narrow(row.source));
    messages_.clear();
    // Throws away what the row before may have left, so that the checks below see only this row's
    // answer.
    controls_.take_posted(index_);
    // The call succeeds for foreign pages too: their messages are dropped without an error, and
    // only the empty lists below show it.
    ASSERT_EQ(controls_.web_message(index_, row.source, LR"({"id":7,"cmd":"ping","args":{}})"), S_OK);
    if (row.delivered) {
      ASSERT_EQ(messages_.size(), 1u);
      EXPECT_EQ(messages_[0], R"({"id":7,"cmd":"ping","args":{}})");
      // The answer travels back as JSON posted to the page.
      EXPECT_EQ(controls_.take_posted(index_),
                std::vector<std::wstring>{LR"({"id":7,"ok":true,"value":{"id":7,"cmd":"ping","args":{}}})"});
    } else {
      EXPECT_TRUE(messages_.empty());
      EXPECT_TRUE(controls_.take_posted(index_).empty()) << "no answer to a foreign page";
    }
  }
}

TEST_F(View, NavigationStaysOnTheOwnPagesAndLinksOpenOutside) {
  struct Row {
    const wchar_t* uri;
    bool user;
    bool cancelled;
    bool opened;
  };
  // Two separate decisions are tested. Whether to cancel depends on the address alone: the own
  // pages and about:blank go on, everything else is stopped. Whether to open it outside also
  // depends on the user: the redirect nobody clicked is cancelled and handed to no one.
  const Row rows[] = {
      {L"murmel://localhost/index.html", false, false, false},
      {L"murmel://localhost/index.html#/settings", true, false, false},
      {L"about:blank", false, false, false},
      {L"https://example.com/help", true, true, true},
      {L"https://example.com/redirected", false, true, false},
      {L"murmel://localhost.evil.example/", true, true, true},
      {L"file:///C:/windows/win.ini", true, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(narrow(row.uri));
    opened_.clear();
    EXPECT_EQ(controls_.navigate(index_, row.uri, row.user), row.cancelled ? 1 : 0);
    EXPECT_EQ(opened_, row.opened ? std::vector<std::string>{narrow(row.uri)} : std::vector<std::string>{});
  }

  // A new window is never opened; its address goes outside.
  opened_.clear();
  EXPECT_EQ(controls_.new_window(index_, L"https://example.com/popup"), 1);
  EXPECT_EQ(opened_, std::vector<std::string>{"https://example.com/popup"});
}

// A view that cannot show its page (no controller, or no page bridge) ends
// its start with the reason, once; it never reports itself ready and never
// loads the page without its bridge.
TEST(ViewFailure, EndsTheStartWithItsReasonAndLoadsNothing) {
  struct Row {
    const char* mode;
    std::string error;
  };
  // The last two rows share their text and differ in the error code, which tells a bridge script
  // refused with E_ACCESSDENIED from one that fails with E_FAIL.
  const Row rows[] = {
      {"controller-fail", "The WebView2 view could not be created: " + hresult_text(E_ACCESSDENIED)},
      {"script-fail-now", "The page bridge could not be installed: " + hresult_text(E_ACCESSDENIED)},
      {"script-fail-later", "The page bridge could not be installed: " + hresult_text(E_FAIL)},
  };
  // Starts the shared environment before any failure mode is set, so that only the creation of the
  // view is affected.
  ASSERT_TRUE(environment().environment);
  wchar_t folder[MAX_PATH] = {};
  GetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", folder, MAX_PATH);
  const standin::Controls controls(standin::dll_of(folder));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mode);
    SetEnvironmentVariableA("WEBVIEW2_STANDIN_MODE", row.mode);
    const std::size_t logged = controls.log().size();
    HWND window = host_window();
    WebViewSettings settings;
    settings.scheme = L"murmel";
    settings.origin = L"murmel://localhost";
    settings.url = PAGE_URL;
    settings.bridge_script = BRIDGE_TEXT;
    // A list instead of a flag, so that a second report would be noticed.
    std::vector<Status> reports;
    auto view = WebView::create(environment(), window, settings, PageHooks{},
                                [&](const Status& status) { reports.push_back(status); });
    ASSERT_TRUE(pump_until([&] { return !reports.empty(); }));
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    // Goes on pumping for 100 ms after the first report, to give a second report or a late page
    // load the chance to show up.
    pump_until([&] { return std::chrono::steady_clock::now() > until; });
    // Cleared before the assertions, because a failing ASSERT leaves the test at once and the mode
    // would then stay set for the tests after it.
    SetEnvironmentVariableA("WEBVIEW2_STANDIN_MODE", nullptr);
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_FALSE(reports[0]);
    EXPECT_EQ(reports[0].error(), row.error);
    EXPECT_FALSE(view->ready());
    // The search starts at the length noted before this row, since earlier views have logged their
    // own page loads.
    EXPECT_EQ(controls.log().find("Navigate", logged), std::string::npos) << "no page without its bridge";
    view.reset();
    DestroyWindow(window);
  }
}
