// The Windows backend's application with the real context (both window
// definitions, the asset table) over the stand-in runtime: the windows as
// their definitions make them, the pages served from the asset table, the
// page bridge's round trip, events to the pages, close requests and exit.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "context/app_config.h"
#include "context/asset_table.h"
#include "framework/bridge.h"
#include "framework/win32/bridge_script.h"
#include "framework/win32/main_thread.h"
#include "framework/tray.h"
#include "framework/win32/shell_app.h"
#include "standin.h"

using namespace murmel;
using namespace murmel::win32;
using standin::pump_until;

namespace {

// Hands pump_until a condition that only turns true 100 ms from now, so messages keep being
// handled for that long. It serves the tests that expect an answer from another thread or want to
// see that nothing more arrives.
void pump_a_while() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
  pump_until([&] { return std::chrono::steady_clock::now() > until; });
}

// The order of the two members matters: folder is installed below scratch.root(), so scratch has
// to be constructed first.
struct Installed {
  standin::Scratch scratch{L"webview2-shell"};
  standin::fs::path folder = standin::install(scratch.root(), "120.0.2210.91");
};

// The runtime is installed on the first call and then shared by the tests of this program. start()
// and the fixture both ask here, so the folder given to the loader and the one the controls are
// taken from are the same.
const Installed& installed() {
  static Installed once;
  return once;
}

// Brings the calling thread into the state an application needs: COM as a single-threaded
// apartment, the main thread registered, and the variable that points the WebView2 loader at a
// fixed runtime folder, set before the environment starts. It runs again for each application; a
// repeated CoInitializeEx on the same thread does no harm. ASSERT macros need a void function, so
// a failure is recorded with ADD_FAILURE and an empty environment is returned.
WebViewEnvironment start() {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  init_main_thread();
  SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", installed().folder.c_str());
  auto started = start_environment({L"murmel", L"murmel://localhost", (installed().scratch.root() / "data").native()});
  if (!started) ADD_FAILURE() << started.error();
  return started ? std::move(*started) : WebViewEnvironment{};
}

