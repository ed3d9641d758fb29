#include "platform/linux/x11_clipboard.h"

#include <algorithm>
#include <future>
#include <vector>

#include "lib/guard.h"
#include "platform/files.h"
#include "platform/desktop.h"
#include "platform/linux/same_program.h"
#include "platform/linux/x11_display.h"
#include "platform/threads.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace murmel::platform::x11 {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int OPEN_TRIES = 6;
constexpr int OPEN_RETRY_MS = 5;
// An owner normally answers within a few milliseconds.
constexpr auto CONVERT_TIMEOUT = std::chrono::milliseconds(250);
// Each step of an incremental transfer, both ways.
constexpr auto INCR_STEP_TIMEOUT = std::chrono::seconds(2);
constexpr std::size_t INCR_CHUNK = 64 * 1024;
// How long the exit waits for a clipboard manager to copy the text.
constexpr auto HAND_OVER_TIMEOUT = std::chrono::seconds(5);

std::string unknown_error(const std::string& description) { return CLIPBOARD_UNKNOWN_PREFIX + description; }

std::string latin1_to_utf8(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// The text as Latin-1, when every character has a Latin-1 code.
std::optional<std::string> utf8_to_latin1(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
      out.push_back(static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F)));
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// text/plain without a charset is ASCII; other characters become \uXXXX
// (\UXXXXXXXX beyond the BMP), as GTK writes them.
std::string utf8_to_ascii(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    const int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    char32_t code = c & (0x3F >> (length - 1));
    for (int k = 1; k < length && i + k < utf8.size(); ++k)
      code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += length;
    char escape[16];
    std::snprintf(escape, sizeof escape, code > 0xFFFF ? "\\U%08X" : "\\u%04X", static_cast<unsigned>(code));
    out += escape;
  }
  return out;
}

struct Job {
  std::function<Result<std::string>(X11Clipboard::Server&)> body;
  std::promise<Result<std::string>> done;
};

// A large text handed to a requestor piece by piece (ICCCM INCR).
struct OutgoingTransfer {
  Window requestor;
  Atom property;
  Atom type;
  std::shared_ptr<const std::string> data;
  std::size_t offset = 0;
  Clock::time_point last_step;
};

enum class Conversion { Done, Refused, NoAnswer };

// What a paste check has seen so far.
struct PasteWatch {
  struct Client {
    XID base;                 // resource-id base of a window the paste went to
    std::optional<long> pid;  // its process, when the server can tell
  };
  std::vector<Client> clients;
  bool asked = false;   // the program of one of them asked for the text
  bool untold = false;  // a client asked whose program cannot be told
  bool lost = false;    // another program took the selection
};

enum class Asker { FocusedProgram, OtherProgram, Unknown };

// The server's resource-id mask: a window's id without it is its client's
// base. The same for every client; 0 when the server cannot tell it.
XID resource_id_mask(Display* display) {
  int event_base, error_base;
  if (!XResQueryExtension(display, &event_base, &error_base)) return 0;
  int count = 0;
  XResClient* clients = nullptr;
  ErrorTrap trap(display);
  if (!XResQueryClients(display, &count, &clients)) return 0;
  const XID mask = count > 0 && !trap.failed() ? clients[0].resource_mask : 0;
  if (clients) XFree(clients);
  return mask;
}

}  // namespace

class X11Clipboard::Server {
 public:
  static Result<std::unique_ptr<Server>> open() {
    auto display = open_display();
    if (!display) return fail(display.error());
    auto server = std::unique_ptr<Server>(new Server(std::move(*display)));
    if (server->wake_fd_ < 0) return fail("eventfd failed");
    return server;
  }

  ~Server() {
    if (window_) XDestroyWindow(d(), window_);
    if (wake_fd_ >= 0) close(wake_fd_);
  }

  // Queues a job for the serving thread; answered at once when it has ended.
  std::future<Result<std::string>> post(std::function<Result<std::string>(Server&)> body) {
    Job job{std::move(body), {}};
    auto future = job.done.get_future();
    std::lock_guard<std::mutex> lock(queue_mutex_);
    if (ended_) {
      job.done.set_value(fail(unknown_error("the connection to the X server was lost")));
    } else {
      jobs_.push_back(std::move(job));
      wake();
    }
    return future;
  }

