// No exception crosses a C callback, a thread entry or a job the event loop
// runs: each such entry runs its body through guarded(), which turns an
// exception into one error line "{where}: {what}" and the entry's fallback
// answer.
//
// Usage:
//   guarded("clipboard thread", [&] { server->serve(); });
//   g_signal_connect(view, "decide-policy", G_CALLBACK(MURMEL_GUARDED(&on_decide_policy)), data);
// MURMEL_GUARDED(f) is a function of f's own signature (a plain function or a
// static member) that runs f guarded and answers a value-initialised result
// (FALSE, null, nothing) should f throw; MURMEL_GUARDED_OR(f, v) answers v.
#pragma once
#include <algorithm>
#include <cstddef>
#include <exception>
#include <string>
#include <type_traits>
#include <utility>

#include "lib/console.h"

namespace murmel {

namespace guard_detail {

inline void report(const char* where, const char* what) noexcept {
  try {
    print_error_line(what ? std::string(where) + ": " + what : std::string(where));
  } catch (...) {
    // Nothing is left to tell it with.
  }
}

}  // namespace guard_detail

template <class R, class F>
R guarded(const char* where, R fallback, F&& body) noexcept {
  try {
    return std::forward<F>(body)();
  } catch (const std::exception& e) {
    guard_detail::report(where, e.what());
  } catch (...) {
    guard_detail::report(where, nullptr);
  }
  return fallback;
}

template <class F>
void guarded(const char* where, F&& body) noexcept {
  try {
    std::forward<F>(body)();
  } catch (const std::exception& e) {
    guard_detail::report(where, e.what());
  } catch (...) {
    guard_detail::report(where, nullptr);
  }
}

// A callback's name as a template argument.
template <std::size_t N>
struct CallbackName {
  char text[N];
  constexpr CallbackName(const char (&name)[N]) { std::copy_n(name, N, text); }
};

template <auto F, CallbackName Name, auto... Fallback>
struct GuardedCallback;

template <class R, class... A, R (*F)(A...), CallbackName Name, auto... Fallback>
struct GuardedCallback<F, Name, Fallback...> {
  static R call(A... args) noexcept {
    if constexpr (std::is_void_v<R>) {
      guarded(Name.text, [&] { F(args...); });
    } else {
      return guarded(Name.text, R{Fallback...}, [&] { return F(args...); });
    }
  }
};

}  // namespace murmel

#define MURMEL_GUARDED(f) (&::murmel::GuardedCallback<f, ::murmel::CallbackName(#f " failed")>::call)
// The same with the answer given should f throw.
#define MURMEL_GUARDED_OR(f, fallback) \
  (&::murmel::GuardedCallback<f, ::murmel::CallbackName(#f " failed"), fallback>::call)