// Whether the notification area holds the framework tray's icon.
bool tray_icon_shown() {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  // The tray window is found by its class name. Without such a window the handle is null and the
  // answer is false, with no question put to the shell.
  data.hWnd = FindWindowW(L"WebViewFrameworkTray", nullptr);
  data.uID = 1;
  data.uFlags = NIF_TIP;
  // NIM_MODIFY only succeeds for an icon that exists under this window and id, which turns it into
  // a query. It has a side effect: data is zeroed and NIF_TIP is set, so the icon's tooltip
  // becomes empty.
  return data.hWnd && Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

// A client rectangle starts at 0,0, so right and bottom are the width and height in physical
// pixels.
RECT client_of(HWND hwnd) {
  RECT r{};
  GetClientRect(hwnd, &r);
  return r;
}

// Builds a whole application per test and records what reaches its three callbacks: commands in
// calls_, plugin calls in plugin_calls_, close and exit requests in run_events_. The callbacks
// capture the fixture, so the application has to go before these members do.
class Shell : public ::testing::Test {
 protected:
  void SetUp() override {
    // The application's own commands: "echo" answers its arguments, "later"
    // answers from another thread, every other name is none of its own.
    CommandHandler commands = [this](const AppHandle&, Call& call) {
      calls_.push_back(call.command);
      if (call.command == "echo") {
        // std::get throws if the arguments hold anything but Json, so "echo" may only be called
        // with JSON arguments.
        call.respond(answer_value(to_json_text(std::get<Json>(call.args))));
        return true;
      }
      if (call.command == "later") {
        // The responder is copied into the thread because call is only a reference and the handler
        // has returned long before the answer is given. The 20 ms make sure of that order, and
        // stay well below the 100 ms of pump_a_while().
        std::thread([respond = call.respond] {
          Sleep(20);
          respond(answer_value("\"done\""));
        }).detach();
        return true;
      }
      return false;
    };
    app_ = std::make_shared<Win32App>(app_context(), start(), commands, "window.fromTheApplication = 1;");
    controls_ = standin::Controls(standin::dll_of(installed().folder));
    ASSERT_TRUE(controls_.loaded());
    // Both recorders are set before create_windows(), so that nothing the windows or their pages
    // raise can come before them.
    app_->set_plugin_call([this](const std::string& name, const Json& args, const CallOrigin& origin, Responder respond) {
      plugin_calls_.push_back(name + " " + to_json_text(args) + " from " + origin.window_label + " at " + origin.url);
      respond(answer_value("null"));
    });
    app_->set_run_event_handler([this](const AppHandle&, RunEvent& event) {
      if (auto* close = std::get_if<CloseRequested>(&event)) {
        run_events_.push_back("close " + close->label);
        // Only "main" refuses to close. The overlay's request is recorded and left to take its
        // course, which gives the close test both outcomes.
        if (close->label == "main") close->prevent_close();
      } else {
        run_events_.push_back("exit " + std::to_string(std::get<ExitRequested>(event).code));
      }
    });
    ASSERT_TRUE(app_->create_windows());
    for (const char* label : {"main", "overlay"}) {
      auto window = app_->find(label);
      ASSERT_TRUE(window) << label;
      // create_windows() returns before the views exist, so messages are pumped until view_of()
      // gives an index of 0 or more. The assignment inside the condition leaves the final index in
      // views_.
      ASSERT_TRUE(pump_until([&] { return (views_[label] = controls_.view_of(window->hwnd())) >= 0; }))
          << label << " got no view";
      // Having a view does not mean that its page is loaded. Waiting for the source to equal the
      // page's address lets each test start from a settled window.
      ASSERT_TRUE(pump_until([&] { return controls_.source(views_[label]) == widen(app_->page_url(label)); }))
          << label << " never loaded its page";
    }
  }
  // Members are destroyed in reverse order, so without this reset the recording vectors would be
  // gone before app_, while its callbacks still write to them.
  void TearDown() override { app_.reset(); }

  // The index operator would insert 0 for an unknown label and so name some other view; pass only
  // the labels that SetUp has filled in.
  int view(const std::string& label) { return views_[label]; }
  std::vector<std::wstring> posted(const std::string& label) { return controls_.take_posted(view(label)); }
  // Sends the message with the window's own page address as its source, as the origin check
  // requires. The ASSERT leaves only this helper; a test that calls it runs on after a failure.
  void page_says(const std::string& label, const std::wstring& json) {
    ASSERT_EQ(controls_.web_message(view(label), widen(app_->page_url(label)), json), S_OK);
  }

  standin::Controls controls_{standin::fs::path()};
  std::shared_ptr<Win32App> app_;
  std::map<std::string, int> views_;
  std::vector<std::string> calls_, plugin_calls_, run_events_;
};

}  // namespace