  void stop() {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    stopping_ = true;
    wake();
  }

  // Body of the serving thread.
  void serve() {
    for (;;) {
      dispatch_queued_events();
      if (connection_lost(d())) break;
      std::deque<Job> jobs;
      {
        std::lock_guard<std::mutex> lock(queue_mutex_);
        if (stopping_) break;
        jobs.swap(jobs_);
        std::uint64_t count;
        if (read(wake_fd_, &count, sizeof count) < 0) {
          // Nothing to clear: the counter was zero.
        }
      }
      for (auto& job : jobs)
        job.done.set_value(guarded("clipboard job failed", Result<std::string>(fail("the clipboard job failed")),
                                   [&] { return job.body(*this); }));
      if (!jobs.empty()) continue;
      pollfd fds[2] = {{ConnectionNumber(d()), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
      poll(fds, 2, transfers_.empty() ? -1 : 1000);
      drop_stalled_transfers();
    }
    std::lock_guard<std::mutex> lock(queue_mutex_);
    ended_ = true;
    for (auto& job : jobs_) job.done.set_value(fail(unknown_error("the connection to the X server was lost")));
    jobs_.clear();
  }

  Result<std::string> read_text() {
    const Window owner = XGetSelectionOwner(d(), clipboard_);
    if (owner == None) return fail(CLIPBOARD_EMPTY_TEXT);
    if (owner == window_ && owned_) return *text_;

    Conversion conversion = Conversion::NoAnswer;
    std::string bytes;
    for (int attempt = 1; attempt <= OPEN_TRIES; ++attempt) {
      conversion = convert(utf8_string_, bytes);
      if (conversion != Conversion::NoAnswer) break;
      if (attempt < OPEN_TRIES) usleep(OPEN_RETRY_MS * 1000);
    }
    if (conversion == Conversion::NoAnswer) return fail(CLIPBOARD_OCCUPIED_TEXT);
    if (conversion == Conversion::Refused) {
      // Older owners offer only Latin-1 STRING.
      if (convert(XA_STRING, bytes) != Conversion::Done) return fail(CLIPBOARD_EMPTY_TEXT);
      bytes = latin1_to_utf8(bytes);
    }
    if (!is_valid_utf8(bytes)) return fail(CLIPBOARD_CONVERSION_TEXT);
    return bytes;
  }

  Result<std::string> set_text(const std::string& text) {
    const Time now = server_time(d(), window_);
    XSetSelectionOwner(d(), clipboard_, window_, now);
    if (XGetSelectionOwner(d(), clipboard_) != window_)
      return fail(unknown_error(CLIPBOARD_SET_FAILED_DESCRIPTION));
    text_ = std::make_shared<const std::string>(text);
    owned_ = true;
    owned_since_ = now;
    return std::string();
  }

  // Asks the clipboard manager, when one runs, to copy the text we serve
  // (SAVE_TARGETS of CLIPBOARD_MANAGER, as GTK does at exit) and serves its
  // requests until it says it is done.
  ClipboardHandOver hand_over() {
    if (!owned_ || !text_) return ClipboardHandOver::NothingOwned;
    if (XGetSelectionOwner(d(), clipboard_manager_) == None) return ClipboardHandOver::NoManager;
    std::vector<Atom> storable;
    for (Atom target : offered_targets())
      if (encode(target)) storable.push_back(target);
    XChangeProperty(d(), window_, save_property_, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(storable.data()), static_cast<int>(storable.size()));
    XConvertSelection(d(), clipboard_manager_, save_targets_, save_property_, window_, owned_since_);
    XFlush(d());
    XEvent event;
    const auto is_done = [this](const XEvent& e) {
      return e.type == SelectionNotify && e.xselection.requestor == window_ &&
             e.xselection.selection == clipboard_manager_;
    };
    if (!wait_for(is_done, HAND_OVER_TIMEOUT, event) || event.xselection.property == None)
      return ClipboardHandOver::NotTaken;
    return ClipboardHandOver::HandedOver;
  }

  void watch_paste(const std::vector<unsigned long>& windows) {
    watch_ = PasteWatch{};
    if (resource_mask_ != 0)
      for (unsigned long window : windows)
        if (window != None) watch_->clients.push_back({window & ~resource_mask_, client_pid(d(), window)});
    watch_->lost = !owned_;
  }

  std::optional<bool> paste_taken() {
    // Every request the server sent before this answer is handled first.
    XSync(d(), False);
    dispatch_queued_events();
    const auto watch = std::exchange(watch_, std::nullopt);
    if (!watch) return std::nullopt;
    if (watch->asked) return true;
    if (watch->lost || watch->untold || watch->clients.empty()) return std::nullopt;
    return false;
  }

 private:
  explicit Server(DisplayPtr display) : display_(std::move(display)) {
    wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    Display* dpy = d();
    window_ = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(dpy, window_, PropertyChangeMask);
    clipboard_ = atom(dpy, "CLIPBOARD");
    targets_ = atom(dpy, "TARGETS");
    timestamp_ = atom(dpy, "TIMESTAMP");
    utf8_string_ = atom(dpy, "UTF8_STRING");
    text_plain_utf8_ = atom(dpy, "text/plain;charset=utf-8");
    text_plain_ = atom(dpy, "text/plain");
    compound_text_ = atom(dpy, "COMPOUND_TEXT");
    text_atom_ = atom(dpy, "TEXT");
    multiple_ = atom(dpy, "MULTIPLE");
    atom_pair_ = atom(dpy, "ATOM_PAIR");
    clipboard_manager_ = atom(dpy, "CLIPBOARD_MANAGER");
    save_targets_ = atom(dpy, "SAVE_TARGETS");
    save_property_ = atom(dpy, "_MURMEL_SAVE_TARGETS");
    incr_ = atom(dpy, "INCR");
    transfer_property_ = atom(dpy, "_MURMEL_CLIPBOARD");
    // One ChangeProperty request must fit the server's request size limit.
    max_single_ = static_cast<std::size_t>(XMaxRequestSize(dpy)) * 4 - 256;
    resource_mask_ = resource_id_mask(dpy);
    XFlush(dpy);
  }

  Display* d() const { return display_.get(); }

  void wake() {
    const std::uint64_t one = 1;
    if (write(wake_fd_, &one, sizeof one) < 0) {
      // The counter is already non-zero: the thread wakes anyway.
    }
  }

  void dispatch_queued_events() {
    while (XPending(d()) > 0) {
      XEvent event;
      XNextEvent(d(), &event);
      handle(event);
    }
  }

  // Waits for an event that `wanted` accepts, serving every other event
  // meanwhile. False on a time-out or a lost connection.
  template <class Pred>
  bool wait_for(Pred wanted, Clock::duration timeout, XEvent& out) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      while (XPending(d()) > 0) {
        XNextEvent(d(), &out);
        if (wanted(out)) return true;
        handle(out);
      }
      if (connection_lost(d())) return false;
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      poll_connection(d(), static_cast<int>(left));
    }
  }

