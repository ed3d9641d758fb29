// The X11 clipboard: an owner of the CLIPBOARD selection on a connection and
// thread of its own. The owner serves every text it placed until another
// program takes the selection, and at exit hands it to a clipboard manager
// when one runs (hand_over); without one the text goes with the process.
//
// Serves TARGETS, TIMESTAMP, MULTIPLE and the text as UTF8_STRING,
// text/plain;charset=utf-8, COMPOUND_TEXT (when the locale's charsets hold
// it), TEXT (the plainest of STRING, COMPOUND_TEXT, UTF8_STRING), STRING
// (Latin-1, when every character is one) and text/plain (ASCII, other
// characters written \uXXXX); large texts incrementally (INCR). Reads convert CLIPBOARD to UTF8_STRING (STRING as
// a fallback) with a time-out; an owner that does not answer counts as
// holding the clipboard and is asked again, 6 tries 5 ms apart.
//
// The paste check: between watch_paste and paste_taken it notes whether the
// program of the given windows asked for the text, through the windows' own
// client or another client of that program (same_program: the same process,
// or one of the same executable), and whether another program took the
// selection. Requests of other programs, a clipboard manager's copy say, do
// not count.
//
// Thread safety: read_text and set_text may be called from any thread; the
// serving thread runs them one at a time.
#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <optional>
#include <thread>
#include <vector>

#include "lib/result.h"
#include "platform/desktop.h"

namespace murmel::platform::x11 {

class X11Clipboard {
 public:
  X11Clipboard();
  ~X11Clipboard();
  X11Clipboard(const X11Clipboard&) = delete;
  X11Clipboard& operator=(const X11Clipboard&) = delete;

  Result<std::string> read_text();
  Status set_text(const std::string& text);
  // Blocks while a clipboard manager copies the text (at most a few seconds).
  ClipboardHandOver hand_over();
  // Starts the paste check for the clients of `windows` (X window ids).
  void watch_paste(std::vector<unsigned long> windows);
  // Ends it: true when the program of those windows asked for the text;
  // nothing when it cannot be told (the selection was lost, no window was
  // given, the server cannot tell clients apart, or a client asked whose
  // process, or the windows', the server cannot name); false otherwise.
  std::optional<bool> paste_taken();

  class Server;  // lives on the serving thread

 private:
  // Runs job on the serving thread (started on first use) and waits for it.
  Result<std::string> run(std::function<Result<std::string>(Server&)> job);

  std::mutex mutex_;
  std::unique_ptr<Server> server_;
  std::thread thread_;
  std::string start_error_;
  bool started_ = false;
};

}  // namespace murmel::platform::x11
