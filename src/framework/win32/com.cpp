/*
 * Converts text between UTF-8 and UTF-16 and builds on that to read runtime-allocated text and to
 * describe an HRESULT. Both conversions size their result with a first API call and fill it with a
 * second.
 */
#include "framework/win32/com.h"

#include <cstdio>
#include <cstring>

namespace murmel::win32 {

std::string CoTaskText::utf8() const { return narrow(view()); }

// One unit more than the view is allocated, since a view need not carry a terminator: "abc" takes
// 4 units.
HRESULT cotask_copy(std::wstring_view text, LPWSTR* out) {
  if (!out) return E_POINTER;
  *out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (!*out) return E_OUTOFMEMORY;
  std::memcpy(*out, text.data(), text.size() * sizeof(wchar_t));
  (*out)[text.size()] = L'\0';
  return S_OK;
}

std::wstring widen(std::string_view utf8) {
  // The API treats a length of zero as an error, so empty text returns early.
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  std::wstring out(std::size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
  return out;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), nullptr, 0, nullptr, nullptr);
  std::string out(std::size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string hresult_text(HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
  std::string text = std::string("HRESULT ") + code;
  LPWSTR message = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in `message`, hence
  // the cast and the LocalFree below, which accepts null.
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, DWORD(hr), 0, reinterpret_cast<LPWSTR>(&message), 0, nullptr);
  if (n > 0 && message) {
    std::string said = narrow(std::wstring_view(message, n));
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == ' ')) said.pop_back();
    if (!said.empty()) text += ": " + said;
  }
  LocalFree(message);
  return text;
}

}  // namespace murmel::win32