  // Reads and deletes our transfer property; nothing when it is missing.
  std::optional<std::pair<Atom, std::string>> take_property() {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* raw = nullptr;
    ErrorTrap trap(d());
    XGetWindowProperty(d(), window_, transfer_property_, 0, 0, False, AnyPropertyType, &type, &format, &count,
                       &remaining, &raw);
    if (raw) XFree(raw);
    raw = nullptr;
    if (type == None) return std::nullopt;
    const long length = static_cast<long>((remaining + 3) / 4);
    XGetWindowProperty(d(), window_, transfer_property_, 0, length, True, AnyPropertyType, &type, &format,
                       &count, &remaining, &raw);
    std::unique_ptr<unsigned char, XFreeDeleter> data(raw);
    if (trap.failed() || type == None) return std::nullopt;
    const std::size_t unit = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
    return std::make_pair(type, std::string(reinterpret_cast<const char*>(data.get()), count * unit));
  }

  Conversion convert(Atom target, std::string& out) {
    XDeleteProperty(d(), window_, transfer_property_);
    XConvertSelection(d(), clipboard_, target, transfer_property_, window_, CurrentTime);
    XFlush(d());
    XEvent event;
    const auto is_notify = [this](const XEvent& e) {
      return e.type == SelectionNotify && e.xselection.requestor == window_ && e.xselection.selection == clipboard_;
    };
    if (!wait_for(is_notify, CONVERT_TIMEOUT, event)) return Conversion::NoAnswer;
    if (event.xselection.property == None) return Conversion::Refused;
    auto value = take_property();
    if (!value) return Conversion::Refused;
    if (value->first != incr_) {
      out = std::move(value->second);
      return Conversion::Done;
    }
    // Incremental: each deletion of the property asks for the next piece;
    // an empty piece ends the text.
    out.clear();
    const auto is_new_piece = [this](const XEvent& e) {
      return e.type == PropertyNotify && e.xproperty.window == window_ && e.xproperty.atom == transfer_property_ &&
             e.xproperty.state == PropertyNewValue;
    };
    for (;;) {
      if (!wait_for(is_new_piece, INCR_STEP_TIMEOUT, event)) return Conversion::NoAnswer;
      auto piece = take_property();
      if (!piece) return Conversion::NoAnswer;
      if (piece->second.empty()) return Conversion::Done;
      out += piece->second;
    }
  }

