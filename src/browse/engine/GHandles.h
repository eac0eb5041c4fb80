#pragma once

// Owned GObject handles, inside the engine library only: each gives its
// reference back when it goes. Locals use GLib's own g_autoptr/g_autofree;
// these are for handles kept in members or handed on.

#include <glib-object.h>

#include <memory>

namespace vellor {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

// A reference the holder owns.
template <class T>
using GRef = std::unique_ptr<T, GObjectUnref>;

// Takes over a reference the caller was given (a "transfer full" return).
template <class T>
GRef<T> Adopt(T* object) {
  return GRef<T>(object);
}

// Takes a reference of its own.
template <class T>
GRef<T> Share(T* object) {
  return GRef<T>(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

}  // namespace vellor
