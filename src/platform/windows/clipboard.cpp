// The clipboard as Unicode text (CF_UNICODETEXT). Another program may hold it
// open for a moment, so opening is tried up to 6 times, 5 ms apart. The text is
// set as plain CF_UNICODETEXT, without the formats that keep an entry out of
// the clipboard history.
//
// The clipboard is opened with a message-only window of the calling thread,
// made for that one use: EmptyClipboard makes the opening window the owner,
// and SetClipboardData may fail while the clipboard has none. The window goes
// when the clipboard is closed; the text stays (it is not rendered late).
#include <windows.h>

#include <cstring>
#include <utility>

#include "platform/folders.h"
#include "platform/windows/desktop_parts.h"
#include "platform/windows/win32_text.h"

namespace murmel::platform::win32 {
namespace {

constexpr int OPEN_TRIES = 6;
constexpr DWORD OPEN_RETRY_MS = 5;

// Owns an open clipboard and the window it was opened with; closes the
// clipboard, then destroys the window, on every path.
class OpenedClipboard {
 public:
  static Result<OpenedClipboard> open() {
    HWND owner = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (!owner) return fail(std::string(CLIPBOARD_UNKNOWN_PREFIX) + os_error_text(static_cast<int>(GetLastError())));
    for (int attempt = 1;; ++attempt) {
      if (OpenClipboard(owner)) return OpenedClipboard(owner);
      if (attempt == OPEN_TRIES) {
        DestroyWindow(owner);
        return fail(CLIPBOARD_OCCUPIED_TEXT);
      }
      Sleep(OPEN_RETRY_MS);
    }
  }
  OpenedClipboard(OpenedClipboard&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
  OpenedClipboard(const OpenedClipboard&) = delete;
  OpenedClipboard& operator=(const OpenedClipboard&) = delete;
  ~OpenedClipboard() {
    if (!owner_) return;
    CloseClipboard();
    DestroyWindow(owner_);
  }

 private:
  explicit OpenedClipboard(HWND owner) : owner_(owner) {}
  HWND owner_;
};

// Strict UTF-16 to UTF-8: unpaired surrogates are a conversion failure.
Result<std::string> strict_narrow(std::wstring_view text) {
  if (text.empty()) return std::string();
  const int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                    nullptr, 0, nullptr, nullptr);
  if (n <= 0) return fail(CLIPBOARD_CONVERSION_TEXT);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

struct GlobalLockGuard {
  HGLOBAL memory;
  void* data;
  explicit GlobalLockGuard(HGLOBAL m) : memory(m), data(GlobalLock(m)) {}
  GlobalLockGuard(const GlobalLockGuard&) = delete;
  GlobalLockGuard& operator=(const GlobalLockGuard&) = delete;
  ~GlobalLockGuard() {
    if (data) GlobalUnlock(memory);
  }
};

}  // namespace

Result<std::string> read_clipboard_text() {
  auto opened = OpenedClipboard::open();
  if (!opened) return fail(opened.error());
  if (!IsClipboardFormatAvailable(CF_UNICODETEXT)) return fail(CLIPBOARD_EMPTY_TEXT);
  HANDLE memory = GetClipboardData(CF_UNICODETEXT);
  if (!memory) return fail(CLIPBOARD_EMPTY_TEXT);
  GlobalLockGuard lock(memory);
  if (!lock.data) return fail(CLIPBOARD_EMPTY_TEXT);
  // Up to the first NUL, and never past the end of the block.
  const auto* chars = static_cast<const wchar_t*>(lock.data);
  const std::size_t capacity = GlobalSize(memory) / sizeof(wchar_t);
  std::size_t length = 0;
  while (length < capacity && chars[length] != L'\0') ++length;
  return strict_narrow(std::wstring_view(chars, length));
}

Status write_clipboard_text(const std::string& text) {
  const std::wstring wide = widen(text);
  auto opened = OpenedClipboard::open();
  if (!opened) return fail(opened.error());
  const std::string could_not_place = std::string(CLIPBOARD_UNKNOWN_PREFIX) + CLIPBOARD_SET_FAILED_DESCRIPTION;
  if (!EmptyClipboard()) return fail(could_not_place);
  const std::size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (!memory) return fail(could_not_place);
  {
    GlobalLockGuard lock(memory);
    if (!lock.data) {
      GlobalFree(memory);
      return fail(could_not_place);
    }
    std::memcpy(lock.data, wide.c_str(), bytes);
  }
  // On success the system owns the memory; on failure it is still ours.
  if (!SetClipboardData(CF_UNICODETEXT, memory)) {
    GlobalFree(memory);
    return fail(could_not_place);
  }
  return {};
}

}  // namespace murmel::platform::win32