  void handle(const XEvent& event) {
    switch (event.type) {
      case SelectionRequest:
        answer(event.xselectionrequest);
        break;
      case SelectionClear:
        if (event.xselectionclear.selection == clipboard_) {
          owned_ = false;
          text_.reset();
          if (watch_) watch_->lost = true;
        }
        break;
      case PropertyNotify:
        if (event.xproperty.state == PropertyDelete) continue_transfer(event.xproperty.window, event.xproperty.atom);
        break;
      default:
        break;
    }
  }

  void answer(const XSelectionRequestEvent& request) {
    // Asking which forms there are is not yet taking the text: some toolkits
    // ask every new owner that at once. Who asks is found before the answer,
    // while a requestor that connected only to ask is still there.
    std::optional<Asker> asker;
    if (watch_ && request.selection == clipboard_ && request.target != targets_ && request.target != timestamp_)
      asker = asker_of(request.requestor);
    // Obsolete requestors name no property: use the target's name.
    const Atom property = request.property == None ? request.target : request.property;
    bool served = false;
    ErrorTrap trap(d());
    if (request.selection == clipboard_ && owned_ && text_) {
      if (request.target == multiple_)
        served = request.property != None && convert_multiple(request.requestor, property);
      else
        served = convert(request.requestor, property, request.target);
    }
    XSelectionEvent notify{};
    notify.type = SelectionNotify;
    notify.display = d();
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = served ? property : None;
    notify.time = request.time;
    XSendEvent(d(), request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&notify));
    if (trap.failed()) forget_transfers_to(request.requestor);  // the requestor went away
    if (!served || !asker || !watch_) return;
    if (*asker == Asker::FocusedProgram) watch_->asked = true;
    if (*asker == Asker::Unknown) watch_->untold = true;
  }

  // A program may take a paste through another of its connections (LibreOffice
  // on its own X11 back end) or another of its processes (every Windows
  // program under Wine, whose desktop process serves the clipboard). A client
  // whose process, or the focused one's, the server cannot tell is Unknown.
  Asker asker_of(Window requestor) {
    const XID base = requestor & ~resource_mask_;
    if (std::ranges::any_of(watch_->clients, [&](const PasteWatch::Client& c) { return c.base == base; }))
      return Asker::FocusedProgram;
    const auto pid = client_pid(d(), requestor);
    bool told = pid.has_value();
    for (const auto& client : watch_->clients) {
      if (!client.pid)
        told = false;
      else if (pid && same_program(static_cast<pid_t>(*client.pid), static_cast<pid_t>(*pid)))
        return Asker::FocusedProgram;
    }
    return told ? Asker::OtherProgram : Asker::Unknown;
  }

  // Every target offered, in the order of preference.
  std::vector<Atom> offered_targets() const {
    return {targets_, timestamp_, multiple_, utf8_string_, text_plain_utf8_, compound_text_, text_atom_, XA_STRING,
            text_plain_};
  }

  bool convert(Window requestor, Atom property, Atom target) {
    if (target == targets_) {
      const auto offered = offered_targets();
      XChangeProperty(d(), requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(offered.data()), static_cast<int>(offered.size()));
      return true;
    }
    if (target == timestamp_) {
      const long stamp = static_cast<long>(owned_since_);
      XChangeProperty(d(), requestor, property, XA_INTEGER, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&stamp), 1);
      return true;
    }
    auto encoded = encode(target);
    if (!encoded) return false;
    send_text(requestor, property, encoded->first, std::move(encoded->second));
    return true;
  }

  // The text in the form `target` asks for, with the type to send it as;
  // nothing when the text has no such form.
  std::optional<std::pair<Atom, std::shared_ptr<const std::string>>> encode(Atom target) {
    if (target == utf8_string_ || target == text_plain_utf8_) return std::make_pair(target, text_);
    if (target == text_plain_) return std::make_pair(target, std::make_shared<const std::string>(utf8_to_ascii(*text_)));
    if (target == XA_STRING) {
      auto latin1 = utf8_to_latin1(*text_);
      if (!latin1) return std::nullopt;
      return std::make_pair(XA_STRING, std::make_shared<const std::string>(std::move(*latin1)));
    }
    if (target == compound_text_) {
      auto compound = to_compound_text();
      if (!compound) return std::nullopt;
      return std::make_pair(compound_text_, std::make_shared<const std::string>(std::move(*compound)));
    }
    if (target == text_atom_) {
      // The owner picks the encoding: the plainest one that holds the text.
      for (Atom form : {Atom(XA_STRING), compound_text_, utf8_string_})
        if (auto encoded = encode(form)) return encoded;
    }
    return std::nullopt;
  }

  // COMPOUND_TEXT through Xlib, in the charsets of the current locale; like
  // GTK, nothing when the locale cannot hold every character.
  std::optional<std::string> to_compound_text() {
    std::string copy = *text_;
    char* list[] = {copy.data()};
    XTextProperty property{};
    const int unconverted = Xutf8TextListToTextProperty(d(), list, 1, XCompoundTextStyle, &property);
    std::unique_ptr<unsigned char, XFreeDeleter> value(property.value);
    if (unconverted != Success || property.encoding != compound_text_) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(value.get()), property.nitems);
  }

  // MULTIPLE: the requestor's property lists (target, property) pairs; each
  // is converted, and a pair that cannot be has its property set to None.
  bool convert_multiple(Window requestor, Atom property) {
    auto pairs = x11::read_property32(d(), requestor, property, atom_pair_);
    if (!pairs) pairs = x11::read_property32(d(), requestor, property, XA_ATOM);
    if (!pairs || pairs->size() % 2 != 0) return false;
    std::vector<Atom> answered(pairs->begin(), pairs->end());
    for (std::size_t i = 0; i + 1 < answered.size(); i += 2) {
      const Atom target = answered[i];
      const bool nested = target == multiple_;
      if (answered[i + 1] == None || nested || !convert(requestor, answered[i + 1], target)) answered[i + 1] = None;
    }
    XChangeProperty(d(), requestor, property, atom_pair_, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(answered.data()), static_cast<int>(answered.size()));
    return true;
  }

  void send_text(Window requestor, Atom property, Atom type, std::shared_ptr<const std::string> data) {
    const auto& text = *data;
    if (text.size() <= max_single_) {
      XChangeProperty(d(), requestor, property, type, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
      return;
    }
    // Too large for one request: announce INCR; the requestor's deletion of
    // the property asks for each piece.
    XSelectInput(d(), requestor, PropertyChangeMask);
    const long size = static_cast<long>(text.size());
    XChangeProperty(d(), requestor, property, incr_, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&size),
                    1);
    transfers_.push_back(OutgoingTransfer{requestor, property, type, std::move(data), 0, Clock::now()});
  }

  void continue_transfer(Window requestor, Atom property) {
    for (auto it = transfers_.begin(); it != transfers_.end(); ++it) {
      if (it->requestor != requestor || it->property != property) continue;
      const std::size_t length = std::min(INCR_CHUNK, it->data->size() - it->offset);
      ErrorTrap trap(d());
      XChangeProperty(d(), requestor, property, it->type, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(it->data->data() + it->offset), static_cast<int>(length));
      it->offset += length;
      it->last_step = Clock::now();
      // The empty piece that ends the transfer has been sent.
      const bool finished = length == 0;
      if (finished || trap.failed()) {
        transfers_.erase(it);
        release_requestor(requestor);
      }
      XFlush(d());
      return;
    }
  }

  void release_requestor(Window requestor) {
    for (const auto& t : transfers_)
      if (t.requestor == requestor) return;
    ErrorTrap trap(d());
    XSelectInput(d(), requestor, NoEventMask);
    trap.failed();
  }

  void forget_transfers_to(Window requestor) {
    std::erase_if(transfers_, [&](const OutgoingTransfer& t) { return t.requestor == requestor; });
  }

  void drop_stalled_transfers() {
    const auto now = Clock::now();
    std::vector<Window> stalled;
    for (const auto& t : transfers_)
      if (now - t.last_step > INCR_STEP_TIMEOUT) stalled.push_back(t.requestor);
    for (Window w : stalled) {
      forget_transfers_to(w);
      release_requestor(w);
    }
  }

  DisplayPtr display_;
  Window window_ = None;
  int wake_fd_ = -1;
  Atom clipboard_ = None, targets_ = None, timestamp_ = None, utf8_string_ = None, text_plain_utf8_ = None,
       text_plain_ = None, compound_text_ = None, text_atom_ = None, multiple_ = None, atom_pair_ = None,
       clipboard_manager_ = None, save_targets_ = None, save_property_ = None, incr_ = None,
       transfer_property_ = None;
  std::size_t max_single_ = 0;
  XID resource_mask_ = 0;

  std::mutex queue_mutex_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  bool ended_ = false;

  std::shared_ptr<const std::string> text_;
  bool owned_ = false;
  Time owned_since_ = CurrentTime;
  std::vector<OutgoingTransfer> transfers_;
  std::optional<PasteWatch> watch_;
};

