// The COM plumbing of the WebView2 host, written by hand (mingw-w64 has no
// WRL RuntimeClass): a counted reference, runtime-allocated text, and the
// IUnknown of the objects the host hands to the runtime.
#pragma once
#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "lib/guard.h"

namespace murmel::win32 {

// One counted reference to a COM object; Release on destruction.
template <class T>
class ComRef {
 public:
  ComRef() = default;
  // Takes over a reference the caller already holds.
  static ComRef adopt(T* p) {
    ComRef r;
    r.p_ = p;
    return r;
  }
  // Adds a reference of its own.
  static ComRef share(T* p) {
    if (p) p->AddRef();
    return adopt(p);
  }
  ComRef(const ComRef& other) : p_(other.p_) {
    if (p_) p_->AddRef();
  }
  ComRef(ComRef&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComRef& operator=(ComRef other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~ComRef() { reset(); }

  void reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For an out-parameter: drops the current reference first.
  T** put() {
    reset();
    return &p_;
  }
  // The same object through another of its interfaces; empty when refused.
  template <class U>
  ComRef<U> query() const {
    ComRef<U> out;
    if (p_) p_->QueryInterface(U::iid, reinterpret_cast<void**>(out.put()));
    return out;
  }

 private:
  T* p_ = nullptr;
};

// A text the other side allocated with CoTaskMemAlloc; freed on destruction.
class CoTaskText {
 public:
  CoTaskText() = default;
  CoTaskText(const CoTaskText&) = delete;
  CoTaskText& operator=(const CoTaskText&) = delete;
  ~CoTaskText() { CoTaskMemFree(p_); }
  LPWSTR* put() {
    CoTaskMemFree(p_);
    p_ = nullptr;
    return &p_;
  }
  std::wstring_view view() const { return p_ ? std::wstring_view(p_) : std::wstring_view(); }
  std::string utf8() const;

 private:
  LPWSTR p_ = nullptr;
};

// A copy of `text` in memory from CoTaskMemAlloc, for the runtime to free.
HRESULT cotask_copy(std::wstring_view text, LPWSTR* out);

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// "HRESULT 0x80070002: The system cannot find the file specified."
std::string hresult_text(HRESULT hr);

// The IUnknown of an object the host implements: answers QueryInterface for
// IUnknown and for each of `Interfaces` (by their `iid`), counts references
// and deletes itself with the last Release. Objects are made with `new` and
// handed over with one reference.
template <class... Interfaces>
class ComObject : public Interfaces... {
 public:
  ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;
  virtual ~ComObject() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (riid == IID_IUnknown) {
      *out = static_cast<IUnknown*>(static_cast<first_interface*>(this));
    } else {
      ((riid == Interfaces::iid ? (*out = static_cast<Interfaces*>(this), true) : false) || ...);
    }
    if (!*out) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 private:
  using first_interface = std::tuple_element_t<0, std::tuple<Interfaces...>>;
  std::atomic<ULONG> refs_{1};
};

// A handler object for a one-method interface (`Invoke`), calling `fn`.
// Nothing thrown crosses back into the runtime: a throw answers E_FAIL.
template <class Interface, class Signature>
class Handler;

template <class Interface, class... Args>
class Handler<Interface, HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> final : public ComObject<Interface> {
 public:
  explicit Handler(std::function<HRESULT(Args...)> fn) : fn_(std::move(fn)) {}
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    return guarded("web view handler failed", HRESULT(E_FAIL), [&] { return fn_ ? fn_(args...) : S_OK; });
  }

 private:
  std::function<HRESULT(Args...)> fn_;
};

// make_handler<ICoreWebView2NavigationStartingEventHandler>([](auto* sender, auto* args) { ... })
template <class Interface, class Fn>
ComRef<Interface> make_handler(Fn fn) {
  using H = Handler<Interface, decltype(&Interface::Invoke)>;
  return ComRef<Interface>::adopt(new H(std::move(fn)));
}

}  // namespace murmel::win32
