// A toolkit's handle owned by its release function, so that it is released
// exactly once, also when the code between taking and releasing it throws or
// returns early. Move-only, as std::unique_ptr is.
//
// Usage:
//   auto stream = own(toolkit.create_offline_stream(recognizer), toolkit.destroy_offline_stream);
//   auto pixbuf = own(gdk_pixbuf_new_from_data(...), g_object_unref);
// A null handle is never released.
#pragma once
#include <memory>

namespace murmel {

template <class T, class Release>
using Owned = std::unique_ptr<T, Release>;

template <class T, class Release>
Owned<T, Release> own(T* handle, Release release) {
  return Owned<T, Release>(handle, release);
}

}  // namespace murmel