X11Clipboard::X11Clipboard() = default;

X11Clipboard::~X11Clipboard() {
  if (!thread_.joinable()) return;
  server_->stop();
  thread_.join();
}

Result<std::string> X11Clipboard::run(std::function<Result<std::string>(Server&)> job) {
  std::future<Result<std::string>> answer;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!started_) {
      started_ = true;
      auto server = Server::open();
      if (server) {
        server_ = std::move(*server);
        thread_ = platform::spawn_joinable([server = server_.get()] { server->serve(); });
      } else {
        start_error_ = server.error();
      }
    }
    if (!server_) return fail(CLIPBOARD_UNSUPPORTED_TEXT);
    answer = server_->post(std::move(job));
  }
  return answer.get();
}

ClipboardHandOver X11Clipboard::hand_over() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!server_) return ClipboardHandOver::NothingOwned;
  }
  auto outcome = ClipboardHandOver::NothingOwned;
  // The job runs while this call waits for it, so it may write `outcome`.
  (void)run([&outcome](Server& server) -> Result<std::string> {
    outcome = server.hand_over();
    return std::string();
  });
  return outcome;
}

void X11Clipboard::watch_paste(std::vector<unsigned long> windows) {
  (void)run([&windows](Server& server) -> Result<std::string> {
    server.watch_paste(windows);
    return std::string();
  });
}

std::optional<bool> X11Clipboard::paste_taken() {
  std::optional<bool> taken;
  // The job runs while this call waits for it, so it may write `taken`.
  (void)run([&taken](Server& server) -> Result<std::string> {
    taken = server.paste_taken();
    return std::string();
  });
  return taken;
}

Result<std::string> X11Clipboard::read_text() {
  return run([](Server& server) { return server.read_text(); });
}

Result<void> X11Clipboard::set_text(const std::string& text) {
  auto done = run([&text](Server& server) { return server.set_text(text); });
  if (!done) return fail(done.error());
  return {};
}

}  // namespace murmel::platform::x11
