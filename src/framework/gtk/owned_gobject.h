// GObject references and GLib allocations owned until they go out of scope
// (lib/owned.h over g_object_unref and g_free).
#pragma once
#include <glib-object.h>

#include "lib/owned.h"

namespace murmel::gtk {

template <class T>
auto own_ref(T* object) {
  return own(object, g_object_unref);
}

template <class T>
auto own_g(T* memory) {
  return own(memory, g_free);
}

}  // namespace murmel::gtk