TEST_F(Shell, WindowsAreMadeAsTheirDefinitionsSay) {
  HWND main = app_->find("main")->hwnd();
  HWND overlay = app_->find("overlay")->hwnd();
  EXPECT_FALSE(IsWindowVisible(main)) << "created hidden";
  EXPECT_FALSE(IsWindowVisible(overlay)) << "created hidden";
  EXPECT_EQ(app_->page_url("main"), "murmel://localhost/index.html");
  EXPECT_EQ(app_->page_url("overlay"), "murmel://localhost/index.html#/float");

  const UINT dpi = GetDpiForSystem();
  // Converts physical pixels back to 96 dpi units, rounding to nearest. At 144 dpi a client width
  // of 1200 gives 1200 * 96 / 144 = 800; for the overlay both 220 and 221 pixels give 147, so
  // rounding when the window was made does not matter.
  auto logical = [dpi](LONG px) { return MulDiv(px, 96, int(dpi)); };
  RECT m = client_of(main), o = client_of(overlay);
  EXPECT_EQ(logical(m.right), 800);
  EXPECT_EQ(logical(m.bottom), 600);
  EXPECT_EQ(logical(o.right), 147);
  EXPECT_EQ(logical(o.bottom), 43);

  wchar_t title[64] = {};
  GetWindowTextW(main, title, 64);
  EXPECT_STREQ(title, L"Speak Murmel");

  const LONG_PTR main_style = GetWindowLongPtrW(main, GWL_STYLE), main_ex = GetWindowLongPtrW(main, GWL_EXSTYLE);
  // WS_CAPTION consists of two bits, so a plain truth test would already pass with one of them.
  // The comparison asks for both.
  EXPECT_EQ(main_style & WS_CAPTION, WS_CAPTION);
  EXPECT_TRUE(main_style & WS_THICKFRAME) << "resizable";
  EXPECT_FALSE(main_ex & (WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_LAYERED | WS_EX_NOACTIVATE));

  const LONG_PTR overlay_style = GetWindowLongPtrW(overlay, GWL_STYLE), overlay_ex = GetWindowLongPtrW(overlay, GWL_EXSTYLE);
  EXPECT_TRUE(overlay_style & WS_POPUP) << "no decorations";
  EXPECT_FALSE(overlay_style & (WS_CAPTION | WS_THICKFRAME)) << "no frame, not resizable";
  EXPECT_TRUE(overlay_ex & WS_EX_TOPMOST) << "always on top";
  EXPECT_TRUE(overlay_ex & WS_EX_TOOLWINDOW) << "no taskbar button";
  EXPECT_FALSE(overlay_ex & WS_EX_APPWINDOW) << "no taskbar button";
  EXPECT_TRUE(overlay_ex & WS_EX_LAYERED) << "transparent";
  COLORREF key = 0;
  DWORD flags = 0;
  ASSERT_TRUE(GetLayeredWindowAttributes(overlay, &key, nullptr, &flags));
  EXPECT_EQ(flags & LWA_COLORKEY, DWORD(LWA_COLORKEY));
  EXPECT_EQ(key, TRANSPARENT_KEY);

  // Both pages get the bridge, then the application's own script.
  for (const char* label : {"main", "overlay"})
    EXPECT_EQ(controls_.scripts(view(label)), std::wstring(BRIDGE_SCRIPT) + L"\nwindow.fromTheApplication = 1;") << label;

  // Only the overlay's page background is transparent.
  const std::string log = controls_.log();
  // Equal first and last positions mean that the call was logged at most once. They are also equal
  // when it is missing altogether, which is why the next line is needed.
  EXPECT_EQ(log.find("put_DefaultBackgroundColor"), log.rfind("put_DefaultBackgroundColor")) << log;
  EXPECT_NE(log.find("put_DefaultBackgroundColor 0,0,0,0"), std::string::npos) << log;

  // Made non-activating later, by the application.
  ASSERT_TRUE(app_->find("overlay")->make_non_activating());
  // The style is read anew, since overlay_ex still holds the value from before the change.
  EXPECT_TRUE(GetWindowLongPtrW(overlay, GWL_EXSTYLE) & WS_EX_NOACTIVATE);
  EXPECT_TRUE(GetWindowLongPtrW(overlay, GWL_EXSTYLE) & WS_EX_TOPMOST) << "the other styles stay";
}

TEST_F(Shell, PagesComeFromTheAssetTable) {
  const auto page = find_asset(*app_context().assets, "/index.html");
  ASSERT_TRUE(page);
  // The second address names no file of its own, yet is expected to give the bytes of index.html
  // with status 200, so an address of the page's own routing still loads the page.
  for (const wchar_t* uri : {L"murmel://localhost/index.html", L"murmel://localhost/float"}) {
    StandinReply reply;
    ASSERT_EQ(controls_.request(view("overlay"), uri, reply), 1);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(std::wstring(reply.headers), L"Content-Type: text/html\nAccess-Control-Allow-Origin: murmel://localhost");
    EXPECT_EQ(std::vector<std::uint8_t>(reply.body, reply.body + reply.body_size), *page);
    // The reply's body is COM task memory that belongs to the caller, so it is freed in each
    // round.
    CoTaskMemFree(reply.body);
  }
}

TEST_F(Shell, PageCallsAreAnsweredInTheirWindow) {
  // The umlaut and the sharp s check that text survives the way from the page's UTF-16 to the
  // application's narrow strings and back.
  page_says("main", LR"({"id":1,"cmd":"echo","args":{"text":"Grüße"}})");
  page_says("main", LR"({"id":2,"cmd":"no_such_command"})");
  page_says("main", LR"({"id":3,"args":{}})");
  page_says("main", LR"({"cmd":"echo"})");  // no id: nothing to answer to
  page_says("overlay", LR"({"id":4,"cmd":"plugin:window|show","args":{"label":"overlay"}})");
  page_says("overlay", LR"({"id":5,"cmd":"later"})");
  // Checked before any pumping: the handler runs within page_says(). The list also shows what
  // never gets that far, namely the message without a command name, the one without an id, and the
  // plugin call, which goes to the other callback.
  EXPECT_EQ(calls_, (std::vector<std::string>{"echo", "no_such_command", "later"}));
  pump_a_while();  // the answer from another thread

  EXPECT_EQ(posted("main"), (std::vector<std::wstring>{
                                LR"({"id":1,"ok":true,"value":{"text":"Grüße"}})",
                                LR"({"id":2,"ok":false,"error":"Command no_such_command not found"})",
                                LR"({"id":3,"ok":false,"error":"invalid call message: no command name"})",
                            }));
  EXPECT_EQ(posted("overlay"), (std::vector<std::wstring>{LR"({"id":4,"ok":true,"value":null})",
                                                          LR"({"id":5,"ok":true,"value":"done"})"}));
  EXPECT_EQ(plugin_calls_, std::vector<std::string>{
                               R"(plugin:window|show {"label":"overlay"} from overlay at murmel://localhost/index.html#/float)"});
}

TEST_F(Shell, LinksLeaveThroughTheOpenerOfTheirWindow) {
  // The last argument marks the navigation as started by the user. The result 1 means that it was
  // cancelled in the view; the address goes to the plugin callback instead, under the label and
  // page address of the window it came from.
  EXPECT_EQ(controls_.navigate(view("main"), L"https://example.com/help", TRUE), 1);
  EXPECT_EQ(controls_.new_window(view("overlay"), L"https://example.com/popup"), 1);
  EXPECT_EQ(plugin_calls_,
            (std::vector<std::string>{
                R"(plugin:opener|open_url {"url":"https://example.com/help"} from main at murmel://localhost/index.html)",
                R"(plugin:opener|open_url {"url":"https://example.com/popup"} from overlay at murmel://localhost/index.html#/float)"}));
}

TEST_F(Shell, EventsReachEveryWindowAndThePageListeners) {
  // The overlay's page listens through the event module.
  PluginRequest listen;
  listen.command = "listen";
  listen.args = Json{{"event", "recording-state-changed"}, {"handler", 9}};
  listen.window_label = "overlay";
  ASSERT_TRUE(event_command(*app_->events(), listen, [](const std::string&, const std::string&, const Json&) {}));

  // The main thread waits in join() and handles no messages meanwhile, so emit() must return
  // without waiting for it. The posts to the pages only come during the pumping that follows.
  std::thread([app = app_] { app->emit("recording-state-changed", Json(true)); }).join();
  pump_a_while();
  const std::wstring event = LR"({"event":"recording-state-changed","payload":true})";
  EXPECT_EQ(posted("main"), std::vector<std::wstring>{event});
  // Each window gets the plain event. The overlay gets a second post, addressed to callback 9, the
  // handler number it gave when it began to listen.
  EXPECT_EQ(posted("overlay"),
            (std::vector<std::wstring>{
                event, LR"({"callback":9,"payload":{"event":"recording-state-changed","id":1,"payload":true}})"}));
}

TEST_F(Shell, WindowOperationsFromAnyThread) {
  auto main = app_->get_window("main");
  HWND hwnd = app_->find("main")->hwnd();
  ASSERT_EQ(main->native_handle(), reinterpret_cast<std::uint64_t>(hwnd));
  Status shown;
  std::thread worker([&] { shown = main->show(); });
  // The window belongs to this thread, which has to keep handling messages while the worker shows
  // it. Joining first would leave the request without a running message loop. The status is read
  // only after join(), so the two threads never touch it at once.
  ASSERT_TRUE(pump_until([&] { return IsWindowVisible(hwnd) != FALSE; }));
  worker.join();
  EXPECT_TRUE(shown);
  EXPECT_TRUE(main->set_focus());
  EXPECT_TRUE(main->hide());
  EXPECT_FALSE(IsWindowVisible(hwnd));
  EXPECT_EQ(app_->get_window("Main"), nullptr) << "labels are exact";
}

TEST_F(Shell, ClosingMainIsPreventedWhileTheOverlayCloses) {
  app_->find("main")->request_close();
  app_->find("overlay")->request_close();
  EXPECT_EQ(run_events_, (std::vector<std::string>{"close main", "close overlay"}));
  EXPECT_TRUE(app_->get_window("main"));
  EXPECT_EQ(app_->get_window("overlay"), nullptr);
  EXPECT_NE(controls_.log().find("Close\n"), std::string::npos) << "the overlay's view was closed";
}

// An exit request (the application's, or the session's end) reaches the
// handler, takes the tray icon away and ends the loop. The session's end has
// it done by the time the window answers.
TEST_F(Shell, ExitRequestReachesTheHandlerTakesTheTrayIconAndEndsTheLoop) {
  struct Row {
    const char* why;
    std::function<void()> request;
  };
  // The lambdas capture the fixture and read app_ when they are called, so the second row acts on
  // the application made for it and not on the first one.
  const Row rows[] = {
      {"the application asks", [this] { std::thread([app = app_] { app->exit(0); }).detach(); }},
      {"the session ends",
       [this] {
         HWND main = app_->find("main")->hwnd();
         EXPECT_EQ(SendMessageW(main, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), LRESULT(TRUE));
         EXPECT_TRUE(run_events_.empty()) << "only asked";
         // Windows may end the process as soon as this message is answered, so the handler and the
         // removal of the icon must be finished when SendMessageW returns. The checks below
         // therefore run without pumping.
         SendMessageW(main, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
         EXPECT_EQ(run_events_, std::vector<std::string>{"exit 0"});
         EXPECT_FALSE(tray_icon_shown()) << "gone before the session ends";
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    if (!run_events_.empty()) {  // a fresh application for the next row
      // Emptied first, because the checks compare the whole list: a leftover "exit 0" from the row
      // before would make two entries.
      run_events_.clear();
      SetUp();
    }
    TrayConfig tray;
    tray.menu = {{"quit", "Quit"}};
    // Four bytes for each of the 16 * 16 pixels, 1024 in all. Being static, they outlast every
    // tray built from them.
    static const std::vector<std::uint8_t> pixels(16 * 16 * 4, 0x80);
    tray.icon = Icon{pixels, 16, 16};
    ASSERT_TRUE(build_tray(std::move(tray)));
    // Makes the later check meaningful: an icon that was never shown would also count as gone.
    ASSERT_TRUE(tray_icon_shown());
    row.request();
    // In the second row the exit has already been carried out when the loop starts, so the loop
    // has to find it waiting and return. The handler must not hear of it a second time, as the
    // next line checks.
    EXPECT_EQ(app_->run_loop(), 0);
    EXPECT_EQ(run_events_, std::vector<std::string>{"exit 0"});
    EXPECT_FALSE(tray_icon_shown()) << "no dead icon in the notification area";
  }
}

// A window whose view cannot show its page tells the user why: the text
// that goes to standard error is shown in a message box.
TEST(ShellViewFailure, AWindowThatCannotShowItsPageSaysSo) {
  SetEnvironmentVariableA("WEBVIEW2_STANDIN_MODE", "script-fail-later");
  auto app = std::make_shared<Win32App>(app_context(), start(), nullptr);
  ASSERT_TRUE(app->create_windows());
  std::vector<std::string> shown;
  std::atomic<bool> done = false;
  // A message box keeps the main thread inside its own modal loop until it is dismissed, so
  // another thread has to read the text and press OK. It gives up after 1000 rounds of 10 ms, and
  // sets done either way, so the pumping below ends even if no box appears.
  std::thread reader([&] {
    const DWORD self = GetCurrentProcessId();
    for (int i = 0; i < 1000 && shown.size() < 2; ++i, Sleep(10)) {
      // Goes through the top-level dialog windows, each search starting after the last one found.
      // Boxes of other processes and those not visible are passed over.
      for (HWND box = nullptr; (box = FindWindowExW(nullptr, box, L"#32770", nullptr));) {
        DWORD owner = 0;
        GetWindowThreadProcessId(box, &owner);
        if (owner != self || !IsWindowVisible(box)) continue;
        wchar_t text[1024] = {};
        SendMessageW(GetDlgItem(box, 0xFFFF), WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text));
        shown.push_back(narrow(text));
        SendMessageW(box, WM_COMMAND, IDOK, 0);
        // The box just dismissed may no longer be a valid starting point for the search, so the
        // next round begins from the first window again.
        break;
      }
    }
    done = true;
  });
  pump_until([&] { return done.load(); });
  reader.join();
  SetEnvironmentVariableA("WEBVIEW2_STANDIN_MODE", nullptr);
  // Which of the two windows reports first is not fixed, so the texts are sorted before they are
  // compared.
  std::sort(shown.begin(), shown.end());
  const std::string why = "The page bridge could not be installed: " + hresult_text(E_FAIL);
  EXPECT_EQ(shown, (std::vector<std::string>{"window main: " + why, "window overlay: " + why}));
}
